// A sheet stays inside the window it belongs to: it opens at most as large as
// the window allows and follows the window as it narrows and widens again.

#include "UiTestHelpers.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A screen whose content would like 500 × 300 and makes do with far less.
class RoomyScreen : public ViewController {
public:
    // Overrides the hint the layout would give, so a sheet without a preferred size has a known
    // size to open at, whatever the label's font.
    QSize sizeHint() const override { return {500, 300}; }
};

// A screen that asks for a fixed size, or none (then its content decides).
ViewController* screenOfSize(QSize preferred) {
    auto* screen = new RoomyScreen;
    // A default QSize is invalid (-1 × -1). Leaving the preferred size unset then is what makes
    // the sheet fall back on the size hint.
    if (preferred.isValid()) screen->setPreferredContentSize(preferred);
    auto* layout = new QVBoxLayout(screen);
    layout->addWidget(new QLabel(QStringLiteral("Sheet"), screen));
    // An explicit minimum takes the place of the one the layout works out from the label, so the
    // sheet can shrink to every size expected here, the smallest being 325 wide or 238 high.
    screen->setMinimumSize(120, 60);
    return screen;
}

class SheetInsideItsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        root = new ViewController;
        window.setRootViewController(root);
        window.resize(800, 600);
        window.show();
        pumpEvents();
    }
    // Takes down whatever sheet a test left open while the window and its root still exist; the
    // window member is destroyed only afterwards.
    void TearDown() override {
        root->dismiss(false);
        pumpEvents();
    }
    PresentationDialog* present(ViewController* presenter, ViewController* screen) {
        presenter->present(screen, false);
        pumpEvents();
        // The cast gives null when the screen did not end up in a sheet, so the tests check the
        // result before using it. The screen presented may itself be the presenter of a further
        // sheet.
        return qobject_cast<PresentationDialog*>(screen->window());
    }
    void resizeWindow(QSize size) {
        window.resize(size);
        pumpEvents();
    }
    static bool inside(const QWidget* sheet, const QWidget* of) {
        // Compares the outer frames, so title bars and borders count too: a sheet whose content
        // fits but whose frame sticks out fails.
        return of->frameGeometry().contains(sheet->frameGeometry());
    }

    Window window;
    ViewController* root = nullptr;
};

struct FollowCase {
    const char* name;
    QSize preferred;   // invalid: the screen names none
    QSize narrowTo;    // the window's size after opening
    QSize expected;    // the sheet's size there
};

// Each side is limited on its own and only when too long. For a height of 250 the limit is 237.5,
// rounded to 238, while the width of 400 stays because 95 % of 800 is 760. In the last case the
// limits are 665 × 475, so nothing changes.
const FollowCase kFollowCases[] = {
    // 95 % of 360 is 342, of 640 is 608.
    {"NarrowerWindowTakesTheWidth", {400, 300}, {360, 640}, {342, 300}},
    {"ShorterWindowTakesTheHeight", {400, 300}, {800, 250}, {400, 238}},
    {"SmallerWindowTakesBoth", {460, 560}, {360, 400}, {342, 380}},
    {"WindowStillRoomyLeavesItAlone", {400, 300}, {700, 500}, {400, 300}},
};

// Adds the table to the shared fixture in a class of its own, so that the plain tests below can
// use the fixture without a parameter.
class SheetFollowsItsWindow : public SheetInsideItsWindow, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(SheetFollowsItsWindow, ShrinksWithTheWindowAndGrowsBack) {
    const FollowCase& c = GetParam();
    PresentationDialog* sheet = present(root, screenOfSize(c.preferred));
    ASSERT_NE(sheet, nullptr);
    const QSize opened = sheet->size();
    // The 800 × 600 window allows 760 × 570, and every preferred size in the table fits within
    // that, so the sheet opens uncut.
    EXPECT_EQ(opened, c.preferred);

    resizeWindow(c.narrowTo);
    EXPECT_EQ(sheet->size(), c.expected);
    EXPECT_TRUE(inside(sheet, &window)) << "sheet frame not inside the window";

    resizeWindow({800, 600});
    // The sheet has to remember the size it opened at. Working only from its present size, it
    // would stay at 342 after the window has room for 400 again.
    EXPECT_EQ(sheet->size(), opened);
}

// The name becomes part of the test's name, so each entry needs a unique one made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, SheetFollowsItsWindow, ::testing::ValuesIn(kFollowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetInsideItsWindow, ScreenWithoutAPreferredSizeKeepsItsOpeningSize) {
    PresentationDialog* sheet = present(root, screenOfSize({}));
    ASSERT_NE(sheet, nullptr);
    const QSize opened = sheet->size();
    EXPECT_EQ(opened, QSize(500, 300));
    resizeWindow({360, 640});
    EXPECT_EQ(sheet->size(), QSize(342, 300));
    resizeWindow({800, 600});
    EXPECT_EQ(sheet->size(), opened);
}

TEST_F(SheetInsideItsWindow, SheetOverASheetFollowsTheSheetBelow) {
    ViewController* lower = screenOfSize({600, 500});
    PresentationDialog* lowerSheet = present(root, lower);
    PresentationDialog* upperSheet = present(lower, screenOfSize({560, 400}));
    ASSERT_NE(upperSheet, nullptr);
    EXPECT_EQ(upperSheet->presenterWindow(), lowerSheet);
    EXPECT_EQ(upperSheet->size(), QSize(560, 400));

    resizeWindow({360, 640});
    EXPECT_EQ(lowerSheet->size(), QSize(342, 500));
    // The limit comes from the lower sheet, already narrowed to 342: 95 % of that is 324.9,
    // rounded to 325. Measured against the window it would be 342, as wide as the sheet below. The
    // height of 400 stays under the limit of 475.
    EXPECT_EQ(upperSheet->size(), QSize(325, 400));  // 95 % of the sheet below
    EXPECT_TRUE(inside(upperSheet, lowerSheet));
}

// An alert's message wraps onto more lines in a narrow window: the sheet grows
// taller so no line is cut. Buttons too wide for a row there stack, whole.
TEST_F(SheetInsideItsWindow, NarrowAlertKeepsItsWholeMessageAndButtons) {
    auto* alert = new AlertController(
        QStringLiteral("Sorry, something went wrong :("),
        QStringLiteral("Don't worry, your work should be saved and intact.\n\nPlease report the error if this issue "
                       "persists; a longer message wraps onto several lines in a narrow window."));
    alert->addAction(AlertAction(QStringLiteral("Recovery Mode (not available yet)"), AlertAction::Style::Default));
    alert->addAction(AlertAction(QStringLiteral("Launch app normally"), AlertAction::Style::Cancel));
    PresentationDialog* sheet = present(root, alert);
    ASSERT_NE(sheet, nullptr);
    const auto buttonsSideBySide = [&] {
        // Equal top edges mean one row; once stacked, the tops differ.
        return alert->buttons()[0]->geometry().top() == alert->buttons()[1]->geometry().top();
    };
    EXPECT_TRUE(buttonsSideBySide());

    resizeWindow({360, 640});
    // An upper bound rather than an exact width, since an alert may be narrower than the 95 % of
    // 360 it is allowed.
    EXPECT_LE(sheet->width(), 342);
    EXPECT_TRUE(inside(sheet, &window));
    auto* message = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
    ASSERT_NE(message, nullptr);
    // A wrapped label needs more height the narrower it is, so the height is checked against what
    // the text takes at the width the label really has.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the message's last lines are cut";
    EXPECT_FALSE(buttonsSideBySide());
    for (QPushButton* button : alert->buttons()) {
        // A button's own geometry is relative to its parent, so it is mapped into the sheet before
        // asking whether the sheet holds all of it.
        const QRect inSheet(button->mapTo(sheet, QPoint()), button->size());
        EXPECT_TRUE(sheet->rect().contains(inSheet)) << button->text().toStdString();
        EXPECT_GE(button->width(), button->sizeHint().width()) << "squeezed: " << button->text().toStdString();
    }
    EXPECT_FALSE(alert->buttons()[0]->geometry().intersects(alert->buttons()[1]->geometry()));

    resizeWindow({800, 600});
    EXPECT_TRUE(buttonsSideBySide());
}

}  // namespace
