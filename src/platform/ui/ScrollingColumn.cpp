/*
 * Builds a frameless scroll area that fills the screen and hands back the column layout inside it.
 */
#include "platform/ui/ScrollingColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace ScrollingColumn {

QVBoxLayout* install(QWidget* screen, const QString& objectName, const QMargins& margins, int spacing) {
    auto* scroll = new QScrollArea(screen);
    scroll->setObjectName(objectName);
    // Lets the content take the viewport's width and grow with its column; otherwise widgets added
    // later would not resize it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return column;
}

}  // namespace ScrollingColumn
