#include "platform/ui/BarItems.h"

#include <QAction>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace {
const char* const kFlexibleSpace = "penmoorFlexibleSpace";
const char* const kSpacer = "penmoorSpacer";
}

QAction* BarItems::makeFlexibleSpace(QObject* parent) {
    auto* action = new QAction(parent);
    action->setProperty(kFlexibleSpace, true);
    return action;
}

bool BarItems::isFlexibleSpace(const QAction* action) {
    return action && action->property(kFlexibleSpace).toBool();
}

void BarItems::fill(QToolBar* bar, const QList<QAction*>& items) {
    // The spacers belong to the bar; the other actions stay with their owners.
    const QList<QAction*> previous = bar->actions();
    bar->clear();
    for (QAction* action : previous)
        if (action->property(kSpacer).toBool()) delete action;
    for (QAction* action : items) {
        if (!action) continue;
        if (isFlexibleSpace(action)) {
            auto* spacer = new QWidget;
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(spacer)->setProperty(kSpacer, true);
            continue;
        }
        bar->addAction(action);
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
            if (action->menu()) button->setPopupMode(QToolButton::InstantPopup);
            if (!action->text().isEmpty()) button->setAccessibleName(action->text());
        }
    }
}

QIcon BarItems::tinted(const QIcon& icon, const QColor& tint, const QSize& size) {
    if (icon.isNull() || !tint.isValid()) return icon;
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = icon.pixmap(size, ratio);
        if (pixmap.isNull()) continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

void BarItems::applyTint(QToolBar* bar, const QColor& tint) {
    for (QAction* action : bar->actions()) {
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (!button || action->icon().isNull()) continue;
        button->setIcon(tinted(action->icon(), tint, bar->iconSize()));
    }
}
