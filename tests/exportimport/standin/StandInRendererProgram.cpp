// A renderer program for the tests: it speaks the frames as Penmoor's own
// does, loads every page at once, and answers a print as the file "answer"
// in the folder it is started with (its first argument) says:
//   pages N   the named file, made new, holding N pages
//   outside   a whole PDF, but in the folder, not the file it was given
//   symlink   a link at the named file to a whole PDF in the folder
//   missing   the named file, never written

#include "webmodule/RendererFrames.h"

#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

void send(const QCborMap& message) {
    if (!RendererFrames::writeAll(STDOUT_FILENO, RendererFrames::encode(message))) std::_Exit(1);
}

void sendEvent(const QCborValue& page, const QString& event, QCborMap values = {}) {
    values.insert(QStringLiteral("ev"), event);
    values.insert(QStringLiteral("page"), page);
    send(values);
}

bool writePdf(const QString& path, int pages) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) return false;
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.fillRect(QRect(100 * page, 100, 400, 400), Qt::darkBlue);
    }
    return painter.end();
}

QString printed(const QString& folder, const QString& named) {
    QFile answerFile(folder + QStringLiteral("/answer"));
    if (!answerFile.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> answer = answerFile.readAll().trimmed().split(' ');
    const QString real = folder + QStringLiteral("/real.pdf");
    if (answer.first() == "pages") return writePdf(named, answer.value(1).toInt()) ? named : QString();
    if (answer.first() == "outside") return writePdf(real, 1) ? real : QString();
    if (answer.first() == "symlink")
        return writePdf(real, 1) && QFile::link(real, named) ? named : QString();
    if (answer.first() == "missing") return named;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString folder = QFile::decodeName(argv[1]);
    RendererFrames frames;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        frames.append(QByteArray(buffer, n));
        QCborMap frame;
        for (RendererFrames::Next next; (next = frames.next(&frame)) != RendererFrames::Next::none;) {
            if (next == RendererFrames::Next::garbage) return 1;
            const QString op = frame.value(QStringLiteral("op")).toString();
            const QCborValue page = frame.value(QStringLiteral("page"));
            const QCborValue call = frame.value(QStringLiteral("call"));
            if (op == QLatin1String("load")) {
                sendEvent(page, QStringLiteral("loadStarted"));
                sendEvent(page, QStringLiteral("loadProgress"), {{QStringLiteral("percent"), 100}});
                sendEvent(page, QStringLiteral("loadFinished"), {{QStringLiteral("ok"), true}});
            } else if (op == QLatin1String("script")) {
                sendEvent(page, QStringLiteral("answer"),
                          {{QStringLiteral("call"), call},
                           {QStringLiteral("value"), QCborMap{{QStringLiteral("status"), true}, {QStringLiteral("imgCount"), 0}}}});
            } else if (op == QLatin1String("print")) {
                const QString file = printed(folder, frame.value(QStringLiteral("file")).toString());
                QCborMap values{{QStringLiteral("call"), call}};
                if (!file.isEmpty()) values.insert(QStringLiteral("file"), file);
                sendEvent(page, QStringLiteral("printed"), values);
            }
        }
    }
}
