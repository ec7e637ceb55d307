/*
 * Asks where an export should be saved and passes the answer to completionHandler; it writes no
 * file itself. present() builds a fresh dialog from the export's path and opens it without
 * blocking. The dialog's signals share one flag, so a single answer reaches answered(), which
 * forgets the dialog before calling the handler. A handler may therefore call present() again
 * straight away.
 */
#include "exportimport/ui/FilePicker.h"

#include "platform/ui/FileDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

FilePicker::FilePicker(const QString& url, QWidget* window, QObject* parent)
    : QObject(parent), m_url(url), m_window(window) {}

// The dialog is a child of the host window, so it would outlive the picker. If it has already
// gone, the QPointer gives null and the delete does nothing.
FilePicker::~FilePicker() { delete m_picker.data(); }

QString FilePicker::nameFilterFor(const QString& url) {
    const QString suffix = QFileInfo(url).suffix().toLower();
    if (suffix == QLatin1String("zip")) return QStringLiteral("ZIP archive (*.zip)");
    if (suffix == QLatin1String("pdf")) return QStringLiteral("PDF document (*.pdf)");
    return QStringLiteral("All files (*)");
}

QString FilePicker::startFolder() {
    for (const auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

void FilePicker::present() {
    if (m_picker || !m_window) return;
    const QFileInfo file(m_url);
    auto* dialog = new QFileDialog(m_window->window(), QStringLiteral("Save Export"),
                                   QDir(startFolder()).filePath(file.fileName()), nameFilterFor(m_url));
    dialog->setObjectName(QStringLiteral("exportFileDialog"));
    dialog->setAccessibleName(QStringLiteral("Save Export"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A name typed without an ending gets the export's own: "Diary" becomes "Diary.zip" for a ZIP
    // export.
    dialog->setDefaultSuffix(file.suffix());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    FileDialogs::nameKindsByFileName(dialog);
    m_picker = dialog;
    // Saving raises both signals below. The first to run gets false from std::exchange and goes
    // on, the other gets true and stops.
    auto done = std::make_shared<bool>(false);
    QPointer<FilePicker> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, done](const QString& path) {
        if (std::exchange(*done, true) || !self) return;
        self->answered({path});
    });
    connect(dialog, &QDialog::finished, this, [self, done] {
        if (std::exchange(*done, true) || !self) return;
        self->answered({});
    });
    dialog->open();
}

void FilePicker::answered(const QStringList& urls) {
    m_picker.clear();
    if (completionHandler) completionHandler(urls);
}
