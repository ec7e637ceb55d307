/*
 * Checks that loading entries on many threads gives exactly what loading them one by one gives,
 * even when folders are moved or replaced during the load. The tests write journals with healthy
 * and damaged entries, run EntryV3::performBulkAction with one worker and then with several, and
 * compare what each entry holds afterwards. A bulk load returns before its work is done, so each
 * test waits for its completion callback before reading any result. The listing of folders by date
 * and the parallelFor loop have tests of their own.
 */
#include "EntryTestSupport.h"

#include "entrystore/EntryV3Internal.h"
#include "platform/FolderCreationDate.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

using namespace entrytest;

namespace {

// Everything a load leaves in an entry, as text, for comparing two loads.
std::string describe(const EntryV3::Ptr& e) {
    // Two loads are compared as text, so a value that is absent must read differently from one
    // that is empty, and a mismatch can be read straight from the test output.
    QStringList d;
    // The quotes tell an empty string, written as '', from no value, written as none.
    const auto opt = [](const std::optional<QString>& v) { return v ? QStringLiteral("'%1'").arg(*v) : QStringLiteral("none"); };
    const std::optional<Date> date = e->_date();
    d << QStringLiteral("date %1").arg(date ? QString::number(date->timeIntervalSince1970(), 'f', 3) : QStringLiteral("none"));
    // Each arg() call fills the lowest-numbered marker still left, so the calls must stay in the
    // order of the markers. Qt reads up to two digits, so %10 is not taken for %1 and a zero.
    d << QStringLiteral("flags loaded %1 available %2 missing %3 unreadable %4 downloading %5 metadata %6 json %7 "
                        "pending %8 modified %9 truncated %10")
             .arg(e->loaded())
             .arg(e->available())
             .arg(e->missing())
             .arg(e->unreadable())
             .arg(e->downloading())
             .arg(e->metadataLoaded())
             .arg(e->metadataUsesJSONStorage())
             .arg(e->hasPendingRepresentationUpdate())
             .arg(e->hasModifications())
             .arg(e->hasTruncatedText());
    d << QStringLiteral("plain ") + opt(e->_plainText());
    const std::optional<AttributedString> rich = e->_attributedText();
    // Latin-1 maps every byte to one character, so the RTF is compared byte for byte, whatever it
    // contains.
    d << QStringLiteral("rich ") + (rich ? QString::fromLatin1(rich->rtfData()) : QStringLiteral("none"));
    d << QStringLiteral("mood ") + opt(e->_mood()) + QStringLiteral(" weather ") + opt(e->_weather());
    d << QStringLiteral("tags ") + e->_tags().value_or(QStringList{QStringLiteral("<none>")}).join(QLatin1Char(','));
    d << QStringLiteral("attachments ") + e->attachmentNames().join(QLatin1Char(','));
    return d.join(QLatin1Char('\n')).toStdString();
}

// Processes events while it waits, so a completion delivered to this thread can run. The flag is a
// plain bool, so it must be set on the waiting thread. After 60 seconds it gives up and returns
// false, which turns a hang into a failed check.
bool waitFor(bool& done) { return QTest::qWaitFor([&] { return done; }, 60000); }

}  // namespace

class ParallelLoading : public EntryStoreTest {
protected:
    // A journal of healthy, rich, legacy and damaged entries, more of them
    // than one worker takes at a time.
    void writeJournal(int healthy) const {
        for (int i = 0; i < healthy; ++i) {
            const QString id = QStringLiteral("ENTRY_%1").arg(i, 4, 10, QLatin1Char('0'));
            // Gives each entry its own minute in an order unlike that of the names. 7919 is prime
            // and shares no factor with 600, so no two of 600 entries get the same date: entry 1
            // lands at minute 7919 % 600 = 119.
            QJsonObject metadata{{EntryV3::Key::dateSecFrom1970, 1600000000.0 + (i * 7919 % healthy) * 60.0},
                                 {EntryV3::Key::mood, i % 3 ? "😃" : "😢"},
                                 {EntryV3::Key::tags, QJsonArray{QStringLiteral("t%1").arg(i % 5)}}};
            if (i % 10 == 0) {
                const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0 Entry \\b " + QByteArray::number(i) +
                                       "\\b0  caf\\u233 ?}";
                writeEntry(id, rtf, QJsonDocument(metadata).toJson(), EntryV3::attributedTextFileName);
            } else {
                writeEntry(id, QStringLiteral("Entry %1 — plain ✓").arg(i).toUtf8(), QJsonDocument(metadata).toJson());
            }
            if (i % 17 == 0) testsupport::writeFile(file(id, QStringLiteral("photo.jpg")), "jpeg bytes");
        }
        // Sound metadata for the entries whose text is damaged, so that the text is their only
        // fault. BROKEN_JSON is the reverse: good text with bad metadata.
        const QByteArray json = QJsonDocument(QJsonObject{{EntryV3::Key::dateSecFrom1970, 1500000000.0}}).toJson();
        writeEntry(QStringLiteral("BROKEN_JSON"), "text", "{ not json");
        // The bytes 0xFF and 0xFE never occur in UTF-8; together they are the UTF-16 little-endian
        // byte order mark. The length of 7 takes in the literal's closing zero, which makes an odd
        // number of bytes, so no whole number of UTF-16 units either.
        writeEntry(QStringLiteral("BROKEN_TEXT"), QByteArray("\xff\xfe bad", 7), json);
        writeEntry(QStringLiteral("BROKEN_RTF"), "plain words, no RTF", json, EntryV3::attributedTextFileName);
        // The closing brace is missing. Such an entry must be reported as having truncated text,
        // which is checked separately below.
        writeEntry(QStringLiteral("CUT_RTF"), "{\\rtf1\\ansi Half a", json, EntryV3::attributedTextFileName);
        writeEntry(QStringLiteral("MARKED_TXT"), "#{RichTextFormat}#\n{\\rtf1\\ansi Marked}", json);
        writeEntry(QStringLiteral("NO_METADATA"), "lonely text", QByteArray());
        writeEntry(QStringLiteral("LEGACY"), "old text", QByteArray());
        testsupport::writeFile(file(QStringLiteral("LEGACY"), EntryV3::legacyMetadataFileName), "😃\n☀️\n");
        writeEntry(QStringLiteral("IN_CLOUD"), QByteArray(), json);
        // iCloud Drive leaves a hidden placeholder of this form for a file that is not on the
        // device. The entry must then count as downloading.
        testsupport::writeFile(file(QStringLiteral("IN_CLOUD"), QStringLiteral(".Diary_TEXT.txt.icloud")), "");
        // A folder with nothing in it is still listed as an entry. ASSERT returns from this
        // function only, which is why it has to be void.
        ASSERT_TRUE(QDir().mkpath(folder(QStringLiteral("EMPTY_FOLDER"))));
    }

    std::map<QString, std::string> loadAll(int workers) {
        // Drops what the process remembers. EntryV3 hands out one object per folder, so without
        // the reset the second load could meet entries that the first one had already filled.
        EntryV3::resetProcessState();
        const QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(kGroup, false, root);
        // The callback writes to this local variable, so the function has to wait for it before
        // returning.
        bool done = false;
        EntryV3::performBulkAction([](const EntryV3::Ptr& e) { EntryV3::queryDataBulkAction(e, true, false); },
                                   entries, QualityOfService::userInitiated, nullptr, [&] { done = true; }, workers);
        EXPECT_TRUE(waitFor(done));
        std::map<QString, std::string> states;
        // Keyed by id, so two loads are matched by folder and not by position in the list. A
        // folder listed twice would collapse into one key and show up as a wrong size.
        for (const EntryV3::Ptr& e : entries) states[*e->entryID()] = describe(e);
        return states;
    }
};

TEST_F(ParallelLoading, ManyWorkersLoadWhatOneWorkerLoads) {
    writeJournal(600);
    const std::map<QString, std::string> serial = loadAll(1);
    // 600 healthy entries and the nine special ones that writeJournal adds.
    ASSERT_EQ(serial.size(), 609u);
    // At least four workers, even where the machine's own setting is lower; otherwise this could
    // be a second serial run.
    const std::map<QString, std::string> parallel = loadAll(std::max(4, EntryV3::bulkLoadConcurrency()));
    ASSERT_EQ(parallel.size(), serial.size());
    for (const auto& [id, state] : serial) EXPECT_EQ(parallel.at(id), state) << id.toStdString();

    // The damaged ones are told apart, not lost or mixed up with others.
    EntryV3::resetProcessState();
    // Loads one entry by itself on the test's thread. The comparison above shows only that both
    // loads agree; these checks show that they agree on the right state.
    const auto loaded = [&](const QString& id) {
        EntryV3::Ptr e = entry(id);
        e->queryData(true, false);
        return e;
    };
    EXPECT_TRUE(loaded(QStringLiteral("BROKEN_JSON"))->unreadable());
    EXPECT_TRUE(loaded(QStringLiteral("BROKEN_TEXT"))->unreadable());
    EXPECT_TRUE(loaded(QStringLiteral("CUT_RTF"))->hasTruncatedText());
    EXPECT_TRUE(loaded(QStringLiteral("IN_CLOUD"))->downloading());
    EXPECT_TRUE(loaded(QStringLiteral("ENTRY_0010"))->available());
}

TEST_F(ParallelLoading, ListingDatesEveryFolderAsAloneAndSortsThem) {
    // More folders than one thread dates, with recorded, fallback-file and
    // file-system dates, and names listed in no particular order.
    const int count = 500;
    std::map<QString, double> recorded;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("ENTRY_%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(folder(id)));
        if (i % 7 == 3) continue;  // dated by the file system
        // 389 shares no factor with 500, so the dates are all different and jump about: entry 1
        // gets 1389, entry 2 gets 1278. A list left in name order would fail the check below.
        const double seconds = 1000.0 + (i * 389 % count);
        // Every fifth folder has its date in a fallback file, the others through
        // FolderCreationDate. Entry 10 has neither, because 10 % 7 == 3 skips it above.
        if (i % 5 == 0) {
            testsupport::writeFile(file(id, EntryV3::creationDateFileName), QByteArray::number(seconds, 'f', 1));
        } else {
            ASSERT_TRUE(FolderCreationDate::write(folder(id), seconds, EntryV3::creationDateFileName));
        }
        // Holds only the dates the test wrote. Folders dated by the file system are missing here
        // and are compared with a separate read alone.
        recorded[id] = seconds;
    }
    const QList<EntryV3::Ptr> listed = EntryV3::retrieveEntries(kGroup, false, root);
    ASSERT_EQ(listed.size(), count);
    std::optional<Date> previous;
    for (const EntryV3::Ptr& e : listed) {
        const QString id = *e->entryID();
        const std::optional<double> alone = FolderCreationDate::read(folder(id), EntryV3::creationDateFileName);
        ASSERT_TRUE(alone) << id.toStdString();
        EXPECT_EQ(e->_date(), Date(*alone)) << id.toStdString();
        if (recorded.count(id)) { EXPECT_EQ(e->_date(), Date(recorded[id])) << id.toStdString(); }
        // Equal dates are allowed, since folders made in quick succession may share a file-system
        // date; only a step backwards fails.
        if (previous) { EXPECT_FALSE(*e->_date() < *previous) << "out of order at " << id.toStdString(); }
        previous = e->_date();
        EXPECT_EQ(EntryV3::get(kGroup, id, root), e) << "one object per folder";
    }
}

TEST(ParallelFor, RunsEachIndexOnceAndReturnsWhenAllHaveRun) {
    // 0 must run nothing and still return. 63, 64 and 65 lie around a power of two, where an index
    // is easily lost or repeated if the work is split into blocks.
    for (const qsizetype count : {0, 1, 63, 64, 65, 5000}) {
        // The vector gets its full size at once because atomics cannot be moved, and at least one
        // element even for a count of 0. The counters start at zero.
        std::vector<std::atomic<int>> runs(size_t(std::max<qsizetype>(count, 1)));
        entryv3_detail::parallelFor(count, [&](qsizetype i) { runs[size_t(i)].fetch_add(1); });
        // Read without any further waiting: parallelFor must not return before its last index has
        // run.
        for (qsizetype i = 0; i < count; ++i) EXPECT_EQ(runs[size_t(i)].load(), 1) << count << " at " << i;
    }
}

TEST(ParallelFor, FinishesWhenEveryLoadingThreadIsBusyOrCallingIt) {
    // Loops started from the loading threads themselves, all at once: the
    // callers do the work when no thread is free to help.
    std::atomic<int> total{0};
    bool done = false;
    QList<EntryV3::Ptr> workers;
    // These entries have no folder. They only give the bulk action 32 things to do, and the action
    // ignores its argument.
    for (int i = 0; i < 32; ++i) workers.append(std::make_shared<EntryV3>());
    EntryV3::performBulkAction(
        [&](const EntryV3::Ptr&) { entryv3_detail::parallelFor(1000, [&](qsizetype) { total.fetch_add(1); }); },
        workers, QualityOfService::userInitiated, nullptr, [&] { done = true; }, 16);
    // If the loops waited for a free thread while holding all of them, none would finish, and the
    // time limit here would report it.
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(total.load(), 32 * 1000);
}

// A bulk load's workers hold each journal folder open from one entry to the
// next. What happens to the journal or to an entry folder during the load
// must give what opening every folder along its path gives: a link is
// refused and never read through, a folder gone is absent, another folder
// put in the journal's place is the one read.
class HeldJournalLoading : public EntryStoreTest {
protected:
    static constexpr int kEntries = 20;
    static constexpr int kChangeAt = 8;  // the change is made before this load
    static constexpr int kTarget = 12;   // the entry that changes for entry-folder cases

    static QString id(int i) { return QStringLiteral("ENTRY_%1").arg(i, 2, 10, QLatin1Char('0')); }

    // Builds three trees with the same entry names but different text, so the text that a load
    // returns tells which folder was really read.
    void SetUp() override {
        EntryStoreTest::SetUp();
        for (int i = 0; i < kEntries; ++i) {
            for (const auto& [base, text] : {std::pair{groupFolder(), QByteArray("mine")},
                                             std::pair{decoy(), QByteArray("decoy")},
                                             std::pair{other(), QByteArray("other")}}) {
                const QString entryFolder = base + QLatin1Char('/') + id(i);
                ASSERT_TRUE(QDir().mkpath(entryFolder));
                testsupport::writeFile(entryFolder + QLatin1Char('/') + EntryV3::plainTextFileName, text);
            }
        }
    }

    // Outside the diary: what a link would lead to.
    QString decoy() const { return root + QStringLiteral("/decoy"); }
    // A real folder that may take the journal's place.
    QString other() const { return root + QStringLiteral("/Penmoor/other"); }
    // The original journal or entry goes here with its text "mine" intact. A worker still reading
    // through a folder it opened earlier would therefore get "mine", and the test would notice.
    QString moved() const { return root + QStringLiteral("/moved"); }

    QList<EntryV3::Ptr> freshEntries() const {
        QList<EntryV3::Ptr> entries;
        for (int i = 0; i < kEntries; ++i) entries.append(entry(id(i)));
        return entries;
    }

    struct Loaded {
        bool result = false;
        std::optional<QString> text;
    };

    // Loads every entry with the given workers, making the change once, just
    // before the load of entry kChangeAt starts (with one worker: exactly
    // there). Each load is told whether it started after the change.
    std::vector<std::pair<bool, Loaded>> loadChanging(int workers, const std::function<void()>& change) {
        // Sized in advance, with one slot per entry, so workers write their results without
        // sharing a slot or moving the vector.
        std::vector<std::pair<bool, Loaded>> loads(kEntries);
        std::atomic<bool> changed{false};
        std::mutex changing;
        bool done = false;
        const QList<EntryV3::Ptr> entries = freshEntries();
        EntryV3::performBulkAction(
            [&](const EntryV3::Ptr& e) {
                // Skips the six characters of "ENTRY_": "ENTRY_08" gives 8.
                const int index = e->entryID()->mid(6).toInt();
                if (index == kChangeAt) {
                    std::lock_guard lock(changing);
                    change();
                    changed = true;
                }
                // Read before the load starts. True means the change was complete by then; false
                // means only that it had not finished, so the load may overlap it. For entry
                // kChangeAt itself this is always true.
                const bool after = changed.load();
                const bool result = EntryV3::queryDataBulkAction(e, true, false);
                loads[size_t(index)] = {after, Loaded{result, e->_plainText()}};
            },
            entries, QualityOfService::userInitiated, nullptr, [&] { done = true; }, workers);
        EXPECT_TRUE(waitFor(done));
        return loads;
    }
};

TEST_F(HeldJournalLoading, AChangeDuringTheLoadGivesWhatOpeningAlongThePathGives) {
    // ASSERT leaves only this lambda, not the test, so a failed rename is recorded and the test
    // goes on.
    const auto renameOrFail = [](const QString& from, const QString& to) {
        ASSERT_TRUE(QDir().rename(from, to)) << from.toStdString() << " -> " << to.toStdString();
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        bool everyLaterEntry;  // else only kTarget changes
        // What a load that starts after the change must return, along with the text it must find;
        // a null text stands for no text at all.
        bool laterLoads;
        const char* laterText;
    };
    // Works out the path when the change runs, not when the table is built, because SetUp is
    // called anew for each run.
    const auto target = [&] { return folder(id(kTarget)); };
    const Case cases[] = {
        {"journal swapped for a link",
         [&] {
             // The journal has to move away first, since the link takes over its name. The second
             // argument of QFile::link is the link, the first is what it points to.
             renameOrFail(groupFolder(), moved());
             ASSERT_TRUE(QFile::link(decoy(), groupFolder()));
         },
         true, false, nullptr},
        {"journal swapped for another folder",
         [&] {
             // The path is valid again but leads to another folder. Later loads must return
             // "other"; "mine" would mean a worker kept using the folder it had open.
             renameOrFail(groupFolder(), moved());
             renameOrFail(other(), groupFolder());
         },
         true, true, "other"},
        {"journal renamed away", [&] { renameOrFail(groupFolder(), moved()); }, true, false, nullptr},
        {"journal deleted", [&] { ASSERT_TRUE(QDir(groupFolder()).removeRecursively()); }, true, false, nullptr},
        {"entry folder swapped for a link",
         [&] {
             renameOrFail(target(), moved());
             ASSERT_TRUE(QFile::link(decoy() + QLatin1Char('/') + id(kTarget), target()));
         },
         false, false, nullptr},
        {"entry folder swapped for a file",
         [&] {
             renameOrFail(target(), moved());
             testsupport::writeFile(target(), "a file");
         },
         false, false, nullptr},
        {"entry folder deleted", [&] { ASSERT_TRUE(QDir(target()).removeRecursively()); }, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One worker makes the moment of the change exact. Four let loads overlap it, so there
        // only the loads known to start afterwards have a single right answer.
        for (const int workers : {1, 4}) {
            SCOPED_TRACE(workers);
            // Each run spoils the folders, so it starts from new ones. TearDown comes first
            // because the framework has already called SetUp, and it calls TearDown once more
            // after the last run.
            TearDown();
            SetUp();
            const std::vector<std::pair<bool, Loaded>> loads = loadChanging(workers, c.change);
            for (int i = 0; i < kEntries; ++i) {
                SCOPED_TRACE(id(i).toStdString());
                const auto& [after, loaded] = loads[size_t(i)];
                // Holds at any moment of the change: no timing excuses text from behind a link.
                EXPECT_NE(loaded.text, QStringLiteral("decoy")) << "read through a link";
                if (workers == 1) { EXPECT_EQ(after, i >= kChangeAt); }
                const bool changes = c.everyLaterEntry || i == kTarget;
                const Loaded before{true, QStringLiteral("mine")};
                const Loaded changed{c.laterLoads,
                                     c.laterText ? std::optional(QString::fromLatin1(c.laterText)) : std::nullopt};
                // With "entry folder deleted" and one worker, entry 12 starts after the change and
                // is affected, so it must fail without text. Entry 13 also starts later but must
                // still give "mine".
                const Loaded& expected = after && changes ? changed : before;
                if (workers > 1 && !after && changes) {
                    // A load under way while the change was made may see the
                    // folder before, after, or in between (files gone).
                    EXPECT_TRUE(loaded.text == before.text || loaded.text == changed.text || !loaded.text)
                        << loaded.text.value_or("none").toStdString();
                } else {
                    EXPECT_EQ(loaded.result, expected.result);
                    EXPECT_EQ(loaded.text, expected.text);
                }
                // A load on its own, along the path, now gives the same.
                if (!after) continue;
                // A new object, loaded outside any bulk load, must agree in both result and text.
                // Loads from before the change are left out, as the folder may look different now.
                const EntryV3::Ptr alone = entry(id(i));
                EXPECT_EQ(alone->queryData(true, false), loaded.result);
                EXPECT_EQ(alone->_plainText(), loaded.text);
            }
        }
    }
}

// Entries of several journals mixed in one load, more journals than a worker
// keeps open: many workers load exactly what one worker loads.
TEST_F(ParallelLoading, ManyWorkersOverSeveralJournalsLoadWhatOneWorkerLoads) {
    constexpr int kJournals = 6;
    constexpr int kPerJournal = 80;
    const auto group = [](int j) { return QStringLiteral("Journal%1").arg(j); };
    for (int j = 0; j < kJournals; ++j) {
        for (int i = 0; i < kPerJournal; ++i) {
            const QString entryFolder = groupFolder(group(j)) + QStringLiteral("/ENTRY_%1").arg(i);
            ASSERT_TRUE(QDir().mkpath(entryFolder));
            // The date and the tag both depend on the journal, so an entry read from the wrong
            // journal's folder would show.
            const QJsonObject metadata{{EntryV3::Key::dateSecFrom1970, 1600000000.0 + i * 60.0 + j},
                                       {EntryV3::Key::tags, QJsonArray{group(j)}}};
            testsupport::writeFile(entryFolder + QLatin1Char('/') + EntryV3::plainTextFileName,
                                   QStringLiteral("Entry %1 of %2").arg(i).arg(group(j)).toUtf8());
            // Mixes three kinds: no metadata where i % 9 is 4, broken JSON where i % 13 is 5, and
            // sound metadata otherwise. Entry 31 fits both conditions and gets no metadata, since
            // the outer test decides first.
            if (i % 9 != 4)
                testsupport::writeFile(entryFolder + QLatin1Char('/') + EntryV3::metadataFileName,
                                       i % 13 == 5 ? QByteArray("{ broken") : QJsonDocument(metadata).toJson());
        }
    }
    const auto loadAllJournals = [&](int workers) {
        EntryV3::resetProcessState();
        QList<EntryV3::Ptr> entries;
        // Interleaved, so each worker keeps going from one journal to another;
        // the last entries have no folder.
        for (int i = 0; i < kPerJournal + 1; ++i)
            for (int j = 0; j < kJournals; ++j)
                entries.append(std::make_shared<EntryV3>(root, group(j), QStringLiteral("ENTRY_%1").arg(i)));
        bool done = false;
        // 1 means loaded, 2 not loaded, and 0 that the action never ran for this entry, so a
        // skipped entry cannot pass for a failed one.
        std::vector<std::atomic<int>> results(size_t(entries.size()));
        EntryV3::performBulkAction(
            [&](const EntryV3::Ptr& e) {
                // Finds the entry by pointer, as each list position holds its own object. The
                // workers only read the list, which they may do at the same time.
                const qsizetype index = entries.indexOf(e);
                results[size_t(index)] = EntryV3::queryDataBulkAction(e, true, false) ? 1 : 2;
            },
            entries, QualityOfService::userInitiated, nullptr, [&] { done = true; }, workers);
        EXPECT_TRUE(waitFor(done));
        std::vector<std::string> states;
        for (qsizetype k = 0; k < entries.size(); ++k)
            states.push_back(std::to_string(results[size_t(k)].load()) + " " + describe(entries[k]));
        return states;
    };
    const std::vector<std::string> serial = loadAllJournals(1);
    // 6 journals with 81 entries each, 486 in all, the last six of them without a folder.
    ASSERT_EQ(serial.size(), size_t(kJournals * (kPerJournal + 1)));
    EXPECT_EQ(serial.back().substr(0, 2), "2 ") << "the entry without a folder does not load";
    EXPECT_EQ(serial.front().substr(0, 2), "1 ");
    // Thread timing differs from run to run, so the comparison is repeated. States are matched by
    // position, which works because the list is built in the same order each time.
    for (int round = 0; round < 3; ++round) {
        const std::vector<std::string> parallel = loadAllJournals(8);
        ASSERT_EQ(parallel.size(), serial.size());
        for (size_t k = 0; k < serial.size(); ++k) EXPECT_EQ(parallel[k], serial[k]) << k;
    }
}
