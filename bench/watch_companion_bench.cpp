// The watch companion over its real socket: a page request (count 20) from
// the request to the page pushed, against listing and loading the same
// journal through the entry store alone; and, for the whole journal, the
// longest stall of the main thread meanwhile against that of the open
// journal's model loading it. Then the link itself: the longest main-thread
// gap while 16 MiB frames of several shapes arrive and are decoded, against a
// frame's time (16.7 ms); and the growth of the resident memory while a
// companion asks 1,000 times for an 8 MiB entry and never reads. Last, the
// window's longest main-thread gap while a companion saves into the entry a
// page shows: as long a text as the page takes anew (prose, emoji, marks),
// and 16 MiB.
//
// Usage: watch_companion_bench [--count 10000] [--runs 3] [--dir PATH]
#include "BenchSupport.h"

#include "core/SettingsV3.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "platform/ui/Window.h"
#include "shell/OpenEntryEditors.h"
#include "platform/LocalSocketWatchLink.h"
#include "platform/WatchLink.h"
#include "shell/DataTransferCommunicationHelper.h"
#include "shell/WatchCompanionServer.h"
#include "timeline/VCEntryDataSource.h"

#include <QApplication>
#include <QCborMap>
#include <QCborValue>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

#include <QCborArray>
#include <QCborStreamWriter>
#include <QFile>

#include <atomic>

#include <time.h>
#include <unistd.h>

using namespace bench;

namespace {

// Hands each message and its reply handler straight to the server. It only borrows the server, so
// the server must outlive it, and main detaches it from the link before either is destroyed.
class Forwarder : public WatchLink::Delegate {
public:
    explicit Forwarder(WatchCompanionServer& server) : m_server(server) {}
    void didReceiveMessage(const QVariantMap& message, WatchLink::ReplyHandler reply) override {
        m_server.didReceiveMessage(message, std::move(reply));
    }

private:
    WatchCompanionServer& m_server;
};

// A companion on a thread of its own, as a separate program would be: sends
// one request, acknowledges progress, and tells when the page arrived.
class Companion : public QObject {
public:
    // The thread has to run before the blocking call, or nothing would execute the connect and the
    // constructor would never return. Once it returns, the socket is connected and requests can be
    // posted.
    explicit Companion(const QString& path) : m_path(path) {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(this, [this] { connectToServer(); }, Qt::BlockingQueuedConnection);
    }
    // The socket is deleted on the thread that created it, as Qt requires, and the blocking call
    // makes sure this is over before the event loop is told to quit.
    ~Companion() override {
        QMetaObject::invokeMethod(this, [this] { delete m_socket; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    void request(const QVariantMap& data) {
        // Cleared before the request is posted. Clearing it afterwards could wipe out a push that
        // had already come in on the other thread, and the caller would wait until the timeout.
        m_pushed = false;
        QMetaObject::invokeMethod(this, [this, data] {
            const QCborMap payload = QCborMap::fromVariantMap(DataTransferCommunicationHelper::makeRequestPacketData(
                DataTransferCommunicationHelper::MessageType::getEntryList, QVariant(data)));
            send(QCborMap{{QStringLiteral("kind"), QStringLiteral("message")},
                          {QStringLiteral("id"), m_nextId++},
                          {QStringLiteral("payload"), payload}});
        });
    }
    // Polled from the main thread at each tick of runTimingStalls while read() sets it on the
    // companion's thread, hence the atomic.
    bool pushed() const { return m_pushed; }
    void requestEntry(const QVariantMap& data) {
        m_entryArrived = false;
        QMetaObject::invokeMethod(this, [this, data] {
            const QCborMap payload = QCborMap::fromVariantMap(DataTransferCommunicationHelper::makeRequestPacketData(
                DataTransferCommunicationHelper::MessageType::getEntry, QVariant(data)));
            // Assigned on the companion's thread, where read() compares it too, so the id needs no
            // lock; only the flags cross threads.
            m_entryId = m_nextId++;
            send(QCborMap{{QStringLiteral("kind"), QStringLiteral("message")},
                          {QStringLiteral("id"), m_entryId},
                          {QStringLiteral("payload"), payload}});
        });
    }
    bool entryArrived() const { return m_entryArrived; }
    // Bytes as they are, then a ping; tells when the ping was answered.
    void sendRawThenPing(const QByteArray& bytes) {
        m_pingAnswered = false;
        // The raw bytes and the ping are written in one call on the companion's thread, so no
        // other message can come between them, and the ping follows the frame on the stream.
        QMetaObject::invokeMethod(this, [this, bytes] {
            m_socket->write(bytes);
            const QCborMap payload = QCborMap::fromVariantMap(DataTransferCommunicationHelper::makeRequestPacketData(
                DataTransferCommunicationHelper::MessageType::ping, std::nullopt));
            m_pingId = m_nextId++;
            send(QCborMap{{QStringLiteral("kind"), QStringLiteral("message")},
                          {QStringLiteral("id"), m_pingId},
                          {QStringLiteral("payload"), payload}});
        });
    }
    bool pingAnswered() const { return m_pingAnswered; }

private:
    // Runs on the companion's thread, so the socket belongs to that thread and readyRead is
    // handled there, away from the main thread being timed. A failed connect ends the process at
    // once, without destructors, since there is nothing left to measure.
    void connectToServer() {
        m_socket = new QLocalSocket;
        m_socket->connectToServer(m_path);
        if (!m_socket->waitForConnected(10000)) {
            std::fprintf(stderr, "watch_companion_bench: cannot connect to %s\n", qPrintable(m_path));
            std::_Exit(1);
        }
        QObject::connect(m_socket, &QLocalSocket::readyRead, this, [this] { read(); });
    }
    // A frame is a four-byte big-endian body length followed by the CBOR body: a body of 300 bytes
    // is preceded by 00 00 01 2C.
    void send(const QCborMap& envelope) {
        const QByteArray body = envelope.toCborValue().toCbor();
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(body.size()), header.data());
        m_socket->write(header + body);
    }
    // A read may bring part of a frame or several frames. Whole ones are taken off the front in a
    // loop and a rest waits for the next readyRead. With 20 bytes buffered and a body length of
    // 10, the first 14 bytes go; the other 6 hold the next header and 2 bytes of its body, so the
    // method returns if that body is longer.
    void read() {
        m_buffer += m_socket->readAll();
        while (m_buffer.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
            if (m_buffer.size() < 4 + qsizetype(length)) return;
            const QCborMap envelope = QCborValue::fromCbor(m_buffer.mid(4, length)).toMap();
            m_buffer.remove(0, 4 + length);
            const QString kind = envelope.value(QStringLiteral("kind")).toString();
            // The first envelope of this kind after a request ends the wait; its payload is not
            // looked at.
            if (kind == QLatin1String("userInfo")) m_pushed = true;
            // A reply without an integer replyTo reads as 0, which matches nothing: ids count up
            // from 1, and the stored ids are -1 until first used.
            if (kind == QLatin1String("reply") && envelope.value(QStringLiteral("replyTo")).toInteger() == m_pingId)
                m_pingAnswered = true;
            if (kind == QLatin1String("reply") && envelope.value(QStringLiteral("replyTo")).toInteger() == m_entryId)
                m_entryArrived = true;
            // Messages with an integer id are answered with an acknowledgement carrying that id;
            // those without one are passed over.
            if (kind == QLatin1String("message") && envelope.value(QStringLiteral("id")).isInteger()) {
                const QVariantMap ack{{QStringLiteral("reply"), QStringLiteral("acknowledgement")},
                                      {QStringLiteral("data"), true}};
                send(QCborMap{{QStringLiteral("kind"), QStringLiteral("reply")},
                              {QStringLiteral("replyTo"), envelope.value(QStringLiteral("id"))},
                              {QStringLiteral("payload"), QCborMap::fromVariantMap(ack)}});
            }
        }
    }
    QString m_path;
    QThread m_thread;
    // Has no parent, so the destructor deletes it explicitly.
    QLocalSocket* m_socket = nullptr;
    QByteArray m_buffer;
    // Shared by all kinds of request and touched only on the companion's thread, so no two
    // requests of this companion carry the same id.
    qint64 m_nextId = 1;
    std::atomic<bool> m_pushed{false};
    std::atomic<bool> m_pingAnswered{false};
    qint64 m_pingId = -1;
    std::atomic<bool> m_entryArrived{false};
    qint64 m_entryId = -1;
};

// A companion that asks and never reads.
class Hoarder : public QObject {
public:
    // Returns once every request has been handed to the socket. What flush() cannot send at once
    // stays in the socket's write buffer and goes out later from the thread's event loop. No
    // readyRead handler is connected, so nothing is taken out of the socket.
    Hoarder(const QString& path, const QVariantMap& data, int requests) {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(this, [this, path, data, requests] {
            m_socket = new QLocalSocket;
            // Qt reads into its own buffer unless it is kept this small.
            m_socket->setReadBufferSize(1);
            m_socket->connectToServer(path);
            if (!m_socket->waitForConnected(10000)) std::_Exit(1);
            const QCborMap payload = QCborMap::fromVariantMap(DataTransferCommunicationHelper::makeRequestPacketData(
                DataTransferCommunicationHelper::MessageType::getEntry, QVariant(data)));
            // The payload is built once and shared; only the id differs, from 1 to the number of
            // requests.
            for (int i = 0; i < requests; ++i) {
                const QByteArray body = QCborMap{{QStringLiteral("kind"), QStringLiteral("message")},
                                                 {QStringLiteral("id"), i + 1},
                                                 {QStringLiteral("payload"), payload}}
                                            .toCborValue()
                                            .toCbor();
                QByteArray header(4, Qt::Uninitialized);
                qToBigEndian<quint32>(quint32(body.size()), header.data());
                m_socket->write(header + body);
            }
            m_socket->flush();
        }, Qt::BlockingQueuedConnection);
    }
    ~Hoarder() override {
        // Same order as in Companion: socket first, on its own thread, then the loop, then the
        // thread.
        QMetaObject::invokeMethod(this, [this] { delete m_socket; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QLocalSocket* m_socket = nullptr;
};

// The second field of statm is the count of resident pages, so 1200 pages of 4096 bytes give
// 4,915,200. It covers the whole process, including the companions' threads. Without the file the
// result is 0.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// The same framing as Companion::send, for bodies that are encoded ahead of time and sent raw.
QByteArray framed(const QByteArray& body) {
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), header.data());
    return header + body;
}

// The main thread's processor time so far, in nanoseconds.
qint64 mainThreadBusyNs() {
    // This clock belongs to the calling thread, so the function must be called on the main thread.
    // Time spent sleeping or waiting for a processor does not advance it.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Both numbers describe the same gap: busy is the share of the longest one, not the largest share
// seen.
struct Stall {
    double longest = 0;  // ms between ticks of a 1 ms timer
    double busy = 0;     // ms of it the main thread itself ran; the rest it waited for a processor
};

// Runs the loop until done() holds; the longest gap between ticks of a 1 ms timer.
Stall runTimingStalls(const std::function<void()>& start, const std::function<bool()>& done) {
    // The ticker cannot fire while the main thread is held up, so a block shows as a late tick.
    // Even an idle loop reports about 1 ms, the interval itself.
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 lastBusy = 0;
    Stall stall;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 busy = mainThreadBusyNs();
        // Both fields are replaced together. With ticks at 5, 6 and 31 ms the last gap is 25 ms;
        // if the thread's processor time rose by 18 ms in it, the result becomes 25 and 18.
        if (double(now - last) / 1e6 > stall.longest) stall = {double(now - last) / 1e6, double(busy - lastBusy) / 1e6};
        last = now;
        lastBusy = busy;
        // Checked after the gap is recorded, so the tick that finds the work finished still counts
        // the delay before it.
        if (done()) loop.quit();
    });
    // The loop is the timer's context object, so the timeout disappears with it when the function
    // returns and cannot fire during a later measurement.
    QTimer::singleShot(600000, &loop, [] {
        std::fprintf(stderr, "watch_companion_bench: nothing arrived within 600 s\n");
        std::_Exit(1);
    });
    clock.start();
    lastBusy = mainThreadBusyNs();
    // Started before start() is called, and the clock before that, so time spent inside start()
    // delays the first tick and is counted as part of the first gap.
    ticker.start();
    start();
    loop.exec();
    return stall;
}

}  // namespace

// Sets up the link and server first, then measures in turn paging, whole-journal stalls, large
// frames in and out, saves into an open page, and memory. All phases share one link, one server
// and one process, and the first four also share one companion.
int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOrUsage(argc, argv, 3);
    if (!options) return 2;
    // Declared before the objects that use files in it, so the folder is removed after they are
    // destroyed.
    const QTemporaryDir scratch;
    if (!prepareRoot(scratch, options->dir)) return 1;
    useDataFolderAsDefaultRoot(scratch, options->dir);
    routeLibraryOutputAway();
    // The open page is a window of its own, drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is constructed, so the environment variable
    // has to be set before.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Penmoor"));
    const QString root = EntryV3::defaultRootURL();
    const QString group = QStringLiteral("Watch-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
        report("generated %d entries in %.1f s\n", options->count, seconds);

    SettingsV3::set(SettingsV3::Key::allowAppleWatchTimelineData, true);
    // The socket lives in the temporary folder even when --dir keeps the journal elsewhere, so it
    // does not stay behind with a kept journal.
    LocalSocketWatchLink link(scratch.path() + QStringLiteral("/runtime/penmoor"));
    // The first callback gives the current time in seconds with a millisecond fraction; the others
    // do nothing or answer no.
    WatchCompanionServer server({[] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }, [] { return false; },
                                 [] {}, [] {}, [] { return false; }});
    // The delegate is in place before the link is activated, and the link is activated before the
    // companion connects, so the first message already has a receiver.
    Forwarder forwarder(server);
    WatchLink::registerBackend(&link);
    WatchLink::defaultLink().setDelegate(&forwarder);
    WatchLink::defaultLink().activate();
    Companion companion(link.socketPath());
    QCoreApplication::processEvents();

    // Printed with the results because other work on the machine lengthens the gaps as well.
    double loadAverage[3] = {0, 0, 0};
    ::getloadavg(loadAverage, 3);
    report("Watch companion benchmark: %d entries; median of %d, warm; %d cores, load %.2f %.2f %.2f\n",
           options->count, options->runs, QThread::idealThreadCount(), loadAverage[0], loadAverage[1], loadAverage[2]);
    // The baseline does the store's share alone: list, sort by date, then load everything. The
    // loop ends in the completion callback, so loading that finishes later is part of the time.
    const double store = median(options->runs, [] { EntryV3::resetProcessState(); }, [&] {
        QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(group, true);
        EntryV3::sortByDate(entries, false);
        QEventLoop loop;
        EntryV3::queryAllData(entries, false, false, nullptr, [&] { loop.quit(); });
        loop.exec();
    });
    // Requests that leave out the count, as further down, ask for the whole journal.
    const QVariantMap page{{QStringLiteral("entryGroup"), group}, {QStringLiteral("count"), 20}};
    // runTimingStalls serves only as the wait here and its result is dropped. Completion is
    // noticed at a tick, so the time is accurate to about a millisecond.
    const double request = median(options->runs, [] { EntryV3::resetProcessState(); }, [&] {
        runTimingStalls([&] { companion.request(page); }, [&] { return companion.pushed(); });
    });
    report("  page of 20, request to push: %.0f ms; entry store alone %.0f ms: %.2fx (goal <= 1.2x)\n", request, store,
           request / store);

    // The worst of all runs is kept for stalls, not the median, because one long block is what a
    // user would notice.
    double watchStall = 0;
    double modelStall = 0;
    VCEntryDataSource& ds = VCEntryDataSource::shared();
    for (int i = 0; i < options->runs; ++i) {
        EntryV3::resetProcessState();
        watchStall = std::max(watchStall, runTimingStalls([&] { companion.request({{QStringLiteral("entryGroup"), group}}); },
                                                          [&] { return companion.pushed(); }).longest);
        // Companion and model each start from reset process state in every run, so neither profits
        // from entries the other has loaded. The group is chosen again after the reset because
        // loadEntries is not told which journal to open.
        ds.unloadEntries();
        QCoreApplication::processEvents();
        EntryV3::resetProcessState();
        EntryV3::setCurrentDiaryGroup(group);
        modelStall = std::max(modelStall, runTimingStalls([&] { ds.loadEntries(true); }, [&] {
            return !ds.isLoadingData() && !ds.isQueryingData() && ds.status() == VCEntryDataSourceStatus::ready();
        }).longest);
    }
    double pageStall = 0;
    for (int i = 0; i < options->runs; ++i) {
        EntryV3::resetProcessState();
        pageStall = std::max(pageStall, runTimingStalls([&] { companion.request(page); }, [&] { return companion.pushed(); }).longest);
    }
    report("  page of 20, longest main-thread stall: %.1f ms\n", pageStall);
    // The lower bound on the divisor keeps the ratio finite if the model's stall were 0.
    report("  whole journal, longest main-thread stall: %.1f ms; the model's own load %.1f ms: %.2fx (goal <= 1.5x)\n",
           watchStall, modelStall, watchStall / std::max(modelStall, 0.001));

    // 16 MiB frames of several shapes: the main thread keeps its frames.
    constexpr double frameMs = 1000.0 / 60.0;
    // 16,777,216 - 256 = 16,776,960 bytes. The shapes below size their data from this so that the
    // frame with its envelope stays under 16 MiB.
    const qint64 target = (qint64(16) << 20) - 256;
    // Written as a stream: containers this large take far too long to build as values.
    const auto streamed = [](const QString& request, const std::function<void(QCborStreamWriter&)>& data) {
        // Both maps announce three pairs up front, so the callback must write exactly one value,
        // the one for "data". More or fewer would leave the maps malformed.
        QByteArray body;
        QCborStreamWriter writer(&body);
        writer.startMap(3);
        writer.append(QLatin1String("kind"));
        writer.append(QLatin1String("message"));
        writer.append(QLatin1String("id"));
        // The companion's first page request already used id 1, so a reply to one of these frames
        // cannot be mistaken for the answer to the ping or to an entry request.
        writer.append(1);
        writer.append(QLatin1String("payload"));
        writer.startMap(3);
        writer.append(QLatin1String("request"));
        writer.append(request);
        writer.append(QLatin1String("comms_version"));
        writer.append(DataTransferCommunicationHelper::commsVersion());
        writer.append(QLatin1String("data"));
        data(writer);
        writer.endMap();
        writer.endMap();
        return framed(body);
    };
    const QString ping = QStringLiteral("ping");
    // Asks for the entry and waits for the reply; the stall measured on the way is ignored.
    const auto readFirst = [&](const EntryV3::Ptr& entry) {
        runTimingStalls([&] { companion.requestEntry({{QStringLiteral("entryGroup"), *entry->entryGroup()},
                                                      {QStringLiteral("entryID"), *entry->entryID()}}); },
                        [&] { return companion.entryArrived(); });
    };
    // An entry the window has loaded, saved by the companion with 16 MiB of words.
    EntryV3::createGroup(QStringLiteral("Saved"));
    const EntryV3::Ptr saved = EntryV3::newEntry(QStringLiteral("Saved"));
    saved->setPlainText(QStringLiteral("before"));
    saved->save(false, false);
    // The key decides whether the text goes as plain or attributed text. The entry needs a group
    // and an id, since both are dereferenced, and the map's four pairs must match the announced
    // size.
    const auto saveInto = [&](const EntryV3::Ptr& entry, const QString& key, const QString& text) {
        return streamed(QStringLiteral("saveEntry"), [&](QCborStreamWriter& w) {
            w.startMap(4);
            w.append(QLatin1String("entryGroup"));
            w.append(*entry->entryGroup());
            w.append(QLatin1String("entryID"));
            w.append(*entry->entryID());
            w.append(QLatin1String("dateSecFrom1970"));
            w.append(1.7e9);
            w.append(key);
            w.append(text);
            w.endMap();
        });
    };
    const auto saveOf = [&](const QString& key, const QString& text) { return saveInto(saved, key, text); };
    // The loop may overshoot its limit by one sentence of under 60 characters; the 1024 held back
    // cover that, the closing brace and the envelope.
    QString rich = QStringLiteral("{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 ");
    while (rich.size() < target - 1024) rich += QStringLiteral("Words the companion wrote, {\\b in bold} and plain.\\par ");
    rich += QLatin1Char('}');
    // The frames are encoded once, before any timing, so building them does not show up in the
    // gaps.
    const struct {
        const char* name;
        QByteArray frame;
    } shapes[] = {
        {"one text", streamed(ping, [&](QCborStreamWriter& w) { w.append(QString(target - 128, QLatin1Char('t'))); })},
        {"small integers", streamed(ping, [&](QCborStreamWriter& w) {
             // The integer 1 takes a single byte in CBOR, so this is an array of nearly 16.8
             // million elements.
             w.startArray(quint64(target - 64));
             for (qint64 i = 0; i < target - 64; ++i) w.append(1);
             w.endArray();
         })},
        {"map of short keys", streamed(ping, [&](QCborStreamWriter& w) {
             // Each pair takes 7 bytes: a head byte and five characters for the key, and one byte
             // for the value. The 2,097,120 pairs make about 14.0 MiB.
             const quint64 count = quint64(target / 8);
             w.startMap(count);
             for (quint64 i = 0; i < count; ++i) {
                 // Base 36 padded to five places keeps keys distinct and equally long: 35 gives
                 // 0000z and 36 gives 00010. Five places allow over 60 million keys.
                 w.append(QString::number(i, 36).rightJustified(5, QLatin1Char('0')));
                 w.append(0);
             }
             w.endMap();
         })},
        {"nested texts", streamed(ping, [&](QCborStreamWriter& w) {
             // Opens 31 arrays of two, each the first element of the one around it, with 1 at the
             // centre. The second loop then closes them from the inside out, adding a text of
             // 419,424 characters to each, about 12.4 MiB in all.
             for (int i = 0; i < 31; ++i) w.startArray(2);
             w.append(1);
             for (int i = 0; i < 31; ++i) {
                 w.append(QString(target / 40, QLatin1Char('d')));
                 w.endArray();
             }
         })},
        {"wide array of texts", streamed(ping, [&](QCborStreamWriter& w) {
             // Each text has 27,945 characters and a three-byte head, so 600 of them come to
             // 16,768,800 bytes, just under the target.
             const qint64 count = 600;
             w.startArray(quint64(count));
             for (qint64 i = 0; i < count; ++i) w.append(QString(target / count - 16, QLatin1Char('w')));
             w.endArray();
         })},
        {"saveEntry of plain text", saveOf(QStringLiteral("plainText"), QString(target - 512, QLatin1Char('s')))},
        {"saveEntry of rich text", saveOf(QStringLiteral("attributedText"), rich)},
    };
    // Raised by row(), so it covers the frames sent both ways, but not the saves into the open
    // page, which have a goal of their own.
    double worstGap = 0;
    const auto row = [&](const char* name, double megabytes, const Stall& stall) {
        report("  16 MiB frame (%s, %.1f MiB): longest main-thread gap %.1f ms, %.1f ms of it running: %.2f frames "
               "(goal <= 1)\n",
               name, megabytes, stall.longest, stall.busy, stall.longest / frameMs);
        worstGap = std::max(worstGap, stall.longest);
    };
    // Returns a whole Stall so that the busy time stays with its own gap; on a tie the first is
    // kept.
    const auto worse = [](const Stall& a, const Stall& b) { return b.longest > a.longest ? b : a; };
    // The machine's own: the same watch with nothing arriving.
    Stall idle;
    // Nothing is started and only the clock ends the wait, so this shows the gaps the machine
    // produces unaided, against which the figures below can be read.
    for (int i = 0; i < options->runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        idle = worse(idle, runTimingStalls([] {}, [&] { return clock.elapsed() > 2000; }));
    }
    report("  nothing arriving, 2 s: longest main-thread gap %.1f ms, %.1f ms of it running\n", idle.longest, idle.busy);
    for (const auto& shape : shapes) {
        Stall stall;
        for (int i = 0; i < options->runs; ++i) {
            // The entry is the window's, loaded, as a page shows it.
            if (!saved->loaded()) saved->queryData(false, false);
            // A save is taken only of what the companion has read.
            readFirst(saved);
            // The wait ends when the ping sent behind the frame is answered, and the worst run is
            // reported for each shape.
            stall = worse(stall, runTimingStalls([&] { companion.sendRawThenPing(shape.frame); },
                                                 [&] { return companion.pingAnswered(); }));
        }
        row(shape.name, double(shape.frame.size()) / (1 << 20), stall);
    }
    // Out the other way: a reply and a page push of about 16 MiB.
    EntryV3::createGroup(QStringLiteral("Wide"));
    const EntryV3::Ptr wideEntry = EntryV3::newEntry(QStringLiteral("Wide"));
    // The 4096 bytes held back leave room for the other fields of the reply.
    wideEntry->setPlainText(QString(target - 4096, QLatin1Char('r')));
    wideEntry->save(false, false);
    {
        Stall stall;
        for (int i = 0; i < options->runs; ++i)
            stall = worse(stall, runTimingStalls(
                                     [&] {
                                         companion.requestEntry({{QStringLiteral("entryGroup"), QStringLiteral("Wide")},
                                                                 {QStringLiteral("entryID"), *wideEntry->entryID()}});
                                     },
                                     [&] { return companion.entryArrived(); }));
        // The size shown is the nominal target; the reply itself is not measured.
        row("getEntry reply", double(target) / (1 << 20), stall);
    }
    // A journal whose unpaged list fills a frame: many entries of a few KiB.
    const QString big = QStringLiteral("Big");
    // A journal kept by --dir is reused only if it is complete. Any other count, such as one left
    // by an interrupted run, is wiped and written again.
    if (entryFolderCount(root, big) != 3000) {
        QDir(EntryV3::getEntryGroupURL(root, big)).removeRecursively();
        EntryV3::createGroup(big);
        for (int i = 0; i < 3000; ++i) {
            const EntryV3::Ptr entry = EntryV3::newEntry(big);
            // One entry per day, so no two share a date.
            entry->setDate(Date(1.6e9 + i * 86400.0));
            // The letters cycle through the alphabet, so entry 27 is all b.
            entry->setPlainText(QString(5000, QLatin1Char('a' + i % 26)));
            entry->save(false, false);
        }
    }
    {
        Stall stall;
        for (int i = 0; i < options->runs; ++i) {
            EntryV3::resetProcessState();
            stall = worse(stall, runTimingStalls([&] { companion.request({{QStringLiteral("entryGroup"), big}}); },
                                                 [&] { return companion.pushed(); }));
        }
        // Counts the texts alone, about 14.3 MiB.
        row("getEntryList push of 3,000 entries", 3000 * 5000.0 / (1 << 20), stall);
    }
    report("  worst 16 MiB frame: %.2f frames (goal <= 1)\n", worstGap / frameMs);

    // Into the entry a page shows: the page lays out what it is given on the
    // main thread, so the goal is two frames.
    {
        EntryV3::createGroup(QStringLiteral("Open"));
        // The block ends before the memory measurement, so the window is gone by then.
        const EntryV3::Ptr openEntry = EntryV3::newEntry(QStringLiteral("Open"));
        openEntry->setPlainText(QStringLiteral("Open in the window."));
        openEntry->save(false, false);
        Window window;
        window.resize(1000, 800);
        auto* page = new EntryContentViewControllerV3;
        // The page gets its entry before it is put into the window. The wait below then lasts
        // until the entry is registered as open; otherwise the saves would not exercise a page
        // showing it.
        page->refEntry = openEntry;
        window.setRootViewController(page);
        window.show();
        runTimingStalls([] {}, [&] { return OpenEntryEditors::isOpen(openEntry); });
        // Sentences in paragraphs of about 600 characters.
        const auto prose = [](qsizetype length) {
            // A line break goes in whenever the length is less than 40 past a multiple of 600. A
            // sentence adds 27 characters, less than 40, so that span is never jumped over: 48
            // characters plus 21 sentences make 615, and the break follows there.
            QString text;
            while (text.size() < length)
                text += (text.size() % 600 < 40 && !text.isEmpty()) ? QStringLiteral("Walked by the river.\n")
                                                                    : QStringLiteral("Words the companion wrote. ");
            return text.left(length);
        };
        // Characters as a person counts them, each `character`, a space after every `group`.
        const auto repeated = [](const QString& character, qsizetype characters, qsizetype group) {
            // Spaces count towards the total: with groups of 8, every ninth character is one. A
            // group as long as the whole text yields no space, which is how the unbroken run is
            // made.
            QString text;
            for (qsizetype n = 1; n <= characters; ++n)
                text += n % (group + 1) == 0 ? QStringLiteral(" ") : character;
            return text;
        };
        const QString smile = QStringLiteral("\U0001F600");
        // Sizes come from the page's own limits, so the cases follow if those change. In the case
        // with marks, each mark takes two bytes in UTF-8 and the letter one, so an even byte limit
        // N gives 2 * (N / 2 - 1) + 1 = N - 1 bytes.
        const struct {
            const char* name;
            QByteArray frame;
        } saves[] = {
            {"saveEntry of prose as long as the open page takes anew",
             saveInto(openEntry, QStringLiteral("plainText"), prose(OpenEntryEditors::largestTextShownAnew))},
            {"saveEntry of one unbroken word as long as the open page takes anew",
             saveInto(openEntry, QStringLiteral("plainText"), QString(OpenEntryEditors::longestWordShownAnew, QLatin1Char('o')))},
            {"saveEntry of emoji as many as the open page takes anew",
             saveInto(openEntry, QStringLiteral("plainText"), repeated(smile, OpenEntryEditors::largestTextShownAnew, 8))},
            {"saveEntry of one unbroken run of emoji as long as the open page takes anew",
             saveInto(openEntry, QStringLiteral("plainText"),
                      repeated(smile, OpenEntryEditors::longestWordShownAnew, OpenEntryEditors::longestWordShownAnew))},
            {"saveEntry of one letter with as many marks as the open page takes anew",
             saveInto(openEntry, QStringLiteral("plainText"),
                      QLatin1Char('a') + QString(OpenEntryEditors::largestTextBytesShownAnew / 2 - 1, QChar(0x301)))},
            {"saveEntry of 16 MiB to the open page",
             saveInto(openEntry, QStringLiteral("plainText"), QString(target - 512, QLatin1Char('s')))},
        };
        for (const auto& save : saves) {
            Stall stall;
            for (int i = 0; i < options->runs; ++i) {
                // Repeated before each run because the save before it may have changed the entry.
                readFirst(openEntry);
                stall = worse(stall, runTimingStalls([&] { companion.sendRawThenPing(save.frame); },
                                                     [&] { return companion.pingAnswered(); }));
            }
            // The short starting text has 19 characters, so more than 1000 in the document means
            // the long text was taken. This looks at the state after the last run.
            const bool shown = page->contentTextView()->document()->characterCount() > 1000;
            report("  %s (%.1f MiB): longest main-thread gap %.1f ms, %.1f ms of it running: %.2f frames (goal <= 2); "
                   "%s\n",
                   save.name, double(save.frame.size()) / (1 << 20), stall.longest, stall.busy, stall.longest / frameMs,
                   shown ? "taken, the page shows it" : "refused, the page keeps its text");
            // The next save starts from the short text again.
            if (shown) {
                // Goes through the companion like the other saves, so it too needs a fresh read
                // first. The time is not recorded.
                readFirst(openEntry);
                const QByteArray back = saveInto(openEntry, QStringLiteral("plainText"), QStringLiteral("Open in the window."));
                runTimingStalls([&] { companion.sendRawThenPing(back); }, [&] { return companion.pingAnswered(); });
            }
        }
    }

    // A companion that never reads: 1,000 requests for an 8 MiB entry.
    EntryV3::createGroup(QStringLiteral("Hoard"));
    const EntryV3::Ptr large = EntryV3::newEntry(QStringLiteral("Hoard"));
    large->setPlainText(QString(8 << 20, QLatin1Char('h')));
    large->save(false, false);
    QCoreApplication::processEvents();
    // Taken after the entry is created and saved, so the memory that takes is not charged to the
    // replies.
    const qint64 before = residentBytes();
    qint64 peak = before;
    {
        // Holding every reply would take about 8.4 GB, so growth within the goal of 64 MB means
        // the replies are not piling up.
        Hoarder hoarder(link.socketPath(), {{QStringLiteral("entryGroup"), QStringLiteral("Hoard")},
                                            {QStringLiteral("entryID"), *large->entryID()}},
                        1000);
        QElapsedTimer clock;
        clock.start();
        // Until ten seconds after the link closed it (the rest of the requests
        // are answered into nothing meanwhile), at most 120 s.
        qint64 closedAt = -1;
        // The condition is also the sampler: each check updates the peak, so a rise that is over
        // before the end is caught if a check falls within it.
        runWatchingGaps([&] {
            peak = std::max(peak, residentBytes());
            // Set once, and not in the first 500 ms. If the link is found closed at 3,200 ms, the
            // watch ends after 13,200 ms.
            if (closedAt < 0 && clock.elapsed() > 500 && !link.isReachable()) closedAt = clock.elapsed();
            return (closedAt >= 0 && clock.elapsed() > closedAt + 10000) || clock.elapsed() > 120000;
        });
    }
    // In units of a million bytes, like the goal, not MiB.
    const double growthMB = double(peak - before) / 1e6;
    report("  companion that never reads, 1,000 requests of 8 MiB: resident growth %.1f MB (goal <= 64 MB): %.2fx\n",
           growthMB, growthMB / 64.0);
    // Forwarder, server and link are locals of main, so WatchLink must drop its pointers to them
    // before they are destroyed on return.
    WatchLink::defaultLink().setDelegate(nullptr);
    WatchLink::registerBackend(nullptr);
    return 0;
}
