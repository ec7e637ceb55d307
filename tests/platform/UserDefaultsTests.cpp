#include "platform/UserDefaults.h"
#include "support/PrivateMounts.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

// ---- Odd settings files, leftovers of killed writes, a full disk

namespace {

// The set-aside copies beside the store's file.
QStringList setAside(const QString& path) {
    const QFileInfo file(path);
    return file.absoluteDir().entryList({file.fileName() + QStringLiteral(".set-aside-*")},
                                        QDir::AllEntries | QDir::Hidden | QDir::System);
}

}  // namespace

// Whatever stands at the settings file's name and is no readable file of a
// sane size, or no whole settings file, is renamed out of the way (never
// deleted), the person is told, and the store starts empty and writes a new file.
// A file edited by hand with a comment and a comma after its last value
// keeps every value; the start tells the lines, and the first write, plain
// JSON, keeps the person's version beside it.
TEST(UserDefaults, SlipsOfHandEditingAreReadPastToldAndKept) {
    const QByteArray handWritten = "{\n"
                                   "    \"a\": {\"int\": 1},\n"
                                   "    // dark, please\n"
                                   "    \"b\": {\"bool\": true},\n"
                                   "}\n";
    const QString path = storePath();
    testsupport::writeFile(path, handWritten);
    UserDefaults::takeUnreadValueNotices();
    UserDefaults::takeSetAsideNotices();
    {
        UserDefaults store(path);
        EXPECT_EQ(store.integerValue(QStringLiteral("a")), 1);
        EXPECT_EQ(store.boolValue(QStringLiteral("b")), true);
        EXPECT_EQ(UserDefaults::takeUnreadValueNotices(),
                  QStringList{QStringLiteral("In ") + path +
                              QStringLiteral(", line 3 holds a comment and line 4 has a comma after the last value, "
                                             "which JSON does not allow; every setting in the file was read all the "
                                             "same. When a setting next changes, Penmoor writes the file as plain "
                                             "JSON and keeps yours beside it as defaults.json.hand-written.")});
        EXPECT_TRUE(UserDefaults::takeSetAsideNotices().isEmpty());
        EXPECT_EQ(testsupport::readFile(path), handWritten) << "reading alone changes nothing";

        ASSERT_TRUE(store.set(QStringLiteral("c"), 3));
        ASSERT_TRUE(store.synchronize());
    }
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".hand-written")), handWritten);
    QJsonParseError error{};
    QJsonDocument::fromJson(testsupport::readFile(path), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << testsupport::readFile(path).toStdString();
    {
        UserDefaults store(path);
        EXPECT_EQ(store.allKeys(), (QStringList{"a", "b", "c"}));
        ASSERT_TRUE(store.set(QStringLiteral("c"), 4));
        ASSERT_TRUE(store.synchronize());
    }
    EXPECT_TRUE(UserDefaults::takeUnreadValueNotices().isEmpty());
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".hand-written")), handWritten);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 2) << "one copy, kept once";

    // Written by hand again, the next copy goes beside the first.
    testsupport::writeFile(path, "{\"a\": {\"int\": 2},}");
    {
        UserDefaults store(path);
        UserDefaults::takeUnreadValueNotices();
        ASSERT_TRUE(store.set(QStringLiteral("c"), 5));
        ASSERT_TRUE(store.synchronize());
    }
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".hand-written")), handWritten);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 3);
}

TEST(UserDefaults, OddSettingsFilesAreSetAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "is a FIFO"},
        {"a link to a device",
         [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         "is a device or other special file"},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, "is a folder"},
        {"a file beyond the size limit",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("{\"a\": {\"int\": 1}}");
             ASSERT_TRUE(file.resize(UserDefaults::kFileSizeLimit + 1));  // sparse
         },
         "is larger than 16 MB"},
        {"a file cut short",
         [](const QString& path) { testsupport::writeFile(path, "{\"a\": {\"int\": 1}, \"theme\": {\"str"); },
         "is cut short or damaged"},
        {"a file of garbage", [](const QString& path) { testsupport::writeFile(path, "not json at all {"); },
         "is cut short or damaged: reading stopped at line 1, column 2 (invalid value)"},
        {"a line without its comma",
         [](const QString& path) { testsupport::writeFile(path, "{\n  \"a\": {\"int\": 1}\n  \"b\": 2\n}\n"); },
         "is cut short or damaged: reading stopped at line 3, column 3"},
        {"an empty file", [](const QString& path) { testsupport::writeFile(path, ""); }, "is empty"},
        {"a file that cannot be read",
         [](const QString& path) {
             testsupport::writeFile(path, "{}");
             ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
         },
         "could not be read"},
    };
    UserDefaults::takeSetAsideNotices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = storePath();
        c.make(path);
        // Root reads a file whatever its mode.
        if (QByteArray(c.what) == "a file that cannot be read" && ::geteuid() == 0) continue;
        // Opening must not wait for a writer of the FIFO: it is given up on after a while.
        auto opened = std::async(std::launch::async, [&path] { return std::make_unique<UserDefaults>(path); });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "opening the store waited on the file";
        }
        const std::unique_ptr<UserDefaults> store = opened.get();
        EXPECT_TRUE(store->allKeys().isEmpty());
        const QStringList notices = UserDefaults::takeSetAsideNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.first().contains(path + QStringLiteral(" ") + QLatin1String(c.told))) << notices.first().toStdString();
        EXPECT_TRUE(notices.first().endsWith(QStringLiteral("Penmoor started with its default settings.")));
        EXPECT_EQ(setAside(path).size(), 1) << "renamed, never deleted";

        store->set(QStringLiteral("after"), 1);
        EXPECT_TRUE(store->synchronize());
        EXPECT_EQ(UserDefaults(path).integerValue(QStringLiteral("after")), 1);
        EXPECT_TRUE(UserDefaults::takeSetAsideNotices().isEmpty());
    }
}

// A kill during a write leaves the write's temporary file (the file's name,
// ".penmoor-" and six letters or digits; earlier versions: a dot and six
// mixed-case ones); only those of the store's own file go.
TEST(UserDefaults, TemporaryFilesOfKilledWritesAreRemovedAndNothingElse) {
    const QString path = storePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside")) + QStringLiteral("/target");
    testsupport::writeFile(outside, "not ours");
    const QStringList stray = {QStringLiteral("defaults.json.penmoor-ab12cd"), QStringLiteral("defaults.json.AbC123"),
                               QStringLiteral("defaults.json.zZ9900")};
    const QStringList kept = {QStringLiteral("defaults.json.abc12"), QStringLiteral("defaults.json.abc1234"),
                              QStringLiteral("defaults.json.backup"), QStringLiteral("defaults.json.penmoor-abc"),
                              QStringLiteral("defaults.json.set-aside-20261215-101010-000"),
                              QStringLiteral("other.json.AbC123"), QStringLiteral("defaults.jsonXAbC123")};
    for (const QString& name : stray + kept) testsupport::writeFile(folder + QLatin1Char('/') + name, "{");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/defaults.json.Folder")));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/defaults.json.Link00")));
    UserDefaults store(path);
    store.set(QStringLiteral("kept"), true);

    EXPECT_EQ(store.removeStrayTemporaryFiles(), int(stray.size()));

    QStringList expected = kept + QStringList{QStringLiteral("defaults.json"), QStringLiteral("defaults.json.Folder"),
                                              QStringLiteral("defaults.json.Link00")};
    expected.sort();
    QStringList found = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    found.sort();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(testsupport::readFile(outside), QByteArray("not ours"));
    EXPECT_EQ(UserDefaults(path).boolValue(QStringLiteral("kept")), true);
}

// On a full file system a write fails: the failure is told once, with the
// system's reason, the file keeps its last good content, and every later
// change tries again until one lands. Runs in a private mount namespace,
// on a small tmpfs filled up.
TEST(UserDefaults, AFullDiskIsToldOnceAndEachChangeTriesAgain) {
    if (!testsupport::inPrivateMounts()) {
        const testsupport::PrivateMountsRun run =
            testsupport::runInPrivateMounts(QStringLiteral("UserDefaults.AFullDiskIsToldOnceAndEachChangeTriesAgain"), 60000);
        if (!run.unavailable.isEmpty()) GTEST_SKIP() << "No private mount namespace: " << run.unavailable.toStdString();
        if (run.output.contains("No tmpfs here")) GTEST_SKIP() << run.output.constData();
        EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.output.constData();
        EXPECT_EQ(run.exitCode, 0) << run.output.constData();
        return;
    }
    const QString folder = testsupport::makeTempDir(QStringLiteral("full"));
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "No tmpfs here: " << std::strerror(errno);
    const QString path = folder + QStringLiteral("/defaults.json");
    std::mutex reportsMutex;
    QStringList reports;
    UserDefaults::setWriteFailureHandler([&](const QString& file, const QString& reason) {
        if (file != path) return;
        std::lock_guard lock(reportsMutex);
        reports << reason;
    });
    const auto reported = [&] {
        std::lock_guard lock(reportsMutex);
        return reports;
    };
    const auto fill = [&] {
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::Append));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {}
    };
    const QString bulk(20000, QLatin1Char('b'));

    UserDefaults store(path);
    store.set(QStringLiteral("before"), 1);
    ASSERT_TRUE(store.synchronize());
    fill();
    store.set(QStringLiteral("bulk"), bulk);
    EXPECT_FALSE(store.synchronize());
    store.set(QStringLiteral("more"), 2);
    EXPECT_FALSE(store.synchronize());
    ASSERT_EQ(reported().size(), 1) << "told once for the run of failures";
    EXPECT_EQ(reported().first(), QStringLiteral("No space left on device"));
    EXPECT_EQ(store.lastWriteError(), QStringLiteral("No space left on device"));
    EXPECT_EQ(UserDefaults(path).allKeys(), QStringList{QStringLiteral("before")}) << "the last good file stays";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("defaults.json"), QStringLiteral("filler")}));

    // Room again: the next change lands with everything before it.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
    store.set(QStringLiteral("after"), 3);
    EXPECT_TRUE(store.synchronize());
    const UserDefaults reopened(path);
    EXPECT_EQ(reopened.stringValue(QStringLiteral("bulk")), bulk);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("more")), 2);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("after")), 3);
    EXPECT_EQ(reported().size(), 1);

    // A new run of failures is told again.
    fill();
    store.set(QStringLiteral("bulk2"), bulk);
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(reported().size(), 2);
    UserDefaults::setWriteFailureHandler({});
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

// A write that fails before anyone listens (early in the start) is told to
// the handler set afterwards, once; the run of failures it began is not
// told again by the writes that follow.
TEST(UserDefaults, AFailureBeforeTheHandlerIsToldWhenItComes) {
    UserDefaults::setWriteFailureHandler({});
    const QString folder = testsupport::makeTempDir(QStringLiteral("blocked"));
    // A file where the store's folder would be: no write can succeed.
    testsupport::writeFile(folder + QStringLiteral("/config"), "a file, not a folder");
    const QString path = folder + QStringLiteral("/config/defaults.json");
    UserDefaults store(path);
    store.set(QStringLiteral("applicationIsActive"), true);
    EXPECT_FALSE(store.synchronize());

    QStringList reports;
    std::mutex reportsMutex;
    UserDefaults::setWriteFailureHandler([&](const QString& file, const QString& reason) {
        if (file != path) return;
        std::lock_guard lock(reportsMutex);
        reports << reason;
    });
    store.set(QStringLiteral("theme"), 2);
    EXPECT_FALSE(store.synchronize());
    {
        std::lock_guard lock(reportsMutex);
        ASSERT_EQ(reports.size(), 1) << "the early failure is told, once";
        EXPECT_FALSE(reports.first().isEmpty());
    }
    UserDefaults::setWriteFailureHandler({});
}
