#include "exportimport/ui/FilePicker.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <memory>

namespace {

// Names a file's kind by its name alone. The stock provider reads the start of
// each listed file, which never returns for a pipe or a file of /proc and
// would freeze the window.
class FilePickerIconProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }
};

}  // namespace

FilePicker::FilePicker(const QString& url, QWidget* window, QObject* parent)
    : QObject(parent), m_url(url), m_window(window), m_iconProvider(std::make_unique<FilePickerIconProvider>()) {}

FilePicker::~FilePicker() {
    // The dialog goes first: it uses the icon provider to its end.
    delete m_picker.data();
}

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
    dialog->setDefaultSuffix(file.suffix());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setIconProvider(m_iconProvider.get());
    m_picker = dialog;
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
