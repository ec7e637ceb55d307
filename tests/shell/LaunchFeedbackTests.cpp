// A start handed over to the running Penmoor: the launch ID it was started
// with reaches the running window, which ends the desktop's busy feedback of
// that start. Watched on a real X display (a private Xvfb) the way a window
// manager watches it: the startup notification messages on the root window.

#include "platform/LaunchFeedback.h"
#include "platform/UiTestHelpers.h"
#include "shell/SingleInstance.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Each row pairs an ID with the exact bytes to send. Slashes, dashes and underscores pass bare;
// one blank puts the whole ID in quotes, and inside the quotes a quote or backslash gets a
// backslash before it: say"hi\_TIME3 goes out as "say\"hi\\_TIME3".
TEST(LaunchFeedback, RemoveMessageQuotesAnIdOnlyWhenItMust) {
    const struct {
        QString id;
        QByteArray message;
    } cases[] = {
        {QStringLiteral("gnome-shell/Penmoor/2519-0-host_TIME48213"),
         "remove: ID=gnome-shell/Penmoor/2519-0-host_TIME48213"},
        {QStringLiteral("a b"), "remove: ID=\"a b\""},
        {QStringLiteral("say\"hi\\_TIME3"), "remove: ID=\"say\\\"hi\\\\_TIME3\""},
    };
    for (const auto& c : cases) EXPECT_EQ(LaunchFeedback::removeMessage(c.id), c.message) << c.id.toStdString();
}

// A token goes into the line only if a blank-separated ASCII line can carry it: one with a blank,
// a non-ASCII letter or one byte more than maximumTokenBytes is left out. Each token is judged by
// itself, so the row with "a b" loses its ID but keeps tok. The message word goes out in every
// row, so a bad token does not stop the handover.
TEST(LaunchFeedback, ASecondStartSendsOnlyTokensItCanPassOn) {
    const struct {
        const char* name;
        SingleInstance::Request request;
        QByteArray line;
    } cases[] = {
        {"none", {SingleInstance::activateMessage, {}, {}}, "activate"},
        {"both", {SingleInstance::newEntryMessage, QStringLiteral("id_TIME1"), QStringLiteral("tok")},
         "new-entry startup-id=id_TIME1 activation-token=tok"},
        {"a blank in the ID", {SingleInstance::activateMessage, QStringLiteral("a b"), QStringLiteral("tok")},
         "activate activation-token=tok"},
        {"not ASCII", {SingleInstance::activateMessage, QStringLiteral("caf\u00e9"), {}}, "activate"},
        {"too long", {SingleInstance::activateMessage, QString(SingleInstance::maximumTokenBytes + 1, u'x'), {}},
         "activate"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SingleInstance::compose(c.request), c.line) << c.name;
        const std::optional<SingleInstance::Request> back = SingleInstance::parse(c.line);
        ASSERT_TRUE(back.has_value()) << c.name;
        // Only the word is compared after the round trip, since a token that was left out cannot
        // come back and the rest of the request may rightly differ.
        EXPECT_EQ(back->message, c.request.message) << c.name;
    }
}

// The startup notification messages sent to the root window, put together
// from their pieces of 20 bytes as a window manager does.
class StartupMessages {
public:
    // Listening starts here, and the server does not repeat earlier messages, so the object has to
    // exist before the program whose messages it should catch is started. If the connection fails,
    // m_ready stays false and nothing else is set up.
    explicit StartupMessages(const QByteArray& display) {
        // xcb_connect() returns a connection object even on failure, so the error has to be asked
        // for separately, and the destructor may disconnect in either case.
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) return;
        m_begin = atom("_NET_STARTUP_INFO_BEGIN");
        m_more = atom("_NET_STARTUP_INFO");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // Startup messages are sent to the root window under the property-change mask, so this is
        // the mask that makes the server deliver them here.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        // Without the flush the selection could sit in the client's buffer, since polling for
        // events does not send it, and the messages would pass unseen.
        xcb_flush(m_connection);
        m_ready = true;
    }
    ~StartupMessages() { xcb_disconnect(m_connection); }
    bool ready() const { return m_ready; }

    // Polls until the whole message has come in. Completed messages are kept and not used up, so
    // one that arrived before the call counts too; for the same reason each start in a test needs
    // an ID of its own.
    bool waitFor(const QByteArray& message, int timeoutMs) {
        return waitUntil(
            [&] {
                read();
                return m_complete.contains(message);
            },
            timeoutMs);
    }
    QByteArrayList received() {
        read();
        return m_complete;
    }

private:
    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the atom if nobody has used the name yet. The reply is
        // allocated by xcb and freed here; a missing reply yields XCB_ATOM_NONE.
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }
    // Takes whatever has arrived without blocking, so waitFor() can call it again and again. Every
    // event is freed, including those of no interest.
    void read() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The top bit marks an event sent by another client, as these messages are; it is
            // masked off, or the comparison would fail for all of them.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->format == 8 && (message->type == m_begin || message->type == m_more)) {
                    // Pieces are gathered by the window named in them, so messages from two
                    // senders may interleave without mixing.
                    QByteArray& partial = m_partial[message->window];
                    if (message->type == m_begin) partial.clear();
                    const char* data = reinterpret_cast<const char*>(message->data.data8);
                    // A full piece has no terminating zero, hence the bound of 20. "remove:
                    // ID=first-start_TIME1" has 28 bytes: a piece of 20, then one of 8 with the
                    // zero that ends the message. A text of exactly 20 bytes needs a second piece
                    // holding just the zero, which gives length 0 and still completes it.
                    const qsizetype length = qsizetype(strnlen(data, 20));
                    partial.append(data, length);
                    // take() removes the entry, so the reference partial must not be used after
                    // this.
                    if (length < 20) m_complete << m_partial.take(message->window);
                }
            }
            std::free(event);
        }
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_begin = XCB_ATOM_NONE;
    xcb_atom_t m_more = XCB_ATOM_NONE;
    bool m_ready = false;
    QHash<xcb_window_t, QByteArray> m_partial;
    QByteArrayList m_complete;
};

// Asks first and kills only after ten seconds, so that the program can normally end in its own
// order. A process that is not running is left alone.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

TEST(LaunchFeedbackTest, ASecondStartsLaunchIdEndsItsBusyFeedbackInTheRunningWindow) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    QProcess xvfb;
    // With -displayfd 1 Xvfb picks a free display number itself and writes it to standard output
    // once it accepts connections, so parallel runs do not fight over a number.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(10000));
    // An early end of Xvfb stops the wait as well. The line is then empty, display is just ":" and
    // the size check below fails at once instead of after 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning; }, 30000));
    const QByteArray display = ':' + xvfb.readLine().trimmed();
    ASSERT_GT(display.size(), 1) << "Xvfb named no display";
    // Has to come before the first start, or that start's remove message could be missed.
    StartupMessages messages(display);
    ASSERT_TRUE(messages.ready());

    const QString runtime = testsupport::makeTempDir(QStringLiteral("runtime"));
    // A runtime folder must be open to its owner alone. Both starts get this same folder, apart
    // from that of the session running the tests.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The starts differ only in their launch ID. WAYLAND_DISPLAY is removed so that a Wayland
    // session around the tests plays no part.
    const auto environment = [&](const QString& startupId) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    };

    // The first start ends its own feedback when its window shows.
    QProcess first;
    first.setProcessEnvironment(environment(QStringLiteral("first-start_TIME1")));
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(PENMOOR_EXECUTABLE), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Also the signal that the first window is up; a second start before that would have no
    // running window to hand over to.
    EXPECT_TRUE(messages.waitFor("remove: ID=first-start_TIME1", 60000))
        << "the first window never showed: " << first.readAll().toStdString();

    const struct {
        QStringList arguments;
        QString startupId;
        QByteArray message;
    } launches[] = {
        {{}, QStringLiteral("launcher/Penmoor/42-0-host_TIME2"), "remove: ID=launcher/Penmoor/42-0-host_TIME2"},
        {{QStringLiteral("--new-entry")}, QStringLiteral("menu\"action\\_TIME3"),
         "remove: ID=\"menu\\\"action\\\\_TIME3\""},
    };
    for (const auto& launch : launches) {
        SCOPED_TRACE(launch.startupId.toStdString());
        QProcess second;
        second.setProcessEnvironment(environment(launch.startupId));
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(PENMOOR_EXECUTABLE), launch.arguments);
        ASSERT_TRUE(second.waitForStarted(10000));
        // The second process has to end by itself: one that opened a window of its own would still
        // be running when the time is up.
        ASSERT_TRUE(second.waitForFinished(30000)) << "the second start did not hand over";
        const QByteArray output = second.readAll();
        EXPECT_EQ(second.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("Handed")) << output.toStdString();
        // The message may have come while the second process was still ending; it was kept, so it
        // is found here all the same.
        EXPECT_TRUE(messages.waitFor(launch.message, 20000))
            << "received: " << messages.received().join(" | ").toStdString();
    }
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();
    // The program goes before its X server, since an X client whose server disappears cannot end
    // in order.
    stop(first);
    stop(xvfb);
}

}  // namespace
