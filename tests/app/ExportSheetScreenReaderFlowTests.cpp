// A screen reader listening while a person opens and closes the export sheet
// again and again (Ctrl+E, Escape): on a private X display with Qt's AT-SPI
// bridge on a private accessibility bus, a client walks the program's tree
// the whole time, as a screen reader does: it listens to the program's events,
// asks about each object an event names at once, and asks again about objects
// it met before, gone or not. A print server is reachable (when cupsd is
// installed), as on a desktop with a printer. No question of the client may
// meet an object already gone: the program stays up through every round.

#include "AppFlowSupport.h"
#include "PrivateAccessibilityBus.h"
#include "PrivateDisplay.h"
#include "XTestKeyboard.h"

#include "exportimport/ui/ExportTableViewController.h"
#include "platform/ui/ViewController.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace appflow;
using Step = XTestKeyboard::Step;

// Splits the work between two processes. The parent test writes the entries, sets up a display, an
// accessibility bus and, where possible, a print server, then starts the test named in kPhase as a
// child. The child opens and closes the export sheet with real key events, once per round.
// Meanwhile the parent finds the child on the bus by its process id and keeps questioning its
// objects, including ones already destroyed. An error reply is no failure; what counts is that the
// child is found and passes.
constexpr int kRounds = 40;
// Must match the class and test name of the child phase below, since it tells startChildTest()
// what to run.
const QString kPhase = QStringLiteral("ExportSheetScreenReaderChildPhase.OpenAndCloseTheSheet");
const QString kAtSpiRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

void writeEntries(int count) {
    for (int i = 0; i < count; ++i) {
        const QString folder = journalFolder(QStringLiteral("Default")) + QStringLiteral("/ENTRY_") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        ASSERT_TRUE(QDir().mkpath(folder));
        testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"),
                               QStringLiteral("Entry %1 of the harbour").arg(i + 1).toUtf8());
        // Naming the time zone keeps the dates independent of the machine: ten entries fall on 14
        // to 23 November 2023, at 22:13:20 UTC.
        const QJsonObject info{{QStringLiteral("dateSecFrom1970"), 1700000000.0 + i * 86400.0},
                               {QStringLiteral("timezoneIdentifier"), QStringLiteral("UTC")}};
        testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"), QJsonDocument(info).toJson());
    }
}

class ExportSheetScreenReaderChildPhase : public ChildPhase {
protected:
    // Asks the window system for activation and tells Qt directly as well, then lets the events
    // run so the focus has moved before keys are sent.
    void activate(QWidget* widget) {
        widget->window()->activateWindow();
        QApplication::setActiveWindow(widget->window());
        pumpEvents(4);
    }
    // Sends the steps from a thread of their own while the program runs on.
    bool play(XTestKeyboard& keyboard, const std::vector<Step>& steps) {
        // Atomic because the sender thread sets it while this one polls it. `played` can be a
        // plain bool, as it is read after join().
        std::atomic<bool> done{false};
        bool played = false;
        std::thread sender([&] {
            played = keyboard.play(steps);
            done = true;
        });
        // Keeps the event loop turning so the program can handle the keys while they are being
        // sent; playing them on this thread would hold it up.
        waitUntil([&] { return done.load(); }, 20000);
        // Needed even after a timeout: the thread uses local variables by reference and must end
        // before they go.
        sender.join();
        return played;
    }
    // Lists windows, not screens: two screens inside one sheet give one entry, and the main window
    // is left out. An empty list means that the sheet is closed.
    static QList<QWidget*> sheets(QWidget* main) {
        QList<QWidget*> found;
        for (QWidget* screen : visibleWidgets<ViewController>())
            if (screen->window() != main && !found.contains(screen->window())) found << screen->window();
        return found;
    }
};

TEST_F(ExportSheetScreenReaderChildPhase, OpenAndCloseTheSheet) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on the private X display only";
    std::string whyNot;
    const std::unique_ptr<XTestKeyboard> keyboard = XTestKeyboard::open(&whyNot);
    ASSERT_NE(keyboard, nullptr) << whyNot;
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the timeline never became ready";
    // Must agree with the number of entries the parent writes before it starts this process.
    ASSERT_TRUE(waitUntil([&] { return timelineRows().size() == 10; }));
    // Without an active bridge the client would have nothing to question, and the rounds would
    // pass without testing it.
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 20000)) << "the accessibility bridge is off";

    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        activateFront();
        // The keys go to whichever window has the keyboard, so none are sent before the main
        // window is active.
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";
        ASSERT_TRUE(play(*keyboard, {Step{Step::Kind::chord, 'e', 0, 0, 0}}));
        ExportTableViewController* options = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (options = visibleWidgets<ExportTableViewController>().value(0)); }, 20000))
            << "Ctrl+E did not open the export sheet";
        // Lets the data check finish before closing, so that a round covers the sheet in its
        // completed state.
        ASSERT_TRUE(waitUntil([&] { return options->dataChecked(); }, 30000));
        // Escape until the sheet is gone: the export screen, then the settings.
        for (int press = 0; press < 6 && !sheets(window).isEmpty(); ++press) {
            // The list is made afresh for each press, because the Escape before may have closed a
            // window.
            activate(sheets(window).first());
            ASSERT_TRUE(play(*keyboard, {Step{Step::Kind::key, XTestKeyboard::kEscape, 0, 0, 0}}));
            // The result is ignored on purpose: one Escape may lead no further than the settings,
            // and then the wait runs out and the loop presses again, up to six times. The
            // assertion after the loop decides.
            waitUntil([&] { return sheets(window).isEmpty(); }, 1500);
        }
        ASSERT_TRUE(sheets(window).isEmpty()) << "Escape did not close the sheet";
        ASSERT_NE(waitForTimeline(), nullptr);
    }
    std::cout << "Rounds of the export sheet: " << kRounds << std::endl;
}

// The objects the program's events name, as a screen reader hears them.
class EventEar : public QObject {
    Q_OBJECT
public:
    // The program's unique bus name, set by findProgram(). Until then it is empty and no signal
    // matches it.
    QString program;
    QStringList heard;
public slots:
    void event(const QDBusMessage& message) {
        // The subscription covers all senders, so others are dropped here. The cap bounds the list
        // between two calls of followUp(), which empties it.
        if (message.service() == program && heard.size() < 2000) heard << message.path();
    }
};

// A screen reader's questions: the tree from the program's root down, each
// object's name, role, state, place and relations, over and over; the objects
// its events name, at once; and the objects it met before, again.
class ScreenReaderClient {
public:
    explicit ScreenReaderClient(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("penmoor-screen-reader"))) {}
    // Uses the name given to connectToBus(). The connection itself closes when m_bus, the last
    // handle to it here, is destroyed after this body.
    ~ScreenReaderClient() { QDBusConnection::disconnectFromBus(QStringLiteral("penmoor-screen-reader")); }

    bool connected() const { return m_bus.isConnected(); }

    // Registers for the events a screen reader follows, so the bridge sends
    // them; false when the registry refuses.
    bool listen() {
        bool registered = true;
        for (const char* kind : {"object:", "window:", "focus:"}) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            message.setArguments({QString::fromLatin1(kind), QStringList(), QString()});
            // The call stands to the left of `&&`, so a refusal of one kind does not keep the
            // later kinds from being registered.
            registered = m_bus.call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage && registered;
        }
        const QPair<const char*, const char*> followed[] = {
            {"org.a11y.atspi.Event.Object", "StateChanged"},    {"org.a11y.atspi.Event.Object", "ChildrenChanged"},
            {"org.a11y.atspi.Event.Object", "PropertyChange"},  {"org.a11y.atspi.Event.Object", "ActiveDescendantChanged"},
            {"org.a11y.atspi.Event.Window", "Activate"},        {"org.a11y.atspi.Event.Window", "Deactivate"},
            {"org.a11y.atspi.Event.Window", "Create"},          {"org.a11y.atspi.Event.Window", "Destroy"},
            {"org.a11y.atspi.Event.Focus", "Focus"},
        };
        // The empty service and path accept signals from any sender and object; the program's name
        // is not known yet at this point, and the slot filters by it later.
        for (const auto& [interface, name] : followed)
            m_bus.connect(QString(), QString(), QLatin1String(interface), QLatin1String(name), &m_ear,
                          SLOT(event(QDBusMessage)));
        return registered;
    }

    // Asks about the objects the latest events named, then about up to
    // `limit` objects met before; the number of questions asked.
    int followUp(int limit) {
        // The questions block without running the event loop, so signals received meanwhile are
        // handed to m_ear here.
        QCoreApplication::processEvents();
        int asked = 0;
        // Takes the whole list and leaves an empty one, so events that arrive during the questions
        // wait for the next call.
        QStringList heard = std::exchange(m_ear.heard, {});
        m_events += heard.size();
        heard.removeDuplicates();
        // Goes from the newest backwards and drops what exceeds the limit: with 250 paths and a
        // limit of 100, positions 249 down to 150 are asked.
        for (qsizetype i = heard.size() - 1; i >= 0 && i >= heard.size() - limit; --i) asked += question(heard.at(i));
        // A copy, because question() inserts into m_known while the loop runs.
        const QStringList known(m_known.cbegin(), m_known.cend());
        // The counter lives on between calls, so each one goes on where the last stopped. With 250
        // known objects and a limit of 100, the third call asks positions 200 to 249 and then 0 to
        // 49, as long as the set does not change.
        for (int i = 0; i < limit && !known.isEmpty(); ++i)
            asked += question(known.at(int((m_nextKnown++) % quint64(known.size()))));
        return asked;
    }

    // The program's name on the bus, once its bridge is there.
    bool findProgram(qint64 pid) {
        const QStringList names = m_bus.interface()->registeredServiceNames().value();
        for (const QString& name : names) {
            // Unique names start with a colon; well-known names are passed over, and so is the
            // client's own connection.
            if (!name.startsWith(QLatin1Char(':')) || name == m_bus.baseService()) continue;
            if (qint64(m_bus.interface()->servicePid(name).value()) == pid) {
                // Both places need the name: ask() sends its calls to m_program, and m_ear uses
                // its copy to tell the program's signals from others.
                m_program = name;
                m_ear.program = name;
                return true;
            }
        }
        return false;
    }

    // One walk over at most `limit` objects; the number of questions asked.
    int walk(int limit) {
        int asked = 0;
        QStringList queue{kAtSpiRoot};
        QSet<QString> seen;
        // Breadth first, as children join the end of the queue. The limit counts distinct objects,
        // so a path queued twice does not use it up.
        while (!queue.isEmpty() && seen.size() < limit) {
            const QString path = queue.takeFirst();
            if (seen.contains(path)) continue;
            seen.insert(path);
            asked += question(path);
            const QDBusMessage children = ask(path, kAccessible, QStringLiteral("GetChildren"));
            ++asked;
            // An object can vanish between being listed and being asked. Its error reply ends this
            // branch while the walk goes on with the rest.
            if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty()) continue;
            // The reply is an array of pairs, bus name and object path, unpacked by hand; the
            // begin and end calls must nest as the data does.
            const QDBusArgument list = children.arguments().first().value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString service;
                QDBusObjectPath child;
                list.beginStructure();
                list >> service >> child;
                list.endStructure();
                // Children that live under another bus name are left out, since ask() addresses
                // the program alone.
                if (service == m_program) queue << child.path();
            }
            list.endArray();
        }
        return asked;
    }

private:
    // An object's name, role, state, place, relations and first child.
    int question(const QString& path) {
        // Paths are added and not taken out again, which is how the client comes back to objects
        // that are gone. The root is left out because each walk begins with it.
        if (path != kAtSpiRoot) m_known.insert(path);
        int asked = 0;
        for (const char* method : {"GetRole", "GetState", "GetIndexInParent", "GetAttributes", "GetRelationSet",
                                   "GetInterfaces"}) {
            // Replies are counted for these six alone, so at most 6 of the 11 questions about an
            // object appear as answered in the summary.
            if (ask(path, kAccessible, QLatin1String(method)).type() == QDBusMessage::ReplyMessage) ++m_answered;
            ++asked;
        }
        for (const char* property : {"Name", "Description", "Parent", "ChildCount"}) {
            ask(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {kAccessible, QLatin1String(property)});
            ++asked;
        }
        // Asked whatever ChildCount said, so objects without children get the question too.
        ask(path, kAccessible, QStringLiteral("GetChildAtIndex"), {0});
        return asked + 1;
    }

    QDBusMessage ask(const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(m_program, path, interface, method);
        message.setArguments(arguments);
        // Waits up to five seconds for the reply. A timeout comes back as an error message, which
        // callers treat like any other missing answer.
        return m_bus.call(message, QDBus::Block, 5000);
    }

public:
    qint64 m_answered = 0;
    qint64 m_events = 0;

private:
    QDBusConnection m_bus;
    QString m_program;
    EventEar m_ear;
    QSet<QString> m_known;
    quint64 m_nextKnown = 0;
};

// A print server of its own with a CUPS-PDF queue, as on a desktop with a
// printer: the sheet meets the printing system as it does there. Empty when
// the packages are missing or cupsd cannot run here.
class PrivateCupsServer {
public:
    ~PrivateCupsServer() {
        // Nothing is running when start() gave up early. Otherwise the daemon is asked to end and
        // gets ten seconds for it.
        if (m_daemon.state() == QProcess::NotRunning) return;
        m_daemon.terminate();
        m_daemon.waitForFinished(10000);
    }

    QString start(std::string* whyNot) {
        // Looks in /usr/sbin alone, a folder that an ordinary user's PATH may lack.
        const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
        const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin")});
        const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd");
        if (cupsd.isEmpty() || lpadmin.isEmpty() || !QFileInfo::exists(ppd)) {
            *whyNot = "cups or printer-driver-cups-pdf is not installed";
            return {};
        }
        if (!m_folder.isValid()) {
            *whyNot = "no temporary folder for cupsd";
            return {};
        }
        const QString root = m_folder.path();
        for (const char* sub : {"etc/ppd", "spool", "tmp", "cache", "state", "log"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
        // The configuration listens on this socket and no network port, so it does not collide
        // with a print server already running on the machine.
        const QString socket = root + QStringLiteral("/cups.sock");
        testsupport::writeFile(root + QStringLiteral("/etc/cupsd.conf"),
                               QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                              "</Policy>\n")
                                   .arg(socket)
                                   .toUtf8());
        // cupsd refuses to run its filters as root; as anyone else they run as that user.
        const QString user = ::geteuid() == 0 ? QStringLiteral("User lp\nGroup lp\n") : QString();
        // arg() fills in every %1, which keeps the working folders inside the temporary one. The
        // user lines are added afterwards and are empty unless running as root.
        testsupport::writeFile(root + QStringLiteral("/etc/cups-files.conf"),
                               QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/tmp\n"
                                              "CacheDir %1/cache\nStateDir %1/state\nErrorLog %1/log/error_log\n"
                                              "AccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                                              "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\nSandboxing Relaxed\n")
                                       .arg(root)
                                       .toUtf8() +
                                   user.toUtf8());
        ::chmod(QFile::encodeName(root + QStringLiteral("/tmp")).constData(), 01777);
        // QTemporaryDir makes its folder for the owner alone. Under root the filters run as
        // another user, who must be able to enter it.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // With -f cupsd stays in the foreground, so m_daemon is the server itself and terminate()
        // reaches it.
        m_daemon.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/etc/cupsd.conf"),
                               QStringLiteral("-s"), root + QStringLiteral("/etc/cups-files.conf")});
        // A started process may not be listening yet; lpadmin below needs the socket, so its
        // appearance is what counts.
        if (!m_daemon.waitForStarted(10000) || !waitUntil([&] { return QFileInfo::exists(socket); }, 20000)) {
            *whyNot = "cupsd did not start: " + m_daemon.readAll().toStdString();
            return {};
        }
        QProcess admin;
        admin.setProcessChannelMode(QProcess::MergedChannels);
        // The position of -E matters: after -p it enables the queue and lets it accept jobs, while
        // before it the option would ask for encryption.
        admin.start(lpadmin, {QStringLiteral("-h"), socket, QStringLiteral("-p"), QStringLiteral("PenmoorPDF"),
                              QStringLiteral("-v"), QStringLiteral("cups-pdf:/"), QStringLiteral("-P"), ppd,
                              QStringLiteral("-E")});
        if (!admin.waitForFinished(30000) || admin.exitCode() != 0) {
            *whyNot = "the CUPS-PDF queue could not be added: " + admin.readAll().toStdString();
            return {};
        }
        return socket;
    }

private:
    // Declared before m_daemon and so destroyed after it: the folder outlives the process that
    // works in it.
    QTemporaryDir m_folder{QStringLiteral("/tmp/penmoor-cups-XXXXXX")};
    QProcess m_daemon;
};

class ExportSheetScreenReaderFlow : public AppFlow {};

TEST_F(ExportSheetScreenReaderFlow, TheProgramAnswersEveryQuestionWhileTheSheetComesAndGoes) {
    removeAllJournals();
    writeEntries(10);
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;

    PrivateAccessibilityBus accessibility;
    ASSERT_TRUE(accessibility.start(&whyNot)) << whyNot;

    PrivateCupsServer printing;
    std::string noPrinting;
    const QString cupsServer = printing.start(&noPrinting);
    // A missing print server is reported and the test goes on without one.
    if (cupsServer.isEmpty()) std::cout << "Without a print server: " << noPrinting << std::endl;

    // The child reads the settings from disk, so writes still pending here must land before it
    // starts.
    UserDefaults::waitForAllWrites();
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("screen-reader"), display.name());
    // Turns Qt's bridge on even where the desktop does not report a screen reader.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    if (!cupsServer.isEmpty()) environment.insert(QStringLiteral("CUPS_SERVER"), cupsServer);
    // Declared after the display, the bus and the print server, so on an early return the child
    // goes first, while they are still up.
    const std::unique_ptr<QProcess> started = startChildTest(environment, kPhase);
    QProcess& child = *started;

    ScreenReaderClient reader(accessibility.address());
    ASSERT_TRUE(reader.connected());
    // An expectation and not an assertion: walking the tree works without events, so the run
    // continues and the refusal is still reported.
    EXPECT_TRUE(reader.listen()) << "the registry refused the client's events";
    QElapsedTimer waited;
    waited.start();
    bool found = false;
    qint64 asked = 0;
    int walks = 0;
    // The zero wait updates the child's state without blocking. Questions stop after 280 seconds
    // at the latest, apart from a pass already begun, and the final check allows 20 more.
    while (!child.waitForFinished(0) && child.state() == QProcess::Running && waited.elapsed() < 280000) {
        if (!found) found = reader.findProgram(child.processId());
        if (found) {
            // A walk puts 12 questions to an object and followUp() 11, so one pass asks at most
            // 400 * 12 + 200 * 11 = 7000.
            asked += reader.walk(400);
            asked += reader.followUp(100);
            ++walks;
        } else {
            // The bridge takes a while to appear on the bus; the pause keeps the search from
            // spinning until then.
            QThread::msleep(50);
        }
    }
    std::cout << "Screen reader: " << walks << " walks, " << reader.m_events << " events followed, " << asked
              << " questions, " << reader.m_answered << " answered" << std::endl;
    EXPECT_TRUE(found) << "the program never came on the accessibility bus";
    // A crash under the questions ends the loop above and is reported here as a child that did not
    // pass.
    expectChildPassed(child, 20000);
}

}  // namespace

#include "ExportSheetScreenReaderFlowTests.moc"
