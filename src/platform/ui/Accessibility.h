#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

#include <functional>

class QObject;

// What assistive technology is told and what it asks of the screens: whether a
// screen reader listens, whether the desktop asks for less motion, and the
// announcements and screen changes posted to the reader. Every post is also
// kept in a short record that tests read. Main thread.
class Accessibility {
public:
    enum class PostKind { Announcement, ScreenChanged, LayoutChanged };
    struct Post {
        PostKind kind = PostKind::Announcement;
        QString text;             // the announcement, or the text of a text-only change
        QPointer<QObject> target; // the object focus moves to, if any
    };

    Accessibility() = delete;

    // True while the desktop says a screen reader runs (the accessibility
    // bus's org.a11y.Status ScreenReaderEnabled). Read without waiting: asked
    // once, then kept up to date from its change signal; false until known
    // and while no accessibility bus runs. Any other client of the
    // accessibility tree (a magnifier, a test tool) does not count.
    static bool isScreenReaderRunning();
    // `changed` runs with the new answer each time it changes, while the
    // context lives.
    static void watchScreenReader(QObject* context, std::function<void(bool running)> changed);
    // True when the desktop turned animations off (GNOME's "enable-animations"
    // through the settings portal). Read without waiting: false until known.
    static bool isReduceMotionEnabled();

    // Says the text to the user without moving focus.
    static void announce(const QString& text);
    // The screen changed; focus goes to the target, or the text is spoken.
    static void postScreenChanged(QObject* target);
    static void postScreenChanged(const QString& text);
    static void postLayoutChanged(QObject* target);
    // The layout changed; the text is spoken.
    static void postLayoutChanged(const QString& text);

    // The last posts, oldest first (at most 100).
    static QList<Post> posts();
    static void clearPosts();

    // Tests pin what the desktop would report; none gives the real answer back.
    static void setScreenReaderRunningOverride(std::optional<bool> running);
    static void setReduceMotionOverride(std::optional<bool> reduce);
};
