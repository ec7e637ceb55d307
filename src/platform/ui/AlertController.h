#pragma once

#include "platform/ui/AlertAction.h"
#include "platform/ui/ViewController.h"

#include <QList>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// An alert (title, message, optional text fields, a row of buttons) or an
// action sheet (a column of buttons). Presented as a sheet; a button dismisses
// it and then runs its action. Escape picks the cancel action when there is
// one; without one the alert waits for a button.
class AlertController : public ViewController {
    Q_OBJECT
public:
    enum class Style { ActionSheet, Alert };

    AlertController(const QString& title, const QString& message, Style preferredStyle = Style::Alert,
                    QWidget* parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString& message);
    Style preferredStyle() const { return m_style; }

    // Actions and text fields are added before the alert is shown.
    void addAction(const AlertAction& action);
    QList<AlertAction> actions() const { return m_actions; }
    void addTextField(std::function<void(QLineEdit*)> configure = {});
    QList<QLineEdit*> textFields() const { return m_textFields; }
    // The action Return picks; none: the first action of the default style.
    void setPreferredActionIndex(std::optional<int> index) { m_preferredAction = index; }
    void setActionEnabled(int index, bool enabled);

    // The buttons, one per action in the order added (once the view is loaded).
    QList<QPushButton*> buttons() const { return m_buttons; }
    // What pressing button `index` does: dismiss, then run the action.
    void triggerAction(int index);

    // Narrow enough for its buttons stacked: in a window too narrow for the
    // row of buttons they stack, as action sheets do.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void dismissRequestedByUser() override;

private:
    QPushButton* makeButton(int index);
    // The buttons' width side by side, with the alert's margins.
    int rowWidth() const;
    void updateButtonDirection();
    void keepTextWhole();

    QString m_message;
    Style m_style;
    QList<AlertAction> m_actions;
    QList<std::function<void(QLineEdit*)>> m_textFieldSetups;
    QList<QLineEdit*> m_textFields;
    QList<QPushButton*> m_buttons;
    QBoxLayout* m_buttonRow = nullptr;  // null when the buttons always stack
    QList<bool> m_enabled;
    std::optional<int> m_preferredAction;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    int m_defaultButton = -1;
    bool m_triggered = false;
};
