#pragma once

#include "core/ui/MyStaticTableViewController.h"

#include <QPointer>
#include <QString>

#include <optional>

class SettingsTableViewControllerV3;
class TableViewCell;

// About & Help: the build's web pages, a feedback mail and a problem report
// carrying the diagnostics log and a fresh system snapshot, the about screen
// and, once they are registered, the tutorial and the acknowledgements. The
// last section's footer gives the version. Opened from the settings home by
// the segue "showAppInfo" as one of their pages; "Done", Escape and Ctrl+W
// close the settings. Main thread.
class InfoTableViewController : public MyStaticTableViewController {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("AppInfoTVC");
    static inline const QString kNavigationIdentifier = QStringLiteral("AppInfoNVC");
    static inline const QString kShowTutorial = QStringLiteral("showTutorial");
    static inline const QString kShowAcknowledgements = QStringLiteral("showAcknowledgements");

    explicit InfoTableViewController(QWidget* parent = nullptr);

    // Registers the screen, "AppInfoNVC" and the settings home's "showAppInfo".
    static void registerScreens();

    // "Penmoor version <version> (build <build>)", "?.?.?" for a missing one.
    static QString versionFooter(const QString& version, const QString& build);
    // The version and build the footer shows; none: the program's own.
    static void setVersionForTesting(std::optional<QString> version, std::optional<QString> build);

    int numberOfSections(const TableView* tableView) const override;
    int numberOfRows(const TableView* tableView, int section) const override;
    TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) override;
    QString titleForHeader(const TableView* tableView, int section) const override;
    QString titleForFooter(const TableView* tableView, int section) const override;
    void didSelectRow(TableView* tableView, const IndexPath& indexPath) override;

    void sendFeedback();
    void sendProblemReport();
    std::optional<QString> systemInfoURL() const { return m_systemInfoURL; }
    bool snapshotFinished() const { return m_snapshotFinished; }

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    // Section 3: the about screen, then the screens registered by now.
    QStringList lastSectionRows() const;
    // Done, Esc and Ctrl+W: the settings close when this is one of their pages.
    void close();
    SettingsTableViewControllerV3* settingsHome() const;

    QString m_diagnosticsURL;
    std::optional<QString> m_systemInfoURL;
    bool m_snapshotFinished = false;
};
