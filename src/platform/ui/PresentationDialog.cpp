#include "platform/ui/PresentationDialog.h"

#include "platform/ui/PresentationStack.h"
#include "platform/ui/ViewController.h"

#include <QAction>
#include <QScreen>
#include <QVBoxLayout>

PresentationDialog::PresentationDialog(ViewController* presenter, ViewController* presented)
    : QDialog(presenter), m_presented(presented) {
    // Sheets take the palette of the screen they come from.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(presented->title().isEmpty() ? presenter->window()->windowTitle() : presented->title());
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new PresentationStack(this);
    layout->addWidget(m_stack);
    m_stack->addWidget(presented);
    presented->show();

    QSize size = presented->preferredContentSize();
    if (!size.isValid()) size = presented->sizeHint().expandedTo(presented->minimumSizeHint());
    if (presenter->window()->isVisible()) size = size.boundedTo(presenter->window()->size() * 0.95);
    resize(size.expandedTo(QSize(200, 80)));
    placeNearSource();
}

void PresentationDialog::reject() {
    if (m_presented) m_presented->dismissRequestedByUser();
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
