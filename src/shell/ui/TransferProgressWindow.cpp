#include "shell/ui/TransferProgressWindow.h"

#include "core/StringHelpers.h"
#include "platform/ui/InterfaceStyle.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TransferProgressWindow::TransferProgressWindow(UserInterfaceStyle style, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Penmoor"));
    setAccessibleName(QStringLiteral("Penmoor"));
    setAccessibleDescription(titleText());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addStretch(1);

    m_title = new QLabel(titleText(), this);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignCenter);
    QFont font = m_title->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setBold(true);
    m_title->setFont(font);
    m_title->setAccessibleName(titleText());
    layout->addWidget(m_title);

    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(360);
    m_bar->setAccessibleName(QStringLiteral("Progress of the move"));
    m_bar->setToolTip(QStringLiteral("The move goes on by itself; Penmoor opens when it is done."));
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);

    m_detail = new QLabel(this);
    m_detail->setWordWrap(true);
    m_detail->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_detail);
    layout->addStretch(1);
    setEntriesMoved(0);
    InterfaceStyle::applyPalette(this, style);
    resize(480, 240);
}

void TransferProgressWindow::setEntriesMoved(int count) {
    m_detail->setText(count == 0 ? QStringLiteral("Please keep Penmoor open until it is done.")
                                 : entryCountText(count) + QStringLiteral(" moved so far."));
    m_detail->setAccessibleName(m_detail->text());
}

void TransferProgressWindow::closeEvent(QCloseEvent* event) { event->ignore(); }
