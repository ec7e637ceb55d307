// A locked keyring keeps its items' secrets back but still lists them: a read
// it refuses must never pass for "no item", or a passcode in a locked keyring
// whose unlock prompt was dismissed (or could not be shown) would read as no
// passcode at all. Over a keyring of the test's own, whose bus offers no
// prompter, so every unlock prompt fails as a dismissed one does.

#include "PrivateKeyring.h"

#include "core/KeychainService.h"
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

namespace {

using Status = SecretStore::Status;

const QString kHash = QStringLiteral("03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4");
const QString kOtherHash = QStringLiteral("f8638b979b2f4f793ddb6dbd197e0ee25a7a6ea32b0ae22f5e3c5d119d839e75");

class LockedKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(keyring.start());
    }
    void TearDown() override { qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus); }

    PrivateKeyring keyring;
    QByteArray savedBus;
};

struct LockedRead {
    const char* name;
    bool stored;      // a passcode item is in the keyring
    Status expected;  // what a read of it gives while the keyring is locked
};

void PrintTo(const LockedRead& c, std::ostream* os) { *os << c.name; }

const LockedRead kLockedReads[] = {
    {"StoredItem", true, Status::failed},
    {"NoItem", false, Status::notFound},
};

class LockedKeyringRead : public LockedKeyring, public ::testing::WithParamInterface<LockedRead> {};

TEST_P(LockedKeyringRead, TellsAKeptBackItemFromNone) {
    const LockedRead& c = GetParam();
    if (c.stored) { ASSERT_TRUE(KeychainService::savePasswordHash(kHash)); }
    ASSERT_TRUE(PrivateKeyring::lockCollection());

    EXPECT_EQ(SecretStore::read(passwordHashService, KeychainService::account).status, c.expected);
    const KeychainService::LoadResult locked = KeychainService::loadPasswordHash();
    EXPECT_EQ(locked.status, c.expected) << locked.errorMessage.toStdString();
    EXPECT_FALSE(locked.text.has_value());
    // The removal that a "no passcode" answer would allow is refused too.
    if (c.stored) {
        EXPECT_EQ(SecretStore::remove(passwordHashService, KeychainService::account).status, Status::failed);
    }

    ASSERT_TRUE(PrivateKeyring::unlockCollection());
    const KeychainService::LoadResult unlocked = KeychainService::loadPasswordHash();
    EXPECT_EQ(unlocked.status, c.stored ? Status::success : Status::notFound);
    EXPECT_EQ(unlocked.text, c.stored ? std::optional<QString>(kHash) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Items, LockedKeyringRead, ::testing::ValuesIn(kLockedReads),
                         [](const auto& info) { return std::string(info.param.name); });

struct LockedChange {
    const char* name;
    std::optional<QString> hash;  // the change asked: a new passcode, or none
};

void PrintTo(const LockedChange& c, std::ostream* os) { *os << c.name; }

const LockedChange kLockedChanges[] = {
    {"NewPasscode", kOtherHash},
    {"PasscodeOff", std::nullopt},
};

class LockedKeyringChange : public LockedKeyring, public ::testing::WithParamInterface<LockedChange> {};

TEST_P(LockedKeyringChange, FailsAndKeepsThePasscode) {
    const LockedChange& c = GetParam();
    ASSERT_TRUE(KeychainService::savePasswordHash(kHash));
    ASSERT_TRUE(PrivateKeyring::lockCollection());

    EXPECT_FALSE(KeychainService::savePasswordHash(c.hash));

    ASSERT_TRUE(PrivateKeyring::unlockCollection());
    const KeychainService::LoadResult after = KeychainService::loadPasswordHash();
    EXPECT_EQ(after.status, Status::success) << after.errorMessage.toStdString();
    EXPECT_EQ(after.text, std::optional<QString>(kHash));
    EXPECT_FALSE(KeychainService::passwordHashUnsettled());
}

INSTANTIATE_TEST_SUITE_P(Changes, LockedKeyringChange, ::testing::ValuesIn(kLockedChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
