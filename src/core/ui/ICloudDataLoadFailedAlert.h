#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;
class QMessageBox;
class QWidget;

// The warning that the diary in the cloud could not be loaded. The user cannot
// wave it away unread: acknowledging it within the reading time brings up a
// second alert that asks whether it was read. The completion runs once, after
// the user has either spent the reading time on it or confirmed; then the
// object deletes itself.
class ICloudDataLoadFailedAlert : public QObject {
    Q_OBJECT
public:
    // Seconds since 1970; tests pass their own.
    using Clock = std::function<double()>;

    static constexpr double readingTime = 8.0;
    static constexpr double rereadCredit = 3.0;

    static const QString firstTitle;
    static const QString firstMessage;
    static const QString acknowledgeButton;
    static const QString secondTitle;
    static const QString secondMessage;
    static const QString rereadButton;
    static const QString ignoreButton;
    static const QString confirmButton;

    ICloudDataLoadFailedAlert(QWidget* over, std::function<void()> completion, Clock clock = {});

    // Shows the first alert, timing starts now.
    void present();
    // The alert on screen; none once the user is done.
    QMessageBox* currentAlert() const { return m_alert; }

private:
    void showFirst(const QString& shownLog);
    void showSecond();
    void firstAnswered();
    void secondAnswered(QAbstractButton* button);
    void finish();
    QMessageBox* makeAlert(const QString& title, const QString& message);

    QPointer<QWidget> m_over;
    std::function<void()> m_completion;
    Clock m_clock;
    double m_shownAt = 0;
    double m_credit = 0;
    QPointer<QMessageBox> m_alert;
    QAbstractButton* m_reread = nullptr;
    QAbstractButton* m_ignore = nullptr;
    QAbstractButton* m_confirm = nullptr;
};
