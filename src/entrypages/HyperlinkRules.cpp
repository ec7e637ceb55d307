/*
 * Checks typed text before it becomes a link and decides what happens when a link is opened.
 * validURL() compares the parsed address with the typed one and then asks canOpen, while
 * openDecision() judges an address by itself, without calling the other two.
 */
#include "entrypages/HyperlinkRules.h"

#include "platform/SchemeHandlers.h"

#include <QFileInfo>

namespace HyperlinkRules {

namespace {

bool isWebOrMail(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// Where the scheme and host end in the text ("https://Example.org" of
// "https://Example.org/a"), so that part may differ in case only.
qsizetype authorityEnd(const QString& text, qsizetype schemeLength) {
    // Without "//", as in mailto, the part free to differ in case ends right after the colon.
    const qsizetype afterColon = schemeLength + 1;
    if (!text.mid(afterColon, 2).startsWith(QLatin1String("//"))) return afterColon;
    qsizetype end = afterColon + 2;
    while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') &&
           text[end] != QLatin1Char('#'))
        ++end;
    return end;
}

}  // namespace

bool canOpenURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty()) return false;
    if (isWebOrMail(scheme) || scheme == QLatin1String("file")) return true;
    return SchemeHandlers::hasHandler(scheme);
}

std::optional<QUrl> validURL(const QString& text, const std::function<bool(const QUrl&)>& canOpen) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    const QString shown = url.toString();
    const qsizetype end = authorityEnd(trimmed, url.scheme().size());
    if (shown.size() != trimmed.size() || shown.left(end).compare(trimmed.left(end), Qt::CaseInsensitive) != 0 ||
        shown.mid(end) != trimmed.mid(end))
        return std::nullopt;
    // Asked last, so text that fails the checks above does not cause a handler lookup.
    if (!canOpen(url)) return std::nullopt;
    return url;
}

OpenDecision openDecision(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (isWebOrMail(scheme)) return OpenDecision::open;
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        // The name alone decides here, whatever the file's permissions.
        if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) return OpenDecision::refuse;
        // Folders usually carry the execute permission too; isFile() keeps them out, so they are
        // asked about. QFileInfo follows links, so a link to a program is refused as well.
        if (info.isFile() && info.isExecutable()) return OpenDecision::refuse;
    }
    return OpenDecision::ask;
}

}  // namespace HyperlinkRules
