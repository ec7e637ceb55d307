// The timeline's entry rows (what each row shows and says, read from the
// row content over journals on disk), the search field with its pause, F5,
// the More menu and the full download; with screenshots of rich rows.

#include "ModelTestSupport.h"

#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "core/ui/ContextMenuBridge.h"
#include "core/ui/MyNavigationController.h"
#include "core/ui/ShellServices.h"
#include "entrystore/TimeZone.h"
#include "platform/TestCloudDrive.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "timeline/EntrySearch.h"
#include "timeline/SearchTextCache.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/EntryRowDelegate.h"
#include "timeline/ui/PreviewTextLayout.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineThumbnailCache.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QAccessible>
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include "platform/ui/ProgressView.h"
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace modeltest;

namespace {

// One entry of a fixture journal.
struct Make {
    // The stamp becomes a moment through searchtest::dateAt, which is not given the zone. The zone
    // therefore changes how the entry reads, not when it was written: 9:05 stored with
    // America/New_York shows as 3:05 AM in its row.
    Stamp at;
    // An explicit {} in a fixture row gives an empty optional, not this default. A row that stops
    // after its stamp is stored with Berlin, while {{y, 1, 15, 9, 0}, {}, "morning"} is stored
    // without a zone.
    std::optional<QString> zone = QStringLiteral("Europe/Berlin");  // none: stored without a zone
    QString text = QStringLiteral("words");
    // Left out of most rows: each has its empty default.
    std::optional<QString> mood = std::nullopt;
    std::optional<QString> weather = std::nullopt;
    QStringList tags = {};
    int images = 0;
    int imageWidth = 64, imageHeight = 48;
};

// Fixtures are dated relative to the present year because rows of this year leave the year out
// ("January") while older ones carry it ("Jun" and the year). A fixed year would change the
// expected texts every New Year.
int thisYear() { return Date::now().dateComponents().year; }

// Paints a darker ellipse in the middle of a plain ground, so that a thumbnail is not one flat
// colour. At the default 64 by 48 the ellipse fills the rectangle at 16, 12 with size 32 by 24.
QImage picture(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(colour.darker(160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    return image;
}

// Runs the real timeline screen over journals on disk. The usual order in a test is makeRich to
// write and forget the entries, load to read them back, show to build the window, then row to
// paint and read a row's content. useCloudRoot comes before makeRich, since it moves the root
// where new journals are kept. Settings and overrides shared by the process are put back in
// TearDown.
class RowsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        installTimelineServices();
        VCManager::registerServices();
        // The timeline is used as it is once the diary is open.
        VCManager::setAppLocked(false);
        SettingsV3::set(SettingsV3::Key::prefersPageCurlAnimation, false);
        // The thumbnail cache is shared by the process. Emptying it makes the pictures of a test
        // be decoded in that test.
        TimelineThumbnailCache::shared().clear();
    }
    // The order matters: the launch view controller is forgotten before its window goes, and the
    // window goes before the storyboard and services it was built from. The thumbnail and row
    // loads still running in the background are then waited for, and what they delivered is
    // drained, before the base fixture is torn down.
    void TearDown() override {
        VCManager::setLaunchViewController(nullptr);
        window.reset();
        drain();
        Storyboard::removeAll(QStringLiteral("MainV3"));
        ShellServices::uninstall();
        SettingsV3::reset(SettingsV3::Key::useiCloudIfPossible);
        // Settings outlive a test, so the keys that tests here write are put back. A test that
        // writes another key must add it to this list, or later tests will start from its value.
        for (auto key : {SettingsV3::Key::shouldHideEntryPreview, SettingsV3::Key::preferredDateFormatTimeline,
                         SettingsV3::Key::prefersLatestFirstTimeline,
                         SettingsV3::Key::prefersCurrentDayDefaultVisibleTimeline,
                         SettingsV3::Key::defaultTimelineHeaderViewMode})
            SettingsV3::reset(key);
        Accessibility::setScreenReaderRunningOverride(std::nullopt);
        TimelineThumbnailCache::shared().waitForLoads();
        EntryRowDelegate::waitForLoads();
        drain();
        ModelTest::TearDown();
    }

    // The cloud drive's container becomes the default storage root.
    void useCloudRoot() {
        // The container is made beside the local root rather than inside it, so cloud journals and
        // local journals do not share a folder. The folder must exist before its path is handed
        // over below, as canonicalPath gives an empty string for a path that does not exist.
        const QString cloud = QDir(EntryV3::localRootURL()).absoluteFilePath(QStringLiteral("../cloud-container"));
        ASSERT_TRUE(QDir().mkpath(cloud));
        CloudDrive::setCurrent(drive);
        drive->setIdentityToken(QStringLiteral("account"));
        drive->setContainerURL(QDir(cloud).canonicalPath());
        SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
        // The state of the process is reset after the drive and the setting are in place, so that
        // the choice of storage root is made from them. The assertion after it proves that the
        // cloud root won.
        EntryV3::resetProcessState();
        ASSERT_TRUE(EntryV3::currentDefaultUsesCloudStorage());
    }

    // Entries saved to disk and forgotten, the journal made current.
    QString makeRich(const std::vector<Make>& makes) {
        // The identifiers are appended in the order of makes, so ids.at(i) names makes[i] whatever
        // order the list shows. They are not cleared here: a second call in the same test appends
        // behind the first, and a caller that indexes from zero must clear ids before it.
        const QString group = uniqueGroup();
        EntryV3::createGroup(group);
        int colour = 0;
        for (const Make& m : makes) {
            const EntryV3::Ptr e = EntryV3::newEntry(group);
            ids << e->entryID().value_or(QString());
            e->setDate(searchtest::dateAt(m.at));
            if (m.zone) e->setTimezone(TimeZone::withIdentifier(*m.zone));
            e->setPlainText(m.text);
            // Automatic mood choice is turned off before the mood is set, so that what is stored
            // is the mood of the fixture, or none at all.
            e->setMoodAutoSelectAllowed(false);
            e->setMood(m.mood);
            e->setWeather(m.weather);
            if (!m.tags.isEmpty()) e->setTags(m.tags);
            // The counter runs over all entries of the call, so neighbouring pictures get clearly
            // different hues: 0, 67, 134 and so on, with the seventh at 402 % 360 = 42.
            for (int i = 0; i < m.images; ++i)
                e->saveImageAsJPEG(picture(m.imageWidth, m.imageHeight, QColor::fromHsv((colour++ * 67) % 360, 140, 220)));
            EXPECT_TRUE(e->save(true, false));
            // The zone is taken out of the file after the save, since the save is what writes the
            // metadata file.
            if (!m.zone) dropZone(*e->entryMetadataURL());
        }
        EntryV3::resetProcessState();
        // Made current again after the reset for local tests too. Their drive has no account or
        // container, as useCloudRoot is what gives it those.
        CloudDrive::setCurrent(drive);
        EntryV3::setCurrentDiaryGroup(group);
        return group;
    }

    // Reads the whole metadata object, removes both the offset and the identifier, and writes the
    // rest back. With one of the two left in place the entry would still have a clock of its own.
    // A failed assertion leaves this helper alone and the calling test goes on.
    static void dropZone(const QString& metadataFile) {
        QFile file(metadataFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        object.remove(QStringLiteral("timezoneSecFromGMT"));
        object.remove(QStringLiteral("timezoneIdentifier"));
        // The file is emptied before it is written: the object has become shorter, and left-over
        // bytes of the old one behind it would spoil the JSON.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(object).toJson());
    }

    // Builds the screen from the storyboard, puts it in a shown window and waits until the list
    // has as many rows as the journal has visible entries. The entries must be listed before this
    // call, because with none the wait ends at once on an empty list. A failed assertion leaves
    // the pointers below only partly set.
    void show(QSize size = {460, 700}) {
        window = std::make_unique<Window>();
        ViewController* stack = Storyboard(QStringLiteral("MainV3")).instantiateViewController("TimelineNavigationController");
        navigation = qobject_cast<MyNavigationController*>(stack);
        ASSERT_NE(navigation, nullptr);
        timeline = qobject_cast<TimelineViewControllerV3*>(navigation->topViewController());
        ASSERT_NE(timeline, nullptr);
        window->setRootViewController(navigation);
        window->resize(size);
        window->show();
        VCManager::setLaunchViewController(navigation);
        drain();
        ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == ds.visibleEntries().size(); }));
        // The delegate is fetched last, when the rows are there, as row and pictureArrived read
        // the row contents through it.
        delegate = qobject_cast<EntryRowDelegate*>(timeline->rowDelegate());
        ASSERT_NE(delegate, nullptr);
    }

    // The content of a row once the list has painted.
    const EntryTableViewCellV3& row(int r) {
        // The repaint is immediate, not queued, so the delegate has set up the rows in view before
        // they are asked for. The returned reference belongs to the delegate: read it before the
        // next change or repaint rather than keeping it.
        timeline->tableView()->viewport()->repaint();
        const EntryTableViewCellV3* cell = delegate->cellForRow(r);
        if (!cell) {
            ADD_FAILURE() << "row " << r << " not in view";
            // After a failure an empty row stands in, so that the remaining checks of the test
            // still run and report instead of following a null pointer.
            static EntryTableViewCellV3 empty;
            return empty;
        }
        return *cell;
    }

    // Waits until the row in view shows its picture.
    bool pictureArrived(int r) {
        // The repaint is part of the polling: a row's content is brought up to date by painting,
        // so waiting without it could miss a picture that has already been decoded. The result is
        // false when the wait runs out.
        const bool arrived = waitFor([&] {
            timeline->tableView()->viewport()->repaint();
            const EntryTableViewCellV3* pictured = delegate->cellForRow(r);
            return pictured && !pictured->previewImage().isNull();
        });
        drain();
        return arrived;
    }

    // Alerts may be presented by the navigation controller or by the timeline itself, and on top
    // of another presented controller. Both chains are therefore walked, and the first alert met
    // is returned, or null when there is none.
    AlertController* presentedAlert() const {
        for (ViewController* from : {static_cast<ViewController*>(navigation), static_cast<ViewController*>(timeline)})
            for (ViewController* p = from->presentedViewController(); p; p = p->presentedViewController())
                if (auto* alert = qobject_cast<AlertController*>(p)) return alert;
        return nullptr;
    }
    // Alerts shown since the last call, title: message, dismissed by OK.
    QStringList takeAlerts() {
        // Collects the titles alone and dismisses an alert by its first action, draining in
        // between so that an alert which follows another is seen too. The list is empty when
        // nothing was presented, which tests use to show that an alert does not come twice.
        QStringList seen;
        drain();
        while (AlertController* alert = presentedAlert()) {
            seen << alert->title();
            // An alert without actions cannot be dismissed this way. It is listed once and left
            // up, as the loop would otherwise find it again for ever.
            if (alert->actions().isEmpty()) break;
            alert->triggerAction(0);
            drain();
        }
        return seen;
    }

    // Holds the journal's own query at one entry (by folder name) while
    // alive; with rowsToo, the row's own load of it as well.
    struct Held {
        explicit Held(const QString& id, bool rowsToo = false) : hold(std::make_shared<std::atomic<bool>>(true)) {
            // The hook blocks the thread that calls it for as long as the flag is up, looking
            // again every 5 ms; other entries pass straight through. It captures the identifier
            // and the shared flag by value, so a loader still inside the loop when Held is
            // destroyed reads memory that is still alive.
            auto wait = [id, h = hold](const EntryV3::Ptr& e) {
                while (*h && e->entryID() == id) QThread::msleep(5);
            };
            VCEntryDataSource::setQueryEntryHook(wait);
            if (rowsToo) EntryRowDelegate::setLoadHook(wait);
        }
        // The flag is lowered before the hooks are taken away, so a loader already waiting goes on
        // and does not stay blocked. Both hooks are cleared, whether or not rowsToo was set, so
        // two of these must not overlap: the first to go would remove the hooks of the other.
        ~Held() {
            *hold = false;
            VCEntryDataSource::setQueryEntryHook({});
            EntryRowDelegate::setLoadHook({});
        }
        // Shared with the hooks. A test may lower it early through a const Held, which lets the
        // entry load while the hooks stay installed.
        std::shared_ptr<std::atomic<bool>> hold;
    };

    QStringList ids;
    std::shared_ptr<TestCloudDrive> drive = std::make_shared<TestCloudDrive>();
    std::unique_ptr<Window> window;
    // This and the two pointers below are taken from the window built by show. They must not be
    // used after window.reset() until show has run again.
    MyNavigationController* navigation = nullptr;
    TimelineViewControllerV3* timeline = nullptr;
    EntryRowDelegate* delegate = nullptr;
};

TEST_F(RowsTest, RowTableReadFromTheRowContent) {
    const int y = thisYear();
    makeRich({
        {{y, 1, 15, 9, 0}, {}, "morning"},                                          // row 2
        {{y, 1, 15, 12, 0}, {}, "noon", QStringLiteral("😀")},                      // row 1: mood only
        {{y, 1, 15, 18, 0}, {}, "evening", {}, {}, {}, 1},                           // row 0: one image
        {{y, 1, 14, 10, 0}, QStringLiteral("America/New_York"), "far away"},         // row 4
        {{y, 1, 14, 20, 0}, {}, "home, same date", {}, {}, {}, 3},                   // row 3: three images
        {{y - 1, 6, 2, 12, 0}, {}, "last year", QStringLiteral("😢"), QStringLiteral("☀️"), {"trip", "sea"}},  // row 5
    });
    load();
    // Tall enough to keep all six rows in view, because row can read only what the delegate has
    // set up while painting.
    show({460, 1400});
    ASSERT_EQ(timeline->listModel()->rowCount(), 6);

    // What one row must show. The icon is the calendar block at its left, found by its alpha. The
    // top text is the time within a day group and the zone mark where the zone differs. The width
    // is that of the right side: 70 with a picture, 63 with mood or weather and no picture, 0 with
    // none of these.
    struct Expect {
        const char* text;
        bool icon;
        bool separator;
        const char* top;
        const char* month;
        double width;
        const char* count;
    };
    // The three entries of 15 January form one group: its top row has the calendar icon, its last
    // row the separator, and all three show their time. The two of 14 January share a date but not
    // an offset, so they stay apart, each with icon and separator. Three images give "2+": one is
    // the preview and two more are counted.
    const Expect expected[] = {
        {"evening", true, false, "6:00\u202FPM", "January", 70, ""},
        {"noon", false, false, "12:00\u202FPM", "January", 63, ""},
        {"morning", false, true, "9:00\u202FAM", "January", 0, ""},
        {"home, same date", true, true, "", "January", 70, "2+"},
        {"far away", true, true, "(EST)", "January", 0, ""},
        {"last year", true, true, "", "", 63, ""},
    };
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        const Expect& e = expected[r];
        const EntryTableViewCellV3& cell = row(r);
        EXPECT_EQ(cell.entryText(), e.text);
        EXPECT_EQ(cell.calendarAlpha() > 0, e.icon);
        EXPECT_EQ(cell.separatorVisible(), e.separator);
        EXPECT_EQ(cell.topInfoText(), QString::fromUtf8(e.top));
        // An empty month in the table means that the text depends on the year; it is checked on
        // its own below.
        if (*e.month) { EXPECT_EQ(cell.calendarTopText(), e.month); }
        EXPECT_EQ(cell.rightWidth(), e.width);
        EXPECT_EQ(cell.attachmentCountText(), e.count);
        EXPECT_TRUE(cell.available());
    }
    EXPECT_EQ(row(5).calendarTopText(), QStringLiteral("Jun %1").arg(y - 1));
    EXPECT_EQ(row(5).calendarMainText(), "2");
    EXPECT_EQ(row(5).weatherText(), "☀️");
    EXPECT_EQ(row(5).moodText(), "😢");
    EXPECT_EQ(row(5).bottomInfoText(), "#trip #sea");
    EXPECT_EQ(row(0).calendarMainText(), "15");
    // Row 1 has a mood and no picture, so the mood stands in the large text and the small one
    // stays empty.
    EXPECT_EQ(row(1).moodText(), "😀");
    EXPECT_EQ(row(1).moodSmallText(), "");
    EXPECT_FALSE(row(0).previewImagePath().isEmpty());
    EXPECT_EQ(row(0).rightShadowOpacity(), 0.5f);
    EXPECT_TRUE(row(2).entryTextLayout() != nullptr) << "the preview is laid-out rich text";

    // Spoken labels, in full.
    EXPECT_EQ(row(3).accessibilityLabel(),
              QStringLiteral("Entry; January 14, %1; 3 images attached; Entry Text: home, same date").arg(y));
    EXPECT_EQ(row(1).accessibilityLabel(),
              QStringLiteral("Entry; January 15, %1; (Part of entry day group); Time: 12:00\u202FPM; Mood: 😀; "
                             "Entry Text: noon")
                  .arg(y));
    EXPECT_EQ(row(4).accessibilityLabel(),
              QStringLiteral("Entry; January 14, %1; EST; Entry Text: far away").arg(y));
    EXPECT_EQ(row(0).accessibilityLabel(),
              QStringLiteral("Entry; January 15, %1; (Part of entry day group); Time: 6:00\u202FPM; 1 image attached; "
                             "Entry Text: evening")
                  .arg(y));

    // Through the accessibility interface of the list, as a screen reader reads it.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(timeline->tableView());
    ASSERT_NE(list, nullptr);
    QStringList names;
    // The names of all children are gathered and searched, so the check does not depend on which
    // index the accessibility interface gives to a row.
    for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(row(3).accessibilityLabel())) << names.join("\n").toStdString();

    // Thumbnails arrive off the GUI thread and repaint their rows.
    ASSERT_TRUE(waitFor([&] { return !row(0).previewImage().isNull() && !row(3).previewImage().isNull(); }));
    EXPECT_EQ(TimelineThumbnailCache::guiThreadDecodes(), 0);
    EXPECT_TRUE(row(0).imageStateValid());
}

// The date texts of rows are kept between rows: a moment must still read
// as its own zone's day and minute, in the present locale and zone.
TEST_F(RowsTest, DateTextsFollowZoneMinuteLocaleAndDeviceZone) {
    // The first two entries are one moment in two zones: 23:30 on Thursday in Berlin is seven
    // hours later, 6:30 on Friday the 2nd, in Tokyo. The third shares the zone and day of the
    // first but is a minute later. Texts kept by moment alone, or by zone and day alone, would mix
    // them up.
    makeRich({{{2025, 5, 1, 23, 30}},
              {{2025, 5, 1, 23, 30}, QStringLiteral("Asia/Tokyo")},
              {{2025, 5, 1, 23, 31}},
              {{2025, 5, 1, 23, 59}}});
    load();
    std::vector<EntryV3::Ptr> entries;
    // The journal has its own order, so the entries are looked up by identifier to make entries[i]
    // the i-th fixture. The size check catches an identifier that was not found.
    for (const QString& id : ids)
        for (const EntryV3::Ptr& e : ds.entries())
            if (e->entryID() == id) entries.push_back(e);
    ASSERT_EQ(entries.size(), 4u);
    // A new cell is used for each reading, so a text that comes back unchanged or wrong can only
    // have been kept outside the cell. These options make it show the weekday and time as well as
    // the date.
    const auto shown = [](const EntryV3::Ptr& entry) {
        EntryTableViewCellV3 cell;
        cell.setDisplayOptions(false, true, true, true, false, false);
        cell.configure(entry, nullptr, nullptr);
        return QStringList{cell.calendarTopText(), cell.calendarMainText(), cell.topInfoText()};
    };
    const QStringList berlin{"May 2025", "1", "Thu 11:30\u202FPM"};
    // The first pass makes the texts and the second may read them back from what was kept. Both
    // must give the same answer.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(shown(entries[0]), berlin);
        EXPECT_EQ(shown(entries[1]), (QStringList{"May 2025", "2", "Fri 6:30\u202FAM (GMT+9)"}));
        EXPECT_EQ(shown(entries[2]), (QStringList{"May 2025", "1", "Thu 11:31\u202FPM"}));
    }
    {
        const searchtest::IcuLocaleScope german("de_DE", "Europe/Berlin");
        EXPECT_EQ(shown(entries[0]), (QStringList{"Mai 2025", "1", "Do. 23:30"}));
    }
    // Read again once the German scope has ended: texts made under one locale must not be served
    // under another, in either direction.
    EXPECT_EQ(shown(entries[0]), berlin);
    {
        // In London the entry written at 23:59 in Berlin is still on the
        // 1st, and Berlin's zone is named as another offset's.
        const searchtest::IcuLocaleScope london("en_US", "Europe/London");
        EXPECT_EQ(shown(entries[3]), (QStringList{"May 2025", "1", "Thu 11:59\u202FPM (GMT+2)"}));
    }
}

// Writes an entry's clock into its metadata file as an earlier version may
// have left it: a date, an identifier (none: left out) and an offset.
void storeEntryClock(const QString& metadataFile, double seconds, const std::optional<QString>& identifier, int offset) {
    // Changes the stored clock in place and keeps the rest of the metadata. The offset is always
    // written, while a missing identifier removes its key. It works on the file alone, so it has
    // to run before the entries are loaded.
    QFile file(metadataFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    object.insert(QStringLiteral("dateSecFrom1970"), seconds);
    object.insert(QStringLiteral("timezoneSecFromGMT"), offset);
    if (identifier)
        object.insert(QStringLiteral("timezoneIdentifier"), *identifier);
    else
        object.remove(QStringLiteral("timezoneIdentifier"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

// One entry, one clock: the row's weekday and time, its zone mark and a search
// for that date and time all read the entry on the zone the store's load
// decided, whether the stored offset agrees with that zone at the entry's date
// or is the offset of a save in another season, and whether the machine runs
// on UTC or on a zone with summer time. 2025-10-15 06:14 UTC is a Wednesday.
TEST_F(RowsTest, OneClockPerEntryWhateverTheStoredOffsetAndMachineZone) {
    const double at = 1760508840;
    // One stored clock on one machine zone. All cases are the same moment, so what differs in the
    // reading comes from the stored identifier, the stored offset or the machine.
    struct Case {
        const char* machine;
        std::optional<QString> zone;  // the stored identifier; none: left out
        int storedOffset;
        const char* clock;  // what the row shows, before any zone mark
        Stamp reading;      // the date and time a search finds in full
        bool marked;        // the row names the entry's zone
    };
    const QString london = QStringLiteral("Europe/London"), tokyo = QStringLiteral("Asia/Tokyo"),
                  york = QStringLiteral("America/New_York");
    // With an identifier the zone's own rules decide: London is on summer time in mid-October, so
    // both stored offsets, 3600 and 0, read 7:14. Without one the stored offset is all there is:
    // on a New York machine -14400 reads 2:14 and is unmarked, while -18000 reads 1:14 and is
    // marked, as New York stands at -14400 that day. Phoenix at -25200 falls back to 23:14 on the
    // 14th.
    const Case cases[] = {
        {"UTC", london, 3600, "Wed 7:14\u202FAM", {2025, 10, 15, 7, 14}, true},
        {"UTC", london, 0, "Wed 7:14\u202FAM", {2025, 10, 15, 7, 14}, true},
        {"UTC", tokyo, 32400, "Wed 3:14\u202FPM", {2025, 10, 15, 15, 14}, true},
        {"UTC", tokyo, 0, "Wed 3:14\u202FPM", {2025, 10, 15, 15, 14}, true},
        {"UTC", QStringLiteral("UTC"), 0, "Wed 6:14\u202FAM", {2025, 10, 15, 6, 14}, false},
        {"UTC", std::nullopt, 3600, "Wed 7:14\u202FAM", {2025, 10, 15, 7, 14}, true},
        {"UTC", std::nullopt, 0, "Wed 6:14\u202FAM", {2025, 10, 15, 6, 14}, false},
        {"America/New_York", london, 3600, "Wed 7:14\u202FAM", {2025, 10, 15, 7, 14}, true},
        {"America/New_York", london, 0, "Wed 7:14\u202FAM", {2025, 10, 15, 7, 14}, true},
        {"America/New_York", york, -14400, "Wed 2:14\u202FAM", {2025, 10, 15, 2, 14}, false},
        {"America/New_York", york, -18000, "Wed 2:14\u202FAM", {2025, 10, 15, 2, 14}, false},
        {"America/New_York", std::nullopt, -14400, "Wed 2:14\u202FAM", {2025, 10, 15, 2, 14}, false},
        {"America/New_York", std::nullopt, -18000, "Wed 1:14\u202FAM", {2025, 10, 15, 1, 14}, true},
        {"America/New_York", QStringLiteral("America/Phoenix"), -25200, "Tue 11:14\u202FPM", {2025, 10, 14, 23, 14},
         true},
    };
    // The cases are run in one journal for each machine zone, inside a scope that holds that zone
    // from the writing of the entries to the last reading.
    for (const char* machine : {"UTC", "America/New_York"}) {
        const searchtest::IcuLocaleScope scope("en_US", machine);
        std::vector<const Case*> here;
        std::vector<Make> makes;
        for (const Case& c : cases) {
            // The names are compared as strings; comparing the two pointers would compare
            // addresses.
            if (QLatin1String(c.machine) != QLatin1String(machine)) continue;
            here.push_back(&c);
            // The date here is a filler: storeEntryClock overwrites date, offset and identifier
            // before anything is loaded.
            makes.push_back({{2025, 1, 1, 12, 0}});
        }
        // makeRich appends to ids, so the identifiers of the first machine must go, or ids[i]
        // would no longer belong to here[i] in the second round.
        ids.clear();
        const QString group = makeRich(makes);
        for (size_t i = 0; i < here.size(); ++i)
            storeEntryClock(EntryV3::getEntryGroupURL(std::nullopt, group) + QLatin1Char('/') + ids[qsizetype(i)] +
                           QStringLiteral("/Diary_INFO.json"),
                       at, here[i]->zone, here[i]->storedOffset);
        load();
        for (size_t i = 0; i < here.size(); ++i) {
            const Case& c = *here[i];
            SCOPED_TRACE(std::string(machine) + ", " + c.zone.value_or(QStringLiteral("no zone")).toStdString() +
                         ", stored " + std::to_string(c.storedOffset));
            EntryV3::Ptr entry;
            for (const EntryV3::Ptr& e : ds.entries())
                if (e->entryID() == ids[qsizetype(i)]) entry = e;
            ASSERT_NE(entry, nullptr);

            EntryTableViewCellV3 cell;
            cell.setDisplayOptions(false, true, true, true, false, false);
            cell.configure(entry, nullptr, nullptr);
            const QString top = cell.topInfoText();
            // Only the start is compared because a zone mark may follow the time. Whether one does
            // is checked next, by the space and opening bracket that lead it.
            EXPECT_TRUE(top.startsWith(QString::fromUtf8(c.clock))) << top.toStdString();
            EXPECT_EQ(top.contains(QStringLiteral(" (")), c.marked) << top.toStdString();

            // Builds the full date and time with padded numbers, such as "2025-10-15 07:14", from
            // the same reading that the row must show. A row and a search on different clocks
            // would fail one of the two checks.
            const SearchQuery query = SearchQuery::parse(QStringLiteral("%1-%2-%3 %4:%5")
                                                             .arg(c.reading.year)
                                                             .arg(c.reading.month, 2, 10, QLatin1Char('0'))
                                                             .arg(c.reading.day, 2, 10, QLatin1Char('0'))
                                                             .arg(c.reading.hour, 2, 10, QLatin1Char('0'))
                                                             .arg(c.reading.minute, 2, 10, QLatin1Char('0')));
            ASSERT_EQ(query.dates.size(), 1);
            SearchTextCache cache;
            // The entry is searched alone and with a new text cache, so the one date found is its
            // own and nothing from an earlier case can answer for it.
            const SearchGroups found = searchGroups({entry}, query, cache);
            ASSERT_EQ(found.dates.size(), 1);
            EXPECT_EQ(found.dates[0].score, 11) << "year, day, hour and minute all agree";
        }
    }
}

TEST_F(RowsTest, DisplayOptionsTimeWeekdayAndSearchDetail) {
    const int y = thisYear();
    makeRich({{{y, 3, 2, 9, 5}, {}, "alpha"}, {{y - 2, 3, 3, 9, 5}, QStringLiteral("America/New_York"), "beta"}});
    load();
    // This format asks for weekday, hour and minute. Set before show, it is in force from the
    // first paint.
    SettingsV3::set(SettingsV3::Key::preferredDateFormatTimeline, QStringLiteral("MMMMdEEEhhmma"));
    show();
    // Latest first: row 0 is this year's.
    EXPECT_EQ(row(0).topInfoText(), QStringLiteral("Mon 9:05\u202FAM"));
    EXPECT_EQ(row(0).calendarTopText(), "March");
    EXPECT_EQ(row(1).topInfoText(), QStringLiteral("Sun 3:05\u202FAM (EST)"));
    EXPECT_EQ(row(1).calendarTopText(), QStringLiteral("Mar %1").arg(y - 2));

    SettingsV3::set(SettingsV3::Key::preferredDateFormatTimeline, QStringLiteral("MMMMdEEEE"));
    // Writing the setting is followed by a request to repaint; the reading below then sees the
    // weekday in full and no time, as the new format has none.
    timeline->tableView()->viewport()->update();
    EXPECT_EQ(row(0).topInfoText(), "Monday");

    // The stored format still has no time in it, yet under a search the row shows weekday and time
    // again, and the year even for an entry of this year.
    ds.setFilterQuery(QStringLiteral("alpha"));
    ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == 1; }));
    EXPECT_EQ(row(0).calendarTopText(), QStringLiteral("Mar %1").arg(y)) << "a search shows the year";
    EXPECT_EQ(row(0).topInfoText(), QStringLiteral("Mon 9:05\u202FAM"));
}

TEST(RowZones, SameOffsetComparesOffsetsAtTheDateAndAbsence) {
    const auto berlin = TimeZone::withIdentifier(QStringLiteral("Europe/Berlin"));
    const auto paris = TimeZone::withIdentifier(QStringLiteral("Europe/Paris"));
    const auto york = TimeZone::withIdentifier(QStringLiteral("America/New_York"));
    struct Case {
        std::optional<TimeZone> a, b;
        bool same;
    };
    // Two missing zones count as the same and one missing zone as different. Berlin and Paris have
    // different names but the same offset, which is what counts, so they are the same.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true}, {berlin, paris, true},      {berlin, york, false},
        {std::nullopt, berlin, false},      {berlin, std::nullopt, false},
    };
    for (const Case& c : cases) EXPECT_EQ(EntryTableViewCellV3::hasSameUTCOffset(c.a, c.b, Date::now()), c.same);
    // London keeps summer time and Reykjavik does not:
    // equal in January, an hour apart in July.
    const auto london = TimeZone::withIdentifier(QStringLiteral("Europe/London"));
    const auto reykjavik = TimeZone::withIdentifier(QStringLiteral("Atlantic/Reykjavik"));
    EXPECT_TRUE(EntryTableViewCellV3::hasSameUTCOffset(london, reykjavik, Date(1704067200)));   // 2024-01-01
    EXPECT_FALSE(EntryTableViewCellV3::hasSameUTCOffset(london, reykjavik, Date(1719792000)));  // 2024-07-01
}

TEST_F(RowsTest, HiddenPreviewsSayHiddenOnlyForText) {
    // Latest first puts the blank text in row 0 and "secret" in row 1. Both show the same words on
    // screen, but the spoken label speaks of hidden text only for the row that has some, as spaces
    // and a line break are not text to be hidden.
    makeRich({{{2025, 5, 1, 9, 0}, {}, "secret"}, {{2025, 5, 2, 9, 0}, {}, "  \n "}});
    load();
    SettingsV3::set(SettingsV3::Key::shouldHideEntryPreview, true);
    show();
    EXPECT_EQ(row(0).entryText(), "Click to View");
    EXPECT_EQ(row(1).entryText(), "Click to View");
    EXPECT_TRUE(row(1).accessibilityLabel().endsWith("Entry Text Hidden")) << row(1).accessibilityLabel().toStdString();
    EXPECT_FALSE(row(0).accessibilityLabel().contains("Entry Text")) << row(0).accessibilityLabel().toStdString();
}

// Only the start of a long text is laid out; whatever its letters, the
// preview's three lines must be whole: a fourth line is begun (so the cut
// cannot have pulled a piece of a word up into the third).
TEST_F(RowsTest, LongPreviewsFillThreeWholeLines) {
    // The four texts bracket the width of a letter: a cut by number of characters that fills three
    // lines with wide letters could fall short with narrow ones. Each text has well over a
    // thousand characters, so there is always enough to begin a fourth line.
    const auto repeated = [](const QString& piece, int times) { return piece.repeated(times); };
    struct Case {
        const char* what;
        QString text;
    } cases[] = {
        {"prose", repeated(QStringLiteral("The ferry was late again, so I sat on the wall. "), 30)},
        {"narrow letters", repeated(QStringLiteral("il "), 500)},
        {"wide letters", repeated(QStringLiteral("WM "), 500)},
        {"long words", repeated(QStringLiteral("extraordinarily unbelievable "), 60)},
    };
    std::vector<Make> rich;
    for (int i = 0; i < int(std::size(cases)); ++i) rich.push_back({{2025, 5, 1 + i, 9, 0}, {}, cases[i].text});
    makeRich(rich);
    load();
    show();
    const int count = int(std::size(cases));
    for (int r = 0; r < count; ++r) {
        // Latest first: the last case is on top.
        const Case& c = cases[count - 1 - r];
        SCOPED_TRACE(c.what);
        const PreviewTextLayout* layout = row(r).entryTextLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_GT(layout->lineCount(), 3);
        // What is laid out must be an unchanged beginning of the entry's text, so the cut may
        // shorten it but not alter it.
        EXPECT_TRUE(c.text.startsWith(layout->text()));
    }
}

TEST_F(RowsTest, EmptyAndMissingRows) {
    // A cell given no entry must come out empty and usable: no text, no right side, nothing to
    // speak, and its separator shown. The same cell is then given the missing entry, so it must
    // also recover from that state.
    EntryTableViewCellV3 cell;
    cell.configure(nullptr, nullptr, nullptr);
    EXPECT_EQ(cell.entryText(), "");
    EXPECT_EQ(cell.rightWidth(), 0);
    EXPECT_TRUE(cell.separatorVisible());
    EXPECT_EQ(cell.accessibilityLabel(), "");

    makeRich({{{2025, 5, 1, 9, 0}, {}, "gone soon"}});
    load();
    const EntryV3::Ptr entry = ds.entries().first();
    // The text file is removed after the load and the entry is queried again. The second query is
    // what turns it into a missing entry; until then it would still hold the text it had read.
    ASSERT_TRUE(QFile::remove(*entry->entryPlainTextURL()));
    entry->queryData(true, false);
    ASSERT_TRUE(entry->missing());
    cell.configure(entry, nullptr, nullptr);
    EXPECT_EQ(cell.entryText(), "Failed to load data.");
    EXPECT_EQ(cell.contentAlpha(), 0.5);
    EXPECT_TRUE(cell.accessibilityLabel().endsWith("Entry Details Unknown; State: Failed to load data."))
        << cell.accessibilityLabel().toStdString();
}

TEST_F(RowsTest, DownloadingRowsSayDownloadingOrTheError) {
    useCloudRoot();
    makeRich({{{2025, 5, 1, 9, 0}, {}, "a"}, {{2025, 5, 2, 9, 0}, {}, "b"}});
    load();
    const EntryV3::Ptr plain = ds.entries().at(0);
    const EntryV3::Ptr failing = ds.entries().at(1);
    // The placeholders are put in place after the load, and the error is set before the second
    // query, so that query finds one text still to be fetched and one whose fetch fails.
    for (const EntryV3::Ptr& e : {plain, failing}) ASSERT_TRUE(drive->leavePlaceholder(*e->entryPlainTextURL()));
    drive->setDownloadError(*failing->entryPlainTextURL(), QStringLiteral("The network is down."));
    for (const EntryV3::Ptr& e : {plain, failing}) e->queryData(true, false);
    ASSERT_TRUE(failing->downloading());
    // One cell is used for both entries: the error must take the place of the downloading text
    // left by the first.
    EntryTableViewCellV3 cell;
    cell.configure(plain, nullptr, nullptr);
    EXPECT_EQ(cell.entryText(), "Downloading...");
    EXPECT_EQ(cell.calendarMainText(), "") << "no stale details";
    cell.configure(failing, nullptr, nullptr);
    EXPECT_EQ(cell.entryText(), "Download Error: The network is down.");
    EXPECT_EQ(cell.accessibilityLabel(), "Entry Details Unknown; State: Download Error: The network is down.");
}

TEST_F(RowsTest, NotLoadedRowShowsLoadingThenFills) {
    makeRich({{{2025, 5, 1, 9, 0}, {}, "first"}, {{2025, 5, 2, 9, 0}, {}, "held back"}});
    // The entry is held before loading begins, as the query could otherwise pass it first.
    // ids.at(1) is the later of the two entries, so it is row 0 in the list.
    const Held held(ids.at(1), true);
    ds.loadEntries(true);
    // The wait is for the listing alone: one entry is held and cannot become loaded until the flag
    // is lowered.
    ASSERT_TRUE(waitFor([&] { return ds.entries().size() == 2; }));
    show();
    // The journal's query is held at that entry: the row loads it itself.
    EXPECT_EQ(row(0).entryText(), "Loading...");
    EXPECT_FALSE(row(0).available());
    EXPECT_TRUE(row(0).accessibilityLabel().endsWith("Entry Details Unknown; State: Loading..."));
    *held.hold = false;  // the row's own load goes on
    // Lowering the flag is enough: the row's own load then goes on and the row fills without a
    // reload of the journal. row repaints on each turn of the wait.
    ASSERT_TRUE(waitFor([&] { return row(0).entryText() == "held back"; }));
    EXPECT_TRUE(row(0).available());
    EXPECT_EQ(row(0).calendarMainText(), "2");
}

// ---- Search field

// Waits the given time with the event loop running.
void wait(int ms) {
    // For showing that something does not happen within a time, where there is no condition to
    // wait for. Events are handled in slices of up to 10 ms, so timers keep firing, and the short
    // sleep keeps it from spinning. It may run slightly over the time asked for.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Adds a listener that records changes of the search text, and helpers that work the field as a
// user does. Tests that count searches call watch after show, so that the reloads of opening the
// screen are not counted.
class SearchFieldTest : public RowsTest {
protected:
    void makeThree() {
        // Chosen for their matches: "abc" finds the first and third entries, as it also begins
        // "abcd", and "two" finds the third alone.
        makeRich({{{2025, 5, 1, 9, 0}, {}, "abc one"}, {{2025, 5, 2, 9, 0}, {}, "other"},
                  {{2025, 5, 3, 9, 0}, {}, "abcd two"}});
    }
    // Every change of the search text, in order.
    struct Searches : VCEntryDataSourceUiDelegate {
        QStringList seen;
        std::optional<QString> last;
        void entryDataSourceReloadEntries(VCEntryDataSource& ds, const std::optional<Rows>&) override {
            if (ds.filterQuery() != last) {
                last = ds.filterQuery();
                seen << last.value_or(QStringLiteral("<none>"));
            }
        }
    } searches;
    void watch() {
        ds.addUiDelegate(&searches);
        drain();
        // Drops what was recorded while draining but keeps the last query, so the next entry in
        // the list is a real change from the present state.
        searches.seen.clear();
    }
    void TearDown() override {
        // The listener is a member of the fixture and goes with it, so it is taken off first. This
        // runs in tests that never called watch as well.
        ds.removeUiDelegate(&searches);
        RowsTest::TearDown();
    }
    QLineEdit* field() const { return timeline->searchBar(); }
    void click() {
        QTest::mouseClick(field(), Qt::LeftButton, {}, field()->rect().center());
        drain();
    }
};

TEST_F(SearchFieldTest, TypingSearchesOnceAfterThePause) {
    makeThree();
    load();
    show();
    EXPECT_EQ(field()->placeholderText(), "Search Entries");
    EXPECT_EQ(field()->accessibleName(), "Search Entries");
    watch();
    click();
    ASSERT_TRUE(field()->hasFocus());
    QTest::keyClicks(field(), "abc");
    // The three waits bracket the pause: nothing after 0.5 s, one search by 1.6 s, and still one
    // 0.9 s later. "a" and "ab" must not show up, since each key starts the pause anew.
    wait(500);
    EXPECT_TRUE(searches.seen.isEmpty()) << "no search 0.5 s after the last key";
    wait(1100);
    EXPECT_EQ(searches.seen, QStringList{"abc"});
    wait(900);
    EXPECT_EQ(searches.seen, QStringList{"abc"});
    EXPECT_EQ(timeline->listModel()->rowCount(), 2);

    // Clearing clears the search a second later.
    field()->selectAll();
    QTest::keyClick(field(), Qt::Key_Backspace);
    wait(500);
    EXPECT_EQ(searches.seen, QStringList{"abc"});
    wait(800);
    EXPECT_EQ(searches.seen, (QStringList{"abc", "<none>"}));
}

TEST_F(SearchFieldTest, ReturnSearchesAtOnceAndEscapeCancels) {
    makeThree();
    load();
    // Set before show, so that the screen opens with the week calendar and the search has a header
    // to put away.
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 2);
    show();
    ASSERT_EQ(timeline->headerMode(), TimelineViewControllerV3::TimelineHeaderMode::weekCalendar);
    watch();
    click();
    QTest::keyClicks(field(), "two");
    // Shorter than the pause, so the search seen next comes from Return. The wait of 1.2 s further
    // down then runs past the moment when the typed text would have been searched by itself.
    wait(500);
    QTest::keyClick(field(), Qt::Key_Return);
    drain();
    EXPECT_EQ(searches.seen, QStringList{"two"});
    EXPECT_EQ(timeline->headerMode(), TimelineViewControllerV3::TimelineHeaderMode::none);
    EXPECT_FALSE(field()->hasFocus());
    wait(1200);
    EXPECT_EQ(searches.seen, QStringList{"two"}) << "no auto-search follows";
    EXPECT_TRUE(takeAlerts().isEmpty());

    click();
    // Escape empties the field and drops the filter of the search that was already carried out, so
    // all three rows are back.
    QTest::keyClick(field(), Qt::Key_Escape);
    drain();
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(ds.filterQuery(), std::nullopt);
    EXPECT_EQ(timeline->listModel()->rowCount(), 3);

    // A new entry ends the search, field and all.
    click();
    QTest::keyClicks(field(), "two");
    QTest::keyClick(field(), Qt::Key_Return);
    drain();
    ASSERT_EQ(ds.filterQuery(), QStringLiteral("two"));
    // Adding an entry while a search is on: the filter must go, as the new entry would not match
    // it and could not be seen. The journal then holds the three entries and the new one.
    timeline->addEntryTapped();
    drain();
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(ds.filterQuery(), std::nullopt);
    EXPECT_EQ(ds.entries().size(), 4);
}

TEST_F(SearchFieldTest, RefusedWhileAnEntryLoads) {
    makeThree();
    // An entry that cannot finish loading keeps the journal from being ready for a search. The
    // click is refused with an alert, and the field gives up the focus it had just received.
    const Held held(ids.at(1), true);
    ds.loadEntries(true);
    ASSERT_TRUE(waitFor([&] { return ds.entries().size() == 3; }));
    show();
    click();
    EXPECT_EQ(takeAlerts(), QStringList{"Search Not Yet Available"});
    EXPECT_FALSE(field()->hasFocus());
    EXPECT_EQ(field()->text(), "");
    EXPECT_TRUE(takeAlerts().isEmpty()) << "shown once";

    // Puts text in and starts the search directly, past the refusal on focus. The search itself
    // must refuse as well, with its own alert, and leave neither text nor filter behind.
    field()->setText(QStringLiteral("abc"));
    timeline->performSearch();
    EXPECT_EQ(takeAlerts(), QStringList{"Search Unavailable"});
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(ds.filterQuery(), std::nullopt);
}

TEST_F(SearchFieldTest, WarnedWhileAnEntryDownloadsAndSearched) {
    useCloudRoot();
    makeThree();
    load();
    const EntryV3::Ptr downloading = ds.entries().at(1);
    ASSERT_TRUE(drive->leavePlaceholder(*downloading->entryPlainTextURL()));
    // Queried again after the placeholder is in place, the entry counts as downloading and as
    // loaded at once. This is the case between the two others: the search is carried out, but with
    // a warning.
    downloading->queryData(true, false);
    ASSERT_TRUE(downloading->downloading());
    ASSERT_TRUE(downloading->loaded());
    show();
    click();
    QTest::keyClicks(field(), "abc");
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(takeAlerts(), QStringList{"Warning"});
    EXPECT_EQ(ds.filterQuery(), QStringLiteral("abc"));
}

// ---- More menu, sort order, F5

QStringList menuTexts(QMenu* menu) {
    // Separators are written as a dash, so that the grouping of the menu is compared along with
    // its texts.
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// Gives one symbol for each item in the order of the bridge, with the same dash for whatever is
// not a button. A button without a symbol gives an empty string, so the list keeps its length.
QStringList bridgeSymbols(const ContextMenuBridge& bridge) {
    QStringList symbols;
    for (const auto& item : bridge.data()) {
        if (const auto* button = std::get_if<ContextMenuBridge::ButtonItem>(&item))
            symbols << button->sfIcon().value_or(QString());
        else
            symbols << QStringLiteral("—");
    }
    return symbols;
}

TEST_F(RowsTest, MoreMenuTable) {
    makeRich({{{2025, 5, 1, 9, 0}, {}, "abc"}, {{2025, 5, 2, 9, 0}, {}, "def"}});
    load();
    show();
    const QStringList base{"Open Cover Page", "Refresh Timeline", "Search Entries..."};
    const QStringList baseSymbols{"character.book.closed", "arrow.clockwise", "magnifyingglass"};
    struct Case {
        bool cloud, search, latestFirst, reader;
        QStringList texts;
        QStringList symbols;
    };
    const QString today = "Jump to Today";
    const QString closest = "Jump to Entry Closest to Today";
    // Under a search the jumps and the sort toggle are left out. The arrows point where the entry
    // lies: up to the latest when latest is first, down to it in the other order. The third case
    // also turns the screen reader on, where the jump to today is named by the closest entry. The
    // cloud case comes last because useCloudRoot changes the root for the rest of the test.
    const Case cases[] = {
        {false, true, true, false, base, baseSymbols},
        {false, false, true, false,
         base + QStringList{"—", "Jump to Latest Entry", today, "Jump to Oldest Entry", "—", "Toggle Timeline Sort Order"},
         baseSymbols + QStringList{"—", "arrow.up.to.line", "calendar.badge.clock", "arrow.down.to.line", "—",
                                   "arrow.up.arrow.down"}},
        {false, false, false, true,
         base + QStringList{"—", "Jump to Latest Entry", closest, "Jump to Oldest Entry", "—", "Toggle Timeline Sort Order"},
         baseSymbols + QStringList{"—", "arrow.down.to.line", "calendar.badge.clock", "arrow.up.to.line", "—",
                                   "arrow.up.arrow.down"}},
        {true, true, true, false, base + QStringList{"—", "Trigger Full Download"},
         baseSymbols + QStringList{"—", "icloud.and.arrow.down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.join(",").toStdString());
        if (c.cloud) {
            useCloudRoot();
            makeRich({{{2025, 5, 1, 9, 0}, {}, "abc"}});
            load();
        }
        ds.setFilterQuery(c.search ? std::optional<QString>(QStringLiteral("abc")) : std::nullopt);
        SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, c.latestFirst);
        Accessibility::setScreenReaderRunningOverride(c.reader);
        drain();
        // The menu is set up again by hand once the filter, order and reader are in place. The
        // bridge and the menu made from it are then compared separately, symbols from one and
        // texts from the other.
        timeline->setupMoreMenu();
        EXPECT_EQ(bridgeSymbols(timeline->moreMenuBridge()), c.symbols);
        ASSERT_NE(timeline->moreBarButtonItem()->menu(), nullptr);
        EXPECT_EQ(menuTexts(timeline->moreBarButtonItem()->menu()), c.texts);
    }
}

TEST_F(RowsTest, SortToggleTwiceRestoresOrderAndSettingAndAnnounces) {
    makeRich({{{2025, 5, 1, 9, 0}, {}, "old"}, {{2025, 5, 2, 9, 0}, {}, "mid"}, {{2025, 5, 3, 9, 0}, {}, "new"}});
    load();
    show();
    auto order = [&] {
        QStringList texts;
        for (int r = 0; r < timeline->listModel()->rowCount(); ++r)
            texts << timeline->listModel()->entryAt(r)->_plainText().value_or("");
        return texts;
    };
    ASSERT_EQ(order(), (QStringList{"new", "mid", "old"}));
    // A row is selected so that the toggle has a selection to clear: an index kept across a change
    // of order would point at another entry.
    ds.selectEntry(1);
    drain();
    // Selecting may announce something of its own; clearing the posts here leaves just those of
    // the two toggles.
    Accessibility::clearPosts();
    QAction* toggle = nullptr;
    for (QAction* a : timeline->moreBarButtonItem()->menu()->actions())
        if (a->text() == "Toggle Timeline Sort Order") toggle = a;
    ASSERT_NE(toggle, nullptr);
    toggle->trigger();
    drain();
    EXPECT_FALSE(SettingsV3::boolValue(SettingsV3::Key::prefersLatestFirstTimeline));
    EXPECT_EQ(ds.selectedIndex(), std::nullopt);
    EXPECT_EQ(order(), (QStringList{"old", "mid", "new"}));
    // The second toggle calls the method itself, where the first went through the menu action.
    // Both ways must change order, setting and announcement alike.
    timeline->toggleTimelineSortOrder();
    drain();
    EXPECT_TRUE(SettingsV3::boolValue(SettingsV3::Key::prefersLatestFirstTimeline));
    EXPECT_EQ(order(), (QStringList{"new", "mid", "old"}));
    QStringList texts;
    for (const auto& post : Accessibility::posts())
        if (post.kind == Accessibility::PostKind::LayoutChanged) texts << post.text;
    EXPECT_EQ(texts, (QStringList{"Timeline order changed, oldest is first and on top, latest is last and at bottom.",
                                  "Timeline order changed, latest is first on top, oldest is last at bottom."}));
}

// Hears the journal's reloads after the screen has reacted to them (it
// registers later than the screen).
struct ReloadWatch : VCEntryDataSourceDelegate {
    // Either callback may be left empty and is then passed over.
    std::function<void()> willReload, didReload;
    void entryDataSourceWillReload(VCEntryDataSource&) override {
        if (willReload) willReload();
    }
    void entryDataSourceDidReload(VCEntryDataSource&, const QList<EntryV3::Ptr>&) override {
        if (didReload) didReload();
    }
};

TEST_F(RowsTest, F5ThreeTimesReloadsOnceASecondLaterThenJumps) {
    // Forty days, 1 April to 10 May, latest first: 6 May is row 4, 4 April row 36.
    std::vector<Make> makes;
    // The first thirty entries fall on 1 to 30 April and the last ten on 1 to 10 May. Latest
    // first, entry i is row 39 - i: 6 May is i = 35 and row 4, 4 April is i = 3 and row 36.
    for (int i = 0; i < 40; ++i)
        makes.push_back({{2025, i < 30 ? 4 : 5, i < 30 ? 1 + i : i - 29, 9, 0}, {}, QStringLiteral("day %1").arg(i)});
    makeRich(makes);
    load();
    const double may6 = searchtest::dateAt({2025, 5, 6, 12, 0}).timeIntervalSince1970();
    const double april4 = searchtest::dateAt({2025, 4, 4, 12, 0}).timeIntervalSince1970();
    std::atomic<double> now = may6;
    TimelineViewControllerV3::setNowOverride([&now] { return now.load(); });
    Accessibility::setReduceMotionOverride(true);  // jumps land at once
    SettingsV3::set(SettingsV3::Key::prefersCurrentDayDefaultVisibleTimeline, true);
    show();
    observe();
    // A row counts as shown as soon as a part of it is inside the viewport.
    const auto rowShown = [&](int r) {
        return timeline->tableView()->viewport()->rect().intersects(
            timeline->tableView()->visualRect(timeline->listModel()->index(r)));
    };
    ASSERT_TRUE(waitFor([&] { return rowShown(4); })) << "today (6 May) at first";

    // Once the screen has jumped for the reload itself, "today" becomes 4 April
    // and the user scrolls (so the end of loading leaves the list alone): only
    // the jump 0.2 s after the reload can bring 4 April into view.
    QElapsedTimer clock;
    clock.start();
    // Times in milliseconds on the clock above, with -1 for not yet. They are set back together
    // before another attempt.
    qint64 reloadStarted = -1, listed = -1;
    ReloadWatch watch;
    watch.willReload = [&] { reloadStarted = clock.elapsed(); };
    watch.didReload = [&] {
        listed = clock.elapsed();
        now = april4;
        timeline->tableView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    };
    ds.addDelegate(&watch);

    timeline->tableView()->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(timeline->tableView(), Qt::Key_F5);
    EXPECT_TRUE(timeline->isRefreshPending());
    EXPECT_EQ(timeline->bottomProgressView()->maximum(), 0) << "busy meanwhile";
    const qint64 pressed = clock.elapsed();
    // A listing slower than 0.2 s leaves that jump an empty list; then the
    // refresh is asked for again (the machine may be busy).
    qint64 seen = -1;
    int reloads = 0;
    // Up to four attempts. The first comes from the F5 presses and is the one whose one-second
    // delay is checked; the others ask for the refresh directly. Each is counted, so the number of
    // reloads expected at the end fits however many were needed.
    for (int attempt = 0; attempt < 4 && seen < 0; ++attempt) {
        ++reloads;
        if (attempt > 0) {
            now = may6;
            reloadStarted = listed = -1;
            timeline->handleRefreshControlTrigger();
        }
        ASSERT_TRUE(waitFor([&] { return listed >= 0; }));
        if (attempt == 0) {
            EXPECT_GE(reloadStarted - pressed, 700) << "the reload waits a second";
            EXPECT_LE(reloadStarted - pressed, 1300);
            EXPECT_EQ(recorder.data.count("willReload"), 1) << recorder.data.join(",").toStdString();
            EXPECT_FALSE(timeline->isRefreshPending());
        }
        // The jump comes 200 ms after the reload, so a listing that took more than 150 ms may be
        // too late for it. The wait lets that jump pass before the next attempt, so it cannot be
        // taken for the new one.
        if (listed - reloadStarted > 150) {
            wait(400);
            continue;
        }
        // Looked at soon enough, the row is not there yet (a busy machine may look later).
        if (clock.elapsed() - reloadStarted < 150) {
            EXPECT_FALSE(rowShown(36));
        }
        if (waitFor([&] { return rowShown(36); }, 3000)) seen = clock.elapsed() - reloadStarted;
    }
    ASSERT_GE(seen, 0) << "4 April never came into view";
    // Slightly under the 200 ms, to allow for the coarseness of timers and of the moment the
    // reload is noted. The upper limit is wide because a busy machine may look late.
    EXPECT_GE(seen, 180) << "the jump waits 0.2 s after the reload";
    EXPECT_LE(seen, 1500);
    // Longer than the one-second delay, so a refresh still owed to the second or third press would
    // have started by now and be counted.
    wait(1200);
    EXPECT_EQ(recorder.data.count("willReload"), reloads) << "the other presses asked for nothing";
    // The watch and the clock value are locals of this test, so the journal and the screen let go
    // of them before it ends.
    ds.removeDelegate(&watch);
    TimelineViewControllerV3::setNowOverride({});
    Accessibility::setReduceMotionOverride(std::nullopt);
}

TEST_F(RowsTest, FullDownloadRequestsEverything) {
    useCloudRoot();
    std::vector<Make> makes;
    // Thirty entries on 28 days: the last two return to 1 and 2 April an hour later. Entries 0, 10
    // and 20 have two images each, so attachments are among what must be requested.
    for (int i = 0; i < 30; ++i) makes.push_back({{2025, 4, 1 + i % 28, 8 + i / 28, 0}, {}, "e", {}, {}, {}, i % 10 == 0 ? 2 : 0});
    makeRich(makes);
    load();
    ASSERT_EQ(ds.entries().size(), 30);
    show();
    // Loading and showing may have asked for downloads already; they are forgotten so that what is
    // counted comes from the full download.
    drive->clearDownloadRequests();
    timeline->triggerFullDownload();
    QStringList titles;
    // The alerts are polled, and a title is noted when it differs from the last one, so an alert
    // that stays up for many turns is listed once. The wait ends at the closing alert.
    ASSERT_TRUE(waitFor([&] {
        if (AlertController* alert = presentedAlert()) {
            if (titles.isEmpty() || titles.last() != alert->title()) titles << alert->title();
            if (alert->title() == "Full Download Triggered") return true;
        }
        return false;
    }));
    EXPECT_EQ(titles.first(), "Full Download...");
    EXPECT_EQ(titles.last(), "Full Download Triggered");
    // The alert says that the download was triggered; waiting for the pool makes sure that its
    // work has ended before the requests are read.
    TimelineViewControllerV3::fullDownloadPool().waitForDone();
    const QStringList requests = drive->downloadRequests();
    for (const EntryV3::Ptr& entry : ds.entries()) {
        EXPECT_TRUE(requests.contains(*entry->entryRootURL())) << entry->entryRootURL()->toStdString();
        for (const QString& name : entry->attachmentNames())
            EXPECT_TRUE(requests.contains(*entry->getUrlForAttachment(name))) << name.toStdString();
    }
    takeAlerts();
}

// ---- Screenshots

// Rows are drawn again from the picture kept of their last paint: after
// each change the list must look as a fresh paint of every row does.
class KeptRowsTest : public RowsTest {
protected:
    void TearDown() override {
        // The switch is static and paintedFresh turns it off for a while, so it is set back here
        // for the tests that follow, together with both themes.
        EntryRowDelegate::setKeepsPaintedRows(true);
        ThemesV3::resetLightTheme();
        ThemesV3::resetDarkTheme();
        RowsTest::TearDown();
    }
    QImage painted() { return timeline->tableView()->viewport()->grab().toImage(); }
    // Paints with kept pictures switched off, so rows are drawn from their content, and then
    // switches them on again. Comparing this with painted shows whether a kept picture had gone
    // stale.
    QImage paintedFresh() {
        EntryRowDelegate::setKeepsPaintedRows(false);
        const QImage image = painted();
        EntryRowDelegate::setKeepsPaintedRows(true);
        return image;
    }
};

TEST_F(KeptRowsTest, ChangesRepaintAsAFreshPaintWould) {
    const int y = thisYear();
    makeRich({
        {{y, 2, 3, 9, 0}, {}, "First row.", QStringLiteral("🙂"), QStringLiteral("☀️"), {"one"}},
        {{y, 2, 3, 12, 0}, {}, "Second row, same day.", {}, {}, {}, 1},
        {{y, 2, 4, 8, 30}, {}, "Third row."},
    });
    ds.loadEntries(true);
    ASSERT_TRUE(waitFor([&] { return ds.entries().size() == 3 && ds.entries().at(2)->loaded(); }));
    show();
    // The picture must be in before anything is compared, as a thumbnail arriving between two
    // paints would make them differ for a reason that has nothing to do with kept pictures.
    ASSERT_TRUE(pictureArrived(1));

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes build on each other and run in this order: the selection is made before it is
    // cleared, and the dark theme is set before the window turns dark. Each must alter the list by
    // itself, since the loop expects a different image after it.
    const std::vector<Change> changes = {
        {"entry text and mood",
         [&] {
             const EntryV3::Ptr first = timeline->listModel()->entryAt(0);
             first->setPlainText(QStringLiteral("Rewritten first row."));
             first->setMood(QStringLiteral("😌"));
             // The entry was changed in memory, so the model is told to reload directly, with no
             // particular rows named.
             timeline->listModel()->entryDataSourceReloadEntries(ds, std::nullopt);
         }},
        {"selection", [&] { ds.selectEntry(1); }},
        {"selection cleared", [&] { ds.selectEntry(std::nullopt); }},
        {"width", [&] { window->resize(window->width() + 90, window->height()); }},
        {"theme",
         [&] {
             ThemesV3::setLightTheme(ThemesV3::TStyle::vibrantLight, ThemesV3::TColor::green);
             ThemesV3::setDarkTheme(ThemesV3::TStyle::minimalDark, ThemesV3::TColor::orange);
         }},
        {"dark", [&] { window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Painting twice is deliberate: the second paint may come from the kept pictures and must
        // equal the first. It also makes sure that pictures exist when the change is applied, so a
        // stale one would be caught.
        const QImage before = painted();
        EXPECT_EQ(painted(), before) << "drawing again changed nothing";
        change.apply();
        drain();
        const QImage after = painted();
        EXPECT_NE(after, before);
        EXPECT_EQ(after, paintedFresh());
    }
}

// A kept picture holds a whole row of pixels: rows scrolled just out of
// view keep their content for a quick return, but not their picture.
TEST_F(KeptRowsTest, PicturesAreHeldForRowsInViewOnly) {
    const int y = thisYear();
    std::vector<Make> makes;
    // One entry a day, so no day groups form, and more rows than the window can show.
    for (int i = 0; i < 20; ++i)
        makes.push_back({{y, 1, 1 + i, 9, 0}, {}, QStringLiteral("Row %1 of the day.").arg(i)});
    makeRich(makes);
    ds.loadEntries(true);
    ASSERT_TRUE(waitFor([&] { return ds.entries().size() == 20 && ds.entries().at(19)->loaded(); }));
    show();
    TimelineListView* list = timeline->tableView();
    const auto inView = [&](int r) {
        return list->viewport()->rect().intersects(list->visualRect(timeline->listModel()->index(r)));
    };
    const auto keptOutOfView = [&] {
        QList<int> rows;
        for (int r : delegate->rowsWithKeptPictures())
            if (!inView(r)) rows << r;
        return rows;
    };

    // Two paints, because a row gets its picture when it is drawn again unchanged; after one paint
    // there may be none to look at.
    painted();
    painted();
    ASSERT_FALSE(delegate->rowsWithKeptPictures().isEmpty()) << "rows drawn again unchanged are kept";
    EXPECT_EQ(keptOutOfView(), QList<int>());

    // One pixel inside the corner, so that the point lies in the first row and not on its edge.
    const int top = list->indexAt(list->viewport()->rect().topLeft() + QPoint(1, 1)).row();
    ASSERT_GE(top, 0);
    // Scrolling by two rows takes the former top row wholly out of view while it is still near
    // enough for its content to be kept. The check on inView below proves that it really left.
    list->scrollTo(timeline->listModel()->index(top + 2), QAbstractItemView::PositionAtTop);
    drain();
    painted();
    painted();
    ASSERT_FALSE(inView(top));
    EXPECT_NE(delegate->cellForRow(top), nullptr) << "the content of a row just out of view stays";
    EXPECT_FALSE(delegate->rowsWithKeptPictures().contains(top));
    EXPECT_EQ(keptOutOfView(), QList<int>());
    EXPECT_TRUE(delegate->rowsWithKeptPictures().contains(top + 2));

    // Back in view, it is drawn as a fresh paint would draw it.
    list->scrollTo(timeline->listModel()->index(top), QAbstractItemView::PositionAtTop);
    drain();
    EXPECT_EQ(painted(), paintedFresh());
}

// A slide uncovers a row a strip at a time; the row is drawn again at every
// frame, so it takes a picture as a whole row does, and the list looks at
// every step as a fresh paint of every row does.
TEST_F(KeptRowsTest, APartlyShownRowDrawnAgainComesFromItsPicture) {
    const int y = thisYear();
    std::vector<Make> makes;
    // Every third row gets a mood. The others are given an empty string, which is a mood that is
    // set but blank, not a missing one.
    for (int i = 0; i < 12; ++i)
        makes.push_back({{y, 1, 1 + i, 9, 0}, {}, QStringLiteral("Row %1 of the day, with its words.").arg(i),
                         i % 3 ? QString() : QStringLiteral("🙂"), {}, {"tag"}});
    makeRich(makes);
    ds.loadEntries(true);
    ASSERT_TRUE(waitFor([&] { return ds.entries().size() == 12 && ds.entries().at(11)->loaded(); }));
    show();
    TimelineListView* list = timeline->tableView();
    QWidget* viewport = list->viewport();
    const int height = list->visualRect(timeline->listModel()->index(0)).height();
    // What the window shows of the list, not a fresh paint of it.
    const auto shown = [&] {
        // Grabs the pixels from the screen at the viewport's place in its window. A grab of the
        // widget would paint the rows anew and hide a strip that scrolling had left wrong.
        const QPoint at = viewport->mapTo(viewport->window(), QPoint(0, 0));
        return viewport->screen()
            ->grabWindow(viewport->window()->winId(), at.x(), at.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    QScrollBar* bar = list->verticalScrollBar();
    // Moves in steps of 7 pixels and stops at least 3 short of a whole row, so the row coming in
    // at the bottom is drawn again and again. With a row height of 100 the last step would be 91.
    for (int value = 0; value <= height - 3; value += 7) {
        bar->setValue(value);
        drain();
    }
    const int bottom = list->indexAt(viewport->rect().bottomLeft() + QPoint(1, -1)).row();
    ASSERT_GE(bottom, 0);
    // Makes sure that the bottom row is cut off by the edge; if it happened to fit exactly, the
    // check that follows would prove nothing about partly shown rows.
    ASSERT_FALSE(viewport->rect().contains(list->visualRect(timeline->listModel()->index(bottom))))
        << "not partly shown";
    EXPECT_TRUE(delegate->rowsWithKeptPictures().contains(bottom)) << "the row coming in at the bottom";
    // Both sides are brought to one format without alpha, as images in different formats do not
    // compare equal even with the same pixels.
    EXPECT_EQ(shown(), paintedFresh().convertToFormat(QImage::Format_RGB32));
}

TEST_F(RowsTest, Screenshots) {
    const int y = thisYear();
    const QString longText = QStringLiteral(
        "A long day at the harbour. The ferry was late again, so I sat on the wall with a coffee and watched the "
        "gulls fight over a sandwich somebody dropped. Later we walked up to the lighthouse; the wind was so strong "
        "that Jonas lost his hat, and we laughed until we could not breathe. Dinner was fish soup at the small place "
        "by the station, the one with the blue door. I want to remember the light on the water at six.");
    makeRich({
        {{y - 1, 11, 20, 21, 30}, {}, "Quiet evening.", QStringLiteral("😌"), QStringLiteral("🌧️"), {"home"}},
        {{y, 1, 14, 10, 0}, QStringLiteral("America/New_York"), "Landed in New York. Snow everywhere, cold and bright.",
         {}, QStringLiteral("❄️"), {"travel", "nyc"}, 1, 3000, 2000},
        {{y, 1, 15, 8, 15}, {}, "Coffee and a plan for the week.", QStringLiteral("🙂"), QStringLiteral("☀️")},
        {{y, 1, 15, 13, 0}, {}, longText, QStringLiteral("😀"), QStringLiteral("⛅"), {"harbour", "friends", "long-day"}, 3},
        {{y, 1, 15, 19, 45}, {}, "Held back: still loading."},
        {{y, 1, 16, 7, 0}, {}, "", {}, {}, {"empty"}},
    });
    // Holds the fifth entry for both styles, in the journal's query and in the row's own load, so
    // each picture shows a row that is still loading.
    const Held held(ids.at(4), true);
    ds.loadEntries(true);
    ASSERT_TRUE(waitFor([&] { return ds.entries().size() == 6 && ds.entries().at(3)->loaded(); }));
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        // The loading row keeps loading: its own load is held too.
        show({520, 900});
        window->setOverrideUserInterfaceStyle(style);
        // Row 2 is the long entry with three images: latest first, the empty entry of the 16th and
        // the held one come before it. It is selected so that the selection colours are in the
        // picture too.
        ds.selectEntry(2);
        drain();
        // The file is written after the thumbnail has arrived, or the row might be saved without
        // its picture.
        ASSERT_TRUE(pictureArrived(2));
        const QString file = dir + (style == UserInterfaceStyle::Dark ? "/timeline-rows-dark.png" : "/timeline-rows-light.png");
        EXPECT_TRUE(window->grab().save(file));
        ds.selectEntry(std::nullopt);
        // The window is taken down before the next style, as show builds a new one with new
        // controllers. The selection was cleared first, so the second round starts like the first.
        window.reset();
        drain();
    }
}

}  // namespace
