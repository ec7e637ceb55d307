#include "platform/ui/PresentationDialog.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/PresentationStack.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr QSize kSmallestSheet(200, 80);
constexpr qreal kShareOfWindow = 0.95;
}  // namespace

PresentationDialog::PresentationDialog(ViewController* presenter, ViewController* presented)
    : QDialog(presenter), m_presented(presented), m_presenterWindow(presenter->window()) {
    // Sheets take the palette of the screen they come from.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowModality(Qt::WindowModal);
    nameAfterScreen();
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new PresentationStack(this);
    layout->addWidget(m_stack);
    m_stack->addWidget(presented);
    presented->show();

    QList<QAction*> windowActions = m_presenterWindow->findChildren<QAction*>();
    windowActions += m_presenterWindow->actions();
    for (QAction* action : std::as_const(windowActions))
        if (action->property(availableInSheetsProperty).toBool() && !actions().contains(action)) addAction(action);

    m_openingSize = presented->sizeHint().expandedTo(presented->minimumSizeHint());
    m_presenterWindow->installEventFilter(this);
    resize(fittedSize());
    placeNearSource();
}

QSize PresentationDialog::fittedSize() const {
    QSize size = m_presented && m_presented->preferredContentSize().isValid() ? m_presented->preferredContentSize()
                                                                              : m_openingSize;
    if (m_presenterWindow && m_presenterWindow->isVisible()) {
        const QSize room = m_presenterWindow->size() * kShareOfWindow;
        if (size.width() > room.width() && hasHeightForWidth())
            // Narrower than it wants: wrapped text needs the height it takes at that width.
            size.setHeight(std::max(size.height(), heightForWidth(room.width())));
        size = size.boundedTo(room);
    }
    return size.expandedTo(kSmallestSheet);
}

void PresentationDialog::fitToPresenterWindow() {
    const QSize size = fittedSize();
    if (size != this->size()) resize(size);
    if (!m_presenterWindow || !isVisible()) return;
    const QRect inside = m_presenterWindow->frameGeometry();
    if (!inside.contains(frameGeometry())) placeInsidePresenterWindow();
}

void PresentationDialog::nameAfterScreen() {
    // The screen a person sees in the sheet names it (a stack's top screen),
    // never the window behind it.
    ViewController* shown = m_presented;
    if (auto* navigation = qobject_cast<NavigationController*>(shown))
        if (navigation->topViewController()) shown = navigation->topViewController();
    QString name;
    for (ViewController* screen : {shown, m_presented.data()}) {
        if (!screen || !name.isEmpty()) continue;
        name = screen->title().isEmpty() ? screen->accessibleName() : screen->title();
    }
    if (name.isEmpty() && m_presenterWindow) name = m_presenterWindow->windowTitle();
    setWindowTitle(name);
}

bool PresentationDialog::event(QEvent* event) {
    // The screen has loaded by now and may have named itself.
    if (event->type() == QEvent::Show) nameAfterScreen();
    const bool handled = QDialog::event(event);
    // The content laid out anew (an alert's buttons stacked, say) may need another height.
    if (event->type() == QEvent::LayoutRequest && isVisible()) fitToPresenterWindow();
    return handled;
}

bool PresentationDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_presenterWindow && isVisible()) {
        if (event->type() == QEvent::Resize) fitToPresenterWindow();
        // A sheet over a sheet: the one below may have moved to stay in its own window.
        if (event->type() == QEvent::Move && !m_presenterWindow->frameGeometry().contains(frameGeometry()))
            placeInsidePresenterWindow();
    }
    return QDialog::eventFilter(watched, event);
}

void PresentationDialog::reject() {
    if (m_presented) m_presented->dismissRequestedByUser();
}

void PresentationDialog::closeEvent(QCloseEvent* event) {
    QPointer<PresentationDialog> self(this);
    QDialog::closeEvent(event);
    if (!self || !isVisible() || !event->spontaneous() || !m_presented) return;
    // The window manager's close of a sheet or alert that offers no way to
    // leave it (the passcode screen, "Keyring Unavailable"): the close of
    // the window it belongs to, which is the program's Quit.
    if (m_presented->isModalInPresentation() || m_presented->inherits("AlertController"))
        Window::closeWhileBlocked(Window::of(this));
}

void PresentationDialog::placeInsidePresenterWindow() {
    placeNearSource();
    const QRect area = m_presenterWindow->frameGeometry();
    QRect frame = frameGeometry();
    if (area.contains(frame)) return;
    // Centred across, kept below the window's top edge.
    frame.moveLeft(area.center().x() - frame.width() / 2);
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    move(frame.topLeft());
}

void PresentationDialog::placeNearSource() {
    QWidget* source = m_presented->popoverSourceView();
    if (!source && m_presented->popoverSourceItem()) {
        for (QObject* object : m_presented->popoverSourceItem()->associatedObjects()) {
            auto* widget = qobject_cast<QWidget*>(object);
            if (widget && widget->isVisible()) {
                source = widget;
                break;
            }
        }
    }
    if (!source || !source->isVisible()) return;
    QPoint topLeft = source->mapToGlobal(QPoint(source->width() / 2 - width() / 2, source->height()));
    if (const QScreen* screen = source->screen()) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(topLeft);
}
