// What the passcode screen says aloud (a wrong passcode, the wait that wrong
// passcodes cost) reaches a screen reader once, and is then gone: a reader
// walking the tree afterwards meets those words on no node, nor a stray 1x1
// node that once carried them. On a private X display with Qt's AT-SPI
// bridge on a private accessibility bus; the reader is another process that
// hears the bus's events and walks the tree over it, keys come from the X
// server.

#include "AppFlowSupport.h"
#include "PrivateAccessibilityBus.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "passcode/PasscodeAttempts.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ui/Accessibility.h"
#include "shell/PasscodeHash.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {
namespace announcements {

using namespace appflow;
using Step = XTestKeyboard::Step;

const QString kPhase = QStringLiteral("AnnouncementChildPhase.WrongPasscodes");
const QString kCode = QStringLiteral("2468");
const QString kAtSpiRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
// Written by the reader once it has walked the tree: the child may end.
QString walkedMarker() { return testsupport::sandboxRoot() + QStringLiteral("/tree-walked"); }

class AnnouncementChildPhase : public XChildPhase {};

TEST_F(AnnouncementChildPhase, WrongPasscodes) {
    start();
    ASSERT_TRUE(waitUntil([] { return PasswordViewControllerV3::visibleInstance() != nullptr; }, 30000))
        << "no passcode screen";
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 20000)) << "the accessibility bridge is off";
    QWidget* front = frontWindow();
    keyboard->focus(front->winId());
    ASSERT_TRUE(waitUntil([&] { return front->isActiveWindow(); })) << "the passcode screen never took the keyboard";
    for (int guess = 1; guess <= PasscodeAttempts::kFreeAttempts; ++guess) {
        std::vector<Step> steps = XTestKeyboard::typing("1357", 0, 20);
        steps.push_back(Step{Step::Kind::key, XTestKeyboard::kReturn, 0, 0, 100});
        play(steps);
        ASSERT_TRUE(waitUntil([&] { return PasscodeAttempts::failures() == guess; }, 20000))
            << "wrong passcode " << guess << " was not taken";
    }
    const QString tooMany = PasswordViewControllerV3::attemptWaitMessage(1);
    ASSERT_TRUE(waitUntil([&] {
        for (const Accessibility::Post& post : Accessibility::posts())
            if (post.text == tooMany) return true;
        return false;
    })) << "the wait was not announced";
    std::cout << "announced" << std::endl;
    ASSERT_TRUE(waitUntil([] { return QFile::exists(walkedMarker()); }, 120000)) << "the reader never finished";
    ASSERT_NE(PasswordViewControllerV3::visibleInstance(), nullptr) << "the passcode screen went away";
}

// A node of the tree as a reader meets it.
struct ReadNode {
    QString name;
    QRect extents;
};

// A screen reader on the accessibility bus: it hears the names objects take
// and walks the program's tree.
class Reader : public QObject {
    Q_OBJECT
public:
    explicit Reader(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("penmoor-announcement-reader"))) {}
    ~Reader() override { QDBusConnection::disconnectFromBus(QStringLiteral("penmoor-announcement-reader")); }

    // Subscribes to name changes, as a reader does, so programs send them.
    bool listen(std::string* whyNot) {
        if (!m_bus.isConnected()) {
            *whyNot = "no connection to the accessibility bus";
            return false;
        }
        m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"),
                      this, SLOT(propertyChanged(QDBusMessage)));
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration.setArguments({QStringLiteral("object:property-change:accessible-name")});
        const QDBusMessage reply = m_bus.call(registration, QDBus::Block, 20000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            *whyNot = "the registry took no listener: " + reply.errorMessage().toStdString();
            return false;
        }
        return true;
    }

    // The names heard, in order.
    QStringList heard;

    // Every node of the program's tree from its root down.
    QList<ReadNode> walk(qint64 pid) {
        QList<ReadNode> nodes;
        const QStringList names = m_bus.interface()->registeredServiceNames().value();
        for (const QString& service : names) {
            if (!service.startsWith(QLatin1Char(':')) || service == m_bus.baseService() ||
                qint64(m_bus.interface()->servicePid(service).value()) != pid)
                continue;
            QStringList queue{kAtSpiRoot};
            QSet<QString> seen;
            while (!queue.isEmpty() && seen.size() < 5000) {
                const QString path = queue.takeFirst();
                if (seen.contains(path)) continue;
                seen.insert(path);
                ReadNode node;
                const QDBusMessage name = ask(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
                node.name = name.arguments().value(0).value<QDBusVariant>().variant().toString();
                const QDBusMessage extents =
                    ask(service, path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u});
                if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
                    const QDBusArgument box = extents.arguments().first().value<QDBusArgument>();
                    int x = 0, y = 0, width = 0, height = 0;
                    box.beginStructure();
                    box >> x >> y >> width >> height;
                    box.endStructure();
                    node.extents = QRect(x, y, width, height);
                }
                nodes.append(node);
                const QDBusMessage children = ask(service, path, kAccessible, QStringLiteral("GetChildren"));
                if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty()) continue;
                const QDBusArgument list = children.arguments().first().value<QDBusArgument>();
                list.beginArray();
                while (!list.atEnd()) {
                    QString owner;
                    QDBusObjectPath child;
                    list.beginStructure();
                    list >> owner >> child;
                    list.endStructure();
                    if (owner == service) queue << child.path();
                }
                list.endArray();
            }
        }
        return nodes;
    }

private slots:
    void propertyChanged(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        if (arguments.value(0).toString() != QLatin1String("accessible-name")) return;
        // The event may carry the name, or only the object: then its name is asked, as a reader does.
        const QVariant value = arguments.value(3).value<QDBusVariant>().variant();
        if (value.metaType() == QMetaType::fromType<QString>() && !value.toString().isEmpty()) {
            heard.append(value.toString());
            return;
        }
        const QDBusMessage name = ask(message.service(), message.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
        heard.append(name.arguments().value(0).value<QDBusVariant>().variant().toString());
    }

private:
    QDBusMessage ask(const QString& service, const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 10000);
    }

    QDBusConnection m_bus;
};

// What in a walk still carries an announcement: nodes named with its words,
// and nodes of one pixel.
QStringList leftovers(const QList<ReadNode>& nodes, const QStringList& spoken) {
    QStringList found;
    for (const ReadNode& node : nodes) {
        if (!node.name.isEmpty() && spoken.contains(node.name))
            found << QStringLiteral("\"%1\"").arg(node.name);
        else if (node.extents.width() == 1 && node.extents.height() == 1)
            found << QStringLiteral("1x1 node \"%1\"").arg(node.name);
    }
    return found;
}

class AnnouncementScreenReaderFlow : public AppFlow {};

TEST_F(AnnouncementScreenReaderFlow, WrongPasscodesAreSaidThenLeaveTheTree) {
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(kCode)));
    QFile::remove(walkedMarker());
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    PrivateAccessibilityBus accessibility;
    ASSERT_TRUE(accessibility.start(&whyNot)) << whyNot;
    Reader reader(accessibility.address());
    ASSERT_TRUE(reader.listen(&whyNot)) << whyNot;

    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("announcements"), display.name());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const std::unique_ptr<QProcess> started = startChildTest(environment, kPhase);
    QProcess& child = *started;
    QByteArray output;
    const auto childSays = [&](const char* line) {
        output += child.readAll();
        return output.contains(line) || child.state() != QProcess::Running;
    };

    const QString tooMany = PasswordViewControllerV3::attemptWaitMessage(1);
    const QString incorrect = QStringLiteral("Incorrect Passcode!");
    ASSERT_TRUE(waitUntil([&] { return childSays("announced"); }, 120000)) << output.toStdString();
    ASSERT_EQ(child.state(), QProcess::Running) << output.toStdString();
    // Heard: the bridge sent what was said.
    EXPECT_TRUE(waitUntil([&] { return reader.heard.contains(tooMany); }, 20000))
        << "the reader never heard the wait; heard: " << reader.heard.join(QLatin1Char('|')).toStdString();
    // Every wrong passcode is heard as such, the last one too, though the
    // wait is said right after it.
    EXPECT_EQ(reader.heard.count(incorrect), PasscodeAttempts::kFreeAttempts)
        << reader.heard.join(QLatin1Char('|')).toStdString();

    // Then gone: the reader walks until nothing said is left (a few seconds).
    QList<ReadNode> nodes;
    const QStringList spoken{tooMany, incorrect};
    const bool gone = waitUntil(
        [&] {
            nodes = reader.walk(child.processId());
            return !nodes.isEmpty() && leftovers(nodes, spoken).isEmpty();
        },
        30000);
    bool walkedTheWindow = false;
    for (const ReadNode& node : nodes) walkedTheWindow = walkedTheWindow || node.name == QStringLiteral("Menu Bar");
    EXPECT_TRUE(walkedTheWindow) << "the walk never reached the window: " << nodes.size() << " nodes";
    EXPECT_TRUE(gone) << "still in the tree: " << leftovers(nodes, spoken).join(QLatin1Char('|')).toStdString();

    testsupport::writeFile(walkedMarker(), "walked");
    expectChildPassed(child, 120000, output);
}

}  // namespace announcements
}  // namespace

#include "AnnouncementScreenReaderFlowTests.moc"
