/*
 * Drives the settings sheet with simulated clicks and key presses, then checks what the rows show,
 * what reaches the settings file and which page is on top. Tests that need rows register a builder
 * under "Fixture", open the sheet, push the page and fetch its cells through row(). Two others
 * need no sheet: one constructs cells directly, the other a bare segmented control. SAFE_MODE and
 * the standard defaults are global, so the table-driven switch test sets them anew for each case
 * before the sheet opens.
 */
#include "settings/SettingsTestSupport.h"

#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"

#include <QLabel>
#include <QSlider>
#include <QTimeEdit>
#include <QToolButton>

namespace {

using Page = SettingsSubmenuTemplateTableViewControllerV3;
// The part after the "Settings_SubmenuCell_" prefix is the page id, so it has to match the
// "Fixture" passed to registerPage().
const QString kFixtureId = QStringLiteral("Settings_SubmenuCell_Fixture");

class SettingsPageTest : public SettingsSheetTest {
protected:
    // An inverted row over "hideEntryPreview" with a counting hook, and a
    // row over "prefersSplitView" that needs the journal reopened.
    void registerSwitchFixture() {
        registerPage(QStringLiteral("Fixture"), [this](Page& page) {
            return QList<SettingsSection>{
                {QStringLiteral("Timeline View"),
                 {{QStringLiteral("Switch"),
                   [this, &page](SettingTableViewCellV3& cell) {
                       // The bool before the key inverts the row: a stored false shows as on, and
                       // switching it off stores true. The bool after the key tells whether a
                       // change needs a full reload, here no.
                       Page::configureSwitchRow(cell, QStringLiteral("Show Preview of Entry Text"), true,
                                                SettingsV3::Key::shouldHideEntryPreview, false, &page,
                                                [this](QObject*) { ++hooks; });
                   }},
                  {QStringLiteral("Switch"),
                   [&page](SettingTableViewCellV3& cell) {
                       // Both flags are the other way round here: the switch shows the stored
                       // value as it is, and a change asks for a full reload.
                       Page::configureSwitchRow(cell, QStringLiteral("Use Timeline-Entry Split View"), false,
                                                SettingsV3::Key::prefersSplitView, true, &page);
                   }}},
                 std::nullopt}};
        });
    }
    // Valid only once a page is shown, because shownPage() is dereferenced directly. The result is
    // null when there is no settings cell at that path.
    SettingTableViewCellV3* row(int section, int r) const {
        return qobject_cast<SettingTableViewCellV3*>(shownPage()->tableView()->cellForRow(IndexPath{section, r}));
    }
    // Opens a second UserDefaults on the standard one's path, so the check does not lean on the
    // instance the row wrote through. Nullopt means the key is absent.
    std::optional<bool> storedHide() const {
        // What the settings file on disk holds.
        return UserDefaults(UserDefaults::standard().filePath()).boolValue(QStringLiteral("hideEntryPreview"));
    }
    int hooks = 0;
};

TEST_F(SettingsPageTest, AnInvertedSwitchRowShowsStoresAndObeysSafeMode) {
    enum class Act { open, knob, space, rowText, all };
    // `stored` and `after` are the raw hide value before and after the act, while `shows` is the
    // inverted switch state. In the second case false shows as on; one knob click turns it off,
    // writes true and runs the hook once. Safe mode shows the row off and disabled although the
    // stored false would otherwise read as on.
    const struct {
        const char* name;
        std::optional<bool> stored;
        bool safe;
        Act act;
        bool shows;
        bool enabled;
        std::optional<bool> after;
        int hooks;
    } cases[] = {
        {"absent, opened", std::nullopt, false, Act::open, true, true, std::nullopt, 0},
        {"false, knob click", false, false, Act::knob, false, true, true, 1},
        {"false, Space on the row", false, false, Act::space, false, true, true, 1},
        {"true, click on the row's text", true, false, Act::rowText, true, true, false, 1},
        {"false in safe mode, everything tried", false, true, Act::all, false, false, false, 0},
    };
    registerSwitchFixture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hooks = 0;
        // Clears what the case before left behind, so that a nullopt case really starts without
        // the key.
        UserDefaults::standard().remove(QStringLiteral("hideEntryPreview"));
        if (c.stored) SettingsV3::set(SettingsV3::Key::shouldHideEntryPreview, *c.stored);
        // Has to be set before the page is pushed, because the rows are configured as the page is
        // built.
        SAFE_MODE = c.safe;
        openSettings();
        pushPage(kFixtureId);
        SettingTableViewCellV3* cell = row(0, 0);
        ASSERT_NE(cell, nullptr);
        Switch* knob = cell->mainSwitch();
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->accessibleName(), QStringLiteral("Show Preview of Entry Text"));
        // The helpers look the row up on every use instead of keeping `cell`, so they still hit
        // the shown row if an earlier act made the table rebuild it.
        const auto clickKnob = [&] { QTest::mouseClick(row(0, 0)->mainSwitch(), Qt::LeftButton); pumpEvents(); };
        const auto spaceOnRow = [&] {
            row(0, 0)->setFocus();
            QTest::keyClick(row(0, 0), Qt::Key_Space);
            pumpEvents();
        };
        const auto clickText = [&] {
            QTest::mouseClick(row(0, 0)->mainLabel(), Qt::LeftButton);
            pumpEvents();
        };
        switch (c.act) {
        case Act::open: break;
        case Act::knob: clickKnob(); break;
        case Act::space: spaceOnRow(); break;
        case Act::rowText: clickText(); break;
        // Tries each way of toggling. If two of them worked and cancelled each other out, the
        // stored value would look untouched, but the hook count would still give them away.
        case Act::all:
            clickKnob();
            clickText();
            spaceOnRow();
            break;
        }
        EXPECT_EQ(row(0, 0)->mainSwitch()->isChecked(), c.shows);
        EXPECT_EQ(row(0, 0)->mainSwitch()->isEnabled(), c.enabled);
        EXPECT_EQ(storedHide(), c.after);
        EXPECT_EQ(hooks, c.hooks);
        // This row was configured without the full-reload flag, so even a stored change must leave
        // the home's flag down.
        EXPECT_FALSE(home()->requiresFullReload());
        EXPECT_EQ(shownPage()->tableView()->indexPathForSelectedRow(), std::nullopt) << "rows never stay selected";
        // Closing the sheet makes the next case build its rows again from its own stored value and
        // SAFE_MODE.
        launch->dismiss(false);
        pumpEvents(6);
        SAFE_MODE = false;
    }
}

TEST_F(SettingsPageTest, AFullReloadRowRaisesTheHomesFlag) {
    registerSwitchFixture();
    openSettings();
    pushPage(kFixtureId);
    // Comparing with the value read beforehand keeps the test independent of the setting's
    // default.
    const bool before = SettingsV3::boolValue(SettingsV3::Key::prefersSplitView);
    EXPECT_FALSE(home()->requiresFullReload());
    QTest::mouseClick(row(0, 1)->mainSwitch(), Qt::LeftButton);
    pumpEvents();
    EXPECT_TRUE(home()->requiresFullReload());
    EXPECT_EQ(SettingsV3::boolValue(SettingsV3::Key::prefersSplitView), !before);
}

// The identifier carries the settings prefix but names no registered page. That yields an alert
// and an empty page that stays on the stack, unlike an identifier without the prefix, which leaves
// at once.
TEST_F(SettingsPageTest, AMissingPageSaysSoOnceAndShowsNoRows) {
    openSettings();
    Page* page = pushPage(QStringLiteral("Settings_SubmenuCell_Nope"));
    ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1; }, 5000));
    AlertController* alert = alerts().first();
    EXPECT_EQ(alert->title(), QStringLiteral("Setting Unavailable"));
    EXPECT_EQ(alert->message(), QStringLiteral("This setting is currently unavailable for use in the current build of "
                                               "the app. Contact the developer for information."));
    ASSERT_EQ(alert->actions().size(), 1);
    EXPECT_EQ(alert->actions().first().title(), QStringLiteral("OK"));
    alert->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 5000));
    EXPECT_EQ(page->tableView()->numberOfSections(), 0);

    // A resize reloads the table; leaving and coming back shows it again.
    window->resize(700, 760);
    pumpEvents(6);
    // Covering the page and uncovering it makes it appear a second time, which must not raise the
    // alert again.
    auto* over = new ViewController;
    stack()->pushViewController(over, false);
    pumpEvents(4);
    stack()->popViewController(false);
    pumpEvents(8);
    // An alert that should not come cannot be waited for with waitUntil(), so the test gives a
    // late one time to show up before checking.
    QTest::qWait(100);
    pumpEvents();
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_EQ(stack()->topViewController(), page);
}

TEST_F(SettingsPageTest, APageOutsideTheSettingsLeavesAtOnce) {
    openSettings();
    pushPage(QStringLiteral("Nope"));
    ASSERT_TRUE(waitUntil([&] { return stack()->topViewController() == home(); }, 5000));
    pumpEvents(4);
    EXPECT_TRUE(alerts().isEmpty());
}

// The slider's own handler reloads the row it sits in, so focus has to end up on whichever slider
// the table shows afterwards, or the next key press would go nowhere.
TEST_F(SettingsPageTest, KeyStepsOnASliderThatReloadsItsRowsKeepItFocused) {
    int value = 30;
    int previews = 0;
    registerPage(QStringLiteral("Fixture"), [&](Page& page) {
        // The update handler outlives this builder call, and the QPointer turns null if the page
        // is destroyed first.
        QPointer<Page> self(&page);
        return QList<SettingsSection>{
            {QStringLiteral("Text Size"),
             {{QStringLiteral("Label"),
               [&](SettingTableViewCellV3& cell) { cell.mainLabel()->setText(QStringLiteral("Example at %1").arg(value)); }},
              {QStringLiteral("Slider"),
               [&, self](SettingTableViewCellV3& cell) {
                   // Every reload runs this again, so the slider must take its position from
                   // `value`; a fixed number would throw away each step.
                   cell.mainSlider()->setValue(value);
                   QObject::connect(cell.mainSlider(), &QSlider::sliderMoved, [&] { ++previews; });
                   cell.customUpdateHandler = [&, self](QObject* sender) {
                       // The value is read from the sender and stored before the reload, because
                       // the reload configures both rows from it and may replace the sender.
                       value = qobject_cast<QSlider*>(sender)->value();
                       if (self) self->tableView()->reloadRows({IndexPath{0, 0}, IndexPath{0, 1}});
                   };
               }}},
             std::nullopt}};
    });
    openSettings();
    pushPage(kFixtureId);
    QSlider* slider = row(0, 1)->mainSlider();
    // No configurator sets this name: the slider takes it from the section header.
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Text Size"));
    slider->setFocus();
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Right);
        // Asks the sheet for the focused widget each time, since the `slider` pointer taken before
        // the loop may not survive a reload. Starting at 30, the three steps give 31, 32 and 33.
        auto* focused = qobject_cast<QSlider*>(sheet()->focusWidget());
        ASSERT_NE(focused, nullptr) << "step " << i;
        EXPECT_EQ(focused, row(0, 1)->mainSlider());
        EXPECT_EQ(focused->value(), 31 + i);
    }
    EXPECT_EQ(value, 33);
    EXPECT_EQ(row(0, 0)->mainLabel()->text(), QStringLiteral("Example at 33"));
}

TEST_F(SettingsPageTest, FreshRowsOfEveryKindStartPlain) {
    const QStringList kinds{"Switch", "SegmentedControl", "Slider", "DatePicker", "Label", "Action",
                            "TintedAction", "DestructiveAction", "TitleSubtitle", "ColorScheme", "Cell"};
    for (const QString& kind : kinds) {
        SCOPED_TRACE(kind.toStdString());
        SettingTableViewCellV3 cell(kind);
        EXPECT_TRUE(cell.mainLabel()->text().isEmpty());
        if (kind == QLatin1String("Switch")) {
            // Only the "Switch" kind has a switch; for the other kinds mainSwitch() is null, so
            // callers must know the kind before using it.
            ASSERT_NE(cell.mainSwitch(), nullptr);
            EXPECT_TRUE(cell.mainSwitch()->isChecked());
            EXPECT_TRUE(cell.mainSwitch()->isEnabled());
        } else {
            EXPECT_EQ(cell.mainSwitch(), nullptr);
        }
        if (kind == QLatin1String("Slider")) {
            EXPECT_EQ(cell.mainSlider()->minimum(), 0);
            EXPECT_EQ(cell.mainSlider()->maximum(), 100);
            EXPECT_EQ(cell.mainSlider()->value(), 50);
            // With tracking off, Qt holds back valueChanged during a drag until release, while
            // sliderMoved still fires along the way.
            EXPECT_FALSE(cell.mainSlider()->hasTracking());
        }
        if (kind == QLatin1String("SegmentedControl")) { EXPECT_EQ(cell.mainSegmentedControl()->numberOfSegments(), 0); }
        if (kind == QLatin1String("DatePicker")) { EXPECT_EQ(cell.mainDatePicker()->displayFormat(), QStringLiteral("HH:mm")); }
    }
}

TEST_F(SettingsPageTest, ASegmentedControlReportsOnlyTheUsersChoices) {
    SegmentedControl control;
    QList<int> reported;
    QObject::connect(&control, &SegmentedControl::valueChanged, [&](int i) { reported << i; });
    for (const char* title : {"Light", "Dark", "Auto", "System"}) control.insertSegment(QString::fromLatin1(title), control.numberOfSegments());
    // Selecting from code must stay silent, otherwise filling in a row from its stored setting
    // would look like a choice by the user.
    control.setSelectedSegmentIndex(1);
    EXPECT_TRUE(reported.isEmpty());
    control.show();
    control.setFocus();
    QTest::keyClick(&control, Qt::Key_Right);
    QTest::keyClick(&control, Qt::Key_Right);
    QTest::keyClick(&control, Qt::Key_Right);  // already at the end
    QTest::mouseClick(control.segmentButton(0), Qt::LeftButton);
    // From index 1 the first two Right keys report 2 and 3. The third stays at 3 and reports
    // nothing, and the click then reports 0.
    EXPECT_EQ(reported, (QList<int>{2, 3, 0}));
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
    EXPECT_EQ(control.accessibleDescription(), QStringLiteral("Light"));
}

TEST_F(SettingsPageTest, PushedSubmenusGrowTheIdentifierAndKeepTheHome) {
    registerPage(QStringLiteral("Fixture"), [](Page& page) {
        return QList<SettingsSection>{{std::nullopt,
                                       {{QStringLiteral("Action"),
                                         [&page](SettingTableViewCellV3& cell) {
                                             Page::configureActionRow(cell, QStringLiteral("Light Color Scheme"), [&page] {
                                                 // The second argument is appended to the page's
                                                 // identifier with an underscore, which leads to the
                                                 // page registered below as "Fixture_LightPicker".
                                                 page.pushSubmenu(QStringLiteral("Light Color Scheme"),
                                                                  QStringLiteral("LightPicker"));
                                             });
                                         }}},
                                       std::nullopt}};
    });
    registerPage(QStringLiteral("Fixture_LightPicker"), [](Page&) {
        // The row has an empty configurator, and the table must still show it.
        return QList<SettingsSection>{{QStringLiteral("Style"), {{QStringLiteral("Cell"), {}}}, std::nullopt}};
    });
    openSettings();
    Page* first = pushPage(kFixtureId);
    QTest::keyClick(row(0, 0), Qt::Key_Return);
    // During the push shownPage() may be null or still the first page, so all three conditions are
    // needed before the new page is inspected.
    ASSERT_TRUE(waitUntil([&] { return shownPage() && shownPage() != first && shownPage()->isAppeared(); }, 5000));
    EXPECT_EQ(shownPage()->referenceIdentifier(), std::optional<QString>(kFixtureId + QStringLiteral("_LightPicker")));
    EXPECT_EQ(shownPage()->title(), QStringLiteral("Light Color Scheme"));
    EXPECT_EQ(shownPage()->masterSettingsViewController(), home());
    EXPECT_EQ(shownPage()->tableView()->numberOfRows(0), 1);
}

}  // namespace
