#include "platform/ui/PageViewController.h"

#include "platform/ui/PageTransitionView.h"

#include <QApplication>
#include <QEasingCurve>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

struct PageViewController::Turn {
    QPointer<ViewController> from;
    QPointer<ViewController> to;
    QVariantAnimation* animation = nullptr;
    std::function<void(bool)> completion;
    bool byUser = false;
};

PageViewController::PageViewController(TransitionStyle style, NavigationOrientation orientation, QWidget* parent)
    : ViewController(parent), m_style(style), m_orientation(orientation) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    m_transitionView = new PageTransitionView(this);
    m_transitionView->hide();
}

PageViewController::~PageViewController() {
    if (m_turn) {
        delete m_turn->animation;
        delete m_turn;
        m_turn = nullptr;
    }
}

QList<ViewController*> PageViewController::viewControllers() const {
    return m_current ? QList<ViewController*>{m_current.data()} : QList<ViewController*>{};
}

QList<ViewController*> PageViewController::childViewControllersForAppearance() const { return viewControllers(); }

void PageViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // A pager leaving the screen ends its turn first, so its pages leave from where they are.
    if (m_turn) finishTurn(false);
}

void PageViewController::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // The snapshots keep the old size and would cover the page, cut or off
    // centre, until the turn ends: jump to its end page instead.
    if (m_turn && event->oldSize() != event->size()) finishTurn(true);
}

bool PageViewController::isOnScreen() const { return appearanceState() == AppearanceState::Appeared && isVisible(); }

void PageViewController::setViewControllers(const QList<ViewController*>& controllers, NavigationDirection direction,
                                            bool animated, std::function<void(bool)> completion) {
    if (m_turn) finishTurn(false);
    ViewController* to = controllers.value(0);
    ViewController* from = m_current;
    if (to == from) {
        if (completion) completion(true);
        return;
    }
    if (to) addPage(to);
    if (!animated || !from || !to || !isOnScreen()) {
        showAtOnce(from, to);
        if (completion) completion(true);
        return;
    }

    m_turn = new Turn;
    m_turn->from = from;
    m_turn->to = to;
    m_turn->completion = std::move(completion);

    from->beginAppearanceTransition(false, true);
    to->beginAppearanceTransition(true, true);
    // The incoming page takes its place before any snapshot: a grab sends the
    // pending resizes of the whole window, which would lay its text out once
    // at its first size and then again at its own.
    to->setGeometry(m_pages->contentsRect());
    if (to->layout()) to->layout()->activate();
    // A slide moves the outgoing page itself, as it is on screen, instead of
    // drawing it again; it stays the shown one below until the turn ends. A
    // fold needs both pictures.
    const bool slide = m_style == TransitionStyle::Scroll;
    const QPixmap outgoing = slide ? QPixmap() : snapshot(from);
    const QPixmap incoming = snapshot(to);

    m_current = to;
    if (slide) {
        // The keys leave the outgoing page, as they would if it were hidden.
        if (QWidget* focused = QApplication::focusWidget(); focused && from->isAncestorOf(focused))
            setFocus(Qt::OtherFocusReason);
    } else {
        m_pages->setCurrentWidget(to);
    }
    m_transitionView->setGeometry(m_pages->geometry());
    m_transitionView->start(outgoing, incoming,
                            m_style == TransitionStyle::PageCurl ? PageTransitionView::Kind::Fold
                                                                 : PageTransitionView::Kind::Slide,
                            m_orientation == NavigationOrientation::Vertical,
                            direction == NavigationDirection::Reverse);
    m_transitionView->show();
    m_transitionView->raise();

    auto* animation = new QVariantAnimation(this);
    m_turn->animation = animation;
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(m_style == TransitionStyle::PageCurl ? kPageCurlDurationMs : kScrollDurationMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(animation, &QVariantAnimation::valueChanged, m_transitionView, [this, slide](const QVariant& value) {
        m_transitionView->setProgress(value.toReal());
        if (slide && m_turn && m_turn->from)
            m_turn->from->move(m_pages->contentsRect().topLeft() + m_transitionView->outgoingOffset());
    });
    connect(animation, &QVariantAnimation::finished, this, [this] { finishTurn(true); });
    animation->start();
}

// The page as the pager shows it: where the page leaves its background
// clear, the pager's own shows through (a plain grab would fill it with the
// page's window colour).
QPixmap PageViewController::snapshot(QWidget* page) const {
    const qreal ratio = page->devicePixelRatioF();
    QPixmap picture((QSizeF(page->size()) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    {
        QPainter painter(&picture);
        painter.fillRect(QRect(QPoint(), page->size()),
                         autoFillBackground() ? palette().brush(backgroundRole()) : palette().window());
    }
    page->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

void PageViewController::finishTurn(bool finished) {
    Turn* turn = m_turn;
    if (!turn) return;
    m_turn = nullptr;
    if (turn->animation) {
        turn->animation->disconnect(this);
        turn->animation->stop();
        turn->animation->deleteLater();
    }
    m_transitionView->hide();
    m_transitionView->clear();
    // A slide left the outgoing page shown, moved along.
    if (turn->to && turn->to == m_current) m_pages->setCurrentWidget(turn->to);
    if (turn->from) turn->from->move(m_pages->contentsRect().topLeft());
    if (turn->to && turn->to == m_current && isVisible() && keyboardFocusWithin(this))
        turn->to->setFocus(Qt::OtherFocusReason);
    if (turn->from) turn->from->endAppearanceTransition();
    if (turn->to) turn->to->endAppearanceTransition();
    const QList<ViewController*> previous =
        turn->from ? QList<ViewController*>{turn->from.data()} : QList<ViewController*>{};
    if (turn->from) releasePage(turn->from);
    std::function<void(bool)> completion = std::move(turn->completion);
    const bool byUser = turn->byUser;
    delete turn;
    if (completion) completion(finished);
    if (byUser && m_delegate) m_delegate->didFinishAnimating(this, finished, previous, finished);
}

void PageViewController::showAtOnce(ViewController* from, ViewController* to) {
    // Only a pager on screen moves its pages on and off the screen.
    const bool onScreen = appearanceState() == AppearanceState::Appeared;
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, false);
        if (to) to->beginAppearanceTransition(true, false);
    }
    m_current = to;
    if (to) {
        m_pages->setCurrentWidget(to);
        if (isVisible() && keyboardFocusWithin(this)) to->setFocus(Qt::OtherFocusReason);
    }
    if (onScreen) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
    if (from) releasePage(from);
}

void PageViewController::addPage(ViewController* page) {
    if (page->parentViewController() != this) addChildViewController(page);
    page->loadViewIfNeeded();
    if (m_pages->indexOf(page) < 0) m_pages->addWidget(page);
}

void PageViewController::releasePage(ViewController* page) {
    if (!page || page == m_current) return;
    m_pages->removeWidget(page);
    page->removeFromParentViewController();
    page->hide();
    page->setParent(nullptr);
    discard(page);
}

bool PageViewController::turnToNextPage() { return turnByUser(NavigationDirection::Forward); }

bool PageViewController::turnToPreviousPage() { return turnByUser(NavigationDirection::Reverse); }

bool PageViewController::turnByUser(NavigationDirection direction) {
    if (m_turn) finishTurn(false);
    if (!m_dataSource || !m_current) return false;
    ViewController* next = direction == NavigationDirection::Forward
                               ? m_dataSource->viewControllerAfter(this, m_current)
                               : m_dataSource->viewControllerBefore(this, m_current);
    if (!next || next == m_current) return false;
    const QList<ViewController*> previous{m_current.data()};
    setViewControllers({next}, direction, true);
    if (m_turn) {
        m_turn->byUser = true;
    } else if (m_delegate) {
        m_delegate->didFinishAnimating(this, true, previous, true);
    }
    return true;
}
