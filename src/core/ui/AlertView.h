#pragma once

#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLineEdit;

// A small alert builder: made with a title, a message and an optional cancel
// button, given buttons one by one, then shown over the topmost screen (which
// the shell finds) on a later turn of the main event loop. Keep the builder
// to dismiss the alert or to change its text while it shows; a builder that
// goes away leaves an alert it showed on screen.
//
//     auto* alert = new AlertView(tr("Delete Journal?"), message, tr("Cancel"), this);
//     alert->addButton(tr("Delete"), AlertView::Style::Destructive, [=](const AlertAction&) { … });
//     alert->show();
class AlertView : public QObject {
    Q_OBJECT
public:
    using Style = AlertAction::Style;
    using Handler = AlertAction::Handler;

    AlertView(const std::optional<QString>& title, const std::optional<QString>& message,
              const std::optional<QString>& cancelButtonTitle = std::nullopt, QObject* parent = nullptr);
    // The older form with a delegate, which is not supported: giving one logs a warning.
    AlertView(const std::optional<QString>& title, const std::optional<QString>& message, QObject* delegate,
              const std::optional<QString>& cancelButtonTitle, QObject* parent = nullptr);
    ~AlertView() override;

    std::optional<QString> title() const { return m_title; }
    // While the alert shows, it is replaced by one with the new text.
    void setTitle(const std::optional<QString>& title);
    std::optional<QString> message() const { return m_message; }
    void setMessage(const std::optional<QString>& message);

    AlertController::Style preferredStyle() const { return m_preferredStyle; }
    void setPreferredStyle(AlertController::Style style) { m_preferredStyle = style; }

    QStringList buttonTitles() const { return m_buttonTitles; }
    QList<Style> buttonStyles() const { return m_buttonStyles; }
    QList<std::optional<AlertAction>> buttonActions() const { return m_buttonActions; }

    void addButton(const QString& title, Style style = Style::Default, Handler handler = {});
    // A text field under the message; read it from alertController()->textFields().
    void addTextField(std::function<void(QLineEdit*)> configure = {});

    void show();
    // Takes the alert away on a later turn of the event loop; the completion
    // runs after that. Without an alert shown, nothing happens and the
    // completion is never called.
    void dismiss(bool animated = true, std::function<void()> completion = {});

    // The alert built by the last show() and not dismissed since.
    AlertController* alertController() const { return m_alertCtrl; }

private:
    void textChanged();
    void retire(AlertController* controller);

    std::optional<QString> m_title;
    std::optional<QString> m_message;
    AlertController::Style m_preferredStyle = AlertController::Style::Alert;
    QStringList m_buttonTitles;
    QList<Style> m_buttonStyles;
    QList<std::optional<AlertAction>> m_buttonActions;
    QList<std::function<void(QLineEdit*)>> m_textFields;
    QPointer<AlertController> m_alertCtrl;
    QSet<AlertController*> m_pending;  // built, presentation still queued
};
