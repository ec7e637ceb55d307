/*
 * Builds a small notice in two states, running and unfinished, and m_unfinished decides which one
 * applies. While running, setEntriesMoved() rewrites the detail line under a busy bar, and every
 * close request is refused. showUnfinished() switches the same widgets to the final message and
 * reveals the button, after which the button, Escape or the window frame can close it. Nothing
 * here switches back to running.
 */
#include "shell/ui/TransferProgressWindow.h"

#include "core/StringHelpers.h"
#include "platform/ui/InterfaceStyle.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TransferProgressWindow::TransferProgressWindow(UserInterfaceStyle style, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Penmoor"));
    // A notice left open never keeps the program running, nor ends it.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAccessibleName(QStringLiteral("Penmoor"));
    setAccessibleDescription(titleText());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    // Shares the spare height equally with the stretch added last, which keeps the content
    // vertically centred.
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
    // An equal minimum and maximum make Qt show a busy indicator instead of a percentage.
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

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setAccessibleName(QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_ok->hide();
    connect(m_ok, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(m_ok, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Needs m_detail to exist already; zero selects the request to keep the program open.
    setEntriesMoved(0);
    InterfaceStyle::applyPalette(this, style);
    resize(480, 240);
}

void TransferProgressWindow::setEntriesMoved(int count) {
    m_detail->setText(count == 0 ? QStringLiteral("Please keep Penmoor open until it is done.")
                                 : entryCountText(count) + QStringLiteral(" moved so far."));
    // A set accessible name replaces the label's text for screen readers, so it must change with
    // it.
    m_detail->setAccessibleName(m_detail->text());
}

void TransferProgressWindow::showUnfinished(int moved) {
    // Without this flag closeEvent() would refuse the OK button's close().
    m_unfinished = true;
    m_title->setText(unfinishedTitleText());
    m_title->setAccessibleName(unfinishedTitleText());
    setAccessibleDescription(unfinishedTitleText());
    m_bar->hide();
    // Zero takes the plural, "0 entries were moved."; only 1 has its own wording.
    const QString count = moved == 1 ? QStringLiteral("1 entry was moved.")
                                     : QStringLiteral("%1 entries were moved.").arg(moved);
    m_detail->setText(count + QStringLiteral(" No entry is lost: the others wait where they are, and Penmoor finishes "
                                             "the move when the storage location is back or at its next start."));
    m_detail->setAccessibleName(m_detail->text());
    m_ok->show();
    // Focus can only land here once the button is visible.
    m_ok->setFocus(Qt::OtherFocusReason);
}

void TransferProgressWindow::closeEvent(QCloseEvent* event) {
    // close() from code is refused too, so after a completed move the owner has to hide or delete
    // the window.
    if (m_unfinished)
        event->accept();
    else
        event->ignore();
}

void TransferProgressWindow::keyPressEvent(QKeyEvent* event) {
    if (m_unfinished && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
