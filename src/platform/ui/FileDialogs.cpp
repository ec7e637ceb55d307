#include "platform/ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

class NameOnlyFileIconProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }
};

// Dialogs keep a bare pointer to their provider, and a dialog may outlive any
// owner of ours; one provider for the program's whole life.
NameOnlyFileIconProvider* nameOnlyProvider() {
    static auto* provider = new NameOnlyFileIconProvider;
    return provider;
}

}  // namespace

namespace FileDialogs {

void nameKindsByFileName(QFileDialog* dialog) {
    if (dialog) dialog->setIconProvider(nameOnlyProvider());
}

bool namesKindsByFileName(const QFileDialog* dialog) {
    return dialog && dialog->iconProvider() == nameOnlyProvider();
}

}  // namespace FileDialogs
