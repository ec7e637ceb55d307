/*
 * Lays out a fixed greeting in a text browser above a centred row of three link buttons.
 * viewDidLoad creates the widgets and, while a screen reader runs, swaps the text for its spoken
 * form before announcing the screen. viewDidAppear then scrolls to the top and sets the focus; it
 * uses m_information unchecked, so the view has to be loaded first.
 */
#include "settings/ui/InfoViewController.h"

#include "core/BuildSettings.h"
#include "core/ui/SupportMail.h"
#include "platform/ui/Accessibility.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

InfoViewController::InfoViewController(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("aboutScreen"));
    setTitle(QStringLiteral("About Penmoor"));
}

QString InfoViewController::aboutText() {
    return QStringLiteral(
        "Hello, and welcome!\n\n"
        "Penmoor is a diary for one person: you. We made it for the few quiet minutes at the end of a day, or the "
        "~ five you find over morning coffee.\n\n"
        "Everything you write stays on your own computer, as plain folders of files. No account, no server, no "
        "one reading along.\n\n"
        "If something does not work as it should, or you have an idea, write to us: we read every message.\n\n"
        "Thank you for writing with Penmoor.");
}

// Plain replacements in a single pass: "or the ~ five" becomes "or the about five", and three line
// breaks in a row shrink to two, not one. As each "~" is replaced wherever it stands, the greeting
// should use it just for "about".
QString InfoViewController::spokenText(const QString& text) {
    QString spoken = text;
    spoken.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    spoken.replace(QStringLiteral("~"), QStringLiteral("about"));
    return spoken;
}

// Without an address the button stays visible but disabled, and its tooltip and accessible
// description say why, so that a screen reader user learns the reason too. The click handler keeps
// its own copy of the URL.
QPushButton* InfoViewController::linkButton(const QString& title, const QUrl& url, const QString& toolTip) {
    auto* button = new QPushButton(title, this);
    button->setAccessibleName(title);
    const bool set = !url.isEmpty();
    button->setEnabled(set);
    button->setToolTip(set ? toolTip : BuildSettings::notSetText());
    if (!set) button->setAccessibleDescription(BuildSettings::notSetText());
    connect(button, &QPushButton::clicked, this, [url] { openBuildLink(url); });
    return button;
}

void InfoViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    m_information = new QTextBrowser(this);
    m_information->setObjectName(QStringLiteral("Information"));
    m_information->setAccessibleName(QStringLiteral("About Penmoor"));
    m_information->setFrameShape(QFrame::NoFrame);
    // Keeps the browser from following a link itself, which would replace the greeting with the
    // link's target.
    m_information->setOpenLinks(false);
    m_information->setFocusPolicy(Qt::StrongFocus);
    m_information->viewport()->setAutoFillBackground(false);
    m_information->setPlainText(aboutText());
    layout->addWidget(m_information, 1);

    auto* links = new QHBoxLayout;
    // With the stretch at the other end this keeps the buttons in the middle.
    links->addStretch(1);
    QPushButton* website = linkButton(QStringLiteral("Website"), BuildSettings::websiteURL(),
                                      QStringLiteral("Open our web site in your browser"));
    website->setObjectName(QStringLiteral("websiteButton"));
    QPushButton* terms = linkButton(QStringLiteral("Terms"), BuildSettings::termsURL(),
                                    QStringLiteral("Open the terms and conditions in your browser"));
    terms->setObjectName(QStringLiteral("termsButton"));
    QPushButton* privacy = linkButton(QStringLiteral("Privacy Policy"), BuildSettings::privacyURL(),
                                      QStringLiteral("Open the privacy policy in your browser"));
    privacy->setObjectName(QStringLiteral("privacyButton"));
    for (QPushButton* button : {website, terms, privacy}) links->addWidget(button);
    links->addStretch(1);
    layout->addLayout(links);

    // Done last, so that the reader is pointed at the text when its final wording is in place. The
    // check is made once, at loading: a reader started later finds the written form.
    if (Accessibility::isScreenReaderRunning()) {
        m_information->setPlainText(spokenText(m_information->toPlainText()));
        Accessibility::postScreenChanged(m_information);
    }
}

void InfoViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The text always opens at its top.
    m_information->moveCursor(QTextCursor::Start);
    m_information->verticalScrollBar()->setValue(0);
    // With the focus on the text, the keyboard can scroll it at once.
    m_information->setFocus(Qt::OtherFocusReason);
}
