/*
 * Collects the texts, buttons and fields of an alert and builds a new AlertController from them at
 * each show(). Presenting and dismissing are queued on the event loop, so a controller can outlive
 * the call, or even the builder, that made it. m_alertCtrl names the current controller and
 * m_pending those whose presentation is still queued; retire() consults both the screen and
 * m_pending before it deletes one.
 */
#include "core/ui/AlertView.h"

#include "core/Log.h"
#include "core/ui/ShellServices.h"

#include <QApplication>

AlertView::AlertView(const std::optional<QString>& title, const std::optional<QString>& message,
                     const std::optional<QString>& cancelButtonTitle, QObject* parent)
    : QObject(parent), m_title(title), m_message(message) {
    if (cancelButtonTitle) addButton(*cancelButtonTitle, Style::Cancel);
}

// Passes no cancel title on to the other constructor and adds the button itself, so that it is
// added once.
AlertView::AlertView(const std::optional<QString>& title, const std::optional<QString>& message, QObject* delegate,
                     const std::optional<QString>& cancelButtonTitle, QObject* parent)
    : AlertView(title, message, std::nullopt, parent) {
    if (delegate) NSLog(QStringLiteral("Warning: Setting the delegate is not supported"));
    if (cancelButtonTitle) addButton(*cancelButtonTitle, Style::Cancel);
}

AlertView::~AlertView() { retire(m_alertCtrl); }

void AlertView::setTitle(const std::optional<QString>& title) {
    m_title = title;
    textChanged();
}

void AlertView::setMessage(const std::optional<QString>& message) {
    m_message = message;
    textChanged();
}

// A controller is replaced, not edited: the current one is dismissed without animation and show()
// builds the next from the stored values. With no alert up, the new text simply waits for show().
void AlertView::textChanged() {
    if (!m_alertCtrl) return;
    QPointer<AlertView> self(this);
    dismiss(false, [self] {
        if (self) self->show();
    });
}

// The three lists are read by one shared index in show() and must grow together. A button without
// a handler keeps an empty action, and show() makes a plain one from its title and style. An alert
// already built does not change.
void AlertView::addButton(const QString& title, Style style, Handler handler) {
    m_buttonTitles.append(title);
    m_buttonStyles.append(style);
    m_buttonActions.append(handler ? std::optional<AlertAction>(AlertAction(title, style, std::move(handler)))
                                   : std::nullopt);
}

void AlertView::addTextField(std::function<void(QLineEdit*)> configure) { m_textFields.append(std::move(configure)); }

void AlertView::show() {
    auto* controller = new AlertController(m_title.value_or(QString()), m_message.value_or(QString()),
                                           m_preferredStyle);
    for (int i = 0; i < m_buttonTitles.size(); ++i)
        controller->addAction(m_buttonActions[i].value_or(AlertAction(m_buttonTitles[i], m_buttonStyles[i])));
    for (const auto& setup : m_textFields) controller->addTextField(setup);

    // Entered before the call is queued, so that retire() leaves the controller alone until the
    // call has run.
    m_pending.insert(controller);
    QPointer<AlertController> guard(controller);
    QPointer<AlertView> self(this);
    // Queued on the application, not on the builder, so an alert still appears when its builder is
    // deleted right after show().
    QMetaObject::invokeMethod(
        qApp,
        [guard, self] {
            if (self) self->m_pending.remove(guard.data());
            if (!guard) return;
            if (ViewController* top = ShellServices::topViewController(false)) top->present(guard, true);
            // Not on screen and no longer held by its builder: nobody needs it.
            if (!guard->presentingViewController() && (!self || self->m_alertCtrl != guard)) delete guard.data();
        },
        Qt::QueuedConnection);

    // The new controller takes its place first; the queued call compares against m_alertCtrl to
    // see whether the builder still holds its controller.
    AlertController* previous = m_alertCtrl;
    m_alertCtrl = controller;
    retire(previous);
}

void AlertView::dismiss(bool animated, std::function<void()> completion) {
    QPointer<AlertView> self(this);
    // Queued like the presentation, so a dismiss() straight after show() runs once the alert has
    // been presented. Being tied to this object, the call is dropped if the builder is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [self, animated, completion = std::move(completion)]() mutable {
            if (!self || !self->m_alertCtrl) return;
            AlertController* controller = self->m_alertCtrl;
            controller->dismiss(animated, std::move(completion));
            self->m_alertCtrl = nullptr;
            self->retire(controller);
        },
        Qt::QueuedConnection);
}

void AlertView::retire(AlertController* controller) {
    // An alert on screen belongs to its screen; one never shown is deleted
    // here, unless its presentation is still queued (that one sees to it).
    if (controller && !controller->presentingViewController() && !m_pending.contains(controller)) delete controller;
}
