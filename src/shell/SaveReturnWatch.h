#pragma once

#include <QObject>
#include <QTimer>

// Saves again, once their storage location is back (a cloud folder mounted
// again or renamed back), the entries whose save failed while it was away,
// with no key pressed; the pages showing them hear that their words are on
// disk. Looks while any such entry waits. Main thread; one at a time.
class SaveReturnWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 1000;

    explicit SaveReturnWatch(QObject* parent = nullptr);
    ~SaveReturnWatch() override;

private:
    void check();

    QTimer m_poll;
    bool m_checking = false;
};
