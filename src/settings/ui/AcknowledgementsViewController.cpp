/*
 * Shows the acknowledgements markdown in a read-only text browser that fills the screen. The view
 * is built once on load, its links are recoloured then and after each palette change, and each
 * appearance scrolls back to the start.
 */
#include "settings/ui/AcknowledgementsViewController.h"

#include "platform/WebLinks.h"
#include "platform/ui/TextViews.h"
#include "shell/PenmoorResources.h"

#include <QEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

AcknowledgementsViewController::AcknowledgementsViewController(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("acknowledgements"));
    setTitle(QStringLiteral("Acknowledgements"));
}

void AcknowledgementsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    m_textView = new QTextBrowser(this);
    m_textView->setObjectName(QStringLiteral("acknowledgementsText"));
    m_textView->setAccessibleName(QStringLiteral("Acknowledgements"));
    m_textView->setToolTip(QStringLiteral("The libraries and services Penmoor is built on, with their licences"));
    m_textView->setReadOnly(true);
    // Stops the browser from following links itself; the anchorClicked connection below hands them
    // to WebLinks instead.
    m_textView->setOpenLinks(false);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setMarkdown(PenmoorResources::acknowledgementsMarkdown());
    // Comes after setMarkdown, which replaces the document's content and with it the links to
    // colour.
    TextViews::recolorLinks(m_textView->document(), m_textView->palette().color(QPalette::Link));
    connect(m_textView, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { WebLinks::open(url); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 4, 0);
    layout->addWidget(m_textView);
    // Focus given to the controller goes to the text, so the keyboard can scroll it.
    setFocusProxy(m_textView);
}

void AcknowledgementsViewController::changeEvent(QEvent* event) {
    ViewController::changeEvent(event);
    // The null check covers a palette change arriving before viewDidLoad has made the text view.
    if (event->type() == QEvent::PaletteChange && m_textView)
        TextViews::recolorLinks(m_textView->document(), m_textView->palette().color(QPalette::Link));
}

void AcknowledgementsViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    TextViews::scrollToStart(m_textView);
}
