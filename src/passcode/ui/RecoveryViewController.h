#pragma once

#include "core/ui/MyStaticTableViewController.h"
#include "passcode/Recovery.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AlertController;
class AlertView;
class TableViewCell;

// Recovery mode: resetting a forgotten passcode, the diagnostics, the known
// issues, the update check, a problem report to support and, in developer
// mode, the raw file browser; it shows whether safe mode is on. Made by the
// storyboard ("recoveryView" of "MainV3") as the root of its own stack,
// presented full screen; only dismissRecoveryMode() leaves it (the exit
// button, Escape, Ctrl+W). Writes a system snapshot when it loads and stays
// closed for five minutes after a successful reset. Main thread.
class RecoveryViewController : public MyStaticTableViewController {
    Q_OBJECT
public:
    static inline const QString kFileBrowserStoryboard = QStringLiteral("DebugFileBrowserStoryboard");
    static inline const QString kFileBrowserIdentifier = QStringLiteral("fileM");
    static inline const QString kLastRecoveryDateKey = QStringLiteral("lastRecoveryDate");

    explicit RecoveryViewController(QWidget* parent = nullptr);

    // Makes "recoveryView" and presents it full screen over the screen.
    static void present(ViewController* over);
    // Whether the update check treats this build as a beta; none: as
    // Functions::isDevelopmentOrBetaBuild() says (any build tree is one).
    static void setBetaBuildOverrideForTesting(std::optional<bool> beta);

    int numberOfSections(const TableView* tableView) const override;
    int numberOfRows(const TableView* tableView, int section) const override;
    TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) override;
    QString titleForHeader(const TableView* tableView, int section) const override;
    QString titleForFooter(const TableView* tableView, int section) const override;
    void didSelectRow(TableView* tableView, const IndexPath& indexPath) override;

    // Leaves recovery mode; with safe mode on, after a notice saying it stays on.
    virtual void dismissRecoveryMode();
    virtual void beginPasscodeReset();
    virtual void handlePasscodeResetResult(const Recovery::RecoveryProgress& result);
    void sendProblemReport();

    std::optional<QString> systemInfoUrl() const { return m_systemInfoUrl; }
    bool snapshotFinished() const { return m_snapshotFinished; }

signals:
    // Each message the reset's progress alert shows, in order.
    void resetProgressChanged(const QString& message);

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void runDiagnostics();
    void showKnownIssues();
    void checkForUpdates();
    void showUpdateResult(AlertController* result);
    void browseAppFiles();
    void continuePasscodeReset();
    void showAlert(const QString& title, const QString& message);
    void presentOverRecovery(AlertController* alert);
    // The outcome of the reset's keyring write.
    void passcodeResetStored(bool stored, const QString& code);
    ViewController* presentedRoot();

    QPointer<TableViewCell> m_problemEmailCell;
    QPointer<TableViewCell> m_safeModeCell;
    QString m_diagnosticsURL;
    std::optional<QString> m_systemInfoUrl;
    bool m_snapshotFinished = false;
    QPointer<AlertController> m_progressAlert;
    bool m_resetRunning = false;
};
