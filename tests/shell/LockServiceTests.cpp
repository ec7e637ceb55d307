// The lock service: passcode lookup on the real test keyring, what happens
// when the keyring cannot be read, authentication, biometrics, settings and
// the window toolbar.

#include "LockServiceTestSupport.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "platform/ScreenshotHelpers.h"
#include "platform/SecretStore.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "shell/PasscodeHash.h"
#include "support/LogMessages.h"

#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

namespace {

const QString kAppPassword = QStringLiteral("AppPassword");
const QString kLastModified = QStringLiteral("lastModifiedPassword");

void removeHashItem() { KeychainService::savePasswordHash(std::nullopt); }

// ---------------------------------------------------------------------------
// Passcode lookup

struct LookupCase {
    const char* name;
    std::optional<QByteArray> item;   // the keyring item's bytes
    std::optional<QString> legacy;    // "AppPassword"
    std::optional<QString> passcode;  // the passcode that must verify; none: no passcode
    bool alert;
    bool stamped;                     // "lastModifiedPassword" written
    std::optional<QString> logLine;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class PasscodeLookup : public LockServiceTest, public ::testing::WithParamInterface<LookupCase> {
protected:
    void TearDown() override {
        removeHashItem();
        LockServiceTest::TearDown();
    }
};

TEST_P(PasscodeLookup, HashAlertLegacyKeyStampAndLog) {
    const LookupCase& c = GetParam();
    removeHashItem();
    if (c.item) {
        ASSERT_EQ(SecretStore::write(QStringLiteral("AppPasswordHash"), KeychainService::account, *c.item).status,
                  SecretStore::Status::success);
    }
    if (c.legacy) UserDefaults::standard().set(kAppPassword, *c.legacy);
    const QStringList logBefore = testsupport::logMessages();

    const VCManager::StoredPasswordHash stored = VCManager::storedPasswordHash();
    pumpEvents();
    if (c.passcode) {
        ASSERT_TRUE(stored.found());
        EXPECT_EQ(stored.hash, passcodeHash(*c.passcode));
    } else {
        EXPECT_TRUE(stored.none());
    }
    const QList<AlertController*> alerts = presentedAlerts();
    EXPECT_EQ(alerts.size(), c.alert ? 1 : 0);
    if (c.alert && !alerts.isEmpty()) {
        EXPECT_EQ(alerts.first()->title(), QStringLiteral("Error:\nPasscode contains non-numerical characters"));
    }
    // A legacy passcode never outlives a lookup that could move it.
    EXPECT_FALSE(UserDefaults::standard().contains(kAppPassword));
    EXPECT_EQ(UserDefaults::standard().doubleValue(kLastModified).has_value(), c.stamped);
    const QStringList logAfter = testsupport::logMessages().mid(logBefore.size());
    if (c.logLine) {
        EXPECT_TRUE(logAfter.contains(*c.logLine)) << logAfter.join(QLatin1Char('|')).toStdString();
    }
    if (c.passcode) {
        EXPECT_FALSE(testsupport::logMessages().join(QLatin1Char('\n')).contains(passcodeHash(*c.passcode)));
    }

    // The keyring now answers alone.
    EXPECT_EQ(VCManager::verifyPassword(std::nullopt), !c.passcode.has_value());
    if (c.passcode) {
        EXPECT_TRUE(VCManager::verifyPassword(*c.passcode));
    }
    EXPECT_FALSE(VCManager::verifyPassword(QStringLiteral("999999")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasscodeLookup,
    ::testing::Values(
        LookupCase{"ItemWithTrailingNewline", passcodeHash(QStringLiteral("1234")).toUtf8() + "\n", std::nullopt,
                   QStringLiteral("1234"), false, false, std::nullopt},
        LookupCase{"NothingAtAll", std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt},
        LookupCase{"LegacyDigits", std::nullopt, QStringLiteral("1234"), QStringLiteral("1234"), false, true,
                   QStringLiteral("Updated bad password to hash.")},
        LookupCase{"LegacyWithLetters", std::nullopt, QStringLiteral("12a3"), QStringLiteral("123"), true, true,
                   QStringLiteral("Updated bad password to hash.")},
        LookupCase{"LegacyWithLeadingSpace", std::nullopt, QStringLiteral(" 123"), QStringLiteral("123"), true, true,
                   QStringLiteral("Updated bad password to hash.")},
        LookupCase{"LegacyFraction", std::nullopt, QStringLiteral("1.5"), QStringLiteral("1.5"), false, true,
                   QStringLiteral("Updated bad password to hash.")},
        LookupCase{"LegacyExponent", std::nullopt, QStringLiteral("1e3"), QStringLiteral("1e3"), false, true,
                   QStringLiteral("Updated bad password to hash.")},
        LookupCase{"LegacyEmpty", std::nullopt, QString(), std::nullopt, false, false, QStringLiteral("No password.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PasscodeNumberCheck, ReadsCompletelyAsNumber) {
    const struct {
        const char* text;
        bool number;
    } cases[] = {{"1234", true}, {"1.5", true},  {"1e3", true},   {"-7", true},  {" 123", false},
                 {"123 ", false}, {"12a3", false}, {"", false},     {"1e", false}, {"1e999", true}};
    for (const auto& c : cases)
        EXPECT_EQ(readsCompletelyAsNumber(QString::fromLatin1(c.text)), c.number) << c.text;
    EXPECT_EQ(decimalDigitsOnly(QStringLiteral(" 1a2٣3")), QStringLiteral("123"));
    EXPECT_EQ(passcodeHash(QStringLiteral("1234")),
              QStringLiteral("03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"));
}

// ---------------------------------------------------------------------------
// A keyring that cannot be read keeps the diary locked. Breaking the bus
// address works only before the process first reached the keyring, as it is
// under CTest (one process per test).

enum class Fault { missingBus, notUtf8Item };

class LockServiceKeyringFailure : public LockServiceTest, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override {
        LockServiceTest::SetUp();
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // The bus is left untouched until broken: a connection made first
        // would outlive the change of address.
    }
    void TearDown() override {
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        removeHashItem();
        LockServiceTest::TearDown();
    }
    void breakKeyring() {
        if (GetParam() == Fault::missingBus) {
            const QString dir = testsupport::makeTempDir(QStringLiteral("nobus"));
            qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/no-such-socket").arg(dir).toUtf8());
        } else {
            removeHashItem();
            ASSERT_EQ(SecretStore::write(QStringLiteral("AppPasswordHash"), KeychainService::account,
                                         QByteArray("\xff\xfe\x00", 3))
                          .status,
                      SecretStore::Status::success);
        }
    }
    void mendKeyring() {
        if (GetParam() == Fault::missingBus) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        } else {
            removeHashItem();
        }
    }
    QByteArray savedBus;
};

TEST_P(LockServiceKeyringFailure, StaysLockedWithOneAlertUntilTryAgainSucceeds) {
    UserDefaults::standard().set(kAppPassword, QStringLiteral("1234"));
    breakKeyring();
    // The keyring is asked on a worker; the alert comes with its answer.
    for (int i = 0; i < 3; ++i) {
        VCManager::authenticateIfNeeded(false, false);
        pumpEvents();
    }
    ASSERT_TRUE(waitUntil([this] { return !presentedAlerts().isEmpty(); }));
    pumpEvents(6);
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_EQ(launch->sequences, 0);
    EXPECT_EQ(UserDefaults::standard().stringValue(kAppPassword), std::optional<QString>(QStringLiteral("1234")));
    EXPECT_FALSE(UserDefaults::standard().contains(kLastModified));
    EXPECT_FALSE(VCManager::verifyPassword(std::nullopt));
    EXPECT_FALSE(VCManager::verifyPassword(QStringLiteral("1234")));
    EXPECT_TRUE(VCManager::storedPasswordHash().failed());
    EXPECT_FALSE(VCManager::storedPasswordHash().errorMessage.isEmpty());

    const QList<AlertController*> alerts = presentedAlerts();
    ASSERT_EQ(alerts.size(), 1);
    AlertController* alert = alerts.first();
    EXPECT_EQ(alert->title(), QStringLiteral("Keyring Unavailable"));
    EXPECT_TRUE(alert->message().startsWith(
        QStringLiteral("Penmoor could not read your passcode from the keyring, so the diary stays locked. Unlock "
                       "your keyring, then choose Try Again.\n\n")));
    // Try Again, and a way out of the program for a person with a mouse.
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("Try Again"));
    EXPECT_EQ(alert->buttons().last()->text(), QStringLiteral("Quit"));

    if (GetParam() == Fault::missingBus) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/shell");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const auto& [style, file] : {std::pair{UserInterfaceStyle::Light, "keyring-alert-light.png"},
                                          std::pair{UserInterfaceStyle::Dark, "keyring-alert-dark.png"}}) {
            window->setOverrideUserInterfaceStyle(style);
            pumpEvents();
            const QString path = dir + QLatin1Char('/') + QString::fromLatin1(file);
            EXPECT_TRUE(windowWithSheet(*window, alert->window()).save(path, "PNG")) << path.toStdString();
        }
        window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
    }

    // Still broken: Try Again leaves it locked, with one alert again.
    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return presentedAlerts().size() == 1; }));
    pumpEvents(6);
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_EQ(presentedAlerts().size(), 1);

    // Fault gone, and no passcode anywhere: Try Again unlocks.
    mendKeyring();
    UserDefaults::standard().remove(kAppPassword);
    ASSERT_EQ(presentedAlerts().size(), 1);
    QTest::mouseClick(presentedAlerts().first()->buttons().first(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([] { return !VCManager::appLocked(); }));
    pumpEvents(6);
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(launch->sequences, 1);
    EXPECT_TRUE(presentedAlerts().isEmpty());
    EXPECT_TRUE(VCManager::verifyPassword(std::nullopt));
}

void PrintTo(Fault fault, std::ostream* os) { *os << (fault == Fault::missingBus ? "missing bus" : "item not UTF-8"); }

INSTANTIATE_TEST_SUITE_P(Faults, LockServiceKeyringFailure,
                         ::testing::Values(Fault::missingBus, Fault::notUtf8Item),
                         [](const auto& info) {
                             return std::string(info.param == Fault::missingBus ? "MissingBus" : "NotUtf8Item");
                         });

// Also needs a process that has not reached the keyring yet.
TEST_F(LockServiceTest, FailedStoreIsReportedAndNotStamped) {
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString dir = testsupport::makeTempDir(QStringLiteral("nobus"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/no-such-socket").arg(dir).toUtf8());
    EXPECT_FALSE(VCManager::storePasswordHash(passcodeHash(QStringLiteral("1234"))));
    EXPECT_FALSE(VCManager::storePasswordHash(std::nullopt));
    EXPECT_FALSE(UserDefaults::standard().contains(kLastModified));
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}

// The launch road's question takes the answer read ahead on a worker, once;
// after a passcode stored through the program, a second question or a new
// ask, the keyring is read anew.
TEST_F(LockServiceTest, PasscodeHashAskedAheadIsTakenOnceAndNeverAfterAChange) {
    const auto answeredAhead = [] { return waitUntil([] { return VCManager::storedPasswordHashAnsweredAhead(); }); };
    const QString hash = passcodeHash(QStringLiteral("2468"));

    removeHashItem();
    VCManager::askStoredPasswordHashAhead();
    ASSERT_TRUE(answeredAhead());
    // Changed as another program would: the answer asked before is taken once.
    ASSERT_TRUE(KeychainService::savePasswordHash(hash));
    EXPECT_TRUE(VCManager::storedPasswordHashAskedAhead().none());
    EXPECT_TRUE(VCManager::storedPasswordHashAskedAhead().found());

    // A passcode stored through the program makes the earlier answer void.
    removeHashItem();
    VCManager::askStoredPasswordHashAhead();
    ASSERT_TRUE(answeredAhead());
    ASSERT_TRUE(VCManager::storePasswordHash(hash));
    EXPECT_FALSE(VCManager::storedPasswordHashAnsweredAhead());
    EXPECT_EQ(VCManager::storedPasswordHashAskedAhead().hash, hash);

    // Asking again replaces an answer nobody took.
    VCManager::askStoredPasswordHashAhead();
    ASSERT_TRUE(answeredAhead());
    removeHashItem();
    VCManager::askStoredPasswordHashAhead();
    EXPECT_TRUE(VCManager::storedPasswordHashAskedAhead().none());
}

// Others starting beside the launch road wait for the same answer without
// taking it from the launch road; without a question pending they get none.
TEST_F(LockServiceTest, PasscodeHashAskedAheadCanBeSharedWithoutTakingIt) {
    removeHashItem();
    VCManager::askStoredPasswordHashAhead();
    const std::optional<VCManager::StoredPasswordHash> shared = VCManager::storedPasswordHashAskedAheadUntaken();
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(shared->none());
    // Changed as another program would: the launch road still gets the answer asked ahead.
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));
    EXPECT_TRUE(VCManager::storedPasswordHashAnsweredAhead());
    EXPECT_TRUE(VCManager::storedPasswordHashAskedAhead().none());
    EXPECT_FALSE(VCManager::storedPasswordHashAskedAheadUntaken().has_value());
    removeHashItem();
}

TEST_F(LockServiceTest, PasscodeHashStoreStampsAfterSuccess) {
    EXPECT_TRUE(VCManager::storePasswordHash(QStringLiteral(" ") + passcodeHash(QStringLiteral("42")) +
                                             QStringLiteral("\n")));
    EXPECT_TRUE(UserDefaults::standard().doubleValue(kLastModified).has_value());
    EXPECT_TRUE(VCManager::verifyPassword(QStringLiteral("42")));
    UserDefaults::standard().remove(kLastModified);
    EXPECT_TRUE(VCManager::storePasswordHash(std::nullopt));
    EXPECT_TRUE(UserDefaults::standard().doubleValue(kLastModified).has_value());
    EXPECT_TRUE(VCManager::verifyPassword(std::nullopt));
}

}  // namespace
