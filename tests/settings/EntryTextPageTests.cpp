/*
 * Works the controls of the entry text settings page and checks what they show, what they store
 * and which redraw they ask for. Rows are addressed by section and row: sections 0 and 1 hold an
 * example label and its size slider, section 2 the width control and section 3 the preview switch.
 * A test opens the page, sends input, lets the event loop run, and then reads the stored value,
 * the redraw counters and the flags on home(). Stored values have to be in place before the page
 * opens, since that is when the tests expect them to show.
 */
#include "settings/SettingsPagesTestSupport.h"

#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "timeline/VCEntryDataSource.h"

#include <QLabel>
#include <QSlider>
#include <QToolButton>

namespace {

class EntryTextPageTest : public SettingsPagesTest {};

TEST_F(EntryTextPageTest, TheWidthControlShowsStoredWidthsByThresholdAndStoresItsChoice) {
    // A stored width need not be one the control offers. Zero and negative widths show as Narrow,
    // and no stored width shows the same as 1100.
    const struct {
        std::optional<double> stored;
        const char* shows;
    } cases[] = {
        {1100, "Average"}, {10000, "Full-width"}, {2248, "Ultrawide"}, {0, "Narrow"},
        {-5, "Narrow"},    {std::nullopt, "Average"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        // Removed first, so the last case really has no stored width and not the -5 of the round
        // before.
        UserDefaults::standard().remove(QStringLiteral("entryPageMaxContentWidth"));
        if (c.stored) UserDefaults::standard().set(QStringLiteral("entryPageMaxContentWidth"), *c.stored);
        ASSERT_NE(openPage(QStringLiteral("EntryText")), nullptr);
        SegmentedControl* width = row(2, 0)->mainSegmentedControl();
        ASSERT_EQ(width->numberOfSegments(), 5);
        EXPECT_EQ(width->accessibleName(), QStringLiteral("Entry Page Maximum Horizontal Span"));
        EXPECT_EQ(width->titleForSegment(width->selectedSegmentIndex()), QString::fromLatin1(c.shows));
        // Closed in each round, so that the next one opens a page on its own stored width.
        launch->dismiss(false);
        pumpEvents(6);
    }

    UserDefaults::standard().set(QStringLiteral("entryPageMaxContentWidth"), 2248.0);
    ASSERT_NE(openPage(QStringLiteral("EntryText")), nullptr);
    // Reset after the page is open, so only redraws caused by the click are counted.
    redraws.reloadsAll = 0;
    QTest::mouseClick(row(2, 0)->mainSegmentedControl()->segmentButton(0), Qt::LeftButton);
    pumpEvents(4);
    // The first segment replaces the stored 2248 with its own width of 968.
    EXPECT_EQ(stored("entryPageMaxContentWidth").value_or(QVariant()).toDouble(), 968.0);
    EXPECT_EQ(row(2, 0)->mainSegmentedControl()->selectedSegmentIndex(), 0);
    EXPECT_EQ(redraws.reloadsAll, 0) << "no entry is selected: nothing to redraw";
    EXPECT_FALSE(home()->requiresFullReload());
    EXPECT_FALSE(home()->requiresDataSourceUIRefresh());
}

TEST_F(EntryTextPageTest, ArrowKeysOnASliderStoreTheSizeAndGrowTheExampleWhileKeepingFocus) {
    ASSERT_NE(openPage(QStringLiteral("EntryText")), nullptr);
    for (int section : {0, 1}) {
        SCOPED_TRACE(section);
        // The two sliders behave alike but store under separate keys: section 0 for the timeline,
        // section 1 for the entry page.
        const char* key = section == 0 ? "TextSizePreview" : "TextSizeEditing";
        QSlider* slider = row(section, 1)->mainSlider();
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->minimum(), 10);
        EXPECT_EQ(slider->maximum(), 50);
        EXPECT_EQ(slider->value(), 17) << "the default size";
        EXPECT_EQ(slider->accessibleName(), section == 0 ? QStringLiteral("Timeline Preview Text Size")
                                                         : QStringLiteral("Entry Page Text Size"));
        QLabel* example = row(section, 0)->mainLabel();
        EXPECT_EQ(example->text(), section == 0 ? QStringLiteral("Example Timeline Preview Text Size")
                                                : QStringLiteral("Example Page Content Text Size"));
        // The timeline's rows take the size in pixels, the entry page in points.
        const auto exampleSize = [&](QLabel* label) {
            return section == 0 ? double(label->font().pixelSize()) : label->font().pointSizeF();
        };
        EXPECT_EQ(exampleSize(example), 17.0);
        slider->setFocus(Qt::TabFocusReason);
        // Each press moves the slider by one, so three take it from 17 to 20.
        for (int step = 0; step < 3; ++step) press(Qt::Key_Right);
        EXPECT_EQ(stored(key).value_or(QVariant()).toDouble(), 20.0);
        // The slider counts in whole numbers, yet the size has to be stored as a double.
        EXPECT_EQ(stored(key).value_or(QVariant()).typeId(), QMetaType::Double);
        // The label is fetched again, so the check reads the row that the page shows now.
        EXPECT_EQ(exampleSize(row(section, 0)->mainLabel()), 20.0);
        // Without the focus the End key below would not reach the slider.
        EXPECT_EQ(sheet()->focusWidget(), row(section, 1)->mainSlider()) << "the slider keeps the keyboard";
        press(Qt::Key_End);
        EXPECT_EQ(stored(key).value_or(QVariant()).toDouble(), 50.0);
    }
    // A changed size only marks the timeline for a refresh; no reload runs while the page is open.
    EXPECT_TRUE(home()->requiresDataSourceUIRefresh());
    EXPECT_FALSE(home()->requiresFullReload());
    EXPECT_EQ(redraws.reloadsAll, 0) << "sizes redraw when the settings close";
}

TEST_F(EntryTextPageTest, DraggingShowsTheSizeLiveAndStoresItOnRelease) {
    ASSERT_NE(openPage(QStringLiteral("EntryText")), nullptr);
    QSlider* slider = row(0, 1)->mainSlider();
    // Holding the slider down in code stands for a pressed mouse button, so the drag needs no
    // pixel positions.
    slider->setSliderDown(true);
    slider->setSliderPosition(40);
    pumpEvents(2);
    EXPECT_EQ(row(0, 0)->mainLabel()->font().pixelSize(), 40) << "the example follows the knob";
    EXPECT_FALSE(stored("TextSizePreview").has_value()) << "nothing stored while the knob is held";
    // Letting go is what stores the size: the 40 shown during the drag is now written.
    slider->setSliderDown(false);
    pumpEvents(4);
    EXPECT_EQ(stored("TextSizePreview").value_or(QVariant()).toDouble(), 40.0);
    EXPECT_EQ(row(0, 0)->mainLabel()->font().pixelSize(), 40);
}

TEST_F(EntryTextPageTest, ThePreviewSwitchIsInvertedAndRedrawsAtOnce) {
    ASSERT_NE(openPage(QStringLiteral("EntryText")), nullptr);
    EXPECT_EQ(row(3, 0)->mainLabel()->text(), QStringLiteral("Show Preview Text in Timeline"));
    EXPECT_TRUE(row(3, 0)->mainSwitch()->isChecked());
    clickSwitch(3, 0);
    // The switch says show while the key says hide, so switching it off stores true.
    EXPECT_EQ(stored("hideEntryPreview"), std::optional<QVariant>(true));
    EXPECT_GT(redraws.reloadsAll, 0);
    EXPECT_EQ(redraws.settings, QStringList{QStringLiteral("hideEntryPreview")});
    // The timeline was already redrawn by the click, so nothing is left marked for later.
    EXPECT_FALSE(home()->requiresFullReload());
    EXPECT_FALSE(home()->requiresDataSourceUIRefresh());
}

}  // namespace
