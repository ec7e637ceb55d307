#pragma once

#include "core/ui/MyStaticTableViewController.h"

#include <QHash>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>

class QAction;

// The first screen of the settings: one row per settings page and per
// settings-related screen (export, import, about, tip jar, recovery mode).
// Shown as a sheet through VCManager::openSettings, which may name a row to
// open by itself. Closing acts on the two flags the pages raise: reopen the
// journal, or redraw it.
class SettingsTableViewControllerV3 : public MyStaticTableViewController {
    Q_OBJECT
    // Set by VCManager::openSettings before the home appears.
    Q_PROPERTY(QVariant autoNavigateToIdentifier READ autoNavigateToIdentifierValue WRITE
                   setAutoNavigateToIdentifierValue)
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("SettingsHome");

    using CellAction = std::variant<QString, std::function<void()>>;

    explicit SettingsTableViewControllerV3(QWidget* parent = nullptr);

    bool requiresFullReload() const { return m_requiresFullReload; }
    void setRequiresFullReload(bool needed) { m_requiresFullReload = needed; }
    bool requiresDataSourceUIRefresh() const { return m_requiresDataSourceUIRefresh; }
    void setRequiresDataSourceUIRefresh(bool needed) { m_requiresDataSourceUIRefresh = needed; }
    std::optional<QString> autoNavigateToIdentifier() const { return m_autoNavigateToIdentifier; }
    void setAutoNavigateToIdentifier(const std::optional<QString>& identifier) { m_autoNavigateToIdentifier = identifier; }
    bool firstAppeared() const { return m_firstAppeared; }

    // Row identifier -> segue to perform, or action to run. Made anew on each call.
    QHash<QString, CellAction> cellActions();
    // Closes the settings: reopens the journal after a change that needs it,
    // else redraws it when asked, then takes the sheet away. Once per close;
    // nothing while the sheet is modal in presentation.
    void dismiss();
    void kbDismiss() { dismiss(); }

    QAction* doneItem() const { return m_doneItem; }

    int numberOfSections(const TableView* tableView) const override;
    int numberOfRows(const TableView* tableView, int section) const override;
    TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) override;
    QString titleForHeader(const TableView* tableView, int section) const override;
    void didSelectRow(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

private:
    QVariant autoNavigateToIdentifierValue() const;
    void setAutoNavigateToIdentifierValue(const QVariant& value);
    void autoNavigate(const QString& identifier);
    void openSegue(const QString& identifier);
    void presentRecoveryMode();
    void dismissSheet();

    bool m_requiresFullReload = false;
    bool m_requiresDataSourceUIRefresh = false;
    std::optional<QString> m_autoNavigateToIdentifier;
    bool m_firstAppeared = false;
    bool m_closing = false;
    std::optional<IndexPath> m_openedRow;
    QAction* m_doneItem = nullptr;
};
