#pragma once

#include <QAccessible>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

// An extra action that assistive technology offers on a widget (for a row:
// "Rename...", "Delete"), next to the widget's own actions. The handler
// reports whether the action could be carried out.
class AccessibilityCustomAction {
public:
    AccessibilityCustomAction(QString name, std::function<bool()> handler, QIcon image = {})
        : m_name(std::move(name)), m_image(std::move(image)), m_handler(std::move(handler)) {}

    QString name() const { return m_name; }
    QIcon image() const { return m_image; }
    bool perform() const { return m_handler ? m_handler() : false; }

    // Gives a widget its custom actions (replacing earlier ones); they show up
    // in its accessible action interface.
    static void setActions(QWidget* widget, const QList<AccessibilityCustomAction>& actions);
    static QList<AccessibilityCustomAction> actions(const QWidget* widget);
    // Makes a widget drawn by hand (a cell, a row) what it is to assistive
    // technology: a role and the press action a click or Return carries out.
    static void setPressAction(QWidget* widget, QAccessible::Role role, std::function<void()> press);
    // The name assistive technology reads, asked each time it reads it: a
    // widget whose texts change after it showed is never heard as it was.
    static void setNameProvider(QWidget* widget, std::function<QString()> name);
    // Keeps a widget out of what assistive technology reads while a sheet in
    // front of it stands for it (a screen reader would read it as showing).
    static void setHidden(QWidget* widget, bool hidden);

private:
    QString m_name;
    QIcon m_image;
    std::function<bool()> m_handler;
};
