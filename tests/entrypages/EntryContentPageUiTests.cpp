// The entry page over a real entry: typing reaches the disk, failures show and
// keep the text, formats make the file rich, the page waits for downloads.

#include "EntryEditorTestSupport.h"
#include "support/IcuLocaleScope.h"

#include "core/SettingsV3.h"
#include "core/StringHelpers.h"
#include "entrystore/HeldWords.h"
#include "platform/NotificationCenter.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "platform/ui/Storyboard.h"
#include "shell/OpenJournalModel.h"
#include "timeline/VCEntryDataSource.h"

#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTimer>

using namespace entrypagetest;

namespace {

TEST_F(EntryPageTest, TypingThreeWordsSavesOnceAfterAPause) {
    showPage();
    // The test counts from here, so saves logged earlier don't matter.
    const int before = logCount(QStringLiteral("Autosave success"));
    type(QStringLiteral("one two three"));
    EXPECT_EQ(page->bottomRightStatusLabel()->text(), QStringLiteral("Plain Text, 3 words"));
    EXPECT_TRUE(page->autosaveTimer()->isActive());
    // Typing again within the second moves the save.
    QTest::qWait(600);
    type(QStringLiteral(" four"));
    // 1200 ms have passed since the first words but only 600 since " four". Had the second typing
    // not restarted the pause, the file would already hold three words.
    QTest::qWait(600);
    EXPECT_EQ(fileText(), QString());
    ASSERT_TRUE(waitUntil([&] { return fileText() == QStringLiteral("one two three four"); }, 10000));
    pumpEvents();
    // Leaves time for a surplus second save to reach the log before the count is compared.
    QTest::qWait(200);
    EXPECT_EQ(logCount(QStringLiteral("Autosave success")) - before, 1);
    EXPECT_EQ(page->bottomRightStatusLabel()->text(), QStringLiteral("Plain Text, 4 words"));
}

TEST_F(EntryPageTest, EveryCharacterIsOnDiskAtOnceWhenSomethingElseHappensWithinTheSecond) {
    const struct {
        const char* name;
        // False where the trigger deletes the page: from then on page dangles, and only the file
        // may be looked at.
        bool pageSurvives;
        // Takes the fixture as an argument and reads its members when called, because each round
        // builds a new page and window. The quit case calls aboutToQuit directly, which runs the
        // connected handlers without ending the test program.
        std::function<void(EntryPageTest&)> trigger;
    } cases[] = {
        {"reload of the entry and the page", true,
         [](EntryPageTest& t) {
             // The entry is read again while the file still lacks the words, so the page must not
             // take the older text from disk over what was typed.
             ASSERT_TRUE(t.entry->queryData(true, false));
             t.page->reloadUI();
         }},
        {"metadata change", true,
         [](EntryPageTest& t) {
             t.entry->setMood(QStringLiteral("😀"));
             t.page->reloadUI();
         }},
        {"dark mode", true, [](EntryPageTest& t) { t.window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark); }},
        {"page deleted", false, [](EntryPageTest& t) { delete t.page; }},
        {"application quits", true,
         [](EntryPageTest&) { QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection); }},
        {"page goes off screen", true, [](EntryPageTest& t) { t.window->hide(); }},
        {"refresh", true,
         [](EntryPageTest& t) {
             t.page->refresh();
             pumpEvents();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh entry and page for each case. GoogleTest has already run SetUp() once and runs
        // the last TearDown() itself, so the calls stay paired.
        TearDown();
        SetUp();
        showPage();
        // Only the trigger may write: the autosave would come long after the wait below.
        page->autosaveTimer()->setInterval(120000);
        type(QStringLiteral("alpha beta"));
        ASSERT_TRUE(page->autosaveTimer()->isActive());
        c.trigger(*this);
        if (c.pageSurvives) {
            // A stopped timer shows that the trigger took over the pending save and did not leave
            // it for later.
            EXPECT_FALSE(page->autosaveTimer()->isActive());
            EXPECT_EQ(editorText(), QStringLiteral("alpha beta"));
        }
        // The write may finish after the trigger has returned, so the file is waited for while the
        // editor is checked at once.
        EXPECT_TRUE(waitUntil([&] { return fileText() == QStringLiteral("alpha beta"); }, 10000)) << fileText().toStdString();
        if (c.pageSurvives) { EXPECT_EQ(editorText(), QStringLiteral("alpha beta")); }
        if (c.pageSurvives) {
            // An alert the trigger may have brought up is closed before the next round tears the
            // window down.
            if (AlertController* alert = presentedAlert()) alert->dismiss(false);
            pumpEvents();
        }
    }
}

// What the status says while the words wait on this computer for their folder.
const QString kSaveFailed =
    QStringLiteral("ERROR: Save Failed! Its folder could not be written. The words are kept on this computer.");

TEST_F(EntryPageTest, AFailedSaveShowsInRedKeepsTheTextAndClearsAfterTheFix) {
    ASSERT_TRUE(QFile::remove(plainFile()));
    ASSERT_TRUE(QDir().mkdir(plainFile()));  // a folder where the text file belongs
    showPage();
    type(QStringLiteral("kept words"));
    // The path is now a directory, so the write cannot succeed, and it keeps failing until the
    // rmdir below.
    ASSERT_TRUE(waitUntil([&] { return page->autosaveFailed(); }, 10000));
    EXPECT_EQ(page->bottomRightStatusLabel()->text(), kSaveFailed);
    const QColor red = page->bottomRightStatusLabel()->palette().color(QPalette::WindowText);
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 100);
    EXPECT_GE(logCount(QStringLiteral("Autosave FAILED")), 1);

    // Neither more typing nor a reload may hide the failure: the message stands until a save has
    // succeeded.
    type(QStringLiteral(" more"));
    EXPECT_EQ(page->bottomRightStatusLabel()->text(), kSaveFailed);
    // Created before the reload, so that a save finishing during it is counted as well.
    QSignalSpy saves(page, &EntryContentViewControllerV3::autosaveFinished);
    page->reloadUI();
    EXPECT_EQ(page->bottomRightStatusLabel()->text(), kSaveFailed);
    EXPECT_EQ(editorText(), QStringLiteral("kept words more"));
    ASSERT_TRUE(saves.wait(3000));
    // The signal's first argument tells whether the save succeeded. This one fails like the first,
    // as the folder is still in the way.
    EXPECT_FALSE(saves.first().first().toBool());
    EXPECT_EQ(page->bottomRightStatusLabel()->text(), kSaveFailed);

    ASSERT_TRUE(QDir().rmdir(plainFile()));
    // Typing again starts the save that can now succeed; the test calls no save itself.
    type(QStringLiteral("!"));
    ASSERT_TRUE(waitUntil([&] { return !page->autosaveFailed(); }, 10000));
    EXPECT_EQ(page->bottomRightStatusLabel()->text(), QStringLiteral("Plain Text, 3 words"));
    EXPECT_EQ(fileText(), QStringLiteral("kept words more!"));
    const QColor grey = page->bottomRightStatusLabel()->palette().color(QPalette::WindowText);
    // Red and blue lie close together in a grey, while the failure's red would set them far apart.
    EXPECT_LT(std::abs(grey.red() - grey.blue()), 40);
}

// Words that could not be kept on this computer either are asked about.
TEST_F(EntryPageTest, ClosingTheWindowAfterAFailedSaveAsksFirst) {
    // A file where the held words' folder belongs: nothing can be held.
    QDir(HeldWords::folder()).removeRecursively();
    testsupport::writeFile(HeldWords::folder(), "");
    ASSERT_TRUE(QFile::remove(plainFile()));
    ASSERT_TRUE(QDir().mkdir(plainFile()));
    showPage();
    type(QStringLiteral("unsaved"));
    ASSERT_TRUE(waitUntil([&] { return page->autosaveFailed(); }, 10000));

    // close() returns false when the window refuses. The question comes up as an alert, and the
    // events are pumped before it is looked for.
    EXPECT_FALSE(window->close());
    pumpEvents();
    AlertController* alert = presentedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Close Anyway?"));
    press(alert, QStringLiteral("Cancel"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(editorText(), QStringLiteral("unsaved"));

    // Once the folder is out of the way, closing saves and asks nothing.
    ASSERT_TRUE(QDir().rmdir(plainFile()));
    // The file is read right after close() without waiting, so closing has to finish the save
    // before it returns.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(fileText(), QStringLiteral("unsaved"));

    // And "Close Anyway" closes.
    window->show();
    pumpEvents();
    // The close above wrote the text file, so it has to go before a folder can take its name
    // again.
    ASSERT_TRUE(QFile::remove(plainFile()));
    ASSERT_TRUE(QDir().mkdir(plainFile()));
    type(QStringLiteral(" again"));
    ASSERT_TRUE(waitUntil([&] { return page->autosaveFailed(); }, 10000));
    // The result is not looked at: this close is expected to be held up by the question, and the
    // button pressed below is what closes the window.
    window->close();
    pumpEvents();
    press(presentedAlert(), QStringLiteral("Close Anyway"));
    EXPECT_FALSE(window->isVisible());
    // Takes away the file that stands in the folder's place, so that later tests can hold words
    // again.
    QFile::remove(HeldWords::folder());
}

TEST_F(EntryPageTest, BoldMakesTheFileRichAndSurvivesAReload) {
    showPage();
    type(QStringLiteral("plain bold"));
    // "plain bold" has its space at index 5, so 6 to 10 covers exactly "bold".
    select(6, 10);
    QTest::keyClick(view(), Qt::Key_B, Qt::ControlModifier);
    // Both halves count: the rich file has to appear and the plain one has to go, or the entry
    // would have two texts.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(richFile()).isFile() && !QFileInfo(plainFile()).exists(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return page->bottomRightStatusLabel()->text().startsWith(QStringLiteral("Rich Text")); }, 10000))
        << page->bottomRightStatusLabel()->text().toStdString();
    // One undo step takes the bold away again.
    EXPECT_TRUE(view()->document()->isUndoAvailable());

    // Forgets the state kept in the process, so the entry is fetched anew and its text is read
    // from what the save wrote.
    EntryV3::resetProcessState();
    EntryV3::Ptr again = EntryV3::get(kJournal, *entry->entryID(), root);
    ASSERT_TRUE(again->queryData(true, true));
    const AttributedString text = *again->attributedText();
    EXPECT_EQ(text.string(), QStringLiteral("plain bold"));
    // Index 7 lies inside "bold" and index 1 inside "plain", so the format has to be on the one
    // word and not on the other.
    EXPECT_TRUE(text.attributesAt(7).font->faceName.contains(QStringLiteral("Bold"))) << text.attributesAt(7).font->faceName.toStdString();
    EXPECT_FALSE(text.attributesAt(1).font->faceName.contains(QStringLiteral("Bold")));
}

TEST_F(EntryPageTest, PastedHtmlEndsInEditorFormWithoutItsImage) {
    showPage();
    type(QStringLiteral("a "));
    // The clipboard takes ownership in setMimeData(), so the test must not delete this.
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<p style='background:yellow'><span style='font-size:30pt;color:#c00'>Big red</span>"
                                 "<img src='data:image/png;base64,iVBORw0KGgo='> <i>slanted</i></p>"));
    data->setText(QStringLiteral("Big red slanted"));
    QGuiApplication::clipboard()->setMimeData(data);
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editorText(), QStringLiteral("a Big red slanted"));
    EXPECT_FALSE(editorText().contains(QChar(QChar::ObjectReplacementCharacter)));
    const AttributedString shown = editorString();
    // The size comes from the setting, not from the 30pt in the HTML.
    const double size = SettingsV3::floatValue(SettingsV3::Key::textSizeEditing);
    for (const AttributeRun& run : shown.runs()) {
        ASSERT_TRUE(run.attributes->font.has_value());
        EXPECT_EQ(run.attributes->font->pointSize, size);
        EXPECT_FALSE(run.attributes->backgroundColor.has_value());
        // The first run begins with the typed "a ", so matching its colour means that the pasted
        // red is gone.
        EXPECT_EQ(run.attributes->foregroundColor, shown.runs().first().attributes->foregroundColor);
    }
    // The paste and its reformatting are one undo step.
    view()->undo();
    EXPECT_EQ(editorText(), QStringLiteral("a "));
}

TEST_F(EntryPageTest, WordCountsPerParagraphMatchTheWholeText) {
    showPage();
    type(QStringLiteral("one two"));
    QTest::keyClick(view(), Qt::Key_Return);
    type(QStringLiteral("three, four-five"));
    QTest::keyClick(view(), Qt::Key_Return);
    // The second Return leaves an empty paragraph, which has to count as no words.
    QTest::keyClick(view(), Qt::Key_Return);
    type(QStringLiteral("six"));
    select(4, 4);
    QTest::keyClick(view(), Qt::Key_Backspace);  // "one wo"
    // With one character gone the first paragraph is six long and its break sits at index 6. The
    // caret at 7 is therefore at the start of the second paragraph, and Backspace there removes
    // the break.
    select(7, 7);
    QTest::keyClick(view(), Qt::Key_Backspace);  // joins the first two paragraphs
    // The page's count is compared with a count over the whole text, so a paragraph whose old
    // number was kept after an edit or a join would show.
    EXPECT_EQ(page->wordCount(), wordCount(editorText()));
    EXPECT_EQ(page->bottomRightStatusLabel()->text(),
              QStringLiteral("Plain Text, %1 words").arg(wordCount(editorText())));
}

TEST_F(EntryPageTest, ReloadKeepsTheDocumentWhenItShowsTheEntry) {
    showPage();
    type(QStringLiteral("undo me"));
    // Saves now and doesn't wait for the pause, so that the file and the editor agree before the
    // reload.
    page->flushPendingAutosave();
    ASSERT_TRUE(waitUntil([&] { return fileText() == QStringLiteral("undo me"); }, 10000));
    const QTextDocument* before = view()->document();
    const int caret = view()->textCursor().position();
    page->reloadUI();
    // Compares the addresses: the same document object has to stay, since a new one would lose the
    // undo history and the caret checked below.
    EXPECT_EQ(view()->document(), before);
    EXPECT_EQ(view()->textCursor().position(), caret);
    EXPECT_TRUE(view()->document()->isUndoAvailable());

    // Another text on disk replaces the shown one.
    testsupport::writeFile(plainFile(), "changed elsewhere");
    // The entry has to read the changed file first; the reload then shows what the entry holds.
    ASSERT_TRUE(entry->queryData(true, false));
    page->reloadUI();
    EXPECT_EQ(editorText(), QStringLiteral("changed elsewhere"));
}

TEST_F(EntryPageTest, ReadOnlyPageRefusesTypingAndNeverSaves) {
    testsupport::writeFile(plainFile(), "fixed");
    // Read after the file was written and before the page is shown, so the page opens with
    // "fixed".
    ASSERT_TRUE(entry->queryData(true, true));
    showPage(true);
    EXPECT_TRUE(view()->isReadOnly());
    type(QStringLiteral("xyz"));
    EXPECT_EQ(editorText(), QStringLiteral("fixed"));
    page->showMetadataEditor();  // ignored
    // Longer than the one-second pause, so an autosave started by the refused keys would have
    // happened by now.
    QTest::qWait(1200);
    EXPECT_EQ(fileText(), QStringLiteral("fixed"));
}

// The timeline's context-menu preview makes the page through the storyboard
// and hands it the entry as the preview interface.
TEST_F(EntryPageTest, AsThePreviewThePageShowsTheEntryReadOnly) {
    testsupport::writeFile(plainFile(), "fixed");
    ASSERT_TRUE(entry->queryData(true, true));
    // The screens have to be registered before the storyboard is asked for one by name.
    EntryPagesStoryboard::registerScreens();
    ViewController* made =
        Storyboard(QStringLiteral("MainV3")).instantiateViewController(QStringLiteral("EntryContentViewController"));
    auto* preview = dynamic_cast<EntryPreviewTarget*>(made);
    ASSERT_NE(preview, nullptr);
    preview->showEntryForPreview(entry, 4);
    // Stored in the fixture, because view(), editorText() and type() work on its page.
    page = qobject_cast<EntryContentViewControllerV3*>(made);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->refEntry, entry);
    EXPECT_EQ(page->refIndex, 4);
    window->setRootViewController(page);
    window->show();
    pumpEvents();
    EXPECT_TRUE(view()->isReadOnly());
    EXPECT_EQ(editorText(), QStringLiteral("fixed"));
    type(QStringLiteral("xyz"));
    // Past the autosave pause, as in the read-only test above.
    QTest::qWait(1200);
    EXPECT_EQ(fileText(), QStringLiteral("fixed"));
}

TEST_F(EntryPageTest, ContentWidthFollowsTheSettingFrom512) {
    showPage();
    const int initial = page->contentMaxWidth();
    // One below the limit: 511 is ignored and the width stays as it was.
    SettingsV3::set(SettingsV3::Key::entryPageMaxContentWidth, 511.0f);
    page->updateContentWidth();
    EXPECT_EQ(page->contentMaxWidth(), initial);
    SettingsV3::set(SettingsV3::Key::entryPageMaxContentWidth, 512.7f);
    page->updateContentWidth();
    // 512.7 is accepted and loses its fraction.
    EXPECT_EQ(page->contentMaxWidth(), 512);
    EXPECT_EQ(view()->document()->rootFrame()->frameFormat().leftMargin(), 8);
    EXPECT_EQ(view()->document()->rootFrame()->frameFormat().rightMargin(), 8);
}

TEST_F(EntryPageTest, ADownloadingEntryWaitsAndOpensOneTickAfterTheDownload) {
    // The flag is read when the fixture is set up, so the one already built is taken down and made
    // again with it.
    TearDown();
    cloudContainer = true;
    SetUp();
    testsupport::writeFile(plainFile(), "from the cloud");
    // The placeholder has to be there before the entry is queried, or the entry would find its
    // text and never report a download.
    ASSERT_TRUE(drive->leavePlaceholder(plainFile()));
    ASSERT_TRUE(entry->queryData(true, true));
    ASSERT_TRUE(entry->downloading());
    showPage();
    EXPECT_EQ(page->topTextLabel()->text(), QStringLiteral("Downloading..."));
    EXPECT_TRUE(view()->isReadOnly());
    EXPECT_EQ(page->bottomRightStatusLabel()->text(), QString());
    // This timer is what lets the page notice the end of the download.
    EXPECT_TRUE(page->periodicPendingUpdateTimer()->isActive());

    ASSERT_GE(drive->completeDownloads(), 1);
    // Nothing here reloads the page, so it has to become available by itself.
    ASSERT_TRUE(waitUntil([&] { return page->available(); }, 3000 + 1500));
    EXPECT_EQ(editorText(), QStringLiteral("from the cloud"));
    EXPECT_FALSE(view()->isReadOnly());
    // Once the text is in, the timer has to stop.
    EXPECT_FALSE(page->periodicPendingUpdateTimer()->isActive());
}

TEST_F(EntryPageTest, HeaderShowsWeatherDateMoodAndTheZoneNote) {
    entry->setTimezone(TimeZone::withIdentifier(QStringLiteral("Pacific/Kiritimati")));  // +14, never the test's zone
    entry->setTags(QStringList{QStringLiteral("work"), QStringLiteral("ideas")});
    showPage();
    // The label carries its header as a plain text property too, and that is what is compared
    // here.
    const QString header = page->topTextLabel()->property("plainText").toString();
    EXPECT_TRUE(header.startsWith(QStringLiteral("☀️ "))) << header.toStdString();
    EXPECT_TRUE(header.endsWith(QStringLiteral(" 🙂"))) << header.toStdString();
    EXPECT_TRUE(page->topTextLabel()->accessibleName().endsWith(QStringLiteral("; Mood: 🙂; Weather: ☀️")));
    // Only the beginning and end of the note are fixed. The number of hours depends on the zone of
    // the machine running the test.
    EXPECT_TRUE(page->topSubtextLabel()->text().startsWith(QStringLiteral("in "))) << page->topSubtextLabel()->text().toStdString();
    EXPECT_TRUE(page->topSubtextLabel()->text().endsWith(QStringLiteral("hours ahead)")));
    EXPECT_EQ(page->bottomLeftInfoLabel()->text(), QStringLiteral("#work #ideas"));
    EXPECT_EQ(view()->accessibleName(), QStringLiteral("Entry Text"));
}

// The header reads the entry on the zone its load decided, as its row does,
// and notes the zone when that clock differs from the machine's at the
// entry's date. 2025-10-15 06:14 UTC; the stored offsets are those of a save
// in the same season or in another one.
TEST_F(EntryPageTest, HeaderShowsTheEntrysOwnClockWhateverTheStoredOffsetAndMachineZone) {
    struct Case {
        const char* machine;
        std::optional<QString> zone;  // the stored identifier; none: left out
        // In seconds. It decides the clock only when no identifier is stored: London shows 7:14
        // with 0 as well as with 3600, while -18000 without a zone gives 06:14 minus five hours,
        // 1:14.
        int storedOffset;
        // The escape before AM and PM is U+202F, a narrow no-break space. An ordinary space would
        // not match.
        const char* clock;  // the day and time the header shows
        // True when the entry's clock differs from the machine's on that date. New York is four
        // hours behind UTC in October, so an entry stored at -18000 without a zone is an hour off
        // and gets the note.
        bool noted;         // the zone note shows
    };
    const Case cases[] = {
        {"UTC", QStringLiteral("Europe/London"), 0, "October 15, 2025 at 7:14\u202FAM", true},
        {"UTC", QStringLiteral("Europe/London"), 3600, "October 15, 2025 at 7:14\u202FAM", true},
        {"UTC", QStringLiteral("Asia/Tokyo"), 0, "October 15, 2025 at 3:14\u202FPM", true},
        {"UTC", QStringLiteral("UTC"), 0, "October 15, 2025 at 6:14\u202FAM", false},
        {"UTC", std::nullopt, 0, "October 15, 2025 at 6:14\u202FAM", false},
        {"America/New_York", QStringLiteral("Europe/London"), 3600, "October 15, 2025 at 7:14\u202FAM", true},
        {"America/New_York", QStringLiteral("America/New_York"), -18000, "October 15, 2025 at 2:14\u202FAM", false},
        {"America/New_York", std::nullopt, -18000, "October 15, 2025 at 1:14\u202FAM", true},
        {"America/New_York", QStringLiteral("America/Phoenix"), -25200, "October 14, 2025 at 11:14\u202FPM", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + ", " + c.zone.value_or(QStringLiteral("no zone")).toStdString() +
                     ", stored " + std::to_string(c.storedOffset));
        // Sets the locale and the machine's zone for this round only, as the scope ends with the
        // loop body.
        const IcuLocaleScope scope("en_US", c.machine);
        const QString metadataFile = folder() + QStringLiteral("/Diary_INFO.json");
        // The existing metadata is edited and written back, so the fields not named here keep
        // their values.
        QJsonObject stored = QJsonDocument::fromJson(testsupport::readFile(metadataFile)).object();
        stored.insert(QStringLiteral("dateSecFrom1970"), 1760508840.0);
        stored.insert(QStringLiteral("timezoneSecFromGMT"), c.storedOffset);
        if (c.zone)
            stored.insert(QStringLiteral("timezoneIdentifier"), *c.zone);
        else
            stored.remove(QStringLiteral("timezoneIdentifier"));
        testsupport::writeFile(metadataFile, QJsonDocument(stored).toJson());
        ASSERT_TRUE(entry->queryData(true, true));
        showPage();
        const QString header = page->topTextLabel()->property("plainText").toString();
        EXPECT_TRUE(header.contains(QString::fromUtf8(c.clock))) << header.toStdString();
        // An empty second line means no note.
        EXPECT_EQ(!page->topSubtextLabel()->text().isEmpty(), c.noted) << page->topSubtextLabel()->text().toStdString();
    }
}

TEST_F(EntryPageTest, HeaderHeightFollowsItsTextAndFontAtOneWidth) {
    showPage();
    QLabel* header = page->topTextLabel();
    // The width stays the same throughout, so a height remembered for the width alone would fail
    // both comparisons.
    const int width = 120;
    const int oneLine = header->heightForWidth(width);
    header->setText(QStringLiteral("☀️ a much longer header that has to wrap onto several lines 🙂"));
    const int wrapped = header->heightForWidth(width);
    EXPECT_GT(wrapped, oneLine);
    QFont larger = header->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    header->setFont(larger);
    // Same text, same width, twice the font size: a change of font has to lead to a new height
    // too.
    EXPECT_GT(header->heightForWidth(width), wrapped);
}

TEST_F(EntryPageTest, EscapeLeavesTheTextAndEditingPostsTheBarNotification) {
    showPage();
    QObject observer;
    int posts = 0;
    // The observer object ties the block to this test, and the block only counts.
    NotificationCenter::current().addObserver(EntryContentViewControllerV3::navBarStateNotification, &observer,
                                              [&posts] { ++posts; });
    page->toggleTextEditing();
    EXPECT_TRUE(view()->isFirstResponder());
    // One post for entering the text and a second one for leaving it with Escape.
    EXPECT_EQ(posts, 1);
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_FALSE(view()->isFirstResponder());
    EXPECT_EQ(posts, 2);
    // The focus moves to the page itself, so the keyboard is not left without a target.
    EXPECT_TRUE(page->hasFocus());
}

}  // namespace

namespace {

TEST_F(EntryPageTest, AnAutosaveReappliesTheOpenJournalsSelection) {
    QList<std::optional<qint64>> selected;
    OpenJournalModel::Hooks hooks;
    // Entry 2 stands in for the open journal's selection. The other hook records what it is asked
    // to select.
    hooks.selectedIndex = [] { return std::optional<qint64>(2); };
    hooks.selectEntry = [&selected](std::optional<qint64> index) { selected << index; };
    OpenJournalModel::install(hooks);
    showPage();
    type(QStringLiteral("selected"));
    QSignalSpy saves(page, &EntryContentViewControllerV3::autosaveFinished);
    ASSERT_TRUE(saves.wait(3000));
    // The hook writes to a list local to this test, so it is taken out before that list goes.
    OpenJournalModel::uninstall();
    // Exactly one call for one save, with the index the model itself gave.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), 2);
}

}  // namespace

namespace {

TEST(EntryPageStoryboard, TheStoryboardMakesTheEntryPage) {
    EntryPagesStoryboard::registerScreens();
    // No window takes this page, so the test owns it and deletes it at the end.
    std::unique_ptr<ViewController> made(
        Storyboard(QStringLiteral("MainV3")).instantiateViewController(QStringLiteral("EntryContentViewController")));
    EXPECT_NE(qobject_cast<EntryContentViewControllerV3*>(made.get()), nullptr);
}

}  // namespace

namespace {

// The open journal's model reloads while the last second of typing is not
// yet saved; the page reloads with it, as the pager has it do.
TEST_F(EntryPageTest, AModelReloadWithinTheSecondKeepsEveryCharacter) {
    VCEntryDataSource& model = VCEntryDataSource::shared();
    const QString journal = QStringLiteral("ModelJournal");
    EntryV3::resetProcessState();
    EntryV3::createGroup(journal);
    const EntryV3::Ptr made = EntryV3::newEntry(journal);
    ASSERT_TRUE(made && made->available());
    // The group has to be the current one before the model loads, and the single entry found below
    // shows that it was.
    EntryV3::setCurrentDiaryGroup(journal);
    bool loaded = false;
    model.loadEntries(true, [&loaded] { loaded = true; });
    // The callback alone is not enough: the model may still be querying after it, and the typing
    // must not start before that is over.
    ASSERT_TRUE(waitUntil([&] { return loaded && !model.isQueryingData(); }, 5000));
    ASSERT_EQ(model.entries().size(), 1);
    // The fixture's helpers follow this member, so the page and fileText() now work on the very
    // object the model holds.
    entry = model.entries().first();
    ASSERT_TRUE(waitUntil([&] { return entry->available(); }, 10000));
    showPage();
    // Only the reload may write: the autosave would come long after the waits below.
    page->autosaveTimer()->setInterval(120000);
    type(QStringLiteral("alpha beta"));
    ASSERT_TRUE(page->autosaveTimer()->isActive());
    bool reloaded = false;
    // The callback comes later, so it holds a guarded pointer that turns null if the page is
    // deleted first.
    QPointer<EntryContentViewControllerV3> shown(page);
    model.loadEntries(true, [&reloaded, shown] {
        reloaded = true;
        if (shown) shown->reloadUI();
    });
    ASSERT_TRUE(waitUntil([&] { return reloaded; }, 10000));
    // Waits for the file and for the model to finish querying, so the checks below see the state
    // after its background reading.
    EXPECT_TRUE(waitUntil([&] { return fileText() == QStringLiteral("alpha beta") && !model.isQueryingData(); }, 10000))
        << fileText().toStdString();
    EXPECT_EQ(editorText(), QStringLiteral("alpha beta"));
    // The model's background reading of the entry leaves the new text in it.
    EXPECT_EQ(entry->plainText(), QStringLiteral("alpha beta"));
    // Once more after everything has settled: an entry left with older text would now replace the
    // words in the editor.
    page->reloadUI();
    EXPECT_EQ(editorText(), QStringLiteral("alpha beta"));
    // The model is shared by the whole process, so its entries are let go before the next test.
    model.unloadEntries();
}

}  // namespace
