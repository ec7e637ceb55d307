// The metadata editor driven offscreen in its sheet over an entry page: every
// check reads Diary_INFO.json from disk.

#include "EntryMetadataEditorTestSupport.h"

#include "core/SettingsV3.h"
#include "entrystore/EmojiChoices.h"
#include "entrystore/OpenWeatherAPI.h"
#include "entrystore/WeatherServiceCredentials.h"
#include "platform/ScrollBarTestHelpers.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

using namespace metadatatest;

namespace {

// Lookups in the editor's lists and checks against the stored JSON compare whole strings, so sun,
// cloud and snow must keep their trailing U+FE0F. The bare U+2600 used in a later case counts as
// an unknown weather.
const QString sun = QStringLiteral("\u2600\uFE0F");
const QString cloud = QStringLiteral("\u2601\uFE0F");
const QString snow = QStringLiteral("\u2744\uFE0F");
const QString crying = QStringLiteral("\U0001F622");
// This emoji is an item in both the mood and the weather list, but choosing it stores no emoji:
// the key is left out of the file, and a missing key is shown as this item.
const QString none = QStringLiteral("\U0001F6AB");

// Gives -1 for a value that is not in the list. selectedRow() also reads -1 when nothing matches,
// so a comparison of the two means something only for a value known to be listed.
int rowOf(const QStringList& list, const QString& value) { return int(list.indexOf(value)); }

TEST_F(MetadataEditorTest, OpensAsASheetOverThePageAndClosesWithoutSaving) {
    open();
    EXPECT_EQ(editor->refEntry, entry);
    EXPECT_EQ(editor->moodList, moodEmojiChoices());
    EXPECT_EQ(editor->weatherList, weatherEmojiChoices());
    QWidget* dialog = sheet->window();
    ASSERT_NE(dialog, window.get());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->width(), 400);
    // As tall as the form (with the bar), not the first 800.
    EXPECT_LT(dialog->height(), 800);
    // The viewport must hold the form's full preferred height, so the form needs no vertical
    // scrolling; the 2 allows for a couple of pixels lost to rounding or borders.
    EXPECT_GE(editor->mainScrollView()->viewport()->height() + 2,
              editor->mainScrollView()->widget()->sizeHint().height());

    // Each way of closing gets the test object as an argument because the editor is opened anew
    // between passes, and the lambda has to use the current one.
    const struct {
        const char* name;
        std::function<void(MetadataEditorTest&)> close;
    } closings[] = {
        {"Escape", [](MetadataEditorTest&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"Ctrl+W", [](MetadataEditorTest&) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
         }},
        {"Close", [](MetadataEditorTest& t) { t.editor->closeAction()->trigger(); }},
    };
    for (const auto& c : closings) {
        SCOPED_TRACE(c.name);
        // The first pass uses the editor that open() presented; later passes find the pointer
        // cleared and present a new one.
        if (!editor) openEditor();
        const QByteArray before = testsupport::readFile(metadataFile());
        // The key cases send to QApplication::focusWidget(), which is null when no widget has
        // focus. Focus is set on a control of the editor and its window is made active before the
        // closing action runs.
        editor->moodCollectionView()->setFocus();
        QApplication::setActiveWindow(editor->window());
        c.close(*this);
        ASSERT_TRUE(waitFor([&] { return page->presentedViewController() == nullptr; }));
        drain();
        EXPECT_EQ(testsupport::readFile(metadataFile()), before);
        // The editor has been dismissed, so its pointer must not be used again; null tells the
        // next pass to open another.
        editor = nullptr;
    }
}

TEST_F(MetadataEditorTest, TabGoesThroughMoodWeatherTagsAndDate) {
    open();
    // The journal's dates are in 2024, and the weather button is shown only for an entry dated
    // within an hour of the present. Tab passes over hidden and disabled widgets, so without these
    // two changes the order below could not be walked in full.
    entry->setDate(Date::now());  // the weather button shows
    entry->setMoodAutoSelectAllowed(false);  // and both buttons take focus
    editor->refreshUI(false);
    QApplication::setActiveWindow(editor->window());
    editor->moodCollectionView()->setFocus();
    drain();
    const QList<QWidget*> order = {editor->moodCollectionView(),  editor->autoSelectMoodButton(),
                                   editor->weatherCollectionView(), editor->autoSelectWeatherButton(),
                                   editor->tagCollectionView(),    editor->datePicker()};
    // Six controls need five Tabs. Each control is checked before Tab leaves it, and the last one
    // is checked after the loop.
    for (int i = 0; i + 1 < order.size(); ++i) {
        ASSERT_EQ(QApplication::focusWidget(), order[i]) << i;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        drain();
    }
    // The picker is a compound widget, so focus on either the picker or a direct child of it
    // counts as having arrived.
    EXPECT_EQ(QApplication::focusWidget()->parentWidget() == editor->datePicker() ||
                  QApplication::focusWidget() == editor->datePicker(),
              true);
    for (QWidget* control : order) EXPECT_FALSE(control->accessibleName().isEmpty());
}

TEST_F(MetadataEditorTest, ChoosingAMoodOrWeatherIsOnDiskAtOnce) {
    open();
    const struct {
        const char* name;
        bool mood;
        QString value;
        bool byKeyboard;
        QString spoken;  // what a screen reader says for the choice; the emoji still shows
    } cases[] = {
        {"mood by click", true, crying, false, QStringLiteral("Sad")},
        {"mood none", true, none, false, QStringLiteral("No Mood")},
        {"mood by Return", true, QStringLiteral("\U0001F60E"), true, QStringLiteral("Cool")},
        {"weather by click", false, snow, false, QStringLiteral("Snowy")},
        {"weather none by Space", false, none, true, QStringLiteral("No Weather")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pass starts with automatic mood allowed, in memory and on disk. A mood choice has
        // to turn it off and a weather choice has to leave it on; without the reset, the false
        // left by the mood cases would make the weather cases fail.
        entry->setMoodAutoSelectAllowed(true);
        ASSERT_TRUE(entry->save(true, false));
        editor->refreshUI(false);
        EntryMetadataCollectionView* view = c.mood ? editor->moodCollectionView() : editor->weatherCollectionView();
        const int row = rowOf(c.mood ? editor->moodList : editor->weatherList, c.value);
        const QModelIndex item = view->itemModel()->index(row);
        EXPECT_EQ(item.data(Qt::AccessibleTextRole).toString(), c.spoken);
        EXPECT_EQ(item.data(Qt::DisplayRole).toString(), c.value);
        if (c.byKeyboard) {
            view->setFocus();
            // Making an item current does not choose it, so the choice is made by the key press
            // that follows. Return is tried on the mood strip and Space on the weather strip.
            view->setCurrentIndex(view->itemModel()->index(row));
            QTest::keyClick(view, c.mood ? Qt::Key_Return : Qt::Key_Space);
            drain();
        } else {
            clickItem(view, row);
        }
        const QJsonObject stored = onDisk();
        const QString key = c.mood ? QStringLiteral("mood") : QStringLiteral("weather");
        // For the no-value item the key must be absent altogether, since an empty or placeholder
        // string would also be a stored value.
        if (c.value == none)
            EXPECT_FALSE(stored.contains(key));
        else
            EXPECT_EQ(stored.value(key).toString(), c.value);
        // A weather choice leaves automatic mood alone.
        EXPECT_EQ(stored.value(QStringLiteral("moodCanBeAutoDetermined")).toBool(), !c.mood);
        EXPECT_EQ(view->selectedRow(), row);
        // No unsaved change may remain: the click or key press alone has to finish the save, with
        // no closing of the sheet or other step.
        EXPECT_FALSE(entry->hasModifications());
    }
}

TEST_F(MetadataEditorTest, ArrowKeysMoveWithoutChoosing) {
    open();
    EntryMetadataCollectionView* view = editor->moodCollectionView();
    const QByteArray before = testsupport::readFile(metadataFile());
    const int selected = view->selectedRow();
    view->setFocus();
    // Both directions are tried, and the unequal counts are meant to leave the current item away
    // from the selected one, which is checked before Return is pressed.
    for (int i = 0; i < 6; ++i) QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Left);
    drain();
    EXPECT_EQ(testsupport::readFile(metadataFile()), before);
    EXPECT_EQ(view->selectedRow(), selected);
    const int current = view->currentIndex().row();
    // If current and selected were the same row, the Return below would choose what was already
    // chosen and prove nothing.
    EXPECT_NE(current, selected);
    QTest::keyClick(view, Qt::Key_Return);
    drain();
    EXPECT_EQ(onDisk().value(QStringLiteral("mood")).toString(), editor->moodList.at(current));
    EXPECT_EQ(view->selectedRow(), current);
}

// The rows are written as numbers, not looked up with rowOf, so a change in the order or length of
// an emoji list shows up here. The no-value item is at row 34 of the moods and row 10 of the
// weathers, and -1 means no row is selected.
TEST_F(MetadataEditorTest, ShowsNoValueAsNoneAndAnUnknownValueAsNothing) {
    open();
    const struct {
        const char* name;
        EntryV3::TrackedField field;
        std::optional<QString> value;
        int expectedRow;
    } cases[] = {
        {"no mood", EntryV3::TrackedField::mood, std::nullopt, 34},
        {"unknown mood", EntryV3::TrackedField::mood, QStringLiteral("\U0001F984"), -1},
        {"listed mood", EntryV3::TrackedField::mood, crying, 20},
        {"no weather", EntryV3::TrackedField::weather, std::nullopt, 10},
        {"unknown weather", EntryV3::TrackedField::weather, QStringLiteral("\u2600"), -1},  // no U+FE0F
        {"listed weather", EntryV3::TrackedField::weather, snow, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is changed on the entry in memory and not saved here; refreshUI then has to
        // bring the strip's selection into line with it.
        entry->updateTrackedValue(c.field, c.value, true);
        editor->refreshUI(false);
        EntryMetadataCollectionView* view = c.field == EntryV3::TrackedField::mood ? editor->moodCollectionView()
                                                                                   : editor->weatherCollectionView();
        EXPECT_EQ(view->selectedRow(), c.expectedRow);
    }
}

// Each row sets the entry's distance from now in seconds, the automatic weather setting, the
// stored condition code and the entry's own weather. The button shows up to 3600 seconds away and
// is hidden at 3601 on either side. It reads "(auto-selected)" only if the setting is on and the
// stored code gives the entry's weather: 800d matches the sun, 804 does not.
TEST_F(MetadataEditorTest, WeatherButtonFollowsTheDateTheSettingAndTheStoredWeather) {
    open();
    const struct {
        const char* name;
        double offset;
        bool setting;
        std::optional<QString> stored;  // condition code of the service
        QString weather;
        bool visible, enabled;
        const char* title;
    } cases[] = {
        {"an hour ahead", 3600, true, QStringLiteral("804"), sun, true, true, "Auto-Select"},
        {"an hour and a second ahead", 3601, true, QStringLiteral("804"), sun, false, false, "Auto-Select"},
        {"an hour and a second ago", -3601, true, QStringLiteral("804"), sun, false, false, "Auto-Select"},
        {"matching now", 0, true, QStringLiteral("800d"), sun, true, false, "(auto-selected)"},
        {"matching with the setting off", 0, false, QStringLiteral("800d"), sun, true, true, "Auto-Select"},
        {"nothing stored", 0, true, std::nullopt, sun, true, true, "Auto-Select"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsV3::set(SettingsV3::Key::autoWeatherSelection, QVariant(c.setting));
        // The stored code outlives a pass, so a case without one must remove it; otherwise
        // "nothing stored" would still find the 800d of the case before it.
        if (c.stored)
            UserDefaults::standard().set(OpenWeatherAPI::currentWeatherKey, *c.stored);
        else
            UserDefaults::standard().remove(OpenWeatherAPI::currentWeatherKey);
        entry->updateTrackedValue(EntryV3::TrackedField::weather, c.weather, true);
        // The clock moves: date and refresh in the same turn.
        entry->setDate(Date::now().addingTimeInterval(c.offset));
        // Time that passes after setDate brings a future date nearer. The 3600 case can only move
        // further inside the limit, but the 3601 case has just one second to spare before the
        // button would show.
        editor->refreshUI(false);
        QPushButton* button = editor->autoSelectWeatherButton();
        // isHidden() reads the button's own state, whereas isVisible() would also depend on
        // whether its parents are on screen.
        EXPECT_EQ(!button->isHidden(), c.visible);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(button->text(), QString::fromLatin1(c.title));
    }
}

TEST_F(MetadataEditorTest, WeatherAutoSelectTakesTheStoredWeatherOrSaysWhyNot) {
    open();
    // The 2024 date would hide the weather button, and the clicks below need it on screen.
    entry->setDate(Date::now());
    ASSERT_TRUE(entry->save(true, false));
    editor->refreshUI(false);

    // Nothing stored: the alert says what the update lacks, and the weather stays.
    const QString key = WeatherServiceCredentials::weatherAPIKeyService();
    const QString token = WeatherServiceCredentials::ipGeolocationTokenService();
    // The cases follow the order in which the message is chosen: a missing key is named first,
    // then a missing token, and with both present the general text about the entry or the
    // connection appears.
    const struct {
        const char* name;
        bool key, token;
        const char* says;
    } unknown[] = {
        {"no key", false, false, "Penmoor has no API key for the weather service. Set the Weather Service Key in "
                                 "Settings > Automation & AI."},
        {"no token, no location access", true, false,
         "Penmoor cannot find where you are: location access is off and there is no IP Location Token. Set the token "
         "in Settings > Automation & AI, or allow location access."},
        {"key and token", true, true, "The entry might not be available, or you are not connected to the Internet."},
    };
    // With a stored condition the button would take that weather at once, and none of the alerts
    // below would come up.
    UserDefaults::standard().remove(OpenWeatherAPI::currentWeatherKey);
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.key ? WeatherServiceCredentials::save(key, QStringLiteral("0123456789abcdef"))
                          : WeatherServiceCredentials::remove(key));
        ASSERT_TRUE(c.token ? WeatherServiceCredentials::save(token, QStringLiteral("a1b2c3d4e5f6a7"))
                            : WeatherServiceCredentials::remove(token));
        WeatherServiceCredentials::forget();
        QTest::mouseClick(editor->autoSelectWeatherButton(), Qt::LeftButton);
        // The alert may come later than the click's own events, so it is waited for; a single look
        // at alert() could come too early.
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->title(), QStringLiteral("Auto-Select Error"));
        EXPECT_EQ(alert()->message(),
                  QStringLiteral("Unable to automatically determine weather.\n\n") + QString::fromUtf8(c.says));
        press(alert(), QStringLiteral("OK"));
        EXPECT_EQ(onDisk().value(QStringLiteral("weather")).toString(), sun);
    }
    // The last case leaves both credentials saved, so they are removed before the rest of the test
    // goes on.
    WeatherServiceCredentials::remove(key);
    WeatherServiceCredentials::remove(token);
    WeatherServiceCredentials::forget();

    // Stored snow: taken, and the button says so.
    UserDefaults::standard().set(OpenWeatherAPI::currentWeatherKey, QStringLiteral("601"));
    // This fixes what code 601 means before the click. If the mapping were different, the test
    // stops here and not at a puzzling weather mismatch further down.
    ASSERT_EQ(openWeatherAPI().currentWeatherEmoji(), snow);
    QTest::mouseClick(editor->autoSelectWeatherButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(onDisk().value(QStringLiteral("weather")).toString(), snow);
    EXPECT_EQ(editor->autoSelectWeatherButton()->text(), QStringLiteral("(auto-selected)"));
    EXPECT_FALSE(editor->autoSelectWeatherButton()->isEnabled());
    EXPECT_EQ(editor->weatherCollectionView()->selectedRow(), rowOf(editor->weatherList, snow));

    // Choosing that weather by hand reads the same.
    clickItem(editor->weatherCollectionView(), rowOf(editor->weatherList, cloud));
    // The title depends on whether the entry's weather equals the stored one, not on how it was
    // chosen. Cloud differs from the stored snow, so the button offers itself again; picking snow
    // by hand turns it back to "(auto-selected)".
    EXPECT_EQ(editor->autoSelectWeatherButton()->text(), QStringLiteral("Auto-Select"));
    clickItem(editor->weatherCollectionView(), rowOf(editor->weatherList, snow));
    EXPECT_EQ(editor->autoSelectWeatherButton()->text(), QStringLiteral("(auto-selected)"));
}

TEST_F(MetadataEditorTest, MoodAutoSelectReadsTheTextAndAManualMoodGivesTheButtonBack) {
    open(days(3), 1, {"a", "Such a wonderful, happy day, I am thrilled!", "c"});
    // Choosing by hand first gives the entry a mood that contradicts its cheerful text and
    // switches automatic mood off. This enables the button, and the result of the click below
    // cannot be mistaken for the mood that was there before.
    clickItem(editor->moodCollectionView(), rowOf(editor->moodList, crying));
    EXPECT_EQ(editor->autoSelectMoodButton()->text(), QStringLiteral("Auto-Select"));
    EXPECT_TRUE(editor->autoSelectMoodButton()->isEnabled());
    EXPECT_FALSE(onDisk().value(QStringLiteral("moodCanBeAutoDetermined")).toBool());

    QTest::mouseClick(editor->autoSelectMoodButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(editor->autoSelectMoodButton()->text(), QStringLiteral("(auto-selected)"));
    EXPECT_FALSE(editor->autoSelectMoodButton()->isEnabled());
    EXPECT_EQ(onDisk().value(QStringLiteral("mood")).toString(), QStringLiteral("\U0001F603"));
    EXPECT_TRUE(onDisk().value(QStringLiteral("moodCanBeAutoDetermined")).toBool());
    EXPECT_EQ(editor->moodCollectionView()->selectedRow(), 0);

    // Unlike the weather button, which compares two values, this one goes with the
    // moodCanBeAutoDetermined flag: a manual choice clears it and enables the button, and an
    // automatic choice sets it and disables the button.
    clickItem(editor->moodCollectionView(), rowOf(editor->moodList, crying));
    EXPECT_EQ(editor->autoSelectMoodButton()->text(), QStringLiteral("Auto-Select"));
    EXPECT_TRUE(editor->autoSelectMoodButton()->isEnabled());
}

TEST_F(MetadataEditorTest, AnEntryThatIsNoLongerAvailableIsLeftAlone) {
    open();
    const QString file = metadataFile();  // an invalidated entry forgets its folder
    const QByteArray before = testsupport::readFile(file);
    const QDateTime shown = editor->datePicker()->dateTime();
    entry->invalidate();

    // The picker springs back; an invalidated entry has no date left, so to now.
    editor->datePicker()->setDateTime(shown.addDays(40));
    drain();
    // The picker holds wall-clock fields, so now is turned into the wall clock of the current zone
    // before the two are compared. The 120 seconds allow for running time and for seconds the
    // picker may not keep.
    EXPECT_LT(std::abs(editor->datePicker()->dateTime().secsTo(TimeZone::current().wallClock(Date::now()))), 120);

    // Called directly so that the request reaches the editor whether or not the button would
    // accept a click at this point.
    editor->autoSelect(editor->autoSelectMoodButton());
    drain();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), QStringLiteral("Unable to automatically determine mood.\n\nThe entry might not be "
                                                 "available,  or there was an unexpected failure in the AI system."));
    press(alert(), QStringLiteral("OK"));
    // The refresh shows an empty screen.
    EXPECT_EQ(editor->moodCollectionView()->itemModel()->rowCount(), 0);
    EXPECT_EQ(editor->tagCollectionView()->itemModel()->rowCount(), 0);
    EXPECT_FALSE(editor->datePicker()->isEnabled());
    EXPECT_FALSE(editor->autoSelectMoodButton()->isEnabled());
    // Neither the date change nor the automatic mood request may have touched the file. The path
    // was taken before invalidate(), because the entry can no longer supply it.
    EXPECT_EQ(testsupport::readFile(file), before);
}

// ---- The date

Stamp stampOf(const QDateTime& utcFields) {
    // Copies the fields as they stand, with no zone conversion and without seconds. A picker value
    // of 10:00 marked as UTC becomes the stamp 10:00, which dateAt then reads as local time in the
    // test's zone.
    return {utcFields.date().year(), utcFields.date().month(), utcFields.date().day(), utcFields.time().hour(),
            utcFields.time().minute()};
}

TEST_F(MetadataEditorTest, MovingTheDatePastANeighbourResortsTheJournal) {
    open(days(3), 0);  // 1, 2 and 3 March 2024, 10:00 in Berlin
    const EntryV3::Ptr a = ds.entries()[0], b = ds.entries()[1], c = ds.entries()[2];
    ASSERT_EQ(entry, a);
    observe();
    // The log may already hold such messages from before the move, so the test compares counts
    // before and after.
    const int reordersBefore = int(testsupport::logMessages().filter(QStringLiteral("Reordered entries!")).size());

    // Starting from the shown value keeps the time at 10:00. Only the day changes, from 1 to 4
    // March, which puts the entry behind those of 2 and 3 March.
    QDateTime moved = editor->datePicker()->dateTime();
    moved.setDate(QDate(2024, 3, 4));
    editor->datePicker()->setDateTime(moved);
    drain();

    EXPECT_EQ(ds.entries(), (QList<EntryV3::Ptr>{b, c, a}));
    EXPECT_EQ(onDisk().value(QStringLiteral("dateSecFrom1970")).toDouble(),
              searchtest::dateAt({2024, 3, 4, 10, 0}).timeIntervalSince1970());
    // Exactly one more message: a single change of the date must sort the journal once, not once
    // per listener or refresh.
    EXPECT_EQ(testsupport::logMessages().filter(QStringLiteral("Reordered entries!")).size(), reordersBefore + 1);
    EXPECT_TRUE(recorder.data.contains(QStringLiteral("reorder:3"))) << recorder.data.join(' ').toStdString();
    EXPECT_TRUE(recorder.ui.contains(QStringLiteral("didReorder")));
    const Date newDay = searchtest::dateAt({2024, 3, 4, 0, 0});
    // The table is keyed by the start of the day. The key is asserted first because at() throws
    // for a missing one.
    ASSERT_TRUE(ds.entriesReverseLookupTableByDay().count(newDay));
    EXPECT_EQ(ds.entriesReverseLookupTableByDay().at(newDay), QList<EntryV3::Ptr>{a});
    // The entry was the only one on 1 March, so its old day has to leave the table altogether and
    // not stay behind with an empty list.
    EXPECT_FALSE(ds.entriesReverseLookupTableByDay().count(searchtest::dateAt({2024, 3, 1, 0, 0})));
    // The selection followed the entry, and the page shows it still.
    EXPECT_EQ(ds.selectedEntry(), a);
    EXPECT_EQ(page->refEntry, a);
}

TEST_F(MetadataEditorTest, AMoveBetweenTheSameNeighboursRebuildsOnlyTheDayTable) {
    open({{2024, 3, 1, 10, 0}, {2024, 3, 5, 10, 0}, {2024, 3, 9, 10, 0}}, 1);
    const QList<EntryV3::Ptr> order = ds.entries();
    observe();
    const int reordersBefore = int(testsupport::logMessages().filter(QStringLiteral("Reordered entries!")).size());
    QDateTime moved = editor->datePicker()->dateTime();
    // 7 March at 23:30 still lies between the neighbours of 1 and 9 March, so the order holds
    // while the day changes from 5 to 7. The late time also checks that the entry is filed under
    // the day it falls on and not the next.
    moved.setDate(QDate(2024, 3, 7));
    moved.setTime(QTime(23, 30));
    editor->datePicker()->setDateTime(moved);
    drain();
    EXPECT_EQ(ds.entries(), order);
    EXPECT_EQ(testsupport::logMessages().filter(QStringLiteral("Reordered entries!")).size(), reordersBefore);
    EXPECT_FALSE(recorder.data.contains(QStringLiteral("reorder:3")));
    EXPECT_EQ(onDisk().value(QStringLiteral("dateSecFrom1970")).toDouble(),
              searchtest::dateAt({2024, 3, 7, 23, 30}).timeIntervalSince1970());
    EXPECT_TRUE(ds.entriesReverseLookupTableByDay().count(searchtest::dateAt({2024, 3, 7, 0, 0})));
    EXPECT_FALSE(ds.entriesReverseLookupTableByDay().count(searchtest::dateAt({2024, 3, 5, 0, 0})));
}

TEST_F(MetadataEditorTest, TypedYearDigitsSaveNothingBeforeReturn) {
    open();
    const QByteArray before = testsupport::readFile(metadataFile());
    QDateTimeEdit* picker = editor->datePicker();
    QApplication::setActiveWindow(editor->window());
    picker->setFocus();
    // The digits go to whichever section is selected, so the year has to be selected before
    // typing.
    picker->setSelectedSection(QDateTimeEdit::YearSection);
    drain();
    for (const char* digit : {"2", "0", "1", "9"}) {
        QTest::keyClicks(picker, QString::fromLatin1(digit));
        drain();
        // The file is checked after every digit, so neither a partial year such as 201 nor the
        // complete 2019 may be saved before Return.
        EXPECT_EQ(testsupport::readFile(metadataFile()), before) << digit;
    }
    QTest::keyClick(picker, Qt::Key_Return);
    drain();
    // The rest of the date is taken from the picker and not assumed. The expected instant is built
    // from what it shows, so the check is that the disk agrees with the screen.
    const QDateTime reading = picker->dateTime();
    EXPECT_EQ(reading.date().year(), 2019);
    EXPECT_EQ(onDisk().value(QStringLiteral("dateSecFrom1970")).toDouble(),
              searchtest::dateAt(stampOf(reading)).timeIntervalSince1970());
}

TEST_F(MetadataEditorTest, TheDateIsEditedInTheEntrysOwnZone) {
    open();
    // Berlin is the process zone; the entry was written in Tokyo.
    entry->setTimezone(TimeZone::withIdentifier(QStringLiteral("Asia/Tokyo")));
    ASSERT_TRUE(entry->save(true, false));
    editor->refreshUI(false);
    // 1 March 2024, 10:00 in Berlin is 18:00 in Tokyo.
    EXPECT_EQ(editor->datePicker()->dateTime(), QDateTime(QDate(2024, 3, 1), QTime(18, 0), Qt::UTC));
    // Qt::UTC is only a carrier for the fields here: 20:15 means 20:15 on the entry's clock, not
    // an instant in UTC.
    editor->datePicker()->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(20, 15), Qt::UTC));
    drain();
    // Tokyo is nine hours ahead of UTC, so 20:15 there is 11:15 UTC. Read in the process zone, the
    // same fields would give 19:15 UTC.
    const QDateTime utc(QDate(2024, 3, 1), QTime(11, 15), Qt::UTC);
    EXPECT_EQ(onDisk().value(QStringLiteral("dateSecFrom1970")).toDouble(), double(utc.toSecsSinceEpoch()));
    EXPECT_EQ(entry->timezone()->identifier(), QStringLiteral("Asia/Tokyo"));
}

// ---- Saving

TEST_F(MetadataEditorTest, AFailedSaveSaysSoAndTheChangeIsWrittenWithTheNextOne) {
    open();
    // A file cannot be written to a path that is a folder, so the next save fails. The file has to
    // go first, since mkdir fails while something exists under that name.
    ASSERT_TRUE(QFile::remove(metadataFile()));
    ASSERT_TRUE(QDir().mkdir(metadataFile()));  // a folder where the file belongs
    clickItem(editor->weatherCollectionView(), rowOf(editor->weatherList, snow));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), QStringLiteral("Save Failed"));
    EXPECT_EQ(alert()->message(), QStringLiteral("The change is kept and will be saved again."));
    press(alert(), QStringLiteral("OK"));
    // After the failure the new weather stays in memory and the entry still counts as modified;
    // that is what lets a later save pick it up.
    EXPECT_TRUE(entry->hasModifications());
    EXPECT_EQ(entry->weather(), snow);

    ASSERT_TRUE(QDir().rmdir(metadataFile()));
    // Only the mood is chosen now, yet the save writes the pending weather as well. The old file
    // was deleted, so both values read below come from this one save.
    clickItem(editor->moodCollectionView(), rowOf(editor->moodList, crying));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(onDisk().value(QStringLiteral("weather")).toString(), snow);
    EXPECT_EQ(onDisk().value(QStringLiteral("mood")).toString(), crying);
}

TEST_F(MetadataEditorTest, ClosingRightAfterAChangeLosesNothingAndThePageShowsIt) {
    open();
    clickItem(editor->moodCollectionView(), rowOf(editor->moodList, crying));
    editor->closeAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return page->presentedViewController() == nullptr; }));
    EXPECT_EQ(onDisk().value(QStringLiteral("mood")).toString(), crying);
    EXPECT_TRUE(page->topTextLabel()->text().contains(crying)) << page->topTextLabel()->text().toStdString();
    // A new editor is built on the same entry, so the selected row shows that the choice lives in
    // the entry and not in the closed sheet.
    openEditor();
    EXPECT_EQ(editor->moodCollectionView()->selectedRow(), rowOf(editor->moodList, crying));
}

}  // namespace

namespace {

// The mood and weather strips scroll sideways with a thin bar; at either end
// every emoji shows whole; the wheel and the keys scroll them; no bar shows
// when everything fits.
TEST_F(MetadataEditorTest, StripsScrollWithAThinBarAndShowTheirEndsWhole) {
    open();
    for (EntryMetadataCollectionView* strip : {editor->moodCollectionView(), editor->weatherCollectionView()}) {
        SCOPED_TRACE(strip->accessibleName().toStdString());
        QScrollBar* bar = strip->horizontalScrollBar();
        const int count = strip->itemModel()->rowCount();
        // All the checks below need something to scroll. If the strip ever fitted the sheet, they
        // could pass without testing anything.
        ASSERT_GT(bar->maximum(), 0) << "the strip scrolls at the sheet's width";
        // Thin, without arrow buttons.
        EXPECT_TRUE(bar->isVisible());
        EXPECT_LE(bar->height(), 8) << "an old-style bar under the strip";
        EXPECT_FALSE(hasArrowButtons(bar)) << "an arrow button on the bar";

        // visualRect is given in viewport coordinates, so a cell is whole only if its entire
        // rectangle lies inside the viewport; one column of pixels cut off is enough to fail.
        const auto whole = [&](int row) {
            const QRect cell = strip->visualRect(strip->itemModel()->index(row));
            return strip->viewport()->rect().contains(cell);
        };
        bar->setValue(0);
        drain();
        EXPECT_TRUE(whole(0)) << "the first emoji is cut";
        bar->setValue(bar->maximum());
        drain();
        EXPECT_TRUE(whole(count - 1)) << "the last emoji is cut: "
                                      << strip->visualRect(strip->itemModel()->index(count - 1)).right() << " of "
                                      << strip->viewport()->width();

        // The wheel turned down moves the strip along.
        bar->setValue(0);
        wheelDown(strip->viewport());
        drain();
        EXPECT_GT(bar->value(), 0) << "the wheel does not scroll the strip";

        // The keys walk to the last emoji, which comes whole into view.
        strip->setFocus();
        // The wheel has just moved the strip, so it is put back to the start and End has to cover
        // the whole distance by itself.
        bar->setValue(0);
        QTest::keyClick(strip, Qt::Key_End);
        drain();
        EXPECT_EQ(strip->currentIndex().row(), count - 1);
        EXPECT_TRUE(whole(count - 1)) << "End leaves the last emoji cut: "
                                      << strip->visualRect(strip->itemModel()->index(count - 1)).left() << ".."
                                      << strip->visualRect(strip->itemModel()->index(count - 1)).right() << " of "
                                      << strip->viewport()->width() << " value " << bar->value() << "/"
                                      << bar->maximum();
    }

    // Pictures while the mood strip moves, its bar showing, light and dark.
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Only the saving of each picture is checked, not what it shows. The dark style of the second
    // pass stays on for the rest of the test.
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        window->setOverrideUserInterfaceStyle(style);
        drain();
        EntryMetadataCollectionView* mood = editor->moodCollectionView();
        mood->horizontalScrollBar()->setValue(0);
        wheelDown(mood->viewport(), 240);
        // A fixed wait lets real time pass after the wheel event, so the picture is taken at a set
        // moment after the scroll.
        QTest::qWait(120);
        EXPECT_TRUE(editor->window()->grab().save(
            dir + QStringLiteral("/metadata-strip-scrolling-%1.png")
                      .arg(style == UserInterfaceStyle::Dark ? QStringLiteral("dark") : QStringLiteral("light"))));
    }

    // Wide enough for every emoji: nothing to scroll, no bar.
    EntryMetadataCollectionView* weather = editor->weatherCollectionView();
    QWidget* sheetWindow = editor->window();
    sheetWindow->resize(1200, sheetWindow->height());
    drain();
    // A range of zero shows that every emoji fits at 1200 wide. It is asserted first, because the
    // bar's absence is expected only then.
    ASSERT_EQ(weather->horizontalScrollBar()->maximum(), 0) << weather->width();
    EXPECT_FALSE(weather->horizontalScrollBar()->isVisible());
}

}  // namespace
