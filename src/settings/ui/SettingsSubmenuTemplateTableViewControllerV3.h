#pragma once

#include "core/SettingsV3.h"
#include "core/ui/MyStaticTableViewController.h"
#include "settings/ui/SettingsSection.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>

class SettingTableViewCellV3;
class SettingsTableViewControllerV3;

// Every settings page but the home: one table that shows the page named by
// its referenceIdentifier ("Settings_SubmenuCell_" + page id, grown by "_" +
// a suffix for each nested page). Its sections come from SettingsPageRegistry
// as the view loads; a page nobody registered answers "Setting Unavailable"
// once and stays empty.
class SettingsSubmenuTemplateTableViewControllerV3 : public MyStaticTableViewController {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("SettingsSubmenuView");

    explicit SettingsSubmenuTemplateTableViewControllerV3(QWidget* parent = nullptr);

    SettingsTableViewControllerV3* masterSettingsViewController() const { return m_master; }
    void setMasterSettingsViewController(SettingsTableViewControllerV3* home) { m_master = home; }
    std::optional<QString> referenceIdentifier() const { return m_referenceIdentifier; }
    void setReferenceIdentifier(const std::optional<QString>& identifier) { m_referenceIdentifier = identifier; }
    // The referenceIdentifier without its prefix; none without one.
    std::optional<QString> pageId() const;

    // Page id -> sections; empty until the view has loaded.
    QHash<QString, QList<SettingsSection>> tableViewCellConfigs;

    virtual void showSettingUnavailable();
    virtual void loadTableViewCellConfigs();
    // Pushes the nested page referenceIdentifier + "_" + suffix with that title.
    virtual void pushSubmenu(const std::optional<QString>& title, const QString& appendingIdentifier);
    // Closes the whole settings through the home; nothing without one.
    void kbDismiss();

    // A switch row bound to a Boolean setting: shows it (the opposite when
    // inverted), stores each change at once, sets the home's full-reload flag
    // when asked, then calls onUpdate. While safe mode holds the key, the
    // switch shows the safe value, disabled, and nothing is stored.
    static void configureSwitchRow(SettingTableViewCellV3& cell, const QString& title, bool inverted,
                                   SettingsV3::Key key, bool requiresFullReload,
                                   SettingsSubmenuTemplateTableViewControllerV3* controller,
                                   std::function<void(QObject* sender)> onUpdate = {},
                                   std::function<void(SettingTableViewCellV3& cell)> onConfigure = {});
    static void configureActionRow(SettingTableViewCellV3& cell, const QString& title, std::function<void()> action);

    // The sections of this page; none when it is missing.
    const QList<SettingsSection>* page() const;

    int numberOfSections(const TableView* tableView) const override;
    int numberOfRows(const TableView* tableView, int section) const override;
    TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) override;
    QString titleForHeader(const TableView* tableView, int section) const override;
    QString titleForFooter(const TableView* tableView, int section) const override;
    void didSelectRow(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void applyInterfaceStyleRule();
    void showSettingUnavailableWhenShown();

    QPointer<SettingsTableViewControllerV3> m_master;
    std::optional<QString> m_referenceIdentifier;
    // The missing page's alert: asked for, and already shown (once per page).
    mutable bool m_unavailablePending = false;
    mutable bool m_unavailableAsked = false;
};
