#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QAction;

// What a screen shows in the navigation bar while it is on top of a stack:
// its title and its bar button items (QActions: text, icon, menu, shortcut).
// A QWidgetAction puts its widget in the bar.
class NavigationItem : public QObject {
    Q_OBJECT
public:
    enum class LargeTitleDisplayMode { Automatic, Always, Never };

    explicit NavigationItem(QObject* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    QList<QAction*> leftBarButtonItems() const { return m_left; }
    void setLeftBarButtonItems(const QList<QAction*>& items);
    QList<QAction*> rightBarButtonItems() const { return m_right; }
    void setRightBarButtonItems(const QList<QAction*>& items);

    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides);
    // The text of the back button of the screen pushed above this one; none:
    // this screen's title.
    std::optional<QString> backButtonTitle() const { return m_backButtonTitle; }
    void setBackButtonTitle(const std::optional<QString>& title);

    LargeTitleDisplayMode largeTitleDisplayMode() const { return m_largeTitleDisplayMode; }
    void setLargeTitleDisplayMode(LargeTitleDisplayMode mode);

signals:
    void changed();

private:
    QString m_title;
    QList<QAction*> m_left;
    QList<QAction*> m_right;
    bool m_hidesBackButton = false;
    std::optional<QString> m_backButtonTitle;
    LargeTitleDisplayMode m_largeTitleDisplayMode = LargeTitleDisplayMode::Automatic;
};
