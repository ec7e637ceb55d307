#include "platform/ui/BarItems.h"

#include "platform/ui/AccessibilityCustomAction.h"

#include <QAction>
#include <QMenu>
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
            if (action->menu()) {
                button->setPopupMode(QToolButton::InstantPopup);
                // Such a button has only "show menu" for a screen reader; pressing it opens the menu too.
                AccessibilityCustomAction::setPressAction(button, QAccessible::ButtonMenu, [button] {
                    QMetaObject::invokeMethod(button, &QToolButton::showMenu, Qt::QueuedConnection);
                });
            }
            if (!action->text().isEmpty()) button->setAccessibleName(action->text());
            // A tool bar keeps its buttons out of the Tab chain; a bar's items are the screen's commands.
            button->setFocusPolicy(Qt::TabFocus);
        }
    }
    // The button that shows the items a narrow bar has no room for.
    if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setAccessibleName(QObject::tr("More Items"));
        more->setToolTip(QObject::tr("More Items"));
        more->setFocusPolicy(Qt::TabFocus);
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
