// The baseline of startup_bench: the least a Qt Widgets program does before
// its first frame, a QMainWindow with a QListView. It marks the frame in the
// file PENMOOR_STARTUP_TRACE names, as penmoor does, and runs until ended.
#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QStringListModel>
#include <QTimer>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

void markFirstFrame() {
    const QByteArray path = qgetenv("PENMOOR_STARTUP_TRACE");
    if (path.isEmpty()) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "first-frame %lld\n",
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || n <= 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line, size_t(n));
    ::close(fd);
}

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [] { markFirstFrame(); });
        }
        return false;
    }

private:
    bool m_seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    auto* list = new QListView(&window);
    list->setModel(new QStringListModel({QStringLiteral("One"), QStringLiteral("Two")}, list));
    window.setCentralWidget(list);
    window.resize(1280, 800);
    FirstPaint watch;
    app.installEventFilter(&watch);
    window.show();
    return app.exec();
}
