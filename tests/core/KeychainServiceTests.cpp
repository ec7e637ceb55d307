/*
 * Saves, loads and removes secrets in a live keyring and checks that "no item" and "the keyring
 * failed" stay different answers. Text items go through KeychainService, while SecretStore reaches
 * the same items directly to plant foreign or unreadable data and to look at the raw bytes. The
 * passcode hash has its own path: a change that was cut short leaves a marker file and perhaps the
 * old hash put aside, and the next load settles both before it answers. The last tests cover
 * account password states, device protection and the reply to a biometric request.
 */
#include "core/KeychainService.h"
#include "core/Log.h"
#include "platform/Biometrics.h"
#include "platform/DeviceOwnerAuthentication.h"
#include "platform/SecretStore.h"
#include "platform/Paths.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// These tests talk to the Secret Service of the session bus that scripts/test
// starts (gnome-keyring, unlocked). Tests run in parallel processes on one
// keyring, so each uses its own service name; only one touches the real
// passcode-hash item.

namespace {

using Status = KeychainService::Status;

// The process id keeps apart two runs that share a keyring, and the name keeps apart the tests of
// one run.
QString uniqueService(const char* name) {
    return QStringLiteral("PenmoorTest.%1.%2").arg(QLatin1String(name)).arg(QCoreApplication::applicationPid());
}

// Log lines wait in memory, so they are flushed before the file is read. With no file the result
// is empty.
QString diagnosticsLog() {
    writeLog(std::nullopt);
    return QFile::exists(logURL()) ? QString::fromUtf8(testsupport::readFile(logURL())) : QString();
}

}  // namespace

TEST(KeychainService, SaveLoadRemoveRoundTrip) {
    const QString service = uniqueService("RoundTrip");
    // All four are saved under one service, so each after the first replaces an existing item. The
    // empty text matters most: it must come back as found and empty, not as missing.
    const std::vector<QString> texts = {
        QStringLiteral("first"),
        QStringLiteral("second replaces first"),
        QString(),  // empty text: an item with empty data
        QStringLiteral("äöü 🙂 \n tabs\tand spaces "),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(KeychainService::save(service, text));
        const auto loaded = KeychainService::load(service);
        ASSERT_TRUE(loaded.found());
        EXPECT_EQ(loaded.text, std::optional<QString>(text));
    }
    EXPECT_EQ(KeychainService::remove(service), Status::success);
    const auto missing = KeychainService::load(service);
    EXPECT_TRUE(missing.notFound());
    EXPECT_FALSE(missing.text.has_value());
    // The item is already gone, and a second removal says so instead of reporting success.
    EXPECT_EQ(KeychainService::remove(service), Status::notFound);

    const QString log = diagnosticsLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Set keychain element success")));
    EXPECT_TRUE(log.contains(QStringLiteral("Remove keychain element success")));
    EXPECT_TRUE(log.contains(QStringLiteral("Remove keychain element failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("Note: Nothing was retrieved from the keychain. Status code ")));
    // The log tells that something was saved, never the text itself.
    EXPECT_FALSE(log.contains(QStringLiteral("second replaces first")));
}

TEST(KeychainService, SavingTwiceLeavesOneItem) {
    const QString service = uniqueService("OneItem");
    ASSERT_TRUE(KeychainService::save(service, QStringLiteral("one")));
    ASSERT_TRUE(KeychainService::save(service, QStringLiteral("two")));
    // A separate program looks at the keyring, because load gives back one text and could not show
    // a second item left behind by the second save. Both output streams are joined, so it doesn't
    // matter which one a line is printed to.
    QProcess search;
    search.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                 QStringLiteral("server"), service});
    ASSERT_TRUE(search.waitForFinished(30000));
    const QString out = QString::fromUtf8(search.readAllStandardOutput() + search.readAllStandardError());
    EXPECT_EQ(out.count(QStringLiteral("secret = ")), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("secret = two"))) << out.toStdString();
    KeychainService::remove(service);
}

TEST(KeychainService, OtherAccountsOfTheServiceAreUntouched) {
    const QString service = uniqueService("OtherAccount");
    const QString other = QStringLiteral("SomeoneElse");
    // Same service, other account: an item that matched on the service alone would be found,
    // overwritten or removed by the calls below.
    ASSERT_EQ(SecretStore::write(service, other, "kept").status, Status::success);

    EXPECT_TRUE(KeychainService::load(service).notFound());
    EXPECT_EQ(KeychainService::remove(service), Status::notFound);
    ASSERT_TRUE(KeychainService::save(service, QStringLiteral("mine")));
    EXPECT_EQ(KeychainService::load(service).text, std::optional<QString>(QStringLiteral("mine")));
    EXPECT_EQ(KeychainService::remove(service), Status::success);

    const SecretStore::Result kept = SecretStore::read(service, other);
    EXPECT_EQ(kept.status, Status::success);
    EXPECT_EQ(kept.data, QByteArray("kept"));
    // The keyring outlives the test, so what was planted is taken out again.
    SecretStore::remove(service, other);
}

TEST(KeychainService, SavesLoadsAndRemovesThePasscodeHash) {
    const QString hash = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    ASSERT_TRUE(KeychainService::savePasswordHash(hash));
    const auto loaded = KeychainService::loadPasswordHash();
    EXPECT_TRUE(loaded.found());
    EXPECT_EQ(loaded.text, std::optional<QString>(hash));
    // Read past KeychainService, to pin the service and account names under which the hash is kept
    // and its form as plain UTF-8 bytes. Other names would leave an already stored passcode
    // unfound.
    EXPECT_EQ(SecretStore::read(QStringLiteral("AppPasswordHash"), QStringLiteral("LocalAuthenticatedUser")).data,
              hash.toUtf8());

    // Removing: done the first time, and "already absent" still counts as done.
    EXPECT_TRUE(KeychainService::savePasswordHash(std::nullopt));
    EXPECT_TRUE(KeychainService::loadPasswordHash().notFound());
    EXPECT_TRUE(KeychainService::savePasswordHash(std::nullopt));
    // The second removal finds nothing and is logged as failed, although the caller is told it is
    // done.
    EXPECT_TRUE(diagnosticsLog().contains(QStringLiteral("Remove keychain element failed")));
    EXPECT_FALSE(diagnosticsLog().contains(hash));
}

// A passcode change given up (the keyring did not answer in time, the
// program quit) may still land once the keyring answers. What it left, and
// what the next look at the passcode finds.
struct LateChange {
    const char* name;
    const char* before;     // the hash put aside before the change; none: not put aside
    const char* landed;     // what the passcode item holds now; none: no item
    const char* expected;   // the passcode the next look finds; none: no passcode
};

// Makes the test framework print a case by its name instead of dumping its bytes.
void PrintTo(const LateChange& c, std::ostream* os) { *os << c.name; }

class GivenUpChange : public ::testing::TestWithParam<LateChange> {};

TEST_P(GivenUpChange, IsUndoneBeforeThePasscodeIsRead) {
    const LateChange& c = GetParam();
    const QString main = QStringLiteral("AppPasswordHash");
    const QString previous = QStringLiteral("AppPasswordHash.previous");
    // This file is the mark of a change that was begun and not finished. Writing it by hand sets
    // up what a run that stopped halfway leaves behind, with no need to stop one.
    testsupport::writeFile(Paths::configDirectory() + QStringLiteral("/passcode-change-unsettled"), "1\n");
    // An empty string is not a null pointer: it stores an empty item, which records that there was
    // no passcode before the change.
    if (c.before) {
        ASSERT_TRUE(KeychainService::save(previous, QString::fromLatin1(c.before)));
    }
    if (c.landed) {
        ASSERT_TRUE(KeychainService::save(main, QString::fromLatin1(c.landed)));
    }
    ASSERT_TRUE(KeychainService::passwordHashUnsettled());

    // Loading does the settling: it first puts back what was set aside, then answers from the
    // result.
    const KeychainService::LoadResult loaded = KeychainService::loadPasswordHash();
    if (c.expected) {
        ASSERT_TRUE(loaded.found());
        EXPECT_EQ(loaded.text, std::optional<QString>(QString::fromLatin1(c.expected)));
    } else {
        EXPECT_TRUE(loaded.notFound());
    }
    // Both traces must be gone, the mark and the hash put aside. If either stayed, a later load
    // could undo a change that did go through.
    EXPECT_FALSE(KeychainService::passwordHashUnsettled());
    EXPECT_TRUE(KeychainService::load(previous).notFound()) << "the hash put aside stayed";
    // Settled for good: the next change goes through as usual.
    ASSERT_TRUE(KeychainService::savePasswordHash(QStringLiteral("next")));
    EXPECT_EQ(KeychainService::loadPasswordHash().text, std::optional<QString>(QStringLiteral("next")));
    EXPECT_FALSE(KeychainService::passwordHashUnsettled());
    KeychainService::savePasswordHash(std::nullopt);
}

// The hash put aside wins over whatever landed: "old" aside and "new" in the item gives "old", and
// the same holds if the item was removed. An empty one aside means the next look finds no
// passcode, even with "new" in the item. With none aside, the item is kept as it is.
const LateChange kLateChanges[] = {
    {"ANewPasscodeThatLanded", "old", "new", "old"},
    {"APasscodeRemovalThatLanded", "old", nullptr, "old"},
    {"AFirstPasscodeThatLanded", "", "new", nullptr},
    {"AChangeThatNeverLanded", "old", "old", "old"},
    // Quit before the hash was put aside: the change itself was never sent.
    {"NothingPutAside", nullptr, "old", "old"},
};

// Test names may hold only letters, digits and underscores, so the case names are written as one
// word.
INSTANTIATE_TEST_SUITE_P(LateChanges, GivenUpChange, ::testing::ValuesIn(kLateChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeychainService, AChangeWithdrawnBeforeItStartsChangesNothing) {
    ASSERT_TRUE(KeychainService::savePasswordHash(QStringLiteral("old")));
    // Set before the call, so the change is given up before anything is put aside or sent: the old
    // hash stays and no mark is left.
    const std::atomic<bool> withdrawn{true};
    EXPECT_FALSE(KeychainService::savePasswordHash(QStringLiteral("new"), &withdrawn));
    EXPECT_EQ(KeychainService::loadPasswordHash().text, std::optional<QString>(QStringLiteral("old")));
    EXPECT_FALSE(KeychainService::passwordHashUnsettled());
    KeychainService::savePasswordHash(std::nullopt);
}

TEST(KeychainService, ItemThatIsNotTextIsAFailureNotAMissingItem) {
    const QString service = uniqueService("NotText");
    // Written through SecretStore because save takes only text. 0xff never occurs in UTF-8, and
    // the explicit length keeps the zero byte in the data.
    ASSERT_EQ(SecretStore::write(service, KeychainService::account, QByteArray("\xff\xfe\x00", 3)).status,
              Status::success);
    const auto loaded = KeychainService::load(service);
    // Reporting this as missing would let a damaged item pass for one that was never set.
    EXPECT_TRUE(loaded.failed());
    EXPECT_FALSE(loaded.text.has_value());
    SecretStore::remove(service, KeychainService::account);
}

TEST(KeychainService, CallableFromOtherThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &good] {
            // Each thread has its own service, so a wrong result points to the calls getting in
            // each other's way and not to threads sharing an item.
            const QString service = uniqueService("Threads") + QString::number(t);
            const QString text = QStringLiteral("value %1").arg(t);
            if (KeychainService::save(service, text) && KeychainService::load(service).text == text &&
                KeychainService::remove(service) == Status::success)
                ++good;
        });
    // The threads hold a reference to the counter, so they must all end before it is read and goes
    // out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 4);
}

// Without a Secret Service every answer is a failure, never "no item": the
// lock screen must not take a broken keyring for "no passcode".
TEST(KeychainService, AbsentSecretServiceIsAFailure) {
    const QString dir = testsupport::makeTempDir(QStringLiteral("nobus"));
    // The address names a socket in a fresh folder where nothing listens, so connecting fails. It
    // has to be set before the first keychain call of this test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/no-such-socket").arg(dir).toUtf8());
    const QString service = uniqueService("Absent");

    const auto loaded = KeychainService::load(service);
    EXPECT_TRUE(loaded.failed());
    EXPECT_FALSE(loaded.notFound());
    EXPECT_FALSE(KeychainService::loadPasswordHash().notFound());
    EXPECT_FALSE(KeychainService::save(service, QStringLiteral("x")));
    // Removing must not answer "not found" here: that would count as done for a passcode removal,
    // though the item may still be in the keyring.
    EXPECT_EQ(KeychainService::remove(service), Status::failed);
    EXPECT_FALSE(KeychainService::savePasswordHash(QStringLiteral("abc")));
    EXPECT_FALSE(KeychainService::savePasswordHash(std::nullopt));

    const QString log = diagnosticsLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Set keychain element failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nError: ")) || log.contains(QStringLiteral("~ Error: ")));
}

// An "x" in the passwd field sends the question on to the shadow field; any other text there
// decides by itself, so "*" means no password even beside a real hash. A leading "!" locks the
// account whatever follows it. If the shadow field can't be read the state is unknown, not "not
// set".
TEST(DeviceChecks, PasswordStateOfAccountFields) {
    using State = DeviceOwnerAuthentication::PasswordState;
    struct Case {
        const char* passwd;
        std::optional<QString> shadow;
        State expected;
    };
    const std::vector<Case> cases = {
        {"x", QStringLiteral("$y$j9T$abc$def"), State::set},
        {"x", QStringLiteral("!$y$j9T$abc$def"), State::notSet},  // locked
        {"x", QStringLiteral("*"), State::notSet},
        {"x", QStringLiteral("!"), State::notSet},
        {"x", QString(), State::notSet},  // empty: no password asked
        {"x", std::nullopt, State::unknown},
        {"$6$salt$hash", std::nullopt, State::set},
        {"", std::nullopt, State::notSet},
        {"*", QStringLiteral("$6$s$h"), State::notSet},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceOwnerAuthentication::passwordStateOf(QLatin1String(c.passwd), c.shadow), c.expected)
            << c.passwd << " / " << (c.shadow ? c.shadow->toStdString() : "(unreadable)");
}

TEST(DeviceChecks, DeviceProtectionFollowsTheAccount) {
    EXPECT_FALSE(Biometrics::isAvailable());
    EXPECT_EQ(Biometrics::biometryType(), Biometrics::BiometryType::none);
    const QString user = DeviceOwnerAuthentication::currentUserName();
    ASSERT_FALSE(user.isEmpty());
    EXPECT_TRUE(DeviceOwnerAuthentication::pamAcceptsUser(user));
    EXPECT_FALSE(DeviceOwnerAuthentication::pamAcceptsUser(QString()));
    // Unknown counts as protected: only an account known to have no password makes the device
    // unprotected.
    const bool expected = DeviceOwnerAuthentication::currentPasswordState() !=
                          DeviceOwnerAuthentication::PasswordState::notSet;
    EXPECT_EQ(deviceIsPasswordProtected(), expected);

    // Both flags start as the opposite of what is expected, so a callback that never comes can't
    // pass the test.
    std::atomic<bool> replied{false};
    std::atomic<bool> succeeded{true};
    Biometrics::evaluate(QStringLiteral("authenticate your identity for app access"),
                         [&](bool success, std::optional<QString> error) {
                             succeeded = success;
                             EXPECT_TRUE(error.has_value());
                             replied = true;
                         });
    // Waits at most 500 times 10 ms, 5 seconds in all. No Qt events are handled meanwhile, so the
    // reply has to come during the call itself or from another thread, hence the atomic flags.
    for (int i = 0; i < 500 && !replied; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(replied);
    EXPECT_FALSE(succeeded);
}
