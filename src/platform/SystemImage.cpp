/*
 * Turns a symbol name into an icon by way of one fixed table, whose keys decide which names count
 * as symbols. named() walks the theme names listed for a symbol and takes the first one the
 * desktop theme has; when it has none, bundled() loads an SVG compiled into the program. A name
 * outside the table gives a null icon on both paths. The drawings are registered on the first call
 * of bundled() with a known symbol, so a lookup that the theme satisfies never touches them.
 */
#include "platform/SystemImage.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace {

// Symbol name -> names in the freedesktop icon naming scheme, best first.
const QHash<QString, QStringList>& themeNames() {
    // Built once on first use and only read afterwards. Order within a list matters, since named()
    // stops at the first hit: for "trash" it tries edit-delete, then user-trash. A new key also
    // needs an SVG of the same name among the bundled drawings, because exists() answers from this
    // table alone and bundled() does not check that the drawing is there.
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("book"), {QStringLiteral("accessories-dictionary"), QStringLiteral("document-open")}},
        {QStringLiteral("character.book.closed"), {QStringLiteral("x-office-address-book"), QStringLiteral("accessories-dictionary")}},
        {QStringLiteral("character.cursor.ibeam"), {QStringLiteral("edit-rename"), QStringLiteral("insert-text")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("minus.circle"), {QStringLiteral("list-remove")}},
        {QStringLiteral("square.and.arrow.up"), {QStringLiteral("document-export"), QStringLiteral("document-send")}},
        {QStringLiteral("square.and.arrow.up.on.square"), {QStringLiteral("document-export"), QStringLiteral("document-send")}},
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("books.vertical"), {QStringLiteral("folder-documents"), QStringLiteral("bookmarks")}},
        {QStringLiteral("lock"), {QStringLiteral("system-lock-screen"), QStringLiteral("object-locked")}},
        {QStringLiteral("gear"), {QStringLiteral("preferences-system"), QStringLiteral("configure")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find"), QStringLiteral("system-search")}},
        {QStringLiteral("icloud.and.arrow.down"), {QStringLiteral("folder-download"), QStringLiteral("go-down")}},
        {QStringLiteral("arrow.up.to.line"), {QStringLiteral("go-top")}},
        {QStringLiteral("arrow.down.to.line"), {QStringLiteral("go-bottom")}},
        {QStringLiteral("rectangle.portrait.slash"), {QStringLiteral("document-close"), QStringLiteral("window-close")}},
        {QStringLiteral("doc.text"), {QStringLiteral("text-x-generic"), QStringLiteral("document-open")}},
        {QStringLiteral("trash"), {QStringLiteral("edit-delete"), QStringLiteral("user-trash")}},
        {QStringLiteral("arrow.triangle.merge"), {QStringLiteral("merge"), QStringLiteral("vcs-merge")}},
        {QStringLiteral("star"), {QStringLiteral("starred"), QStringLiteral("emblem-favorite")}},
        {QStringLiteral("star.slash"), {QStringLiteral("non-starred"), QStringLiteral("bookmark-remove")}},
        {QStringLiteral("square.and.pencil"), {QStringLiteral("document-edit"), QStringLiteral("document-new")}},
        {QStringLiteral("checkmark"), {QStringLiteral("object-select"), QStringLiteral("dialog-ok")}},
        {QStringLiteral("info.circle"), {QStringLiteral("dialog-information"), QStringLiteral("help-about")}},
        {QStringLiteral("arrow.up.arrow.down"), {QStringLiteral("view-sort"), QStringLiteral("view-sort-ascending")}},
        {QStringLiteral("calendar"), {QStringLiteral("x-office-calendar"), QStringLiteral("view-calendar")}},
        {QStringLiteral("ellipsis.circle"), {QStringLiteral("view-more"), QStringLiteral("view-more-symbolic")}},
        {QStringLiteral("calendar.badge.clock"), {QStringLiteral("x-office-calendar"), QStringLiteral("appointment-new")}},
        {QStringLiteral("rectangle.stack"), {QStringLiteral("view-list-details"), QStringLiteral("view-list")}},
        {QStringLiteral("xmark"), {QStringLiteral("window-close"), QStringLiteral("dialog-close")}},
        {QStringLiteral("chevron.left"), {QStringLiteral("go-previous")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("go-next")}},
        {QStringLiteral("eye"), {QStringLiteral("view-visible"), QStringLiteral("document-preview")}},
        {QStringLiteral("exclamationmark.triangle"), {QStringLiteral("dialog-warning")}},
        {QStringLiteral("paintpalette"), {QStringLiteral("preferences-desktop-theme"), QStringLiteral("applications-graphics")}},
        {QStringLiteral("slider.horizontal.3"), {QStringLiteral("preferences-other"), QStringLiteral("configure")}},
        {QStringLiteral("sparkles"), {QStringLiteral("tools-wizard"), QStringLiteral("system-run")}},
        {QStringLiteral("bell"), {QStringLiteral("preferences-desktop-notification-bell"), QStringLiteral("preferences-desktop-notification")}},
        {QStringLiteral("internaldrive"), {QStringLiteral("drive-harddisk"), QStringLiteral("drive-removable-media")}},
        {QStringLiteral("square.and.arrow.down"), {QStringLiteral("document-import"), QStringLiteral("document-open")}},
        {QStringLiteral("heart"), {QStringLiteral("emblem-favorite"), QStringLiteral("favorites")}},
        {QStringLiteral("lifepreserver"), {QStringLiteral("help-contents"), QStringLiteral("system-help")}},
        {QStringLiteral("wrench"), {QStringLiteral("preferences-other"), QStringLiteral("configure")}},
    };
    return table;
}

// The symbol name goes into the file name unchanged, dots included: "star.slash" gives
// ":/penmoor/symbols/star.slash.svg". The leading colon makes Qt look in the compiled-in resources
// instead of on disk.
QString bundledPath(const QString& symbolName) {
    return QStringLiteral(":/penmoor/symbols/") + symbolName + QStringLiteral(".svg");
}

}  // namespace

// Outside any namespace: the resource initialiser has external linkage.
static void initResources() {
    // The drawings are compiled into this static library; register them once.
    static const bool done = [] {
        // A linker may leave a static library's resource object out when nothing refers to it.
        // This macro makes that reference and registers the data; without it the paths from
        // bundledPath() could lead nowhere.
        Q_INIT_RESOURCE(SystemImage);
        // The value only gives the static something to hold; its initialisation, which C++ runs
        // once even with several threads, does the work.
        return true;
    }();
    Q_UNUSED(done);
}

bool SystemImage::exists(const QString& symbolName) { return themeNames().contains(symbolName); }

QStringList SystemImage::allNames() {
    // QHash keeps its keys in no dependable order, so sorting is what makes the list the same from
    // run to run.
    QStringList names = themeNames().keys();
    std::sort(names.begin(), names.end());
    return names;
}

QIcon SystemImage::bundled(const QString& symbolName) {
    // Needed for the null result: a QIcon built from a path is not null even when no file is
    // there, so an unknown name would look like a valid icon that draws nothing.
    if (!exists(symbolName)) return {};
    initResources();
    return QIcon(bundledPath(symbolName));
}

QIcon SystemImage::named(const QString& symbolName) {
    // One lookup gives both the membership test and the list of candidates, so exists() is not
    // called here.
    const auto it = themeNames().constFind(symbolName);
    if (it == themeNames().constEnd()) return {};
    for (const QString& name : *it) {
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    }
    // Reached when the theme has none of the candidates; for "plus" that takes a single miss, on
    // list-add.
    return bundled(symbolName);
}
