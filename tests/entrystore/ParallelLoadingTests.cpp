#include "EntryTestSupport.h"

#include "entrystore/EntryV3Internal.h"
#include "platform/FolderCreationDate.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <atomic>
#include <map>
#include <vector>

using namespace entrytest;

namespace {

// Everything a load leaves in an entry, as text, for comparing two loads.
std::string describe(const EntryV3::Ptr& e) {
    QStringList d;
    const auto opt = [](const std::optional<QString>& v) { return v ? QStringLiteral("'%1'").arg(*v) : QStringLiteral("none"); };
    const std::optional<Date> date = e->_date();
    d << QStringLiteral("date %1").arg(date ? QString::number(date->timeIntervalSince1970(), 'f', 3) : QStringLiteral("none"));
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
    d << QStringLiteral("rich ") + (rich ? QString::fromLatin1(rich->rtfData()) : QStringLiteral("none"));
    d << QStringLiteral("mood ") + opt(e->_mood()) + QStringLiteral(" weather ") + opt(e->_weather());
    d << QStringLiteral("tags ") + e->_tags().value_or(QStringList{QStringLiteral("<none>")}).join(QLatin1Char(','));
    d << QStringLiteral("attachments ") + e->attachmentNames().join(QLatin1Char(','));
    return d.join(QLatin1Char('\n')).toStdString();
}

bool waitFor(bool& done) { return QTest::qWaitFor([&] { return done; }, 60000); }

}  // namespace

class ParallelLoading : public EntryStoreTest {
protected:
    // A journal of healthy, rich, legacy and damaged entries, more of them
    // than one worker takes at a time.
    void writeJournal(int healthy) const {
        for (int i = 0; i < healthy; ++i) {
            const QString id = QStringLiteral("ENTRY_%1").arg(i, 4, 10, QLatin1Char('0'));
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
        const QByteArray json = QJsonDocument(QJsonObject{{EntryV3::Key::dateSecFrom1970, 1500000000.0}}).toJson();
        writeEntry(QStringLiteral("BROKEN_JSON"), "text", "{ not json");
        writeEntry(QStringLiteral("BROKEN_TEXT"), QByteArray("\xff\xfe bad", 7), json);
        writeEntry(QStringLiteral("BROKEN_RTF"), "plain words, no RTF", json, EntryV3::attributedTextFileName);
        writeEntry(QStringLiteral("CUT_RTF"), "{\\rtf1\\ansi Half a", json, EntryV3::attributedTextFileName);
        writeEntry(QStringLiteral("MARKED_TXT"), "#{RichTextFormat}#\n{\\rtf1\\ansi Marked}", json);
        writeEntry(QStringLiteral("NO_METADATA"), "lonely text", QByteArray());
        writeEntry(QStringLiteral("LEGACY"), "old text", QByteArray());
        testsupport::writeFile(file(QStringLiteral("LEGACY"), EntryV3::legacyMetadataFileName), "😃\n☀️\n");
        writeEntry(QStringLiteral("IN_CLOUD"), QByteArray(), json);
        testsupport::writeFile(file(QStringLiteral("IN_CLOUD"), QStringLiteral(".Diary_TEXT.txt.icloud")), "");
        ASSERT_TRUE(QDir().mkpath(folder(QStringLiteral("EMPTY_FOLDER"))));
    }

    std::map<QString, std::string> loadAll(int workers) {
        EntryV3::resetProcessState();
        const QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(kGroup, false, root);
        bool done = false;
        EntryV3::performBulkAction([](const EntryV3::Ptr& e) { EntryV3::queryDataBulkAction(e, true, false); },
                                   entries, QualityOfService::userInitiated, nullptr, [&] { done = true; }, workers);
        EXPECT_TRUE(waitFor(done));
        std::map<QString, std::string> states;
        for (const EntryV3::Ptr& e : entries) states[*e->entryID()] = describe(e);
        return states;
    }
};

TEST_F(ParallelLoading, ManyWorkersLoadWhatOneWorkerLoads) {
    writeJournal(600);
    const std::map<QString, std::string> serial = loadAll(1);
    ASSERT_EQ(serial.size(), 609u);
    const std::map<QString, std::string> parallel = loadAll(std::max(4, EntryV3::bulkLoadConcurrency()));
    ASSERT_EQ(parallel.size(), serial.size());
    for (const auto& [id, state] : serial) EXPECT_EQ(parallel.at(id), state) << id.toStdString();

    // The damaged ones are told apart, not lost or mixed up with others.
    EntryV3::resetProcessState();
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
        const double seconds = 1000.0 + (i * 389 % count);
        if (i % 5 == 0) {
            testsupport::writeFile(file(id, EntryV3::creationDateFileName), QByteArray::number(seconds, 'f', 1));
        } else {
            ASSERT_TRUE(FolderCreationDate::write(folder(id), seconds, EntryV3::creationDateFileName));
        }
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
        if (recorded.count(id)) EXPECT_EQ(e->_date(), Date(recorded[id])) << id.toStdString();
        if (previous) EXPECT_FALSE(*e->_date() < *previous) << "out of order at " << id.toStdString();
        previous = e->_date();
        EXPECT_EQ(EntryV3::get(kGroup, id, root), e) << "one object per folder";
    }
}

TEST(ParallelFor, RunsEachIndexOnceAndReturnsWhenAllHaveRun) {
    for (const qsizetype count : {0, 1, 63, 64, 65, 5000}) {
        std::vector<std::atomic<int>> runs(size_t(std::max<qsizetype>(count, 1)));
        entryv3_detail::parallelFor(count, [&](qsizetype i) { runs[size_t(i)].fetch_add(1); });
        for (qsizetype i = 0; i < count; ++i) EXPECT_EQ(runs[size_t(i)].load(), 1) << count << " at " << i;
    }
}

TEST(ParallelFor, FinishesWhenEveryLoadingThreadIsBusyOrCallingIt) {
    // Loops started from the loading threads themselves, all at once: the
    // callers do the work when no thread is free to help.
    std::atomic<int> total{0};
    bool done = false;
    QList<EntryV3::Ptr> workers;
    for (int i = 0; i < 32; ++i) workers.append(std::make_shared<EntryV3>());
    EntryV3::performBulkAction(
        [&](const EntryV3::Ptr&) { entryv3_detail::parallelFor(1000, [&](qsizetype) { total.fetch_add(1); }); },
        workers, QualityOfService::userInitiated, nullptr, [&] { done = true; }, 16);
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(total.load(), 32 * 1000);
}
