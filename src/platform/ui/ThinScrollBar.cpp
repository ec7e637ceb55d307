/*
 * Builds one style sheet for either orientation and sets it on the bar, replacing any sheet the
 * bar had of its own; a null bar is ignored.
 */
#include "platform/ui/ThinScrollBar.h"

#include <QScrollBar>

void ThinScrollBar::apply(QScrollBar* bar) {
    if (!bar) return;
    // Grey with some transparency reads on light and dark grounds alike.
    const bool horizontal = bar->orientation() == Qt::Horizontal;
    const QString along = horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
    const QString size = horizontal ? QStringLiteral("height") : QStringLiteral("width");
    const QString length = horizontal ? QStringLiteral("min-width") : QStringLiteral("min-height");
    // The two-argument arg() fills %1 and %2 together, and the later calls fill %3, %4 and %5 in
    // order. A vertical bar gets a width of 6px, a corner radius of 6 / 2 = 3px and a handle at
    // least 24px in min-height.
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:%1 { %2: %3px; background: transparent; border: none; margin: 0px; }"
                       "QScrollBar::handle:%1 { background: rgba(128, 128, 128, 130); border-radius: %4px; %5: 24px; }"
                       "QScrollBar::handle:%1:hover, QScrollBar::handle:%1:pressed "
                       "{ background: rgba(128, 128, 128, 200); }"
                       "QScrollBar::add-line:%1, QScrollBar::sub-line:%1 "
                       "{ width: 0px; height: 0px; border: none; background: none; }"
                       "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: none; }")
            .arg(along, size)
            .arg(thickness)
            .arg(thickness / 2)
            .arg(length));
}
