/*
 * Shows a fixed table of four sections: the program's name, help rows, web rows and a last section
 * whose rows depend on the segues registered. The rows of sections 1 and 2 come from one static
 * table, which the count, the cells and the selection all read, so that they agree on what a row
 * is. Loading the view starts a system snapshot, whose callback stores the result for a later
 * problem report. How the screen closes depends on its navigation controller: inside the settings
 * it closes them as a whole, elsewhere just its own sheet.
 */
#include "settings/ui/InfoTableViewController.h"

#include "core/BuildSettings.h"
#include "core/Log.h"
#include "core/ui/CloseShortcut.h"
#include "core/ui/MyNavigationController.h"
#include "core/ui/SupportMail.h"
#include "passcode/SystemSnapshot.h"
#include "platform/SystemImage.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "settings/ui/InfoViewController.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/LaunchChecks.h"
#include "shell/ui/ShellStoryboard.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>

namespace {

// Overrides for the version footer, shared by all instances through one static object. A field
// without a value means the program's own version or build.
struct InfoVersionSeam {
    std::optional<QString> version;
    std::optional<QString> build;
};

InfoVersionSeam& infoVersionSeam() {
    static InfoVersionSeam seam;
    return seam;
}

// The address is a function and not a URL, so it is asked for when a row is filled or chosen and
// not when the static table is built. For a row with a null address, objectName decides which mail
// is sent.
struct InfoLinkRow {
    QString objectName;
    QString title;
    QString symbol;
    QUrl (*address)();
    QString toolTip;
};

// Sections 1 and 2; a row without an address is a mail row.
const QList<InfoLinkRow>& infoRows(int section) {
    // The order counts: viewDidAppear picks rows 0 and 2 of this section by their index, the
    // second because it is a mail row. Move a row here and that method has to follow.
    static const QList<InfoLinkRow> help{
        {QStringLiteral("helpCell"), QStringLiteral("Help"), QStringLiteral("book"),
         &BuildSettings::helpURL, QStringLiteral("Open the help pages in your browser")},
        {QStringLiteral("issueTrackerCell"), QStringLiteral("Issue Tracker"), QStringLiteral("exclamationmark.triangle"),
         &BuildSettings::issueTrackerURL, QStringLiteral("Open the issue tracker in your browser")},
        {QStringLiteral("feedbackMailCell"), QStringLiteral("Send Feedback..."), QStringLiteral("square.and.pencil"), nullptr,
         QStringLiteral("Write us a mail with your ideas and reviews")},
        {QStringLiteral("problemMailCell"), QStringLiteral("Report a Problem..."), QStringLiteral("wrench"),
         nullptr, QStringLiteral("Write us a mail with the diagnostics log and a system snapshot attached")},
        {QStringLiteral("feedbackFormCell"), QStringLiteral("Feedback Form"), QStringLiteral("doc.text"),
         &BuildSettings::feedbackFormURL, QStringLiteral("Open the feedback form in your browser")},
    };
    static const QList<InfoLinkRow> pages{
        {QStringLiteral("downloadPageCell"), QStringLiteral("Download Page"), QStringLiteral("square.and.arrow.down"),
         &BuildSettings::downloadPageURL, QStringLiteral("Open the page to download Penmoor in your browser")},
        {QStringLiteral("productPageCell"), QStringLiteral("Product Page"), QStringLiteral("star"),
         &BuildSettings::productPageURL, QStringLiteral("Open Penmoor's product page in your browser")},
    };
    // Sections 0 and 3 get this empty list, so the range checks of the callers fail and they go on
    // to their own handling of those sections.
    static const QList<InfoLinkRow> none;
    return section == 1 ? help : section == 2 ? pages : none;
}

// These titles also identify the rows: cells and selection compare against them to pick the object
// name, the icon and the action. They must stay different from each other.
const QString kAboutRow = QStringLiteral("About Penmoor");
const QString kTutorialRow = QStringLiteral("Tutorial");
const QString kAcknowledgementsRow = QStringLiteral("Acknowledgements");

}  // namespace

InfoTableViewController::InfoTableViewController(QWidget* parent)
    : MyStaticTableViewController(TableView::Style::InsetGrouped, parent) {
    setObjectName(QStringLiteral("infoScreen"));
    setTitle(QStringLiteral("About & Help"));
    setStoryboardIdentity(ShellStoryboard::name, kStoryboardIdentifier);
}

// The screen is registered twice. Under kNavigationIdentifier it comes wrapped in a navigation
// controller with a preferred size, to stand on its own; under kStoryboardIdentifier it comes
// bare, which is the form the settings segue leads to.
void InfoTableViewController::registerScreens() {
    Storyboard::registerViewController(ShellStoryboard::name, kNavigationIdentifier, [] {
        auto* navigation = new MyNavigationController(new InfoTableViewController);
        navigation->setPreferredContentSize(QSize(560, 640));
        return navigation;
    });
    Storyboard::registerViewController(ShellStoryboard::name, kStoryboardIdentifier,
                                       [] { return new InfoTableViewController; });
    // A page of the settings, with their one title bar and one Done.
    Storyboard::registerSegue(ShellStoryboard::name, SettingsTableViewControllerV3::kStoryboardIdentifier,
                              QStringLiteral("showAppInfo"), kStoryboardIdentifier, StoryboardSegue::Kind::Show);
}

// An empty part is replaced on its own: version "2.1" with an empty build gives "Penmoor version
// 2.1 (build ?.?.?)".
QString InfoTableViewController::versionFooter(const QString& version, const QString& build) {
    const auto shown = [](const QString& value) { return value.isEmpty() ? QStringLiteral("?.?.?") : value; };
    return QStringLiteral("Penmoor version ") + shown(version) + QStringLiteral(" (build ") + shown(build) +
           QStringLiteral(")");
}

// Both values are replaced together and stay for later instances until the next call; passing
// std::nullopt twice brings the program's own back. An empty string is not the same as none: it is
// shown as "?.?.?".
void InfoTableViewController::setVersionForTesting(std::optional<QString> version, std::optional<QString> build) {
    infoVersionSeam() = {std::move(version), std::move(build)};
}

// Worked out anew on each call, so a row number has a meaning only through this list. Without a
// registered tutorial, for example, the acknowledgements move from row 2 to row 1. Callers
// therefore look up the title first and decide by that.
QStringList InfoTableViewController::lastSectionRows() const {
    QStringList rows{kAboutRow};
    const Storyboard board(ShellStoryboard::name);
    if (board.containsSegue(kShowTutorial, kStoryboardIdentifier)) rows << kTutorialRow;
    if (board.containsSegue(kShowAcknowledgements, kStoryboardIdentifier)) rows << kAcknowledgementsRow;
    return rows;
}

int InfoTableViewController::numberOfSections(const TableView*) const { return 4; }

int InfoTableViewController::numberOfRows(const TableView*, int section) const {
    switch (section) {
    case 0: return 1;
    case 1:
    case 2: return static_cast<int>(infoRows(section).size());
    case 3: return static_cast<int>(lastSectionRows().size());
    default: return 0;
    }
}

TableViewCell* InfoTableViewController::cellForRow(TableView*, const IndexPath& indexPath) {
    auto* cell = new TableViewCell;
    if (indexPath.section == 0) {
        cell->setObjectName(QStringLiteral("appNameCell"));
        cell->setIcon(QGuiApplication::windowIcon());
        cell->textLabel()->setText(QStringLiteral("Penmoor"));
        cell->detailTextLabel()->setText(QStringLiteral("A private diary"));
        cell->detailTextLabel()->setVisible(!cell->detailTextLabel()->text().isEmpty());
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        cell->setAccessibilityLabels(QStringLiteral("Penmoor"), QStringLiteral("A private diary"));
        return cell;
    }
    const QList<InfoLinkRow>& rows = infoRows(indexPath.section);
    if (indexPath.row >= 0 && indexPath.row < rows.size()) {
        const InfoLinkRow& row = rows[indexPath.row];
        cell->setObjectName(row.objectName);
        cell->setIcon(SystemImage::named(row.symbol));
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        // A row with an address is set up by the shared link helper, which also gets the URL; a
        // mail row has none and sets its title, tooltip and spoken label here.
        if (row.address) {
            configureLinkCell(cell, row.title, row.address(), row.toolTip);
        } else {
            cell->textLabel()->setText(row.title);
            cell->setToolTip(row.toolTip);
            cell->setAccessibilityLabels(row.title, std::nullopt);
        }
        return cell;
    }
    if (indexPath.section == 3) {
        const QStringList titles = lastSectionRows();
        // A row out of range gets the plain cell and not null. This can matter because the list is
        // computed again here, apart from the count the table was given.
        if (indexPath.row < 0 || indexPath.row >= titles.size()) return cell;
        const QString title = titles[indexPath.row];
        cell->setObjectName(title == kAboutRow ? QStringLiteral("aboutCell")
                            : title == kTutorialRow ? QStringLiteral("tutorialCell")
                                                    : QStringLiteral("acknowledgementsCell"));
        cell->setIcon(SystemImage::named(title == kAboutRow ? QStringLiteral("info.circle")
                                         : title == kTutorialRow ? QStringLiteral("sparkles")
                                                                 : QStringLiteral("heart")));
        cell->textLabel()->setText(title);
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        cell->setAccessibilityLabels(title, std::nullopt);
        cell->setToolTip(QStringLiteral("Open %1").arg(title));
    }
    return cell;
}

QString InfoTableViewController::titleForHeader(const TableView*, int section) const {
    switch (section) {
    case 1: return QStringLiteral("Help & Feedback");
    case 2: return QStringLiteral("Penmoor on the Web");
    case 3: return QStringLiteral("About");
    default: return {};
    }
}

QString InfoTableViewController::titleForFooter(const TableView* tableView, int section) const {
    // The last section is derived from the count, so the footer stays at the bottom when a section
    // is added.
    if (section != numberOfSections(tableView) - 1) return {};
    const InfoVersionSeam& seam = infoVersionSeam();
    return versionFooter(seam.version.value_or(QCoreApplication::applicationVersion()),
                         seam.build.value_or(applicationBuildNumber()));
}

void InfoTableViewController::didSelectRow(TableView* tableView, const IndexPath& indexPath) {
    // The selection is cleared before anything else, so no row stays marked after its action, and
    // the early returns below need not see to it.
    tableView->selectRow(std::nullopt);
    const QList<InfoLinkRow>& rows = infoRows(indexPath.section);
    if (indexPath.row >= 0 && indexPath.row < rows.size()) {
        const InfoLinkRow& row = rows[indexPath.row];
        // An address decides first, then the object name. Whatever is left goes to the problem
        // report, so a further mail row needs a branch of its own here.
        if (row.address) openBuildLink(row.address());
        else if (row.objectName == QLatin1String("feedbackMailCell")) sendFeedback();
        else sendProblemReport();
        return;
    }
    if (indexPath.section != 3) return;
    const QStringList titles = lastSectionRows();
    if (indexPath.row < 0 || indexPath.row >= titles.size()) return;
    const QString title = titles[indexPath.row];
    if (title == kAboutRow) {
        // The about screen can only be pushed on a stack; without a navigation controller choosing
        // this row does nothing.
        if (navigationController()) navigationController()->pushViewController(new InfoViewController, true);
    } else {
        // The two titles left are listed only while their segue is registered, so the segue
        // performed here was there when the list was made just above.
        performSegue(title == kTutorialRow ? kShowTutorial : kShowAcknowledgements);
    }
}

void InfoTableViewController::sendFeedback() {
    sendSupportMail(this, supportMailSubject(QStringLiteral("Penmoor {Feedback}"), QStringLiteral("Penmoor Feedback")),
                    QStringLiteral("Write any recommendations and reviews here. You may also report problems."), {});
}

// The log's path is set in viewDidLoad, so the view has to be loaded before this is called. The
// snapshot is attached only once it has arrived: a report sent earlier, or after a failed
// snapshot, carries the log alone.
void InfoTableViewController::sendProblemReport() {
    QList<MailComposer::Attachment> attachments{{m_diagnosticsURL, QStringLiteral("diagnostics.log")}};
    if (m_systemInfoURL) attachments.append({*m_systemInfoURL, QStringLiteral("systemSnapshot.log")});
    sendSupportMail(this, supportMailSubject(QStringLiteral("Penmoor {Problem}"), QStringLiteral("Penmoor [Problem]")),
                    QStringLiteral("Write your issue here:\n\n\n\n\n\n\n\n\nDiagnostic Information:"), attachments);
}

void InfoTableViewController::viewDidLoad() {
    MyStaticTableViewController::viewDidLoad();
    tableView()->setAccessibleName(QStringLiteral("About & Help"));
    m_diagnosticsURL = logURL();

    // Asked once, at loading: the tooltip of Done and the shortcuts depend on the navigation
    // controller being in place by now. close() asks again when it runs.
    const bool inSettings = settingsHome() != nullptr;
    auto* done = new QAction(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("infoDoneAction"));
    done->setToolTip(inSettings ? QStringLiteral("Close Settings (Esc)") : QStringLiteral("Close About & Help (Esc)"));
    connect(done, &QAction::triggered, this, [this] { close(); });
    navigationItem()->setRightBarButtonItems({done});

    // Within the settings their own Esc and Ctrl+W close them: a second pair would make both keys ambiguous.
    if (!inSettings)
        addCloseShortcut(this, QStringLiteral("Close About & Help"), QStringLiteral("infoCloseAction"),
                         [this] { close(); });

    // The snapshot may finish after the screen is gone, so the callback holds a guarded pointer
    // and then does nothing.
    QPointer<InfoTableViewController> self(this);
    processSystemInfoSnapshot([self](bool success, std::optional<QString> url) {
        if (!self) return;
        if (success) self->m_systemInfoURL = url;
        else writeLog(QStringLiteral("Error: failed to gather snapshot information."));
        // Set after a failure too: it says that the attempt is over, not that there is a snapshot.
        // For that, look at m_systemInfoURL.
        self->m_snapshotFinished = true;
    });
}

void InfoTableViewController::viewDidAppear(bool animated) {
    MyStaticTableViewController::viewDidAppear(animated);
    // The keyboard focus starts on the Help row. If that is disabled it goes to row 2, "Send
    // Feedback...", which needs no address; row 1 is passed over because it depends on one as
    // well.
    if (TableViewCell* first = tableView()->cellForRow({1, 0})) {
        if (!first->isEnabled()) first = tableView()->cellForRow({1, 2});
        if (first) first->setFocus(Qt::OtherFocusReason);
    }
}

// The type of the navigation controller tells whether this is a page of the settings. With another
// type, or with no controller, the cast gives null and the screen counts as standing alone.
SettingsTableViewControllerV3* InfoTableViewController::settingsHome() const {
    auto* settings = qobject_cast<SettingsNavigationController*>(navigationController());
    return settings ? settings->home() : nullptr;
}

// Within the settings the home is dismissed, not this page, so Done closes all of them and does
// not merely go back one step.
void InfoTableViewController::close() {
    if (SettingsTableViewControllerV3* home = settingsHome()) {
        home->dismiss();
        return;
    }
    // On its own the screen is normally wrapped, and then the navigation controller is what has to
    // be dismissed. The cast gives both branches of the conditional the same pointer type.
    ViewController* root = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    // Only the sheet itself: a screen in front closes first.
    if (root->presentedViewController()) return;
    root->dismiss(true);
}
