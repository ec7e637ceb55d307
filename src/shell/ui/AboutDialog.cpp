/*
 * Builds and shows a modal window with the icon, name, version, summary and a scrolling list of
 * acknowledgements. The constructor creates the widgets once, with versionText() filling the
 * version label. Each showing then passes through showEvent(), which refreshes what may have
 * changed since: link colours, scroll position and focus. A clicked link leaves through
 * openLink(), and closing runs through the dialog's reject().
 */
#include "shell/ui/AboutDialog.h"

#include "core/Functions.h"
#include "platform/WebLinks.h"
#include "platform/ui/TextViews.h"
#include "shell/LaunchChecks.h"
#include "shell/PenmoorResources.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr int kAboutIconSize = 64;

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutPenmoorDialog"));
    setWindowTitle(tr("About Penmoor"));
    setModal(true);
    // Takes the window's light or dark palette, as its menus do.
    setAttribute(Qt::WA_WindowPropagation);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(PenmoorResources::applicationIcon().pixmap(kAboutIconSize, kAboutIconSize));
    icon->setFixedSize(kAboutIconSize, kAboutIconSize);
    icon->setAccessibleName(tr("Penmoor icon"));

    auto* name = new QLabel(QStringLiteral("Penmoor"), this);
    name->setObjectName(QStringLiteral("aboutName"));
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAccessibleName(QStringLiteral("Penmoor"));

    m_version = new QLabel(versionText(), this);
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    // The accessible name is a copy of the label's text, so code that changes the text later must
    // set this again too.
    m_version->setAccessibleName(m_version->text());
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* summary = new QLabel(tr("A private diary for one person."), this);
    summary->setObjectName(QStringLiteral("aboutSummary"));
    summary->setWordWrap(true);
    summary->setAccessibleName(summary->text());

    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    heading->addWidget(name);
    heading->addWidget(m_version);
    heading->addWidget(summary);
    heading->addStretch();
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon, 0, Qt::AlignTop);
    // The stretch of 1 gives spare width to the text, while the icon keeps its fixed size at the
    // top.
    top->addLayout(heading, 1);

    m_acknowledgements = new QTextBrowser(this);
    m_acknowledgements->setObjectName(QStringLiteral("aboutAcknowledgements"));
    m_acknowledgements->setAccessibleName(tr("Acknowledgements"));
    m_acknowledgements->setToolTip(tr("The libraries Penmoor is built on, with their licences"));
    // Links go to the browser, never into this view; only web links.
    m_acknowledgements->setOpenLinks(false);
    m_acknowledgements->setMarkdown(PenmoorResources::acknowledgementsMarkdown());
    connect(m_acknowledgements, &QTextBrowser::anchorClicked, this, &AboutDialog::openLink);

    auto* buttons = new QDialogButtonBox(this);
    // The reject role makes the button box emit rejected(), which the connection below turns into
    // reject(); the dialog offers no accepting button.
    m_close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    m_close->setObjectName(QStringLiteral("aboutCloseButton"));
    m_close->setAccessibleName(tr("Close"));
    m_close->setDefault(true);
    m_close->setAutoDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(14);
    layout->addLayout(top);
    // Only this view has a stretch, so a taller window lengthens the acknowledgements and leaves
    // the heading and button row at their own height.
    layout->addWidget(m_acknowledgements, 1);
    layout->addWidget(buttons);

    setTabOrder(m_close, m_acknowledgements);
    m_close->setFocus(Qt::OtherFocusReason);
    setMinimumSize(300, 360);
    resize(480, 560);
}

// With version 2.1 and build 40 this gives "Version 2.1 (build 40)", plus " beta" on a development
// or beta build. Without an application version, "?.?.?" takes its place.
QString AboutDialog::versionText() {
    QString version = QApplication::applicationVersion();
    if (version.isEmpty()) version = QStringLiteral("?.?.?");
    QString text = tr("Version %1 (build %2)").arg(version, applicationBuildNumber());
    if (Functions::isDevelopmentOrBetaBuild()) text += QStringLiteral(" beta");
    return text;
}

void AboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The window may have gone dark or light since the text was set.
    TextViews::recolorLinks(m_acknowledgements->document(), m_acknowledgements->palette().color(QPalette::Link));
    TextViews::scrollToStart(m_acknowledgements);
    // A dialog shown again may still have its focus in the text view; this returns it to Close.
    m_close->setFocus(Qt::OtherFocusReason);
}

void AboutDialog::openLink(const QUrl& url) {
    WebLinks::open(url);
}
