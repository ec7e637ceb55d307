#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AlertController;
class ViewController;

// The warning that the diary in the cloud could not be loaded. The user cannot
// wave it away unread: acknowledging it within the reading time brings up a
// second alert that asks whether it was read. The completion runs once, after
// the user has either spent the reading time on it or confirmed; then the
// object deletes itself. It lives as long as the screen it is shown over.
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

    ICloudDataLoadFailedAlert(ViewController* over, std::function<void()> completion, Clock clock = {});

    // Shows the first alert; the reading time starts now.
    void present();

private:
    void showFirst(const QString& shownLog);
    void firstAnswered();
    void showSecond();
    void reread();
    void finish(const QString& log);

    QPointer<ViewController> m_over;
    std::function<void()> m_completion;
    Clock m_clock;
    double m_shownAt = 0;
    double m_credit = 0;
};
