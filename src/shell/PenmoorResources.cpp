#include "shell/PenmoorResources.h"

#include <QFile>

// Outside any namespace, as Q_INIT_RESOURCE needs; a static library's
// resources are linked in only when something calls it.
static void registerPenmoorResources() { Q_INIT_RESOURCE(penmoor); }

namespace {

void ensurePenmoorResources() {
    static const bool registered = [] {
        registerPenmoorResources();
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace

QString PenmoorResources::applicationIconPath() {
    ensurePenmoorResources();
    return QStringLiteral(":/penmoor/icons/penmoor.svg");
}

QIcon PenmoorResources::applicationIcon() {
    return QIcon::fromTheme(QStringLiteral("penmoor"), QIcon(applicationIconPath()));
}

QString PenmoorResources::acknowledgementsMarkdown() {
    ensurePenmoorResources();
    QFile file(QStringLiteral(":/penmoor/acknowledgements.md"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}
