// The watch companion through the real socket: the companion client talks to
// a listening link whose delegate is the companion server, over real entry
// folders.

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "platform/LocalSocketWatchLink.h"
#include "platform/PlatformLog.h"
#include "platform/UserDefaults.h"
#include "platform/UiTestHelpers.h"
#include "platform/WatchLink.h"
#include "shell/OpenEntryEditors.h"
#include "shell/WatchCompanionServer.h"
#include "support/LogMessages.h"
#include "support/TestEnvironment.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::logMessages;
using Key = SettingsV3::Key;

// Runs the companion client as a process of its own against a socket link in this process, then
// checks what the client printed, what was logged and what lies in the entry folders. The fixture
// joins link, forwarder and server; the forwarder passes every call on and keeps a list of
// finished transfers. The server answers on the test's own event loop, so tests wait with
// waitUntil() rather than block while an answer is due. The last two tests need no fixture: one
// uses a link with its own delegate, the other only judges texts.
class WatchServerForwarder : public WatchLink::Delegate {
public:
    explicit WatchServerForwarder(WatchCompanionServer& server) : m_server(server) {}
    void activationDidComplete(WatchLink::ActivationState state, const std::optional<QString>& error) override {
        m_server.activationDidComplete(state, error);
    }
    void didReceiveMessage(const QVariantMap& message, WatchLink::ReplyHandler replyHandler) override {
        m_server.didReceiveMessage(message, std::move(replyHandler));
    }
    void didFinishUserInfoTransfer(WatchLink::TransferId id, const std::optional<QString>& error) override {
        // Noted before the server is told. An error without a value means that the transfer went
        // through.
        finished.append({id, error});
        m_server.didFinishUserInfoTransfer(id, error);
    }
    QList<std::pair<WatchLink::TransferId, std::optional<QString>>> finished;

private:
    // Only a reference: the server must outlive the forwarder, which is why TearDown() resets the
    // forwarder first.
    WatchCompanionServer& m_server;
};

// What the client printed: its frames, one a line.
struct ClientRun {
    QStringList lines;
    int exitCode = -1;
    // Gives the first reply alone. Without any reply it is an empty string, so a test that looks
    // for words in it fails rather than crashes.
    QString replyLine() const {
        for (const QString& line : lines)
            if (line.startsWith(QStringLiteral("reply "))) return line;
        return {};
    }
    // The space after the kind is part of the match, so a kind whose name merely begins the same
    // is not taken.
    QStringList linesOf(const QString& kind) const {
        QStringList found;
        for (const QString& line : lines)
            if (line.startsWith(kind + QLatin1Char(' '))) found << line;
        return found;
    }
    bool ended() const { return lines.contains(QStringLiteral("end of stream")); }
};

// The ids keep the order in which they are printed, so comparing with a list checks the order of a
// page as well. The pattern relies on the client's spacing, one blank after the colon.
QStringList entryIDsIn(const QString& line) {
    QStringList ids;
    static const QRegularExpression id(QStringLiteral("\"entryID\": \"([^\"]+)\""));
    for (auto it = id.globalMatch(line); it.hasNext();) ids << it.next().captured(1);
    return ids;
}

class WatchCompanionSocket : public ::testing::Test {
protected:
    // Starting is a method of its own so that a test can call TearDown() and begin again in
    // another folder.
    void SetUp() override { startLink(testsupport::makeTempDir(QStringLiteral("runtime")) + QStringLiteral("/penmoor")); }

    void startLink(const QString& folder) {
        // What the link reports through PlatformLog goes to the program's log, where logMessages()
        // finds it.
        PlatformLog::setSink([](const QString& line) { writeLog(line); });
        m_link = std::make_unique<LocalSocketWatchLink>(folder);
        // The server reads the clock, the background flag and the two counters through these
        // functions. They capture the fixture, so a test can change m_background between two
        // requests and the server must not live longer than the fixture.
        m_server = std::make_unique<WatchCompanionServer>(WatchCompanionServer::Seams{
            [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }, [this] { return m_background; },
            [this] { ++m_schedules; }, [this] { ++m_reloads; }, [] { return false; }});
        m_forwarder = std::make_unique<WatchServerForwarder>(*m_server);
        // The backend comes first, since defaultLink() is to be this link; the delegate is set
        // before activate(), so that the result of the activation can reach the server.
        WatchLink::registerBackend(m_link.get());
        WatchLink::defaultLink().setDelegate(m_forwarder.get());
        WatchLink::defaultLink().activate();
        ASSERT_EQ(WatchLink::defaultLink().activationState(), WatchLink::ActivationState::activated);
        // Without this setting requests are answered with access refused, as the gate test shows
        // by turning it off.
        SettingsV3::set(Key::allowAppleWatchTimelineData, true);
    }

    void TearDown() override {
        // Delegate and backend are taken off while the link still exists, then link, forwarder and
        // server go in that order. It can run twice in one test, since resetting an empty pointer
        // does nothing.
        WatchLink::defaultLink().setDelegate(nullptr);
        WatchLink::registerBackend(nullptr);
        m_link.reset();
        m_forwarder.reset();
        m_server.reset();
        SettingsV3::reset(Key::allowAppleWatchTimelineData);
        // A global flag: a test that ended early could otherwise leave it set for the tests after
        // it.
        SAFE_MODE = false;
        PlatformLog::setSink({});
    }

    // With `input`, the client runs with --stdin and is sent these lines.
    ClientRun run(QStringList arguments, const QByteArray& input = {}) {
        // Starts one client on the fixture's socket and returns when it has ended. The wait must
        // keep the event loop running: waitForFinished() would block this thread, no request would
        // be answered, and client and test would wait for each other.
        QProcess client;
        arguments << QStringLiteral("--socket") << m_link->socketPath();
        if (!input.isEmpty()) arguments << QStringLiteral("--stdin");
        client.start(QStringLiteral(PENMOOR_WATCH_COMPANION_CLIENT), arguments);
        EXPECT_TRUE(client.waitForStarted(20000));
        if (!input.isEmpty()) {
            client.write(input);
            // Closing the channel gives the client the end of its input; otherwise it could go on
            // waiting for another line.
            client.closeWriteChannel();
        }
        // The server answers on this thread's event loop.
        EXPECT_TRUE(waitUntil([&] { return client.state() == QProcess::NotRunning; }, 120000));
        ClientRun result;
        result.exitCode = client.exitCode();
        // Blank lines are dropped, so a line's index tells its place among the printed frames.
        result.lines = QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Runs what is still queued after the client's end, before a test looks at counters or
        // files.
        pumpEvents();
        return result;
    }

    // Entries oldest first, a day apart.
    static QStringList makeJournal(const QString& group, int count) {
        // With a count of 0 only the empty journal is made.
        EntryV3::createGroup(group);
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            const EntryV3::Ptr entry = EntryV3::newEntry(group);
            // Entry 2, for example, is dated 1,600,172,800. A higher index is a newer entry, which
            // the tests of pages build on.
            entry->setDate(Date(1.6e9 + i * 86400.0));
            entry->setPlainText(QStringLiteral("entry %1").arg(i));
            EXPECT_TRUE(entry->save(false, false));
            ids << *entry->entryID();
        }
        return ids;
    }

    std::unique_ptr<LocalSocketWatchLink> m_link;
    std::unique_ptr<WatchCompanionServer> m_server;
    std::unique_ptr<WatchServerForwarder> m_forwarder;
    bool m_background = false;
    int m_schedules = 0;
    int m_reloads = 0;
};

// A frame is the length of its body as four bytes, highest first, and then the body. The body
// ff00ff becomes 00000003ff00ff.
QString hexFrame(const QByteArray& body) {
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), header.data());
    return QString::fromLatin1((header + body).toHex());
}

// An undefined payload leaves the key out altogether, which is different from a payload that is
// null. The id is the same in every envelope made here.
QString hexEnvelope(const QCborValue& payload, const QString& kind = QStringLiteral("message")) {
    QCborMap envelope{{QStringLiteral("kind"), kind}, {QStringLiteral("id"), 99}};
    if (!payload.isUndefined()) envelope.insert(QStringLiteral("payload"), payload);
    return hexFrame(envelope.toCborValue().toCbor());
}

// Carries this build's version, without which the reply would refuse access. Each call returns a
// new map, so a test can add to it freely.
QCborMap pingPacket() {
    return QCborMap{{QStringLiteral("request"), QStringLiteral("ping")},
                    {QStringLiteral("comms_version"), QStringLiteral(PENMOOR_COMPANION_BUILD)}};
}

// Whatever comes before it, a ping is answered unless the connection was closed.
TEST_F(WatchCompanionSocket, FramesThenAPing) {
    // Each of these is a good ping except for one value under "data" that CBOR can carry but the
    // link does not accept. A refusal therefore comes from that value and not from the request or
    // the version.
    QCborMap withNull = pingPacket();
    withNull.insert(QStringLiteral("data"), QCborValue(nullptr));
    QCborMap withNaN = pingPacket();
    withNaN.insert(QStringLiteral("data"), std::nan(""));
    QCborMap withBytes = pingPacket();
    withBytes.insert(QStringLiteral("data"), QByteArray("x"));
    QCborMap withTag = pingPacket();
    withTag.insert(QStringLiteral("data"), QCborValue(QCborTag(4321), 1));
    QCborMap withIntegerKey = pingPacket();
    withIntegerKey.insert(QStringLiteral("data"), QCborMap{{1, 2}});
    QCborValue deep = QCborValue(1);
    for (int i = 0; i < 32; ++i) deep = QCborArray{deep};  // 33 with the payload map
    QCborMap tooDeep = pingPacket();
    tooDeep.insert(QStringLiteral("data"), deep);
    // Two complete frames joined into one string and so sent in one write: the link has to find
    // the border between them by the first frame's length.
    const QString twoPings = hexEnvelope(pingPacket()) + hexEnvelope(pingPacket());

    const struct {
        const char* name;
        QStringList arguments;
        // False where the link closes the connection; the client then prints no reply, only the
        // end of the stream.
        bool answered;
        // For a refused payload: the reply to that frame, before the ping's.
        bool refusedPayload;
        const char* logged;
    } cases[] = {
        {"one byte at a time", {"--chunk", "1"}, true, false, nullptr},
        {"two frames in one write", {"--raw", twoPings}, true, false, nullptr},
        {"garbage", {"--raw", hexFrame(QByteArray::fromHex("ff00ff"))}, true, false, "dropped a frame: not CBOR"},
        {"trailing byte", {"--raw", hexFrame(QCborValue(QCborMap{{"kind", "message"}}).toCbor() + '\0')}, true, false,
         "dropped a frame: 1 bytes after the envelope"},
        {"no kind", {"--raw", hexFrame(QCborValue(QCborMap{{"id", 1}}).toCbor())}, true, false,
         "dropped a frame: no known \"kind\""},
        {"payload an array", {"--raw", hexEnvelope(QCborArray{1})}, true, true, "emptied a payload"},
        {"payload with null", {"--raw", hexEnvelope(withNull)}, true, true, "emptied a payload"},
        {"payload with bytes", {"--raw", hexEnvelope(withBytes)}, true, true, "emptied a payload"},
        {"payload with a tag", {"--raw", hexEnvelope(withTag)}, true, true, "emptied a payload"},
        {"payload with NaN", {"--raw", hexEnvelope(withNaN)}, true, true, "emptied a payload"},
        {"payload with an integer key", {"--raw", hexEnvelope(withIntegerKey)}, true, true, "emptied a payload"},
        {"payload 33 deep", {"--raw", hexEnvelope(tooDeep)}, true, true, "emptied a payload"},
        {"length 0", {"--raw", "00000000"}, false, false, "a frame of length 0"},
        {"length 16 MiB + 1", {"--raw", "01000001"}, false, false, "a frame of length 16777217"},
    };
    // The last two rows send a bare header. 01000001 is 16,777,217, one more than 16 MiB, so the
    // link has to refuse on the length alone, as no body follows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ping behind each frame shows whether the link still finds the next frame's beginning
        // after what it dropped or emptied.
        const ClientRun result = run(c.arguments + QStringList{QStringLiteral("--ping")});
        const QStringList replies = result.linesOf(QStringLiteral("reply"));
        if (!c.answered) {
            EXPECT_TRUE(replies.isEmpty()) << result.lines.join('\n').toStdString();
            EXPECT_TRUE(result.ended());
        } else {
            ASSERT_FALSE(replies.isEmpty()) << result.lines.join('\n').toStdString();
            EXPECT_TRUE(replies.last().contains(QStringLiteral("\"reply\": \"ping\""))) << replies.last().toStdString();
            EXPECT_TRUE(replies.last().contains(QStringLiteral("\"access_granted\": true"))) << replies.last().toStdString();
        }
        if (c.refusedPayload) {
            // The frame itself is answered too. An emptied payload has no type and no version, so
            // its reply is "unknown" without access, the same as for an empty packet.
            ASSERT_EQ(replies.size(), 2) << result.lines.join('\n').toStdString();
            EXPECT_TRUE(replies.first().contains(QStringLiteral("\"reply\": \"unknown\""))) << replies.first().toStdString();
            EXPECT_TRUE(replies.first().contains(QStringLiteral("\"access_granted\": false"))) << replies.first().toStdString();
        }
        if (c.logged) {
            const QString expected = QString::fromUtf8(c.logged);
            // The log line need not be there when the client has ended, so it is waited for.
            EXPECT_TRUE(waitUntil([&] {
                const QStringList lines = logMessages();
                return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(expected); });
            }, 10000)) << c.logged;
        }
    }
    // Both frames of one write are answered, before the ping that followed.
    EXPECT_EQ(run({QStringLiteral("--raw"), twoPings, QStringLiteral("--ping")}).linesOf(QStringLiteral("reply")).size(), 3);
}

// Type and version are judged apart. A type that is not a known text, "GetEntryList" in the wrong
// case for instance, turns the reply into "unknown" but leaves access granted; a version that is a
// number or another build's refuses access while the reply still says "ping".
TEST_F(WatchCompanionSocket, PacketsAnsweredByTheirParse) {
    const struct {
        const char* name;
        QStringList arguments;
        const char* replyType;
        bool access;
    } cases[] = {
        {"empty packet", {"--packet", "{}"}, "unknown", false},
        {"type in other case", {"--request", "GetEntryList"}, "unknown", true},
        {"type as a number", {"--packet", QStringLiteral("{\"request\": 3, \"comms_version\": \"%1\"}").arg(PENMOOR_COMPANION_BUILD)}, "unknown", true},
        {"type missing", {"--packet", QStringLiteral("{\"comms_version\": \"%1\"}").arg(PENMOOR_COMPANION_BUILD)}, "unknown", true},
        {"version as a number", {"--packet", "{\"request\": \"ping\", \"comms_version\": 7}"}, "ping", false},
        {"other version", {"--request", "ping", "--comms-version", "0.0.0-other"}, "ping", false},
        {"suggestRefresh", {"--request", "suggestRefresh"}, "unknown", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString reply = run(c.arguments).replyLine();
        EXPECT_TRUE(reply.contains(QStringLiteral("\"reply\": \"%1\"").arg(c.replyType))) << reply.toStdString();
        EXPECT_TRUE(reply.contains(QStringLiteral("\"access_granted\": %1").arg(c.access ? "true" : "false"))) << reply.toStdString();
    }
    EXPECT_TRUE(run({QStringLiteral("--request"), QStringLiteral("suggestRefresh")})
                    .replyLine()
                    .contains(QStringLiteral("\"error\": \"Unsupported request (suggestRefresh).\"")));
    // Compares whole messages, not parts of them, so the wording has to match exactly.
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Request type (suggestRefresh) not understood.")));
}

// Pages count from the newest entry; "count" is where the page ends.
TEST_F(WatchCompanionSocket, PagesOfAJournal) {
    const QStringList ids = makeJournal(QStringLiteral("Pages"), 100);
    EntryV3::createGroup(QStringLiteral("Empty"));
    // Takes the first index and the one after the last: slice(60, 80) is the twenty ids from 60 to
    // 79.
    const auto slice = [&ids](int first, int end) { return ids.mid(first, end - first); };
    // The ids run from oldest to newest while offsets run from newest to oldest. Offset 20 with
    // count 40 therefore means the newest places 20 to 39, which are ids 60 to 79, and a count
    // equal to the offset leaves nothing. A count of 20.0 is taken as 20, but 20.5 counts as none
    // given and brings all 100.
    const struct {
        const char* name;
        QString data;
        QStringList page;
        // The offset comes back as it was asked, even -5, though the page is then the same as for
        // offset 0.
        qint64 listOffset;
        int total;
    } cases[] = {
        {"0, 20", R"({"entryGroup": "Pages", "offset": 0, "count": 20})", slice(80, 100), 0, 100},
        {"20, 40", R"({"entryGroup": "Pages", "offset": 20, "count": 40})", slice(60, 80), 20, 100},
        {"20, 20", R"({"entryGroup": "Pages", "offset": 20, "count": 20})", {}, 20, 100},
        {"150", R"({"entryGroup": "Pages", "offset": 150})", {}, 150, 100},
        {"0, 0", R"({"entryGroup": "Pages", "offset": 0, "count": 0})", {}, 0, 100},
        {"10", R"({"entryGroup": "Pages", "offset": 10})", slice(0, 90), 10, 100},
        {"-5, 20", R"({"entryGroup": "Pages", "offset": -5, "count": 20})", slice(80, 100), -5, 100},
        {"count 20.0", R"({"entryGroup": "Pages", "count": 20.0})", slice(80, 100), 0, 100},
        {"count 20.5", R"({"entryGroup": "Pages", "count": 20.5})", slice(0, 100), 0, 100},
        {"empty journal", R"({"entryGroup": "Empty", "count": 20})", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply only opens the request; the page itself arrives as a user info transfer, so
        // the client has to stay until that push.
        const ClientRun result = run({QStringLiteral("--request"), QStringLiteral("getEntryList"),
                                      QStringLiteral("--data"), c.data, QStringLiteral("--wait-push"),
                                      QStringLiteral("60")});
        const QStringList replies = result.linesOf(QStringLiteral("reply"));
        const QStringList progress = result.linesOf(QStringLiteral("message"));
        const QStringList pushes = result.linesOf(QStringLiteral("userInfo"));
        ASSERT_EQ(replies.size(), 1) << result.lines.join('\n').toStdString();
        ASSERT_EQ(pushes.size(), 1) << result.lines.join('\n').toStdString();
        EXPECT_TRUE(replies.first().contains(QStringLiteral("\"progress\": 0.0"))) << replies.first().toStdString();
        // The reply precedes all progress; the last progress is 1.0.
        EXPECT_EQ(result.lines.indexOf(replies.first()), 0);
        // An empty journal still brings a reply and a push, but progress messages are not demanded
        // of it.
        if (c.total > 0) {
            ASSERT_FALSE(progress.isEmpty());
            EXPECT_TRUE(progress.last().contains(QStringLiteral("\"progress\": 1.0"))) << progress.last().toStdString();
        }
        EXPECT_EQ(entryIDsIn(pushes.first()), c.page);
        EXPECT_TRUE(pushes.first().contains(QStringLiteral("\"listOffset\": %1").arg(c.listOffset))) << pushes.first().toStdString();
        EXPECT_TRUE(pushes.first().contains(QStringLiteral("\"totalAvailable\": %1").arg(c.total))) << pushes.first().toStdString();
    }
    // Without a journal name the reply itself carries the error.
    const QString missing = run({QStringLiteral("--request"), QStringLiteral("getEntryList"), QStringLiteral("--data"),
                                 QStringLiteral(R"({"offset": 0})")})
                                .replyLine();
    EXPECT_TRUE(missing.contains(QStringLiteral("\"error\": \"No entry journal group provided.\""))) << missing.toStdString();
    // The finished transfers are reported; none failed.
    EXPECT_TRUE(waitUntil([&] { return m_forwarder->finished.size() >= 10; }));
    // Ten rows brought one push each, so at least ten transfers must have been reported by now.
    for (const auto& [id, error] : m_forwarder->finished) EXPECT_FALSE(error) << id;
}

// Refused at the gate: every type, ping too, gets access false and the disk stays as it was.
TEST_F(WatchCompanionSocket, GateRefusesWithoutTouchingTheDisk) {
    const QStringList ids = makeJournal(QStringLiteral("Gate"), 1);
    const QString entryData = QStringLiteral(R"({"entryGroup": "Gate", "entryID": "%1"})").arg(ids.first());
    const QString entryFolder = EntryV3::getEntryRootURL(std::nullopt, QStringLiteral("Gate"), ids.first());
    // Each way of shutting the gate is tried alone. In the safe mode round the stored setting
    // still allows access, so nothing but SAFE_MODE can be what refuses.
    enum class Gate { otherBuild, accessOff, safeModeWithAccessStored };
    for (const Gate gate : {Gate::otherBuild, Gate::accessOff, Gate::safeModeWithAccessStored}) {
        SCOPED_TRACE(int(gate));
        SettingsV3::set(Key::allowAppleWatchTimelineData, gate != Gate::accessOff);
        SAFE_MODE = gate == Gate::safeModeWithAccessStored;
        const QStringList version = gate == Gate::otherBuild
                                        ? QStringList{QStringLiteral("--comms-version"), QStringLiteral("other")}
                                        : QStringList{};
        // The same data goes with every type, complete enough for getEntry and deleteEntry to act
        // on the real entry if the gate let them through.
        for (const QString type : {"ping", "getEntryGroupList", "getEntry", "saveEntry", "deleteEntry", "getEntryList"}) {
            const QString reply =
                run(QStringList{QStringLiteral("--request"), type, QStringLiteral("--data"), entryData} + version)
                    .replyLine();
            // A refused request is still answered under its own type, not as "unknown", but
            // without any data.
            EXPECT_TRUE(reply.contains(QStringLiteral("\"reply\": \"%1\"").arg(type))) << reply.toStdString();
            EXPECT_TRUE(reply.contains(QStringLiteral("\"access_granted\": false"))) << reply.toStdString();
            EXPECT_FALSE(reply.contains(QStringLiteral("\"data\""))) << reply.toStdString();
        }
        // deleteEntry was among the requests just refused, so the folder must still be there.
        EXPECT_TRUE(QFileInfo(entryFolder).isDir());
        SAFE_MODE = false;
    }
    // No save and no delete got past the gate in the three rounds.
    EXPECT_EQ(m_reloads, 0);
    SettingsV3::set(Key::allowAppleWatchTimelineData, true);

    // Woken in the background: only logged; the launch checks keep their flag.
    UserDefaults::standard().set(QStringLiteral("applicationIsActive"), true);
    m_background = true;
    EXPECT_TRUE(run({QStringLiteral("--request"), QStringLiteral("ping")}).replyLine().contains(
        QStringLiteral("\"access_granted\": true")));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("App launched by watch companion in the background!")));
    // The value was set to true just before the background request and must not have been touched
    // by it.
    EXPECT_EQ(UserDefaults::standard().boolValue(QStringLiteral("applicationIsActive")), true);
    m_background = false;

    // A saveEntry that wants no reply saves, and nothing is sent for it.
    const QString newID = EntryV3::generateEntryID();
    const ClientRun quiet = run({QStringLiteral("--request"), QStringLiteral("saveEntry"), QStringLiteral("--data"),
                                 QStringLiteral(R"({"entryGroup": "Gate", "entryID": "%1", "plainText": "quiet", "dateSecFrom1970": 1.7e9})").arg(newID),
                                 QStringLiteral("--no-reply"), QStringLiteral("--ping")});
    // The ping goes out after the save on the same connection. Its reply being the only one shows
    // that the save was passed over in silence.
    ASSERT_EQ(quiet.linesOf(QStringLiteral("reply")).size(), 1) << quiet.lines.join('\n').toStdString();
    EXPECT_TRUE(quiet.replyLine().contains(QStringLiteral("\"reply\": \"ping\"")));
    EXPECT_TRUE(QFileInfo(EntryV3::getEntryRootURL(std::nullopt, QStringLiteral("Gate"), newID)).isDir());
    // Both counters have run since the test began, so this one save is the only request that moved
    // them.
    EXPECT_EQ(m_schedules, 1);
    EXPECT_EQ(m_reloads, 1);
}

// The man page's text about one request type: from its ".B type" line to the next ".TP".
QString manPageRequest(const QString& type) {
    QFile source(QStringLiteral(PENMOOR_MAN_PAGE_SOURCE));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(source.readAll());
    // The whole line has to match, newline included; otherwise a search for getEntry could stop at
    // getEntryList. A type that the page does not have gives an empty string.
    const qsizetype start = page.indexOf(QStringLiteral("\n.B ") + type + QLatin1Char('\n'));
    if (start < 0) return {};
    return page.mid(start, page.indexOf(QStringLiteral("\n.TP"), start + 1) - start);
}

// A new entry without one of the keys it needs is refused and nothing is
// written; the man page names each such key to the companion's author.
TEST_F(WatchCompanionSocket, ANewEntryNeedsTheKeysTheManPageNames) {
    makeJournal(QStringLiteral("Needs"), 0);
    const QString told = manPageRequest(QStringLiteral("saveEntry"));
    ASSERT_FALSE(told.isEmpty());
    const struct {
        const char* leftOut;
        const char* error;
    } cases[] = {
        {"dateSecFrom1970", "Failed to save entry."},
        {"plainText", "Failed to save entry."},
        {"entryID", "Entry data insufficient or not provided."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftOut);
        const QString id = EntryV3::generateEntryID();
        // Begins as a complete entry and loses exactly one key, so the refusal can only be due to
        // that key.
        QVariantMap data{{QStringLiteral("entryGroup"), QStringLiteral("Needs")},
                         {QStringLiteral("entryID"), id},
                         {QStringLiteral("dateSecFrom1970"), 1.7e9},
                         {QStringLiteral("plainText"), QStringLiteral("Written on the watch")}};
        data.remove(QString::fromLatin1(c.leftOut));
        const QString reply = run({QStringLiteral("--request"), QStringLiteral("saveEntry"), QStringLiteral("--data"),
                                   QString::fromUtf8(QJsonDocument::fromVariant(data).toJson(QJsonDocument::Compact))})
                                  .replyLine();
        // The wording depends on the key: a missing entryID is refused as insufficient data, a
        // missing date or text as a failed save.
        EXPECT_TRUE(reply.contains(QStringLiteral("\"error\": \"%1\"").arg(c.error))) << reply.toStdString();
        EXPECT_FALSE(QFileInfo::exists(EntryV3::getEntryRootURL(std::nullopt, QStringLiteral("Needs"), id)));
        EXPECT_TRUE(told.contains(QString::fromLatin1(c.leftOut))) << told.toStdString();
    }
    // With all of them it is saved.
    const QString id = EntryV3::generateEntryID();
    // The counterpart to the refusals: the same four keys together are accepted, so none of the
    // rows failed for another reason such as the journal.
    const QString saved =
        run({QStringLiteral("--request"), QStringLiteral("saveEntry"), QStringLiteral("--data"),
             QStringLiteral(R"({"entryGroup": "Needs", "entryID": "%1", "dateSecFrom1970": 1.7e9, "plainText": "x"})").arg(id)})
            .replyLine();
    EXPECT_TRUE(saved.contains(QStringLiteral("\"data\": true"))) << saved.toStdString();
}

// Names from the companion never leave their folder; a canary beside the base folder stays.
TEST_F(WatchCompanionSocket, NamesAndEntryDataAreCheckedBeforeUse) {
    const QStringList ids = makeJournal(QStringLiteral("Names"), 1);
    const QString entryFolder = EntryV3::getEntryRootURL(std::nullopt, QStringLiteral("Names"), ids.first());
    testsupport::writeFile(entryFolder + QStringLiteral("/photo.jpg"), "jpeg");
    // Stands in the parent of the diary's base folder. Joined without a check, journal ".." and id
    // "ENTRY_X" lead exactly here, and the first row asks for that folder to be deleted.
    const QString canary = QFileInfo(EntryV3::diaryBaseURL()).absolutePath() + QStringLiteral("/ENTRY_X");
    testsupport::writeFile(canary + QStringLiteral("/Diary_TEXT.txt"), "canary");

    // The error tells which check refused: a bad journal or id in a read or delete gives the first
    // wording, a bad id in a save the one about entry data, and a save with good names but
    // unusable content or no such journal "Failed to save entry." Escapes such as \n in the raw
    // strings are JSON's, so the server receives the real control characters.
    const struct {
        const char* name;
        const char* type;
        QString data;
        const char* error;
    } refused[] = {
        {"delete in ..", "deleteEntry", R"({"entryGroup": "..", "entryID": "ENTRY_X"})", "Insufficient entry properties provided."},
        {"journal a/b", "getEntry", R"({"entryGroup": "a/b", "entryID": "x"})", "Insufficient entry properties provided."},
        {"journal with a dot", "getEntry", R"({"entryGroup": "My.Journal", "entryID": "x"})", "Insufficient entry properties provided."},
        {"id ../ENTRY_X", "deleteEntry", R"({"entryGroup": "Names", "entryID": "../ENTRY_X"})", "Insufficient entry properties provided."},
        {"id with NUL", "getEntryAttachments", "{\"entryGroup\": \"Names\", \"entryID\": \"a\\u0000b\"}", "Insufficient entry properties provided."},
        {"attachment ../x", "saveEntry", QStringLiteral(R"({"entryGroup": "Names", "entryID": "%1", "attachmentOrder": ["../x"]})").arg(ids.first()), "Failed to save entry."},
        {"date as text", "saveEntry", QStringLiteral(R"({"entryGroup": "Names", "entryID": "%1", "plainText": "changed", "dateSecFrom1970": "yesterday"})").arg(ids.first()), "Failed to save entry."},
        {"tags not texts", "saveEntry", QStringLiteral(R"({"entryGroup": "Names", "entryID": "%1", "plainText": "changed", "tags": [1]})").arg(ids.first()), "Failed to save entry."},
        {"missing journal", "saveEntry", R"({"entryGroup": "Travel", "entryID": "ENTRY_NEW", "plainText": "x"})", "Failed to save entry."},
        // Names the store itself would never list or would mistake for its own files.
        {"hidden id", "saveEntry", R"({"entryGroup": "Names", "entryID": ".hidden", "plainText": "x", "dateSecFrom1970": 1.7e9})", "Entry data insufficient or not provided."},
        {"id of a text file", "saveEntry", R"({"entryGroup": "Names", "entryID": "Diary_TEXT.txt", "plainText": "x", "dateSecFrom1970": 1.7e9})", "Entry data insufficient or not provided."},
        {"id with a newline", "saveEntry", R"({"entryGroup": "Names", "entryID": "ENTRY_NL\nINE", "plainText": "x", "dateSecFrom1970": 1.7e9})", "Entry data insufficient or not provided."},
        {"hidden id read", "getEntry", R"({"entryGroup": "Names", "entryID": ".hidden"})", "Insufficient entry properties provided."},
        {"id with a tab deleted", "deleteEntry", R"({"entryGroup": "Names", "entryID": "a\tb"})", "Insufficient entry properties provided."},
    };
    // Two of the refused saves also carry the text "changed"; comparing the file shows that no
    // part of a refused save was applied.
    const QByteArray textBefore = testsupport::readFile(entryFolder + QStringLiteral("/Diary_TEXT.txt"));
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QString reply =
            run({QStringLiteral("--request"), QString::fromUtf8(c.type), QStringLiteral("--data"), c.data}).replyLine();
        EXPECT_TRUE(reply.contains(QStringLiteral("\"error\": \"%1\"").arg(c.error))) << reply.toStdString();
    }
    EXPECT_EQ(testsupport::readFile(canary + QStringLiteral("/Diary_TEXT.txt")), QByteArray("canary"));
    EXPECT_EQ(testsupport::readFile(entryFolder + QStringLiteral("/Diary_TEXT.txt")), textBefore);
    // A save into a journal that does not exist must not create it.
    EXPECT_FALSE(QFileInfo::exists(EntryV3::getEntryGroupURL(std::nullopt, QStringLiteral("Travel"))));
    // Hidden names are listed as well, so a folder made for the id ".hidden" would show up here.
    EXPECT_EQ(QDir(EntryV3::getEntryGroupURL(std::nullopt, QStringLiteral("Names")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{ids.first()});

    // Only the folder's own attachment files stay in the order: the text file is none.
    const QStringList readAndSaved =
        run({}, QStringLiteral("getEntry {\"entryGroup\": \"Names\", \"entryID\": \"%1\"}\n"
                               R"(saveEntry {"entryGroup": "Names", "entryID": "%1", "attachmentOrder": ["Diary_TEXT.rtf", "Diary_TEXT.txt", "photo.jpg"]})"
                               "\n")
                    .arg(ids.first())
                    .toUtf8())
            .linesOf(QStringLiteral("reply"));
    // Both requests went through one client and one connection, so the second reply belongs to the
    // save.
    ASSERT_EQ(readAndSaved.size(), 2);
    const QString saved = readAndSaved.at(1);
    EXPECT_TRUE(saved.contains(QStringLiteral("\"data\": true"))) << saved.toStdString();
    const QString attachments = run({QStringLiteral("--request"), QStringLiteral("getEntryAttachments"),
                                     QStringLiteral("--data"),
                                     QStringLiteral(R"({"entryGroup": "Names", "entryID": "%1"})").arg(ids.first())})
                                    .replyLine();
    // Of the three names sent only the photo comes back. A plain name that is no attachment is
    // dropped and the save succeeds, whereas "../x" above makes the whole save fail.
    EXPECT_TRUE(attachments.contains(QStringLiteral("\"data\": [\"photo.jpg\"]"))) << attachments.toStdString();
    // A new entry has no attachment files to name.
    const QString newID = EntryV3::generateEntryID();
    run({QStringLiteral("--request"), QStringLiteral("saveEntry"), QStringLiteral("--data"),
         QStringLiteral(R"({"entryGroup": "Names", "entryID": "%1", "plainText": "new", "dateSecFrom1970": 1.7e9, "attachmentOrder": ["photo.jpg"]})").arg(newID)});
    // Read back through the store instead of trusting the reply: the entry was saved with its
    // text, while photo.jpg, which lies in the other entry's folder, was not taken over.
    const EntryV3::Ptr made = EntryV3::get(QStringLiteral("Names"), newID);
    ASSERT_TRUE(made->queryData(true, false));
    EXPECT_TRUE(made->attachmentNames().isEmpty());
    EXPECT_EQ(made->plainText(), QStringLiteral("new"));

    const QString deleted = run({QStringLiteral("--request"), QStringLiteral("deleteEntry"), QStringLiteral("--data"),
                                 QStringLiteral(R"({"entryGroup": "Names", "entryID": "%1"})").arg(newID)})
                                .replyLine();
    EXPECT_TRUE(deleted.contains(QStringLiteral("\"data\": true"))) << deleted.toStdString();
    EXPECT_FALSE(QFileInfo::exists(EntryV3::getEntryRootURL(std::nullopt, QStringLiteral("Names"), newID)));
}

// Goes through the requests that only read, each on a connection of its own. The second entry is
// asked for because its text, "entry 1", tells it from the first.
TEST_F(WatchCompanionSocket, AnswersTheReadingRequests) {
    const QStringList ids = makeJournal(QStringLiteral("Reading"), 2);
    const QString groups = run({QStringLiteral("--request"), QStringLiteral("getEntryGroupList")}).replyLine();
    EXPECT_TRUE(groups.contains(QStringLiteral("\"Reading\""))) << groups.toStdString();
    const QString entry = run({QStringLiteral("--request"), QStringLiteral("getEntry"), QStringLiteral("--data"),
                               QStringLiteral(R"({"entryGroup": "Reading", "entryID": "%1"})").arg(ids.at(1))})
                              .replyLine();
    EXPECT_TRUE(entry.contains(QStringLiteral("\"plainText\": \"entry 1\""))) << entry.toStdString();
    // The time differs from run to run, so only the presence of a value is checked.
    const QString since = run({QStringLiteral("--request"), QStringLiteral("getTimeSinceLastUpdate")}).replyLine();
    EXPECT_TRUE(since.contains(QStringLiteral("\"data\": "))) << since.toStdString();
    const QString settings = run({QStringLiteral("--request"), QStringLiteral("getUserSettings"), QStringLiteral("--data"),
                                  QStringLiteral(R"(["allowAppleWatchTimelineData", "noSuchSetting"])")})
                                 .replyLine();
    // The braces are part of the match: the unknown setting is left out of the answer, not
    // returned empty.
    EXPECT_TRUE(settings.contains(QStringLiteral("{\"allowAppleWatchTimelineData\": true}"))) << settings.toStdString();
    // Without a list of keys: the empty dictionary, no reply keys at all.
    EXPECT_TRUE(run({QStringLiteral("--request"), QStringLiteral("getUserSettings")}).replyLine().endsWith(
        QStringLiteral(" {}")));
}

// A newer companion replaces the older; transfers wait for the next one, at most 8.
TEST_F(WatchCompanionSocket, TransfersWaitForTheNextCompanion) {
    // No companion is connected yet. Eight of the ten transfers may wait, so the two oldest, n = 0
    // and n = 1, are given up with an error.
    QList<WatchLink::TransferId> ids;
    for (int i = 0; i < 10; ++i) ids << WatchLink::defaultLink().transferUserInfo({{"n", i}});
    ASSERT_TRUE(waitUntil([&] { return m_forwarder->finished.size() == 2; }, 10000));
    EXPECT_EQ(m_forwarder->finished.at(0).first, ids.at(0));
    EXPECT_TRUE(m_forwarder->finished.at(0).second);
    const ClientRun result = run({QStringLiteral("--ping")});
    const QStringList pushes = result.linesOf(QStringLiteral("userInfo"));
    // The next companion receives what waited, oldest first, and so begins with n = 2.
    ASSERT_EQ(pushes.size(), 8) << result.lines.join('\n').toStdString();
    EXPECT_TRUE(pushes.first().contains(QStringLiteral("{\"n\": 2}"))) << pushes.first().toStdString();
    EXPECT_TRUE(waitUntil([&] { return m_forwarder->finished.size() == 10; }));
    // Places 2 to 9 of the list are the eight delivered transfers, which must carry no error.
    for (int i = 2; i < 10; ++i) EXPECT_FALSE(m_forwarder->finished.at(i).second) << i;
}

// A newer companion replaces the older, whose unanswered messages are dropped uncalled.
TEST_F(WatchCompanionSocket, NewerCompanionReplacesTheOlder) {
    // This client never answers a message and stays connected while it waits for a push, so the
    // message sent to it below remains open.
    QProcess older;
    older.start(QStringLiteral(PENMOOR_WATCH_COMPANION_CLIENT),
                {QStringLiteral("--socket"), m_link->socketPath(), QStringLiteral("--ack"), QStringLiteral("none"),
                 QStringLiteral("--wait-push"), QStringLiteral("60")});
    ASSERT_TRUE(waitUntil([&] { return WatchLink::defaultLink().isReachable(); }));
    int answered = 0;
    WatchLink::defaultLink().sendMessage({{"reply", "getEntryList"}, {"progress", 0.5}},
                                         [&answered](const QVariantMap&) { ++answered; });
    // A printed line proves that the message reached the older client; without this wait the newer
    // one could arrive before anything was open.
    ASSERT_TRUE(waitUntil([&] { return older.canReadLine(); }));

    // run() connects a second client, and that connection is what pushes out the first.
    EXPECT_TRUE(run({QStringLiteral("--request"), QStringLiteral("ping")}).replyLine().contains(
        QStringLiteral("\"access_granted\": true")));
    ASSERT_TRUE(waitUntil([&] { return older.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(QString::fromUtf8(older.readAllStandardOutput()).contains(QStringLiteral("end of stream")));
    pumpEvents();
    // The handler must not have been called, neither with an answer nor because the connection
    // closed.
    EXPECT_EQ(answered, 0);
}

TEST_F(WatchCompanionSocket, LeftoverFileAtTheSocketPathIsReplaced) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("runtime")) + QStringLiteral("/penmoor");
    // An ordinary file, not a socket, under the name the link uses in its folder.
    testsupport::writeFile(folder + QStringLiteral("/watch"), "left over");
    // SetUp() has already started a link in another folder, so that one is taken down before the
    // new start. TearDown() runs once more after the test.
    TearDown();
    startLink(folder);
    EXPECT_TRUE(run({QStringLiteral("--request"), QStringLiteral("ping")}).replyLine().contains(
        QStringLiteral("\"access_granted\": true")));
}

// A peer of another user is closed unread, even with the folder opened to others.
TEST_F(WatchCompanionSocket, PeerOfAnotherUserIsClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    QTemporaryDir outer(QDir::tempPath() + QStringLiteral("/penmoor-watch-XXXXXX"));
    ASSERT_TRUE(outer.isValid());
    ::chmod(QFile::encodeName(outer.path()).constData(), 0711);
    // The outer folder is opened before the start, the inner folder and the socket after it, as
    // they exist only then. Mode 0711 lets others pass through, and connecting to a Unix socket
    // needs write permission on it. With the file modes out of the way, only the link's own look
    // at the peer's user can refuse.
    TearDown();
    startLink(outer.path() + QStringLiteral("/penmoor"));
    ::chmod(QFile::encodeName(outer.path() + QStringLiteral("/penmoor")).constData(), 0711);
    ::chmod(QFile::encodeName(m_link->socketPath()).constData(), 0777);
    makeJournal(QStringLiteral("Other"), 0);
    const QString newID = EntryV3::generateEntryID();

    const ClientRun result = run({QStringLiteral("--as-uid"), QStringLiteral("65534"), QStringLiteral("--request"),
                                  QStringLiteral("saveEntry"), QStringLiteral("--data"),
                                  QStringLiteral(R"({"entryGroup": "Other", "entryID": "%1", "plainText": "x"})").arg(newID)});
    // The client gets an end of the stream and no reply, not even one that refuses access.
    EXPECT_TRUE(result.ended()) << result.lines.join('\n').toStdString();
    EXPECT_TRUE(result.linesOf(QStringLiteral("reply")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(EntryV3::getEntryRootURL(std::nullopt, QStringLiteral("Other"), newID)));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Watch companion link: refused a companion of user 65534.")));
}

// A refusal is never reported as done, and leaves nothing a later read could serve.
TEST_F(WatchCompanionSocket, RefusalsAreRepliedAsRefusalsAndLeaveNoTrace) {
    makeJournal(QStringLiteral("Refusals"), 1);
    const QString journal = EntryV3::getEntryGroupURL(std::nullopt, QStringLiteral("Refusals"));
    // A link standing for an entry folder: the store leaves it alone.
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    testsupport::writeFile(outside + QStringLiteral("/Diary_TEXT.txt"), "kept");
    // Deleting through this link would empty a folder outside the journal, so the file behind it
    // is checked afterwards.
    ASSERT_TRUE(QFile::link(outside, journal + QStringLiteral("/ENTRY_LINKED")));
    const QString deleted = run({QStringLiteral("--request"), QStringLiteral("deleteEntry"), QStringLiteral("--data"),
                                 QStringLiteral(R"({"entryGroup": "Refusals", "entryID": "ENTRY_LINKED"})")})
                                .replyLine();
    // The reply has to say both: data false and the error in words.
    EXPECT_TRUE(deleted.contains(QStringLiteral("\"data\": false"))) << deleted.toStdString();
    EXPECT_TRUE(deleted.contains(QStringLiteral("\"error\": \"Failed to delete entry.\""))) << deleted.toStdString();
    EXPECT_EQ(testsupport::readFile(outside + QStringLiteral("/Diary_TEXT.txt")), QByteArray("kept"));
    // The refused delete is the only request so far, and it still asked for one reload.
    EXPECT_EQ(m_reloads, 1);

    // A save the store refuses (no date: an entry that can never be available)
    // leaves no words for the next read.
    const QString newID = EntryV3::generateEntryID();
    const QString entryData = QStringLiteral(R"({"entryGroup": "Refusals", "entryID": "%1"})").arg(newID);
    const QString saved =
        run({QStringLiteral("--request"), QStringLiteral("saveEntry"), QStringLiteral("--data"),
             QStringLiteral(R"({"entryGroup": "Refusals", "entryID": "%1", "plainText": "refused words"})").arg(newID)})
            .replyLine();
    EXPECT_TRUE(saved.contains(QStringLiteral("\"error\": \"Failed to save entry.\""))) << saved.toStdString();
    const QString read =
        run({QStringLiteral("--request"), QStringLiteral("getEntry"), QStringLiteral("--data"), entryData}).replyLine();
    // The refused words could still be held in memory under this id; a read right after the save
    // would then return them.
    EXPECT_FALSE(read.contains(QStringLiteral("refused words"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("\"error\": \"Could not query the given entry.\""))) << read.toStdString();
    // The refused save must not leave an empty folder for the id either.
    EXPECT_FALSE(QFileInfo::exists(journal + QLatin1Char('/') + newID));
}

// Every frame sent fits the link's limit: a page is split, a reply that cannot
// be split is an error the companion can read.
TEST_F(WatchCompanionSocket, NothingSentIsOverTheFrameLimit) {
    EntryV3::createGroup(QStringLiteral("Large"));
    // Two texts of 7 MiB make 14,680,064 characters and fit one frame of 16,777,216 bytes
    // together; the text of 20,000,000 does not fit even alone. The dates are a day apart, oldest
    // first.
    const struct {
        qsizetype length;
        double date;
    } made[] = {{7 << 20, 1.6e9}, {7 << 20, 1.6e9 + 86400}, {20000000, 1.6e9 + 2 * 86400}, {10, 1.6e9 + 3 * 86400}};
    QStringList ids;
    for (const auto& m : made) {
        const EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Large"));
        entry->setDate(Date(m.date));
        // The letter takes one byte in UTF-8, the encoding of CBOR text, so the length here is
        // also the size in the frame.
        entry->setPlainText(QString(m.length, QLatin1Char('w')));
        ASSERT_TRUE(entry->save(false, false));
        ids << *entry->entryID();
    }
    const ClientRun large = run({QStringLiteral("--request"), QStringLiteral("getEntry"), QStringLiteral("--data"),
                                 QStringLiteral(R"({"entryGroup": "Large", "entryID": "%1"})").arg(ids.at(2))});
    EXPECT_FALSE(large.lines.join('\n').contains(QStringLiteral("over the limit")));
    // A single entry cannot be split, so the reply carries an error instead of the entry. Messages
    // show only the first 300 characters, as a line may be many megabytes long.
    EXPECT_TRUE(large.replyLine().contains(QStringLiteral("frame limit of 16 MiB"))) << large.replyLine().left(300).toStdString();

    // The whole journal unpaged: two parts, oldest first; the 20 MB entry is left out and said so.
    const ClientRun page = run({QStringLiteral("--request"), QStringLiteral("getEntryList"), QStringLiteral("--data"),
                                QStringLiteral(R"({"entryGroup": "Large"})"), QStringLiteral("--wait-push"),
                                QStringLiteral("120"), QStringLiteral("--pushes"), QStringLiteral("2")});
    EXPECT_FALSE(page.lines.join('\n').contains(QStringLiteral("over the limit")));
    const QStringList pushes = page.linesOf(QStringLiteral("userInfo"));
    ASSERT_EQ(pushes.size(), 2);
    // Offsets count from the newest entry: ids 3, 2, 1 and 0 stand at 0, 1, 2 and 3. The part with
    // the two oldest therefore begins at 2, and the newest entry has 0.
    EXPECT_EQ(entryIDsIn(pushes.at(0)), ids.mid(0, 2));
    EXPECT_TRUE(pushes.at(0).contains(QStringLiteral("\"listOffset\": 2")));
    EXPECT_FALSE(pushes.at(0).contains(QStringLiteral("\"error\"")));
    EXPECT_EQ(entryIDsIn(pushes.at(1)), ids.mid(3, 1));
    EXPECT_TRUE(pushes.at(1).contains(QStringLiteral("\"listOffset\": 0")));
    EXPECT_TRUE(pushes.at(1).contains(QStringLiteral("left out"))) << pushes.at(1).left(300).toStdString();
    // The total stays 4 in both parts, although the entry left out is in neither.
    for (const QString& push : pushes) EXPECT_TRUE(push.contains(QStringLiteral("\"totalAvailable\": 4")));
}

// A companion that asks and never reads is closed once what waits for it
// passes the bound; it is logged once.
TEST_F(WatchCompanionSocket, CompanionThatNeverReadsIsClosed) {
    EntryV3::createGroup(QStringLiteral("Unread"));
    const EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Unread"));
    // A hundred requests for this text ask for more than 800 MB, none of which the client reads.
    entry->setPlainText(QString(8 << 20, QLatin1Char('u')));
    ASSERT_TRUE(entry->save(false, false));
    QProcess client;
    client.start(QStringLiteral(PENMOOR_WATCH_COMPANION_CLIENT),
                 {QStringLiteral("--socket"), m_link->socketPath(), QStringLiteral("--request"),
                  QStringLiteral("getEntry"), QStringLiteral("--data"),
                  QStringLiteral(R"({"entryGroup": "Unread", "entryID": "%1"})").arg(*entry->entryID()),
                  QStringLiteral("--repeat"), QStringLiteral("100"), QStringLiteral("--no-read"),
                  QStringLiteral("--timeout"), QStringLiteral("120")});
    ASSERT_TRUE(client.waitForStarted(20000));
    const auto closedLines = [] {
        const QStringList lines = logMessages();
        return std::count_if(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("the companion left: it does not read what is sent"));
        });
    };
    // Waiting runs the event loop, so the server goes on answering until the link gives the
    // companion up.
    EXPECT_TRUE(waitUntil([&] { return closedLines() > 0; }, 120000));
    EXPECT_FALSE(WatchLink::defaultLink().isReachable());
    // The client never reads, so the test ends it instead of waiting for its timeout.
    client.kill();
    client.waitForFinished(10000);
    pumpEvents();
    // Counted again after the remaining events: replies that were still due must not log the
    // closing a second time.
    EXPECT_EQ(closedLines(), 1);
}

// A flood from one companion costs the log a few lines a second.
TEST_F(WatchCompanionSocket, FloodIsLoggedAtAFewLinesASecond) {
    QString garbage;
    // Each frame is 7 bytes, 14 hex digits, so the argument has 56,000 characters and stays below
    // the 128 KiB that Linux allows for one argument.
    for (int i = 0; i < 4000; ++i) garbage += hexFrame(QByteArray::fromHex("ff00ff"));
    const auto count = [](const QString& words) {
        const QStringList lines = logMessages();
        return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.contains(words); });
    };
    // Lines already in the log are counted first and taken off later, so only this flood is
    // measured.
    const qsizetype processedBefore = count(QStringLiteral("Processing watch companion request: ping"));
    const qsizetype droppedBefore = count(QStringLiteral("dropped a frame"));
    QElapsedTimer clock;
    clock.start();
    const ClientRun result = run({QStringLiteral("--raw"), garbage, QStringLiteral("--request"), QStringLiteral("ping"),
                                  QStringLiteral("--repeat"), QStringLiteral("3000"), QStringLiteral("--timeout"),
                                  QStringLiteral("240")});
    // Every request is still answered; it is the log that is limited, not the service.
    EXPECT_EQ(result.linesOf(QStringLiteral("reply")).size(), 3000);
    // Held-back lines are summed up once their second is over.
    QTest::qWait(1100);
    pumpEvents();
    // Ten lines for each full second and for two more: after 3.5 seconds the bound is 50, against
    // 3,000 requests and 4,000 dropped frames.
    const qsizetype bound = 10 * (clock.elapsed() / 1000 + 2);
    EXPECT_LE(count(QStringLiteral("Processing watch companion request: ping")) - processedBefore, bound);
    EXPECT_LE(count(QStringLiteral("dropped a frame")) - droppedBefore, bound);
    EXPECT_GT(count(QStringLiteral("held back in the last second")), 0);
}

// What a message held is let go of on the connection's thread: freeing a
// large payload never falls to the main thread.
TEST(WatchLinkConnection, PayloadIsLetGoOfOnTheConnectionsThread) {
    LocalSocketWatchLink link(testsupport::makeTempDir(QStringLiteral("runtime")) + QStringLiteral("/penmoor"));
    // Keeps a copy of the message and then blocks the connection's thread. QVariantMap shares its
    // data between copies, so isDetached() tells whether anyone else still holds the message.
    struct Keeper : WatchLink::Delegate {
        QObject* onConnection = nullptr;
        // Starts at zero, so the queued call blocks the connection's thread until the test
        // releases it.
        QSemaphore hold;
        QVariantMap kept;
        void didReceiveMessage(const QVariantMap& message, WatchLink::ReplyHandler) override {
            kept = message;
            // Whatever the link hands to its thread after this waits behind it.
            QMetaObject::invokeMethod(onConnection, [this] { hold.acquire(); }, Qt::QueuedConnection);
        }
    } keeper;
    keeper.onConnection = new QObject;
    // A queued call runs on the thread its object lives on, so the object is moved before the link
    // can deliver anything.
    keeper.onConnection->moveToThread(link.connectionThread());
    link.setDelegate(&keeper);
    link.activate();
    ASSERT_TRUE(link.isSupported() && link.activationState() == WatchLink::ActivationState::activated);

    QProcess client;
    client.start(QStringLiteral(PENMOOR_WATCH_COMPANION_CLIENT),
                 {QStringLiteral("--socket"), link.socketPath(), QStringLiteral("--request"), QStringLiteral("ping"),
                  QStringLiteral("--data"), QStringLiteral("\"%1\"").arg(QString(4096, QLatin1Char('p'))),
                  QStringLiteral("--no-reply"), QStringLiteral("--timeout"), QStringLiteral("60")});
    ASSERT_TRUE(client.waitForStarted(20000));
    ASSERT_TRUE(waitUntil([&] { return !keeper.kept.isEmpty(); }, 30000));
    // The main thread is done with the message: the link's share of it waits on the connection's thread.
    pumpEvents();
    // Still shared, although this thread has finished with the message. Had the link let go of it
    // here, the copy would already be the only one left.
    EXPECT_FALSE(keeper.kept.isDetached());
    // Frees the connection's thread, which can now reach what was queued behind the block and let
    // go of the message there.
    keeper.hold.release();
    EXPECT_TRUE(waitUntil([&] { return keeper.kept.isDetached(); }, 10000));
    // The object belongs to the connection's thread, so its deletion is left to that thread's
    // event loop.
    keeper.onConnection->deleteLater();
    client.kill();
    client.waitForFinished(10000);
}
// What a companion may put into an open page: no more than it lays out anew
// within a frame or two, and no long run without a break, which lays out slower.
// Characters count as a person counts them: an emoji, or a letter with its
// accents, is one.
TEST(OpenEntryEditors, TextsShownAnewAtOnce) {
    const qsizetype most = OpenEntryEditors::largestTextShownAnew;
    const qsizetype word = OpenEntryEditors::longestWordShownAnew;
    // Repeats short words and cuts the text to the exact length, so only the limit on the whole
    // text can be passed and not the one on a word.
    const auto prose = [](qsizetype length) {
        QString text;
        while (text.size() < length) text += QStringLiteral("Rain at noon.\n");
        return text.left(length);
    };
    // `count` characters, each `character`, with a space after every `group`.
    const auto repeated = [](const QString& character, qsizetype count, qsizetype group) {
        QString text;
        // No space follows the last character: 9 characters in groups of 3 get two spaces and make
        // 11.
        for (qsizetype i = 1; i <= count; ++i) {
            text += character;
            if (i % group == 0 && i < count) text += QLatin1Char(' ');
        }
        return text;
    };
    const QString smile = QStringLiteral("\U0001F600");
    const QString accented = QStringLiteral("e\u0301");  // e and a combining acute
    // Four emoji held together by three joiners: 11 QChars, yet one character as a person counts.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    // Spaces count towards the limit. If it were 10,000, the row at the limit would have 9,000
    // emoji and 999 spaces, 9,999 in all; one emoji more also brings another space and makes
    // 10,001. The last rows pass a separate limit on bytes, which a few characters with many
    // joined parts or marks can reach long before the limit on characters.
    const struct {
        const char* name;
        QString text;
        bool atOnce;
    } cases[] = {
        {"empty", QString(), true},
        {"prose at the limit", prose(most), true},
        {"prose past the limit", prose(most + 1), false},
        {"a word at its limit", QString(word, QLatin1Char('o')), true},
        {"a word past its limit", QString(word + 1, QLatin1Char('o')), false},
        {"a long word late in prose", prose(most / 2) + QString(word + 1, QLatin1Char('o')), false},
        {"words at the limit apart", QString(word, QLatin1Char('o')) + QLatin1Char(' ') + QString(word, QLatin1Char('o')), true},
        {"9,000 emoji, a space after every ten", repeated(smile, 9000, 10), true},
        {"emoji at the limit", repeated(smile, most - most / 10, 9), true},
        {"emoji past the limit", repeated(smile, most - most / 10 + 1, 9), false},
        {"an emoji word at its limit", repeated(smile, word, word), true},
        {"an emoji word past its limit", repeated(smile, word + 1, word + 1), false},
        {"accented letters within the limit", repeated(accented, most - most / 8, 7), true},
        {"an accented word past its limit", repeated(accented, word + 1, word + 1), false},
        {"families, each one character", repeated(family, 2000, 4), true},
        {"families past the bytes a page lays out", repeated(family, 3000, 4), false},
        {"one letter with every mark", QLatin1Char('a') + QString(OpenEntryEditors::largestTextBytesShownAnew, QChar(0x301)), false},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenEntryEditors::showsAnewAtOnce(c.text), c.atOnce) << c.name;
}

}  // namespace
