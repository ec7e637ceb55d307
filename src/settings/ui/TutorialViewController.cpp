/*
 * Shows a short tutorial as a stack of pages, each built from one row of a fixed table.
 * registerScreens() has to run first: it hands the storyboard a factory for each page, the segues
 * that chain them, and the navigation stack that holds them. The page number decides a page's
 * texts, which buttons it offers and where the focus goes. Buttons and keyboard shortcuts end in
 * the same three slots, so the checks in those slots hold for both. Going on performs a segue,
 * going back pops the stack, and Done dismisses the stack as a whole.
 */
#include "settings/ui/TutorialViewController.h"

#include "core/ui/MyNavigationController.h"
#include "platform/SystemImage.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace {

struct TutorialPage {
    const char* symbol;
    const char* title;
    const char* text;
};

// Indexed by the page number counted from 0. The size is tied to kPageCount: an extra row does not
// compile, but a missing one compiles and leaves null pointers for that page, so change the count
// and the rows together.
constexpr std::array<TutorialPage, TutorialViewController::kPageCount> kTutorialPages{{
    {"book", "Your Timeline",
     "The open journal's entries lie on the timeline, newest first. Choose one to read it, and turn through its "
     "pages with Ctrl+[ and Ctrl+]."},
    {"square.and.pencil", "Writing",
     "Press Ctrl+N for a new entry and simply write. Penmoor saves as you type, so nothing is lost when you stop."},
    {"sparkles", "Mood, Weather and Tags",
     "Press Ctrl+Alt+Return to give an entry its mood, the weather and tags. They help you find the day again "
     "later."},
    {"lock", "Journals, Passcode and Export",
     "Keep several journals and guard them with a passcode in Settings (Ctrl+,). Export a journal as a ZIP backup "
     "or a PDF whenever you like."},
}};

// Registration and SwipeFoward() must use the same identifier, or the segue is not found when a
// page is turned.
const QString kShowNextTutorial = QStringLiteral("showNextTutorial");

}  // namespace

// The name counts from 1 while the argument counts from 0: page 0 gives "TutorialVC1" and page 3
// gives "TutorialVC4".
QString TutorialViewController::storyboardIdentifier(int page) {
    return QStringLiteral("TutorialVC%1").arg(page + 1);
}

void TutorialViewController::registerScreens() {
    const QString board = QStringLiteral("MainV3");
    for (int page = 0; page < kPageCount; ++page) {
        // The lambda takes the number by value, so each factory keeps its own page after the loop
        // variable has moved on.
        Storyboard::registerViewController(board, storyboardIdentifier(page),
                                           [page] { return new TutorialViewController(page); });
        // The last page has no successor to link to: four pages give three segues, from 0 to 1, 1
        // to 2 and 2 to 3.
        if (page + 1 < kPageCount)
            Storyboard::registerSegue(board, storyboardIdentifier(page), kShowNextTutorial,
                                      storyboardIdentifier(page + 1), StoryboardSegue::Kind::Show);
    }
    // The first page comes from the storyboard by its identifier, like the later ones, and becomes
    // the root of the stack. SwipeBack() keeps this root in place.
    Storyboard::registerViewController(board, kNavigationIdentifier, [] {
        auto* first = Storyboard(QStringLiteral("MainV3")).instantiateViewController(storyboardIdentifier(0));
        auto* stack = new MyNavigationController(first);
        stack->setObjectName(QStringLiteral("tutorialNavigation"));
        stack->setPreferredContentSize(QSize(520, 460));
        stack->setModalPresentationStyle(ViewController::ModalPresentationStyle::Sheet);
        return stack;
    });
    // The segue leads to the stack and not to the first page itself, so that the pages have a
    // navigation controller to be pushed on and popped from.
    Storyboard::registerSegue(board, QString(), QStringLiteral("showTutorial"), kNavigationIdentifier,
                              StoryboardSegue::Kind::Present, ViewController::ModalPresentationStyle::Sheet);
}

// The number is clamped before build() uses it as an index into the table: -1 becomes 0 and 9
// becomes 3. build() must therefore stay after the initialiser list.
TutorialViewController::TutorialViewController(int page, QWidget* parent)
    : ViewController(parent), m_page(qBound(0, page, kPageCount - 1)) {
    setObjectName(QStringLiteral("tutorialPage%1").arg(m_page + 1));
    setTitle(QStringLiteral("Tutorial"));
    // The page has a Back button of its own in the bottom row, so the navigation bar's would be a
    // second one.
    navigationItem()->setHidesBackButton(true);
    build();
}

// Runs once, from the constructor. The widgets get this page as parent and are freed with it. The
// default button, the focus proxy and the tab order refer to the buttons, so they are set after
// these exist.
void TutorialViewController::build() {
    const TutorialPage& content = kTutorialPages[static_cast<size_t>(m_page)];
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("tutorialSymbol"));
    symbol->setAlignment(Qt::AlignCenter);
    // Drawn for the pixel ratio of the screen, so the symbol stays sharp on a scaled display.
    symbol->setPixmap(SystemImage::named(QString::fromLatin1(content.symbol)).pixmap(QSize(56, 56), devicePixelRatioF()));

    m_title = new QLabel(QString::fromUtf8(content.title), this);
    m_title->setObjectName(QStringLiteral("tutorialTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    // Scaled from the label's own font, so the title follows the user's font size: 10 points
    // become 15.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    auto* text = new QLabel(QString::fromUtf8(content.text), this);
    text->setObjectName(QStringLiteral("tutorialText"));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);

    auto* step = new QLabel(QStringLiteral("%1 of %2").arg(m_page + 1).arg(kPageCount), this);
    step->setObjectName(QStringLiteral("tutorialStep"));
    step->setAlignment(Qt::AlignCenter);
    step->setForegroundRole(QPalette::PlaceholderText);

    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("tutorialBackButton"));
    m_back->setToolTip(QStringLiteral("The previous page (Left)"));
    // The first page keeps its Back button in place but greyed out.
    m_back->setEnabled(m_page > 0);
    m_next = new QPushButton(QStringLiteral("Next"), this);
    m_next->setObjectName(QStringLiteral("tutorialNextButton"));
    m_next->setToolTip(QStringLiteral("The next page (Right)"));
    // On page 3 the test 3 + 1 < 4 fails and Next is hidden, which leaves Done at the right end of
    // the row.
    m_next->setVisible(m_page + 1 < kPageCount);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("tutorialDoneButton"));
    m_done->setToolTip(QStringLiteral("Close the tutorial (Esc)"));
    for (QPushButton* button : {m_back, m_next, m_done}) {
        // autoDefault lets Return press the button that has the focus; the default set below is
        // Next, or Done on the last page.
        button->setAccessibleName(button->text());
        button->setAutoDefault(true);
    }
    (m_page + 1 < kPageCount ? m_next : m_done)->setDefault(true);
    connect(m_back, &QPushButton::clicked, this, &TutorialViewController::SwipeBack);
    connect(m_next, &QPushButton::clicked, this, &TutorialViewController::SwipeFoward);
    connect(m_done, &QPushButton::clicked, this, &TutorialViewController::TapDone);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_back);
    buttons->addStretch();
    buttons->addWidget(m_done);
    buttons->addWidget(m_next);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 20);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(symbol);
    column->addWidget(m_title);
    column->addWidget(text);
    column->addStretch();
    column->addWidget(step);
    column->addLayout(buttons);
    // The shortcuts work while the focus is inside this page, so other pages of the stack do not
    // compete for the same keys. Without auto-repeat, holding a key down turns one page instead of
    // running through them.
    const auto addKeys = [this](const QString& name, QList<QKeySequence> keys, void (TutorialViewController::*slot)()) {
        auto* action = new QAction(name, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setAutoRepeat(false);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    // Arrow keys and page keys turn the pages whichever button has the focus.
    addKeys(QStringLiteral("Next Page"), {QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_PageDown)},
            &TutorialViewController::SwipeFoward);
    addKeys(QStringLiteral("Previous Page"), {QKeySequence(Qt::Key_Left), QKeySequence(Qt::Key_PageUp)},
            &TutorialViewController::SwipeBack);
    addKeys(QStringLiteral("Close Tutorial"), {QKeySequence(Qt::Key_Escape)}, &TutorialViewController::TapDone);
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the page passes on to its main button. That also puts the focus inside the
    // page, which the shortcuts' context needs.
    setFocusProxy(m_page + 1 < kPageCount ? m_next : m_done);
    // Tab follows the buttons as they are laid out from left to right: Back, Done, Next.
    setTabOrder(m_back, m_done);
    setTabOrder(m_done, m_next);
}

void TutorialViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
}

// Inside a stack it is the stack that was presented, so the dismissal is addressed to it and takes
// all pages along. A page without a stack addresses itself, and nothing happens when there is no
// presenter.
void TutorialViewController::TapDone() {
    ViewController* stack = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    if (stack->presentingViewController()) stack->dismiss(true);
}

// The Left key gets here on the first page too, although Back is disabled there; the size test
// then keeps the root from being popped. The test for the top page stops a late trigger on a
// covered page from popping a different one.
void TutorialViewController::SwipeBack() {
    NavigationController* stack = navigationController();
    if (!stack || stack->viewControllers().size() < 2 || stack->topViewController() != this) return;
    stack->popViewController(true);
}

// The Right key still fires on the last page, where Next is hidden, so the end is tested here as
// well: 3 + 1 >= 4 returns. A page already covered by its successor does not push a second one.
void TutorialViewController::SwipeFoward() {
    if (m_page + 1 >= kPageCount) return;
    if (NavigationController* stack = navigationController(); stack && stack->topViewController() != this) return;
    performSegue(kShowNextTutorial, this);
}
