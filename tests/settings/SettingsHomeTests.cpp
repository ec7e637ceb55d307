#include "settings/SettingsTestSupport.h"

#include "exportimport/ui/ExportImportStoryboard.h"
#include "exportimport/ui/ImportTableViewControllerV3.h"
#include "platform/SystemImage.h"
#include "settings/SettingsHomeRows.h"
#include "timeline/VCEntryDataSource.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QSlider>

namespace {

using Page = SettingsSubmenuTemplateTableViewControllerV3;

// A display observer of the open-journal model that notes what it was asked.
struct RecordingDisplay : VCEntryDataSourceUiDelegate {
    // Keeps the calls in order, so a test can check the sequence as well as the number.
    QStringList calls;
    void entryDataSourceReloadEntries(VCEntryDataSource&, const std::optional<Rows>& rows) override {
        calls << (rows ? QStringLiteral("reload some") : QStringLiteral("reload all"));
    }
    void entryDataSourceStatusDidChange(VCEntryDataSource&, const VCEntryDataSourceStatus&) override {
        calls << QStringLiteral("status");
    }
};

class SettingsHomeTest : public SettingsSheetTest {
protected:
    // Registers a page of one section with one labelled row: enough for the home to open it and
    // for the keyboard to find something to focus.
    void registerPlainPage(const QString& id) {
        registerPage(id, [](Page&) {
            return QList<SettingsSection>{{QStringLiteral("Fixture"),
                                           {{QStringLiteral("Label"),
                                             [](SettingTableViewCellV3& cell) {
                                                 cell.mainLabel()->setText(QStringLiteral("A fixture row"));
                                             }}},
                                           std::nullopt}};
        });
    }
    TableViewCell* homeRow(const QString& identifier) const {
        return home()->tableView()->findChild<TableViewCell*>(identifier);
    }
    // Scrolls the row into view first, because a mouse click on a part outside the viewport would
    // not be what a user can do. It does not wait for the page to open; callers do that.
    void clickHomeRow(const QString& identifier) {
        TableViewCell* cell = homeRow(identifier);
        ASSERT_NE(cell, nullptr) << identifier.toStdString();
        home()->tableView()->ensureWidgetVisible(cell);
        QTest::mouseClick(cell, Qt::LeftButton);
        pumpEvents(4);
    }
    int logged(const QString& message) const { return static_cast<int>(testsupport::logMessages().count(message)); }
};

TEST_F(SettingsHomeTest, RowsCarryTheirIdentifiersTitlesAndDisclosureMarks) {
    openSettings();
    int count = 0;
    // The expected rows come from the same list the home is built from, so this checks that each
    // one gets a cell. The fixed count below guards against the list itself losing or gaining a
    // row.
    for (const auto& section : SettingsHomeRows::sections()) {
        for (const auto& row : section.rows) {
            SCOPED_TRACE(row.identifier().toStdString());
            TableViewCell* cell = homeRow(row.identifier());
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->textLabel()->text(), row.title);
            EXPECT_EQ(cell->accessoryType(), TableViewCell::AccessoryType::DisclosureIndicator);
            // A symbol name that leads to no image would otherwise show as an empty spot and raise
            // no error.
            EXPECT_FALSE(SystemImage::named(row.symbol).isNull());
            ++count;
        }
    }
    EXPECT_EQ(count, 16);
    EXPECT_EQ(home()->doneItem()->toolTip(), QStringLiteral("Close Settings (Esc)"));
    EXPECT_EQ(stack()->preferredContentSize(), QSize(680, 720));
}

TEST_F(SettingsHomeTest, ScreensNotInThisBuildSayUnavailableAndRegisteredOnesOpen) {
    // Both rows are tried before their screens are registered. The registrations further down
    // change what the same clicks do, so the order of the two halves matters.
    const QStringList rows{"ExportData", "RecoveryMode"};
    openSettings();
    for (const QString& row : rows) {
        SCOPED_TRACE(row.toStdString());
        clickHomeRow(SettingsHomeRows::kSubmenuCellPrefix + row);
        ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1; }, 5000));
        EXPECT_EQ(alerts().first()->title(), QStringLiteral("Setting Unavailable"));
        alerts().first()->triggerAction(0);
        ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 5000));
        // The home stays (a missing page is pushed and stays empty).
        if (stack()->topViewController() != home()) {
            // A page pushed without a builder has no sections. It is popped so that the next row
            // is again clicked on the home.
            EXPECT_EQ(shownPage()->tableView()->numberOfSections(), 0);
            stack()->popViewController(false);
            pumpEvents(4);
        }
        EXPECT_EQ(stack()->topViewController(), home());
    }

    // Stand-ins, registered as those screens will register themselves.
    Storyboard::registerViewController(QStringLiteral("MainV3"), QStringLiteral("ExportStandIn"),
                                       [] { return new ViewController; });
    // The export row goes through a segue of kind Show, so its screen lands on top of the sheet's
    // stack and can be popped again.
    Storyboard::registerSegue(QStringLiteral("MainV3"), QString(), QStringLiteral("showExportOptions"),
                              QStringLiteral("ExportStandIn"), StoryboardSegue::Kind::Show);
    clickHomeRow(QStringLiteral("Settings_SubmenuCell_ExportData"));
    ASSERT_TRUE(waitUntil([&] { return stack()->topViewController() != home(); }, 5000));
    EXPECT_EQ(stack()->topViewController()->storyboardIdentifier(), QStringLiteral("ExportStandIn"));
    stack()->popViewController(false);
    pumpEvents(4);

    // Recovery mode needs no segue, just the registered identifier. Its screen is presented over
    // the home in full screen and not pushed, which is why the check looks at
    // presentedViewController().
    Storyboard::registerViewController(QStringLiteral("MainV3"), QStringLiteral("recoveryView"),
                                       [] { return new ViewController; });
    clickHomeRow(QStringLiteral("Settings_SubmenuCell_RecoveryMode"));
    ASSERT_TRUE(waitUntil([&] { return home()->presentedViewController() != nullptr; }, 5000));
    EXPECT_EQ(home()->presentedViewController()->modalPresentationStyle(), ViewController::ModalPresentationStyle::FullScreen);
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(SettingsHomeTest, AutoNavigationOpensTheNamedRowsPage) {
    // Registered before the sheet opens, because the home moves on to the named row by itself once
    // it is up.
    registerPlainPage(QStringLiteral("StorageLocationAndUsage"));
    QElapsedTimer clock;
    clock.start();
    openSettings(QStringLiteral("Settings_SubmenuCell_StorageLocationAndUsage"));
    ASSERT_TRUE(waitUntil([&] { return shownPage() && shownPage()->isAppeared(); }, 5000));
    // Highlighted for a moment first; how soon after is the machine's business.
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_EQ(shownPage()->title(), QStringLiteral("Storage Location & Usage"));
    EXPECT_EQ(stack()->navigationBar()->titleText(), QStringLiteral("Storage Location & Usage"));
    // The row stays selected beneath the pushed page, which shows that the navigation went through
    // the row and did not merely push the page.
    const std::optional<IndexPath> selected = home()->tableView()->indexPathForSelectedRow();
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(home()->tableView()->cellForRow(*selected)->objectName(),
              QStringLiteral("Settings_SubmenuCell_StorageLocationAndUsage"));
    // The identifier is cleared after use; otherwise the home would open the page again when the
    // user comes back to it.
    EXPECT_EQ(home()->autoNavigateToIdentifier(), std::nullopt) << "used once";
    EXPECT_TRUE(testsupport::logMessages().contains(
        QStringLiteral("Settings Page Navigating to: Settings_SubmenuCell_StorageLocationAndUsage")));
}

TEST_F(SettingsHomeTest, ImportDataOpensTheImportScreen) {
    ExportImportStoryboard::registerScreens();
    // As File > Import Backup... opens it.
    openSettings(QStringLiteral("Settings_SubmenuCell_ImportData"));
    // The import screen is a controller of its own and not a settings page, so shownPage() does
    // not serve here and the top screen is cast instead.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImportTableViewControllerV3*>(topScreen()) != nullptr; }, 5000));
    auto* screen = qobject_cast<ImportTableViewControllerV3*>(topScreen());
    ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }, 5000));
    EXPECT_EQ(stack()->navigationBar()->titleText(), QStringLiteral("Import Data"));
    EXPECT_TRUE(alerts().isEmpty());
    ASSERT_NE(screen->standardImportCell(), nullptr);
    // The keyboard starts on the row (the sheet's focus, active or not offscreen).
    EXPECT_TRUE(waitUntil([&] { return screen->window()->focusWidget() == screen->standardImportCell(); }, 5000));
}

TEST_F(SettingsHomeTest, AnUnknownRowIsLoggedOnceAndTheHomeStays) {
    const QString message = QStringLiteral("Auto Navigation Failed: Settings_SubmenuCell_About");
    // Earlier tests may have logged the same text, so the count before is taken and exactly one
    // more is expected.
    const int before = logged(message);
    openSettings(QStringLiteral("Settings_SubmenuCell_About"));
    // Going to another page and back makes the home appear a second time, which is when a second
    // attempt would start.
    registerPlainPage(QStringLiteral("Themes"));
    clickHomeRow(QStringLiteral("Settings_SubmenuCell_Themes"));
    ASSERT_TRUE(waitUntil([&] { return shownPage() && shownPage()->isAppeared(); }, 5000));
    stack()->popViewController(false);
    ASSERT_TRUE(waitUntil([&] { return home()->isAppeared(); }, 5000));
    // Longer than the half second a row is highlighted before its page opens, so a repeated
    // attempt would have been logged by now.
    QTest::qWait(600);
    EXPECT_EQ(logged(message), before + 1);
    EXPECT_EQ(stack()->topViewController(), home());
}

TEST_F(SettingsHomeTest, TheSafeModeNoticeComesOnTheFirstAppearanceOnly) {
    // Set before the sheet opens, since the notice belongs to the home's first appearance.
    SAFE_MODE = true;
    registerPlainPage(QStringLiteral("Themes"));
    openSettings();
    ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1; }, 5000));
    EXPECT_EQ(alerts().first()->title(), QStringLiteral("Settings and Safe Mode"));
    EXPECT_TRUE(alerts().first()->message().startsWith(
        QStringLiteral("In Safe Mode, certain settings are overridden, which may resolve your issue.")));
    ASSERT_EQ(alerts().first()->actions().size(), 1);
    EXPECT_EQ(alerts().first()->actions().first().title(), QStringLiteral("I Understand"));
    alerts().first()->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 5000));
    // Opens a page and returns, so the home appears again in the same sheet. The notice must not
    // come back, although safe mode is still on.
    clickHomeRow(QStringLiteral("Settings_SubmenuCell_Themes"));
    ASSERT_TRUE(waitUntil([&] { return shownPage() && shownPage()->isAppeared(); }, 5000));
    stack()->popViewController(false);
    ASSERT_TRUE(waitUntil([&] { return home()->isAppeared(); }, 5000));
    pumpEvents(6);
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(SettingsHomeTest, KeysAloneOpenAPageComeBackAndClose) {
    registerPlainPage(QStringLiteral("EntryText"));
    openSettings();
    // The focus starts on the Themes row, and the three Down presses are counted from there: the
    // third lands on Entry Text. Inserting a row between the two would change that number.
    ASSERT_TRUE(waitUntil([&] { return sheet()->focusWidget() == homeRow(QStringLiteral("Settings_SubmenuCell_Themes")); }, 5000));
    for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
    EXPECT_EQ(sheet()->focusWidget(), homeRow(QStringLiteral("Settings_SubmenuCell_EntryText")));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownPage() && shownPage()->isAppeared(); }, 5000));
    EXPECT_EQ(shownPage()->title(), QStringLiteral("Entry Text"));
    // The focus has to move into the new page. If it stayed on the covered home, the keys would go
    // on working on rows no longer shown.
    ASSERT_TRUE(waitUntil([&] { return shownPage()->isAncestorOf(sheet()->focusWidget()); }, 5000));

    // Every control in the sheet has a name a screen reader can say.
    for (QWidget* w : sheet()->findChildren<QWidget*>()) {
        // Hidden widgets and those that take no focus are skipped; of the rest, buttons, rows and
        // sliders are checked. A widget without an accessibility interface passes, an interface
        // with an empty name does not.
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<TableViewCell*>(w) && !qobject_cast<QSlider*>(w)) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        EXPECT_FALSE(a && a->text(QAccessible::Name).isEmpty()) << w->metaObject()->className() << " "
                                                                 << w->objectName().toStdString();
    }

    // Alt+Left goes back one page. The focus then returns to the row that opened it and not to the
    // first row, so keyboard users keep their place.
    press(Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return stack()->topViewController() == home() && home()->isAppeared(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return sheet()->focusWidget() == homeRow(QStringLiteral("Settings_SubmenuCell_EntryText")); }, 5000));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return launch->presentedViewController() == nullptr; }, 5000));
    // Looking at a page changes nothing, so closing must not reopen the journal.
    EXPECT_EQ(launch->sequences, 0);
}

// Wherever the keys take the focus, the row comes into view: the arrows one
// row at a time, Home and End to the ends, the page keys a view's height.
TEST_F(SettingsHomeTest, TheKeysReachEveryRowAndShowIt) {
    // A small window, so that the rows do not all fit and the table has to scroll. The check on
    // the last row below confirms this before the keys are tried.
    window->resize(360, 640);
    pumpEvents(4);
    openSettings();
    TableView* table = home()->tableView();
    ASSERT_TRUE(waitUntil([&] { return sheet()->focusWidget() == homeRow(QStringLiteral("Settings_SubmenuCell_Themes")); }, 5000));
    // Collects the rows by section and then by index, the order in which Down is expected to visit
    // them. Hidden and disabled cells are left out because the focus passes them by.
    QList<TableViewCell*> rows;
    for (int s = 0; s < table->numberOfSections(); ++s)
        for (int r = 0; r < table->numberOfRows(s); ++r)
            if (TableViewCell* cell = table->cellForRow({s, r}); cell && cell->isVisible() && cell->isEnabled()) rows << cell;
    ASSERT_GT(rows.last()->mapTo(table->widget(), QPoint(0, 0)).y(), table->viewport()->height())
        << "the window shows every row: nothing to scroll";
    const auto focusedRow = [&] { return qobject_cast<TableViewCell*>(sheet()->focusWidget()); };
    // True when the whole cell lies within the viewport, measured in viewport coordinates; a row
    // cut off at an edge does not count as shown.
    const auto shownWhole = [&](TableViewCell* cell) {
        const QRect inView(cell->mapTo(table->viewport(), QPoint(0, 0)), cell->size());
        return table->viewport()->rect().contains(inView);
    };
    for (int i = 1; i < rows.size(); ++i) {
        press(Qt::Key_Down);
        SCOPED_TRACE(i);
        ASSERT_EQ(focusedRow(), rows[i]);
        EXPECT_TRUE(shownWhole(rows[i]));
    }
    // The order matters, since each key starts where the one before left off. Page Down is pressed
    // from the first row, index 0, so it must land at index 2 or later. How far it goes depends on
    // the heights, hence no fixed row.
    const struct {
        Qt::Key key;
        int row;  // -1: a row beyond the next one, towards the end
    } keys[] = {{Qt::Key_Home, 0}, {Qt::Key_PageDown, -1}, {Qt::Key_End, int(rows.size()) - 1}, {Qt::Key_Home, 0}};
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key).toString().toStdString());
        const qsizetype from = rows.indexOf(focusedRow());
        press(k.key);
        TableViewCell* now = focusedRow();
        ASSERT_NE(now, nullptr);
        if (k.row >= 0) EXPECT_EQ(now, rows[k.row]);
        else EXPECT_GT(rows.indexOf(now), from + 1);
        EXPECT_TRUE(shownWhole(now));
    }
    // Begins at the top again, after the last Home. Page Up has to come back from wherever Page
    // Down went; it need not reach the very row it started from.
    press(Qt::Key_PageDown);
    const qsizetype paged = rows.indexOf(focusedRow());
    press(Qt::Key_PageUp);
    EXPECT_LT(rows.indexOf(focusedRow()), paged);
    EXPECT_TRUE(shownWhole(focusedRow()));
}

// ---- Closing

class SettingsClosingTest : public SettingsHomeTest {
protected:
    // The ways a user can close the sheet. Ctrl+W is tried from a pushed page, the others from the
    // home, so closing from deeper in the stack is covered too.
    enum class Close { escape, done, ctrlWOnAPage, closeButton };
    // Starts the closing and pumps a few events, but does not wait for the sheet to go. Callers
    // do, because in one test it has to stay open.
    void close(Close how) {
        switch (how) {
        case Close::escape: press(Qt::Key_Escape); break;
        case Close::done: home()->doneItem()->trigger(); break;
        case Close::ctrlWOnAPage: {
            registerPlainPage(QStringLiteral("Experience"));
            pushPage(QStringLiteral("Settings_SubmenuCell_Experience"));
            press(Qt::Key_W, Qt::ControlModifier);
            break;
        }
        case Close::closeButton: sheet()->close(); break;
        }
        pumpEvents(6);
    }
};

TEST_F(SettingsClosingTest, AFullReloadChangeReopensTheJournalOnceHoweverTheSheetCloses) {
    for (Close how : {Close::escape, Close::done, Close::ctrlWOnAPage, Close::closeButton}) {
        SCOPED_TRACE(static_cast<int>(how));
        // The rounds share one launch screen, so both counters go back to zero before each;
        // otherwise the second round would already start from 1.
        launch->sequences = 0;
        unloads = 0;
        openSettings();
        home()->setRequiresFullReload(true);
        close(how);
        // First waits until the sheet is gone and the journal has been reopened once, then pumps
        // further events, so that a second reopening would be counted before the comparison with
        // 1.
        ASSERT_TRUE(waitUntil([&] { return launch->presentedViewController() == nullptr && launch->sequences > 0; }, 5000));
        pumpEvents(6);
        EXPECT_EQ(launch->sequences, 1);
        EXPECT_EQ(unloads, 1);
    }
}

TEST_F(SettingsClosingTest, ARedrawOnlyChangeReloadsEverythingThenTheStatus) {
    RecordingDisplay display;
    VCEntryDataSource::shared().addUiDelegate(&display);
    // Lets anything set off by adding the observer arrive now. What is recorded while the sheet
    // opens is dropped by the clear() just before closing, so the list holds the effects of
    // closing alone.
    pumpEvents(6);
    openSettings();
    home()->setRequiresDataSourceUIRefresh(true);
    display.calls.clear();
    close(Close::escape);
    ASSERT_TRUE(waitUntil([&] { return display.calls.size() >= 2; }, 5000));
    // The whole reload comes first and the status after it. The journal stays open in this case: a
    // redraw is enough, so the sequence count remains 0.
    EXPECT_EQ(display.calls, (QStringList{"reload all", "status"}));
    EXPECT_EQ(launch->presentedViewController(), nullptr);
    EXPECT_EQ(launch->sequences, 0);
    VCEntryDataSource::shared().removeUiDelegate(&display);
    pumpEvents();
}

// The counterpart of the two tests before: with neither flag set, closing must cause no redraw, no
// unload and no reopening.
TEST_F(SettingsClosingTest, NoChangeOnlyCloses) {
    RecordingDisplay display;
    VCEntryDataSource::shared().addUiDelegate(&display);
    pumpEvents(6);
    openSettings();
    display.calls.clear();
    close(Close::done);
    ASSERT_TRUE(waitUntil([&] { return launch->presentedViewController() == nullptr; }, 5000));
    pumpEvents(6);
    // An absence cannot be waited for, so events are pumped after the sheet has gone and before
    // the lists and counters are read.
    EXPECT_TRUE(display.calls.isEmpty());
    EXPECT_EQ(launch->sequences, 0);
    EXPECT_EQ(unloads, 0);
    VCEntryDataSource::shared().removeUiDelegate(&display);
    pumpEvents();
}

TEST_F(SettingsClosingTest, WithoutALaunchScreenTheSheetClosesAndTheFlagsClear) {
    openSettings();
    // Removed after the sheet has opened, so the sheet still has its presenter and can close,
    // while the manager no longer knows a launch screen to reopen the journal with.
    VCManager::setLaunchViewController(nullptr);
    QPointer<SettingsTableViewControllerV3> settings(home());
    settings->setRequiresFullReload(true);
    settings->setRequiresDataSourceUIRefresh(true);
    settings->dismiss();
    // Read straight after dismiss(), before the event loop runs: the flags are cleared within the
    // call and not when the sheet has finished closing.
    EXPECT_FALSE(settings->requiresFullReload());
    EXPECT_FALSE(settings->requiresDataSourceUIRefresh());
    ASSERT_TRUE(waitUntil([&] { return launch->presentedViewController() == nullptr; }, 5000));
    EXPECT_EQ(unloads, 0);
    EXPECT_EQ(launch->sequences, 0);
}

// While the stack is modal, none of the ways to close may work, and the pending reload has to
// survive the attempts, so that it still takes effect when the sheet closes later.
TEST_F(SettingsClosingTest, AModalSheetStaysOpen) {
    openSettings();
    home()->setRequiresFullReload(true);
    stack()->setModalInPresentation(true);
    // The Ctrl+W variant is left out of the loop because it pushes a page first; the key is
    // pressed on the home instead.
    for (Close how : {Close::escape, Close::done, Close::closeButton}) close(how);
    press(Qt::Key_W, Qt::ControlModifier);
    // Gives a closing that was wrongly started time to finish, since the sheet would not be gone
    // at once.
    QTest::qWait(200);
    pumpEvents();
    EXPECT_NE(stack(), nullptr);
    EXPECT_TRUE(home()->requiresFullReload());
    EXPECT_EQ(launch->sequences, 0);
    // Lifts the block again, so the sheet can be closed once the test is over.
    stack()->setModalInPresentation(false);
}

}  // namespace
