/*
 * Reads an export template as UTF-8 text, either from the program's own resources or from a folder
 * set beforehand. The folder is shared by the whole process and guarded by a mutex, so it may be
 * changed from another thread; a read already under way keeps the folder it began with.
 */
#include "exportimport/ExportTemplates.h"

#include <QFile>

#include <mutex>

// Resources of a static library are registered by hand.
static void registerExportTemplateResources() { Q_INIT_RESOURCE(export_templates); }

namespace {

std::mutex& templateRootMutex() {
    static std::mutex mutex;
    return mutex;
}

// To be used only with templateRootMutex() held.
QString& templateRootFolder() {
    static QString folder;
    return folder;
}

// No template comes near this; a larger file is not one of ours.
constexpr qint64 kMaxTemplateBytes = 4 * 1024 * 1024;

}  // namespace

void ExportTemplates::setRoot(const QString& folder) {
    std::lock_guard lock(templateRootMutex());
    templateRootFolder() = folder;
}

QString ExportTemplates::root() {
    std::lock_guard lock(templateRootMutex());
    return templateRootFolder();
}

std::optional<QString> ExportTemplates::templateText(const QString& name) {
    static std::once_flag registered;
    // Has to run before the first path under ":/export" is opened; call_once also makes threads
    // arriving together wait until it is done.
    std::call_once(registered, registerExportTemplateResources);

    const QString folder = root();
    const QString path = (folder.isEmpty() ? QStringLiteral(":/export") : folder) + QLatin1Char('/') + name +
                         QStringLiteral(".html");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTemplateBytes) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading fails, so only the error state tells a
    // cut-off template from a whole one.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return QString::fromUtf8(bytes);
}
