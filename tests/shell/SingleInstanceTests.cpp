// One Penmoor per user: the local socket, its folder and the messages it takes.

#include "shell/SingleInstance.h"
#include "platform/UiTestHelpers.h"
#include "support/LogMessages.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QLocalServer>
#include <QSignalSpy>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::logMessages;

// Checks how a running instance takes messages over its local socket and how a second start hands
// its message to the first. forwardOrListen answers false when the instance became the listener
// and true when it passed the message on. The listener works from the main thread's event loop, so
// senders run on threads of their own, or in a child process, while the test keeps the loop
// turning. Accepted messages are seen through a spy on messageReceived and refusals through the
// log. Further tests cover the folder's mode, a leftover socket file, another user's peer and a
// flood of bad messages.
struct MessageCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    QByteArray bytes;
    // None means the message must be dropped; logged then holds the line to expect.
    std::optional<QString> received;
    QString logged;
    // The defaults let rows without tokens leave out both fields.
    QString startupId = {};
    QString activationToken = {};
};

// Exactly as long as a token may be: accepted as it stands, refused with one more character. It is
// defined ahead of the table because objects in one source file are initialised in order.
const QByteArray kLongestToken(SingleInstance::maximumTokenBytes, 'i');

// Rows sit on both sides of each limit. For the length, nine letters of new-entry, 591 blanks and
// the newline make 601 bytes, one more than the 600 named in the log line. A final newline may be
// missing, but a second line gets the whole message dropped, including its valid first line. An
// unknown, repeated or empty field also drops everything; no part of such a message is used.
const MessageCase kMessages[] = {
    {"Activate", "activate\n", QStringLiteral("activate"), {}},
    {"NewEntry", "new-entry\n", QStringLiteral("new-entry"), {}},
    {"NewEntryWithoutNewline", "new-entry", QStringLiteral("new-entry"), {}},
    {"WithLaunchId", "activate startup-id=gnome-shell/Penmoor/2519-0-host_TIME48213\n", QStringLiteral("activate"), {},
     QStringLiteral("gnome-shell/Penmoor/2519-0-host_TIME48213")},
    {"WithActivationToken", "new-entry activation-token=a1b2-c3d4\n", QStringLiteral("new-entry"), {}, {},
     QStringLiteral("a1b2-c3d4")},
    {"WithBothAtTheirLongest",
     "new-entry startup-id=" + kLongestToken + " activation-token=" + kLongestToken + "\n",
     QStringLiteral("new-entry"), {}, QString::fromLatin1(kLongestToken), QString::fromLatin1(kLongestToken)},
    {"Unknown", "open /etc/passwd\n", {}, QStringLiteral("Dropped a message: unknown message.")},
    {"Empty", "\n", {}, QStringLiteral("Dropped a message: unknown message.")},
    {"UnknownField", "activate path=/etc/passwd\n", {}, QStringLiteral("Dropped a message: unknown message.")},
    {"FieldTwice", "activate startup-id=a startup-id=b\n", {}, QStringLiteral("Dropped a message: unknown message.")},
    {"EmptyLaunchId", "activate startup-id=\n", {}, QStringLiteral("Dropped a message: unknown message.")},
    {"ControlCharacterInToken", "activate activation-token=a\x1b[2Jb\n", {},
     QStringLiteral("Dropped a message: unknown message.")},
    {"TokenTooLong", "activate startup-id=" + kLongestToken + "i\n", {},
     QStringLiteral("Dropped a message: unknown message.")},
    {"TwoBlanks", "activate  startup-id=a\n", {}, QStringLiteral("Dropped a message: unknown message.")},
    {"LongerThanTheMaximum", QByteArray("new-entry") + QByteArray(SingleInstance::maximumMessageBytes - 9, ' ') + '\n',
     {}, QStringLiteral("Dropped a message: longer than 600 bytes.")},
    {"LongWithoutNewline", QByteArray(700, 'a'), {}, QStringLiteral("Dropped a message: longer than 600 bytes.")},
    {"TwoLines", "activate\nnew-entry\n", {}, QStringLiteral("Dropped a message: more than one line.")},
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class SingleInstanceMessages : public ::testing::TestWithParam<MessageCase> {};

// Only names the inner folder and does not create it, so forwardOrListen has to make it unless a
// test does so first.
QString freshFolder() { return testsupport::makeTempDir(QStringLiteral("runtime")) + QStringLiteral("/penmoor"); }

TEST_P(SingleInstanceMessages, TakesOnlyAKnownLineWithItsLaunchTokens) {
    const MessageCase& c = GetParam();
    SingleInstance instance(freshFolder());
    ASSERT_FALSE(instance.forwardOrListen(SingleInstance::activateMessage));
    ASSERT_TRUE(instance.isListening());
    QSignalSpy received(&instance, &SingleInstance::messageReceived);

    bool sent = false;
    // Sent from another thread because this one must keep running the event loop that accepts and
    // reads the connection.
    std::thread sender([&] { sent = SingleInstance::send(instance.socketPath(), c.bytes); });
    // A dropped message gives no signal, so those rows wait the full 1500 ms. The result is not
    // checked here; the branches below decide.
    waitUntil([&] { return !received.isEmpty(); }, 1500);
    sender.join();
    pumpEvents();
    // True for refused rows too: send reports that the bytes were delivered, not that the message
    // was accepted.
    EXPECT_TRUE(sent);
    if (c.received) {
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.at(0).at(0).toString(), *c.received);
        // A row without a launch id holds a null QString, which compares equal to an empty one.
        EXPECT_EQ(received.at(0).at(1).toString(), c.startupId);
        EXPECT_EQ(received.at(0).at(2).toString(), c.activationToken);
    } else {
        EXPECT_TRUE(received.isEmpty());
        EXPECT_TRUE(logMessages().contains(c.logged)) << logMessages().join('\n').toStdString();
        // The log must give the reason without repeating the sender's text; two rows carry this
        // word to show it.
        EXPECT_FALSE(logMessages().join('\n').contains(QStringLiteral("passwd")));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SingleInstanceMessages, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SingleInstance, SecondStartForwardsToTheFirst) {
    const QString folder = freshFolder();
    SingleInstance first(folder);
    ASSERT_FALSE(first.forwardOrListen(SingleInstance::activateMessage));
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    bool forwarded = false;
    // The second start is played by another instance on its own thread, using the same folder and
    // therefore the same socket.
    std::thread second([&] {
        SingleInstance later(folder);
        forwarded = later.forwardOrListen(SingleInstance::newEntryMessage, QStringLiteral("launcher-7_TIME99"),
                                          QStringLiteral("token-1"));
    });
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    second.join();
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(received.at(0).at(0).toString(), SingleInstance::newEntryMessage);
    EXPECT_EQ(received.at(0).at(1).toString(), QStringLiteral("launcher-7_TIME99"));
    EXPECT_EQ(received.at(0).at(2).toString(), QStringLiteral("token-1"));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type from st_mode and leaves the permission bits: 0700 gives access
    // to the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A socket file left by a crashed instance does not stop the next start.
TEST(SingleInstance, StaleSocketFileIsReplaced) {
    const QString folder = freshFolder();
    QDir().mkpath(folder);
    // The folder is already private, so the leftover file is the only obstacle in this test.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An ordinary file takes the socket's place. Nothing answers behind it, so forwarding fails
    // and the instance must take over the path and listen.
    testsupport::writeFile(folder + QStringLiteral("/instance"), "left over");
    SingleInstance instance(folder);
    EXPECT_FALSE(instance.forwardOrListen(SingleInstance::activateMessage));
    EXPECT_TRUE(instance.isListening());
}

// A folder another user could reach is made private again.
TEST(SingleInstance, FolderIsMadePrivate) {
    const QString folder = freshFolder();
    // The mode is then set by chmod because the one mkpath gives depends on the umask.
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    SingleInstance instance(folder);
    instance.forwardOrListen(SingleInstance::activateMessage);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A peer of another user is closed unread, even when it can reach the socket.
TEST(SingleInstance, PeerOfAnotherUserIsClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // Under a folder every user can pass through.
    QTemporaryDir outer(QDir::tempPath() + QStringLiteral("/penmoor-peer-XXXXXX"));
    // Mode 0711 on the outer folder lets other users pass through to a known path without listing
    // what is in it.
    ASSERT_TRUE(outer.isValid());
    ::chmod(QFile::encodeName(outer.path()).constData(), 0711);
    const QString folder = outer.path() + QStringLiteral("/penmoor");
    SingleInstance instance(folder);
    ASSERT_FALSE(instance.forwardOrListen(SingleInstance::activateMessage));
    QSignalSpy received(&instance, &SingleInstance::messageReceived);
    // Opened up on purpose, so that only the peer check stands in the way.
    ::chmod(QFile::encodeName(folder).constData(), 0711);
    ::chmod(QFile::encodeName(instance.socketPath()).constData(), 0777);

    // Encoded before the fork, so the child needs only plain system calls on a ready buffer.
    const QByteArray path = QFile::encodeName(instance.socketPath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because setgid would be refused once the user is no longer root.
        // The exit codes tell the parent which step failed, and _exit keeps the child from running
        // the test program's own cleanup.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // One byte more than the path's length copies its terminating zero as well.
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        // The instance may close the connection before this is sent: a refusal, not a crash of the peer.
        [[maybe_unused]] const ssize_t n = ::send(fd, "new-entry\n", 10, MSG_NOSIGNAL);
        ::sleep(1);
        ::_exit(0);
    }
    int status = 0;
    // Polls with WNOHANG because a blocking wait would stop the event loop, and the instance could
    // not deal with the peer. A true result also means that the child has been reaped.
    const bool ended = waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "the peer never ended";
    ASSERT_TRUE(WIFEXITED(status)) << "the peer ended by signal " << WTERMSIG(status);
    // Exit code 0 shows that the peer did connect, so what follows tests the instance's own check
    // and not the file permissions.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(waitUntil([] { return logMessages().contains(QStringLiteral("Refused a connection from another user.")); },
                          10000));
    pumpEvents();
    EXPECT_TRUE(received.isEmpty());
}

// A same-user flood of bad messages is logged at most once a second, with
// how many were refused, instead of a line each.
TEST(SingleInstance, FloodOfRefusalsIsLoggedOnceASecondWithACount) {
    SingleInstance instance(freshFolder());
    ASSERT_FALSE(instance.forwardOrListen(SingleInstance::activateMessage));
    QSignalSpy received(&instance, &SingleInstance::messageReceived);
    // Lines before this point belong to earlier steps and must not be counted.
    const qsizetype linesBefore = logMessages().size();

    constexpr int kUnknown = 300;
    constexpr int kTooLong = 100;
    std::atomic<int> sent{0};
    // Atomic because this thread polls it while the flood is still running.
    std::atomic<bool> floodOver{false};
    QElapsedTimer clock;
    clock.start();
    std::thread flood([&] {
        // Every fourth message is a long one: of the indexes 0 to 399, those from 3 to 399 in
        // steps of 4 give 100 long messages and leave 300 unknown ones.
        for (int i = 0; i < kUnknown + kTooLong; ++i)
            if (SingleInstance::send(instance.socketPath(), i % 4 == 3 ? QByteArray(700, 'x') : QByteArray("junk\n")))
                ++sent;
        floodOver = true;
    });

    // Every refusal is accounted for in the lines logged since the flood began.
    const QRegularExpression summary(QStringLiteral(
        "^Refused (\\d+) more connections? in the last second: (.*)$"));
    const auto refusalLines = [&] {
        QStringList lines;
        for (const QString& line : logMessages().mid(linesBefore))
            if (line.startsWith(QStringLiteral("Dropped a message: ")) || summary.match(line).hasMatch())
                lines << line;
        return lines;
    };
    // A plain line counts as one refusal and a summary as the number it states: one "Dropped" line
    // and one "Refused 37 more connections" line give 38.
    const auto counted = [&](const QStringList& lines) {
        int total = 0;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = summary.match(line);
            total += match.hasMatch() ? match.captured(1).toInt() : 1;
        }
        return total;
    };
    // Waits for the flood to end and for the count to reach 400, since the last summary may be
    // logged after the last send.
    const bool allLogged =
        waitUntil([&] { return floodOver.load() && counted(refusalLines()) == kUnknown + kTooLong; }, 60000);
    flood.join();
    ASSERT_EQ(sent.load(), kUnknown + kTooLong);
    ASSERT_TRUE(allLogged) << "logged " << counted(refusalLines());
    const qint64 seconds = clock.elapsed() / 1000;

    const QStringList lines = refusalLines();
    // Allows for the first line and for the part of a second lost in the division: a run of 2.7
    // seconds counts as 2 and may log 4 lines.
    EXPECT_LE(lines.size(), seconds + 2) << lines.join('\n').toStdString();
    // A fixed limit besides, so that a slow run cannot pass with nearly one line for each message.
    EXPECT_LT(lines.size(), 50);
    // Index 0 sends an unknown message, and the first refusal is logged at once in full.
    EXPECT_EQ(lines.first(), QStringLiteral("Dropped a message: unknown message."));
    const QString all = lines.join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("\"Dropped a message: longer than 600 bytes.\" ×"))) << all.toStdString();
    EXPECT_TRUE(received.isEmpty());

    // Once the flood is over, the next refusal is logged on its own again.
    QThread::msleep(1100);
    std::thread one([&] { SingleInstance::send(instance.socketPath(), "junk\n"); });
    const bool alone = waitUntil([&] { return refusalLines().size() == lines.size() + 1; }, 5000);
    one.join();
    ASSERT_TRUE(alone);
    // The plain text, not a summary with a count, shows that counting has started afresh.
    EXPECT_EQ(refusalLines().last(), QStringLiteral("Dropped a message: unknown message."));
}

}  // namespace
