#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Which texts the text view takes as a link and what opening a link does.
namespace HyperlinkRules {

// True for http, https, mailto and file links, and for a scheme the desktop
// has a handler for ("xdg-mime query default x-scheme-handler/<scheme>";
// each scheme asked once per run, at most 1 s).
bool canOpenURL(const QUrl& url);

// The link a text stands for: the text trimmed of white space and line
// breaks, read strictly with a scheme, taken exactly as typed (nothing added
// or escaped; only the case of scheme and host may differ), and openable.
std::optional<QUrl> validURL(const QString& text,
                             const std::function<bool(const QUrl&)>& canOpen = canOpenURL);

// Web and mail links open at once; other links only after the user agreed;
// a file link to a program or a .desktop file never opens.
enum class OpenDecision { open, ask, refuse };
OpenDecision openDecision(const QUrl& url);

}  // namespace HyperlinkRules
