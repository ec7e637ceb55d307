// The window toolbar of the real main window over a real journal: its items,
// customisation, and what each item does, with screenshots over the split view.

#include "MainWindowTestSupport.h"

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "shell/ui/MainToolbar.h"

#include <QMenu>
#include <QToolButton>

namespace {

// Clicks the toolbar's buttons with real mouse events, or calls the launch controller's toolbar
// methods directly, then checks the shared model, the entry folders on disk and the screens
// presented. The fixture turns the toolbar setting on before a window exists, and openJournal then
// makes the entries, starts the window and waits for the split view. A test that needs another
// setting has to write it before openJournal. Tests that store a passcode hash call
// installMainToolbar again, because the lock item takes its enabled state when it is made.
class ToolbarTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        SettingsV3::set(SettingsV3::Key::prefersMacNativeToolbar, true);
    }
    // Searched for on each call rather than kept, so a toolbar installed later is found too, and a
    // window without one gives null. The window must already have been started.
    MainToolbar* toolbar() const { return window->findChild<MainToolbar*>(QStringLiteral("mainViewToolbar")); }
    // Works only for an identifier now on the toolbar, so optional items need setItemShown first.
    // A failed ASSERT here leaves this helper only; the calling test carries on.
    void click(const QString& identifier) {
        QAction* item = toolbar()->item(identifier);
        ASSERT_NE(item, nullptr) << identifier.toStdString();
        auto* button = qobject_cast<QToolButton*>(toolbar()->widgetForAction(item));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        pumpEvents(6);
    }
};

TEST_F(ToolbarTest, DefaultItemsFollowTheMultiJournalSetting) {
    const struct {
        bool multiJournal;
        QStringList items;
    } cases[] = {
        {true, {"journals", "lock", "flexibleSpace", "refresh", "share", "add"}},
        {false, {"lock", "flexibleSpace", "refresh", "share", "add"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiJournal ? "multi-journal" : "one journal");
        // The default list is computed from the setting at the time of the call, so it can be
        // checked without a window.
        SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, c.multiJournal);
        EXPECT_EQ(LaunchViewControllerV3::toolbarDefaultItemIdentifiers(), c.items);
    }
    const QStringList allowed{"journals", "lock", "flexibleSpace", "settings", "refresh", "share", "add"};
    EXPECT_EQ(LaunchViewControllerV3::toolbarAllowedItemIdentifiers(), allowed);

    // Set again so that the window below does not depend on which case the loop ended with;
    // cases[1] is the list it is compared with.
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, false);
    openJournal(1);
    ASSERT_NE(toolbar(), nullptr);
    EXPECT_TRUE(toolbar()->isVisible()) << "shown over the split view";
    EXPECT_EQ(toolbar()->itemIdentifiers(), cases[1].items);
    // An identifier outside the allowed list gives no item at all.
    EXPECT_EQ(launch->toolbarItem(QStringLiteral("print"), this->window), nullptr);

    // Labels as tooltips with the menu's keys, and accessible names.
    const struct {
        const char* identifier;
        const char* tooltip;
    } labels[] = {{"add", "Add Entry (Ctrl+N)"}, {"share", "Export... (Ctrl+E)"}, {"refresh", "Refresh (Ctrl+R)"},
                  {"lock", "Lock App (Ctrl+L)"}};
    for (const auto& l : labels) {
        QAction* item = toolbar()->item(QString::fromLatin1(l.identifier));
        ASSERT_NE(item, nullptr) << l.identifier;
        EXPECT_EQ(item->toolTip(), QString::fromLatin1(l.tooltip));
        EXPECT_FALSE(item->icon().isNull()) << l.identifier;
        EXPECT_EQ(toolbar()->widgetForAction(item)->accessibleName(), item->text());
    }

    // The context menu lists the allowed items; "settings" and "journals" can be added.
    std::unique_ptr<QMenu> customize(toolbar()->makeCustomizationMenu(nullptr));
    QStringList listed;
    for (QAction* entry : customize->actions()) {
        // The object name of a menu entry is the toolbar identifier, which is how the loops below
        // find the entry to trigger.
        listed << entry->objectName();
        EXPECT_TRUE(entry->isCheckable());
        EXPECT_EQ(entry->isChecked(), toolbar()->itemIdentifiers().contains(entry->objectName()));
    }
    EXPECT_EQ(listed, allowed);
    for (QAction* entry : customize->actions())
        if (entry->objectName() == QStringLiteral("settings") || entry->objectName() == QStringLiteral("journals"))
            entry->trigger();
    // Added items take their place in the allowed order instead of going to the end: "journals"
    // comes first and "settings" lands between "flexibleSpace" and "refresh".
    EXPECT_EQ(toolbar()->itemIdentifiers(),
              (QStringList{"journals", "lock", "flexibleSpace", "settings", "refresh", "share", "add"}));
    // A new menu reflects the items shown now; "lock" is checked in it, so triggering the entry
    // takes the item away.
    std::unique_ptr<QMenu> again(toolbar()->makeCustomizationMenu(nullptr));
    for (QAction* entry : again->actions())
        if (entry->objectName() == QStringLiteral("lock")) entry->trigger();
    EXPECT_EQ(toolbar()->item(QStringLiteral("lock")), nullptr);
}

TEST_F(ToolbarTest, SettingOffMeansNoToolbar) {
    SettingsV3::set(SettingsV3::Key::prefersMacNativeToolbar, false);
    openJournal(1);
    EXPECT_EQ(toolbar(), nullptr);
}

TEST_F(ToolbarTest, LockItemIsEnabledOnlyWhenMadeWithAPasscode) {
    openJournal(1);
    EXPECT_FALSE(toolbar()->item(QStringLiteral("lock"))->isEnabled());
    ASSERT_TRUE(VCManager::storePasswordHash(QStringLiteral("hash")));
    // Storing the hash does not change the item already there; installing again makes a new one
    // that sees the passcode.
    launch->installMainToolbar();
    pumpEvents();
    EXPECT_TRUE(toolbar()->item(QStringLiteral("lock"))->isEnabled());
    // Removes the stored hash so that it does not reach later tests.
    KeychainService::savePasswordHash(std::nullopt);
}

TEST_F(ToolbarTest, AddEntryMakesAndSelectsOneUnlessAFilterIsOn) {
    openJournal(2);
    // With a filter on, the click must neither make a folder nor select anything, so the count
    // stays at the two entries from openJournal.
    model().setFilterQuery(QStringLiteral("lake"));
    ASSERT_TRUE(waitUntil([] { return !model().isQueryingData(); }));
    click(QStringLiteral("add"));
    EXPECT_EQ(entryFolders(), 2);
    EXPECT_FALSE(model().selectedIndex().has_value());

    model().setFilterQuery(std::nullopt);
    // Waiting for both entries to be visible, and not just for the query to end, shows that the
    // cleared filter has taken effect before the click.
    ASSERT_TRUE(waitUntil([] { return !model().isQueryingData() && model().visibleEntries().size() == 2; }));
    click(QStringLiteral("add"));
    EXPECT_EQ(entryFolders(), 3);
    EXPECT_TRUE(model().selectedIndex().has_value());
}

TEST_F(ToolbarTest, RefreshReadsTheJournalAgain) {
    openJournal(1);
    // Written to disk behind the model, which still holds one entry until the refresh reads the
    // journal again.
    EntryV3::newEntry(QStringLiteral("Default"));
    click(QStringLiteral("refresh"));
    EXPECT_TRUE(waitUntil([] { return model().entries().size() == 2 && !model().isLoadingData(); }));
}

TEST_F(ToolbarTest, JournalsClosesTheJournalAndShowsThePicker) {
    openJournal(1);
    // Not a default item with one journal: the user adds it first.
    toolbar()->setItemShown(QStringLiteral("journals"), true);
    click(QStringLiteral("journals"));
    ASSERT_TRUE(waitForPresented(ShellStoryboard::journalPickerIdentifier));
    EXPECT_FALSE(model().group().has_value());
    EXPECT_FALSE(EntryV3::currentDiaryGroup().has_value());
    EXPECT_FALSE(toolbar()->isVisible()) << "hidden while the launch screen is in front";
}

TEST_F(ToolbarTest, JournalsWithNothingPresentedDoesNothing) {
    openJournal(1);
    launch->dismiss(false);
    ASSERT_TRUE(waitUntil([&] { return launch->presentedViewController() == nullptr; }));
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Default"));
    // Called directly, since no button is needed to reach this case: with no screen presented the
    // journal must stay open and no picker may appear.
    launch->tbSwitchJournal();
    pumpEvents(6);
    EXPECT_EQ(model().group(), std::optional<QString>(QStringLiteral("Default")));
    EXPECT_EQ(launch->presentedViewController(), nullptr);
}

TEST_F(ToolbarTest, ExportRunsTheShownPagersShareButton) {
    openJournal(2);
    // Waits until the pager has settled on the entry, because the export acts on the page being
    // shown.
    selectEntry(0);
    click(QStringLiteral("share"));
    ASSERT_TRUE(waitForAlert(QStringLiteral("Export Entry as PDF?")));
}

TEST_F(ToolbarTest, WhileLockedOnlySettingsAndLockWork) {
    openJournal(2);
    ASSERT_TRUE(VCManager::storePasswordHash(QStringLiteral("hash")));
    // Reinstalled after the hash is stored so that the lock item is enabled; the two optional
    // items are added to this new toolbar.
    launch->installMainToolbar();
    toolbar()->setItemShown(QStringLiteral("settings"), true);
    toolbar()->setItemShown(QStringLiteral("journals"), true);
    VCManager::setTitleBarToolbarVisible(true, window);
    VCManager::setAppLocked(true);
    // Locking is followed by queued work, so the enabled states are read only after the menu
    // rebuild and the passcode check have finished.
    settle();
    for (const char* id : {"add", "share", "refresh", "journals"})
        EXPECT_FALSE(toolbar()->item(QString::fromLatin1(id))->isEnabled()) << id;
    for (const char* id : {"settings", "lock"})
        EXPECT_TRUE(toolbar()->item(QString::fromLatin1(id))->isEnabled()) << id;
    // Run directly, as a click that came before the lock was applied would.
    launch->tbAddEntry();
    launch->tbShare();
    launch->tbSwitchJournal();
    pumpEvents(6);
    // No third folder, no export alert and the same open journal: each of the three direct calls
    // was refused.
    EXPECT_EQ(entryFolders(), 2);
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(model().group(), std::optional<QString>(QStringLiteral("Default")));
    KeychainService::savePasswordHash(std::nullopt);
}

TEST_F(ToolbarTest, ScreenshotsOverTheSplitView) {
    openJournal(3);
    // The middle one of three entries, so the picture has a row above and below the selection.
    selectEntry(1);
    ASSERT_TRUE(toolbar()->isVisible());
    saveScreenshots(QStringLiteral("toolbar-split-view"), [&] { return window->grab().toImage(); });
}

}  // namespace
