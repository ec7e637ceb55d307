// SIGTERM ends the real program promptly at any moment of its start, whatever
// the start meets: a settings file that is a FIFO or far too large, a journal
// transfer to finish, a large journal to load, the crash prompt, the passcode
// screen; and while a transfer is finished on its storage location's return. Nothing is lost on the way: every entry is there once, byte for
// byte, a transfer still under way keeps its record, and a settings file set
// aside keeps its size.

#include "core/KeychainService.h"
#include "entrystore/EntryV3.h"
#include "platform/UiTestHelpers.h"
#include "platform/UserDefaults.h"
#include "shell/PasscodeHash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Starts the real program once for each row of a table, sends it SIGTERM at the row's moment, and
// compares the disk before and after. Sandbox gives each round its own XDG folders, writes the
// entries and hashes them again later. A round must keep its order: prepare the files, take the
// hashes, only then rename the cloud folder away, start, wait for the row's text, signal, wait for
// the end, compare. The stored password hash lies outside the sandbox, so each round sets or
// clears it and TearDown clears it at the end.
const QString kJournal = QStringLiteral("Trips");
const QString kRecordKey = QStringLiteral("pendingJournalTransfers");
// A hang, not a speed goal: a start that honours the signal ends well within it.
constexpr int kEndBoundMs = 10000;

enum class Condition {
    plain,
    settingsFifo,
    hugeSettings,
    transferToFinish,
    transferOnReturn,  // its cloud folder renamed away before the start, back once it runs
    largeJournal,
    crashPrompt,
    passcode,
};

struct Moment {
    const char* what;
    Condition condition;
    // The text of the program's output or start-up trace after which the
    // signal goes; none: right after exec.
    const char* after;
    // Entry folders written before the start; the list of hashes must have this length, or the
    // round stops before the program is run.
    int entries;
    // No keyring service answers: the session bus leads nowhere.
    bool noKeyring = false;
};

// One start of the real program in a sandbox of its own.
class Sandbox {
public:
    // Begins with a copy of the test's own environment, so whatever is not replaced here reaches
    // the program as it is.
    Sandbox() : m_environment(QProcessEnvironment::systemEnvironment()) {
        EXPECT_TRUE(m_dir.isValid());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = m_dir.path() + QLatin1Char('/') + QString::fromLatin1(name);
            QDir().mkpath(folder);
            // The XDG specification wants the runtime directory open to its owner alone; after
            // mkpath the mode would depend on the umask.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            m_environment.insert(QString::fromLatin1(name), folder);
        }
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("PENMOOR_STARTUP_TRACE"), traceFile());
        // Made here because neither mkfifo nor QFile creates missing parent folders, and some rows
        // put a settings file in place directly.
        QDir().mkpath(configFolder());
    }

    QProcessEnvironment environment() const { return m_environment; }
    QString traceFile() const { return m_dir.path() + QStringLiteral("/trace"); }
    QString configFolder() const { return m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) + "/Penmoor"; }
    QString settingsFile() const { return configFolder() + QStringLiteral("/defaults.json"); }
    QString localRoot() const { return m_environment.value(QStringLiteral("XDG_DATA_HOME")) + "/Penmoor"; }
    // The name comes twice on purpose of the layout: localRoot() ends in Penmoor, and the diary is
    // the Penmoor folder inside a root, as writeEntry() and the cloud root have it too.
    QString diaryBase() const { return localRoot() + QStringLiteral("/Penmoor"); }
    QString cloudRoot() const { return m_dir.path() + QStringLiteral("/Cloud"); }
    QString awayCloudRoot() const { return m_dir.path() + QStringLiteral("/Cloud.away"); }

    // An entry folder with its text, metadata and a small attachment.
    void writeEntry(const QString& root, const QString& journal, int number) const {
        const QString folder = root + QStringLiteral("/Penmoor/") + journal + QLatin1Char('/') + EntryV3::generateEntryID();
        // A failed ASSERT leaves only this helper, not the test. The folder is then missing, which
        // the count of hashes before the start shows.
        ASSERT_TRUE(QDir().mkpath(folder));
        write(folder + QStringLiteral("/Diary_TEXT.txt"), QStringLiteral("Day %1 on the coast").arg(number).toUtf8());
        write(folder + QStringLiteral("/Diary_INFO.json"),
              QJsonDocument(QJsonObject{{QStringLiteral("dateSecFrom1970"), 1700000000.0 + number * 60},
                                        {QStringLiteral("mood"), QStringLiteral("x")}})
                  .toJson());
        // Size and letter vary with the number: entry 100 gets 515 bytes of 'w' (512 + 3, and 100
        // % 26 is 22). Swapped or cut attachments thus change the hashes.
        write(folder + QStringLiteral("/note.bin"), QByteArray(512 + number % 97, char('a' + number % 26)));
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Each entry folder anywhere under the diary of either root, by the hash
    // of its files (names and bytes): the same entry under another id hashes the same.
    QStringList entries() const {
        QStringList found;
        for (const QString& root : {localRoot(), cloudRoot()}) {
        // Hidden folders count too, so an entry moved into a dot-named journal would still be
        // found. Staging and releasing folders stand in the root beside the diary folder and are
        // not looked into.
        QDirIterator journals(root + QStringLiteral("/Penmoor"), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        while (journals.hasNext()) {
            QDirIterator items(journals.next(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
            while (items.hasNext()) {
                const QDir entry(items.next());
                QCryptographicHash hash(QCryptographicHash::Sha256);
                // Sorted by name, since the hash depends on the order in which the files are
                // added.
                for (const QString& name : entry.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
                    QFile file(entry.filePath(name));
                    // An unreadable file adds nothing to the hash, so an entry that was readable
                    // before comes out different.
                    if (!file.open(QIODevice::ReadOnly)) continue;
                    hash.addData(name.toUtf8());
                    hash.addData(file.readAll());
                }
                found << QString::fromLatin1(hash.result().toHex());
            }
        }
        }
        // Sorting makes two lists comparable whatever the order of the folders. Equal hashes are
        // kept, so an entry that exists twice makes the list longer.
        found.sort();
        return found;
    }

    QStringList temporaryJournals() const {
        // Both roots are searched because the target is the local root in one kind of transfer and
        // the cloud root in the other. A missing folder gives an empty list.
        return QDir(diaryBase()).entryList({QStringLiteral("TMP_Transfer_*")}, QDir::Dirs) +
               QDir(cloudRoot() + QStringLiteral("/Penmoor")).entryList({QStringLiteral("TMP_Transfer_*")}, QDir::Dirs);
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
};

class StartupSignalTest : public ::testing::Test {
protected:
    void TearDown() override { KeychainService::savePasswordHash(std::nullopt); }
};

TEST_F(StartupSignalTest, SigtermEndsTheStartPromptlyAndLosesNothing) {
    const Moment moments[] = {
        {"right after exec", Condition::plain, nullptr, 3},
        {"right after the application object", Condition::plain, "application ", 3},
        {"settings FIFO, right after exec", Condition::settingsFifo, nullptr, 3},
        {"settings FIFO, once set aside", Condition::settingsFifo, "is a FIFO", 3},
        {"200 MB settings, right after exec", Condition::hugeSettings, nullptr, 3},
        {"200 MB settings, once set aside", Condition::hugeSettings, "is larger than", 3},
        {"200 MB settings and no keyring, locked behind its notice", Condition::hugeSettings, "PasswordVC Visible", 3, true},
        {"transfer to finish, right after exec", Condition::transferToFinish, nullptr, 1500},
        {"transfer to finish, while it moves", Condition::transferToFinish, "Finishing the move of journals", 1500},
        {"transfer on the location's return, while it moves", Condition::transferOnReturn,
         "A storage location is back: finishing", 1500},
        {"large journal, right after exec", Condition::largeJournal, nullptr, 3000},
        {"large journal, while it loads", Condition::largeJournal, "Loading data from group", 3000},
        {"crash prompt, while it asks", Condition::crashPrompt, "Prompting user about crash", 3},
        {"passcode screen, while it asks", Condition::passcode, "PasswordVC Visible", 3},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        Sandbox sandbox;
        // Must be stored before the program starts; the other rows clear it, or the hash of an
        // earlier round would still be there.
        KeychainService::savePasswordHash(m.condition == Condition::passcode
                                              ? std::optional(passcodeHash(QStringLiteral("1357")))
                                              : std::nullopt);
        const bool onReturn = m.condition == Condition::transferOnReturn;
        const bool transfer = m.condition == Condition::transferToFinish || onReturn;
        // A transfer row puts its entries only here, in a temporary journal. For transferToFinish
        // both ends of the record are the local root; on a return the target is the cloud root.
        const QString target = onReturn ? sandbox.cloudRoot() : sandbox.localRoot();
        const QString temporary =
            QStringLiteral("TMP_Transfer_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        for (int i = 0; i < m.entries; ++i) sandbox.writeEntry(target, transfer ? temporary : kJournal, i);
        qint64 hugeSize = 0;
        if (m.condition == Condition::settingsFifo) {
            // Opening a FIFO for reading blocks until some process opens it for writing. None does
            // here, so a start that opened the file plainly would hang.
            ASSERT_EQ(::mkfifo(QFile::encodeName(sandbox.settingsFile()).constData(), 0600), 0);
        } else if (m.condition == Condition::hugeSettings) {
            QFile huge(sandbox.settingsFile());
            ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
            // One chunk is 33 bytes of JSON and 1 MiB of 'x', 1,048,609 bytes; 200 of them make
            // 209,721,800. The text is never closed, so it is no valid JSON either.
            const QByteArray chunk = QByteArray("{\"pad\":{\"type\":\"string\",\"value\":\"") + QByteArray(1 << 20, 'x');
            for (int i = 0; i < 200; ++i) ASSERT_EQ(huge.write(chunk), chunk.size());
            hugeSize = huge.size();
        } else {
            UserDefaults settings(sandbox.settingsFile());
            settings.set(QStringLiteral("currentDiaryGroup"), kJournal);
            if (transfer) {
                // Stopped before its merge, with every entry in the target's temporary journal.
                settings.set(kRecordKey, QVariantMap{{temporary, QVariantMap{{QStringLiteral("journal"), kJournal},
                                                                             {QStringLiteral("from"), sandbox.localRoot()},
                                                                             {QStringLiteral("to"), target}}}});
                // Both folders are empty leftovers of the transfer and hold no entries, so they do
                // not alter the count below.
                ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/.") + temporary + QStringLiteral(".staging")));
                ASSERT_TRUE(QDir().mkpath(sandbox.localRoot() + QStringLiteral("/.") + temporary + QStringLiteral(".releasing")));
            }
            if (m.condition == Condition::crashPrompt) settings.set(QStringLiteral("crashString"), QStringLiteral("boom"));
            ASSERT_TRUE(settings.synchronize());
        }
        const QStringList before = sandbox.entries();
        ASSERT_EQ(before.size(), m.entries);
        if (onReturn) {
            // Only after the hashes are taken: entries() does not look under the away name and
            // would find nothing.
            ASSERT_TRUE(QDir().rename(sandbox.cloudRoot(), sandbox.awayCloudRoot()));
        }

        QProcessEnvironment environment = sandbox.environment();
        if (m.noKeyring)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + sandbox.configFolder() + QStringLiteral("/no-bus"));
        QProcess penmoor;
        penmoor.setProcessEnvironment(environment);
        penmoor.setProgram(QStringLiteral(PENMOOR_EXECUTABLE));
        // Standard output and error come in one stream, so one buffer can be searched for the
        // awaited text.
        penmoor.setProcessChannelMode(QProcess::MergedChannels);
        penmoor.start();
        ASSERT_TRUE(penmoor.waitForStarted(10000));
        QByteArray output;
        if (onReturn) {
            // The folder comes back only after the program has said that it waits; earlier, the
            // start itself could find it in place.
            ASSERT_TRUE(waitUntil([&] {
                output += penmoor.readAll();
                return output.contains("waits for its storage locations");
            })) << output.constData();
            ASSERT_TRUE(QDir().rename(sandbox.awayCloudRoot(), sandbox.cloudRoot()));
        }
        // Without a text the signal goes as soon as waitForStarted() has returned, when the exec
        // has succeeded.
        if (m.after) {
            const bool reached = waitUntil(
                [&] {
                    // readAll() hands over each byte once, so the output is collected; a text
                    // split between two reads is still found. The trace file is read anew from its
                    // beginning each time.
                    output += penmoor.readAll();
                    QFile trace(sandbox.traceFile());
                    if (trace.open(QIODevice::ReadOnly) && trace.readAll().contains(m.after)) return true;
                    // Also stops when the program has ended by itself, rather than waiting out the
                    // 60 seconds; the assertion below then fails with the output.
                    return output.contains(m.after) || penmoor.state() == QProcess::NotRunning;
                },
                60000);
            ASSERT_TRUE(reached && penmoor.state() != QProcess::NotRunning) << "never got to \"" << m.after << "\":\n"
                                                             << output.constData();
        }
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(penmoor.processId()), SIGTERM);
        const bool ended = penmoor.waitForFinished(kEndBoundMs);
        output += penmoor.readAll();
        // A program that did not end is killed, so that nothing writes to the sandbox during the
        // checks or while it is removed.
        if (!ended) {
            ::kill(pid_t(penmoor.processId()), SIGKILL);
            penmoor.waitForFinished(5000);
        }
        EXPECT_TRUE(ended) << "still running " << kEndBoundMs << " ms after SIGTERM:\n" << output.constData();
        // Ended by the signal's default before the program took it over, or in order after.
        if (penmoor.exitStatus() == QProcess::NormalExit) EXPECT_EQ(penmoor.exitCode(), 0) << output.constData();
        else EXPECT_EQ(penmoor.exitCode(), SIGTERM) << output.constData();
        std::printf("%s: ended %lld ms after SIGTERM\n", m.what, qint64(clock.elapsed()));

        EXPECT_EQ(sandbox.entries(), before) << "entries lost, changed or doubled";
        UserDefaults settings(sandbox.settingsFile());
        if (transfer) {
            // A transfer cut short keeps its record while its temporary journal stands.
            EXPECT_EQ(settings.contains(kRecordKey), !sandbox.temporaryJournals().isEmpty())
                << "temporary journals: " << sandbox.temporaryJournals().join(' ').toStdString();
        }
        // QDir::System is needed to list a FIFO at all. The pattern with the star finds the file
        // under its own name and under longer ones that begin with it.
        if (m.condition == Condition::settingsFifo || m.condition == Condition::hugeSettings) {
            // The odd file is kept: where it stood, or set aside, whole.
            const QStringList kept = QDir(sandbox.configFolder())
                                         .entryList({QStringLiteral("defaults.json*")}, QDir::AllEntries | QDir::System);
            bool whole = false;
            for (const QString& name : kept) {
                struct stat st {};
                // lstat reads type and size without opening the file, so a FIFO cannot block the
                // test.
                if (::lstat(QFile::encodeName(sandbox.configFolder() + QLatin1Char('/') + name).constData(), &st) != 0)
                    continue;
                if (m.condition == Condition::settingsFifo ? S_ISFIFO(st.st_mode) : st.st_size == hugeSize) whole = true;
            }
            EXPECT_TRUE(whole) << "the settings file went or shrank: " << kept.join(' ').toStdString();
        }
    }
}

}  // namespace
