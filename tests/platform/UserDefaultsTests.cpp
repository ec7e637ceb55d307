#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QString storePath() { return testsupport::makeTempDir(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"); }

struct TypedValue {
    const char* key;
    QVariant value;
    QMetaType::Type storedType;
};

}  // namespace

TEST(UserDefaults, ValuesKeepTheirTypeAcrossARestart) {
    const QVariantMap nested{{QStringLiteral("n"), 3}, {QStringLiteral("s"), QStringLiteral("x")}};
    const std::vector<TypedValue> cases = {
        {"bool", true, QMetaType::Bool},
        {"int", 42, QMetaType::LongLong},
        {"bigInt", qint64(1) << 40, QMetaType::LongLong},
        {"wholeDouble", 1.0, QMetaType::Double},
        {"double", 1712345678.123456, QMetaType::Double},
        {"trueText", QStringLiteral("true"), QMetaType::QString},
        {"emptyText", QString(QLatin1String("")), QMetaType::QString},
        {"date", QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC), QMetaType::QDateTime},
        {"data", QByteArray("\x00\x01\xff", 3), QMetaType::QByteArray},
        {"list", QVariantList{1, 2.5, QStringLiteral("t"), false}, QMetaType::QVariantList},
        {"dict", nested, QMetaType::QVariantMap},
    };
    const QString path = storePath();
    {
        UserDefaults store(path);
        for (const auto& c : cases) ASSERT_TRUE(store.set(QString::fromLatin1(c.key), c.value)) << c.key;
    }
    UserDefaults reopened(path);
    for (const auto& c : cases) {
        const QVariant v = reopened.object(QString::fromLatin1(c.key));
        EXPECT_EQ(v.typeId(), c.storedType) << c.key;
        EXPECT_EQ(v, UserDefaults(path).object(QString::fromLatin1(c.key))) << c.key;
    }
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("double")), 1712345678.123456);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("bigInt")), qint64(1) << 40);
    const QVariantList list = reopened.listValue(QStringLiteral("list")).value();
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[1].typeId(), QMetaType::Double);
    EXPECT_EQ(list[3].typeId(), QMetaType::Bool);
    EXPECT_EQ(reopened.dictionaryValue(QStringLiteral("dict"))->value(QStringLiteral("n")).typeId(),
              QMetaType::LongLong);
}

TEST(UserDefaults, TypedReadersNeverConvert) {
    UserDefaults store(storePath());
    store.set(QStringLiteral("text"), QStringLiteral("true"));
    store.set(QStringLiteral("one"), 1);
    store.set(QStringLiteral("oneDouble"), 1.0);
    EXPECT_FALSE(store.boolValue(QStringLiteral("text")).has_value());
    EXPECT_FALSE(store.doubleValue(QStringLiteral("one")).has_value());
    EXPECT_FALSE(store.integerValue(QStringLiteral("oneDouble")).has_value());
    EXPECT_FALSE(store.boolValue(QStringLiteral("one")).has_value());
    EXPECT_FALSE(store.stringValue(QStringLiteral("missing")).has_value());
}

TEST(UserDefaults, InvalidValueRemovesAndUnsupportedIsRefused) {
    const QString path = storePath();
    UserDefaults store(path);
    store.set(QStringLiteral("k"), 5);
    store.set(QStringLiteral("k"), QVariant());
    EXPECT_FALSE(store.contains(QStringLiteral("k")));
    EXPECT_FALSE(store.set(QStringLiteral("p"), QPointF(1, 2)));
    EXPECT_FALSE(store.set(QStringLiteral("l"), QVariantList{QPointF(1, 2)}));
    EXPECT_FALSE(store.contains(QStringLiteral("p")));
    store.set(QStringLiteral("a"), 1);
    store.remove(QStringLiteral("a"));
    EXPECT_TRUE(UserDefaults(path).allKeys().isEmpty());
}

TEST(UserDefaults, FileIsReadableOwnerOnlyJson) {
    const QString path = storePath();
    UserDefaults store(path);
    store.set(QStringLiteral("name"), QStringLiteral("Default"));
    ASSERT_TRUE(store.synchronize());
    const QByteArray bytes = testsupport::readFile(path);
    EXPECT_FALSE(QJsonDocument::fromJson(bytes).isNull());
    EXPECT_TRUE(bytes.contains("\"name\""));
    EXPECT_TRUE(bytes.contains("\"Default\""));
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

TEST(UserDefaults, DamagedFileOrValuesAreSkippedNotFatal) {
    struct Case {
        const char* name;
        QByteArray file;
        QStringList keysKept;
    };
    const std::vector<Case> cases = {
        {"garbage", "not json at all {", {}},
        {"truncated", "{\"a\": {\"int\": 1}, \"b\": {\"str", {}},
        {"badTags", R"({"a": {"int": 1}, "b": {"bool": "yes"}, "c": 5, "d": {"int": 1, "bool": true}})", {"a"}},
    };
    for (const auto& c : cases) {
        const QString path = storePath();
        testsupport::writeFile(path, c.file);
        UserDefaults store(path);
        EXPECT_EQ(store.allKeys(), c.keysKept) << c.name;
    }
}

TEST(UserDefaults, ConcurrentWritersKeepEveryKey) {
    const QString path = storePath();
    UserDefaults store(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 50; ++i) store.set(QStringLiteral("k%1-%2").arg(t).arg(i), i);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(UserDefaults(path).allKeys().size(), 200);
}

// The caller of a change never waits on the disk: while a write is held up
// on the writer, changes return at once and read back; once it goes on, the
// file takes every change in order, and a store opened meanwhile waits for it.
TEST(UserDefaults, ChangesNeverWaitForTheDiskAndLandInOrder) {
    const QString path = storePath();
    UserDefaults store(path);
    store.set(QStringLiteral("gone"), 1);
    ASSERT_TRUE(store.synchronize());

    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    bool held = false;
    UserDefaults::setWriteHook([&](const QString& file) {
        if (file != path) return;
        std::unique_lock lock(gate);
        held = true;
        opened.notify_all();
        opened.wait(lock, [&] { return open; });
    });
    store.set(QStringLiteral("count"), 1);
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(30), [&] { return held; })) << "no write began";
    }
    // The writer is stuck in the first write; none of these waits for it.
    store.set(QStringLiteral("count"), 2);
    store.remove(QStringLiteral("gone"));
    store.set(QStringLiteral("name"), QStringLiteral("after"));
    EXPECT_EQ(store.integerValue(QStringLiteral("count")), 2);
    EXPECT_FALSE(store.contains(QStringLiteral("gone")));

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(gate);
        open = true;
        opened.notify_all();
    });
    UserDefaults reopened(path);
    release.join();
    UserDefaults::setWriteHook({});
    EXPECT_EQ(reopened.integerValue(QStringLiteral("count")), 2);
    EXPECT_FALSE(reopened.contains(QStringLiteral("gone")));
    EXPECT_EQ(reopened.stringValue(QStringLiteral("name")), QStringLiteral("after"));
    EXPECT_TRUE(store.synchronize());
}

// A write that failed is tried again by synchronize(), which tells whether
// the file is current.
TEST(UserDefaults, SynchronizeTellsOfAFailedWriteAndMendsIt) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("defaults-blocked"));
    const QString path = folder + QStringLiteral("/inner/defaults.json");
    // A file where the folder of the store should be: no write can succeed.
    testsupport::writeFile(folder + QStringLiteral("/inner"), "in the way");
    UserDefaults store(path);
    store.set(QStringLiteral("kept"), true);
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.boolValue(QStringLiteral("kept")), true) << "the value stays in memory";
    QFile::remove(folder + QStringLiteral("/inner"));
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(UserDefaults(path).boolValue(QStringLiteral("kept")), true);
}

TEST(UserDefaults, StandardStoreFollowsXdgConfigHome) {
    EXPECT_TRUE(UserDefaults::standard().filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}
