#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AlertController;
class QLabel;
class SettingTableViewCellV3;
class SettingsSubmenuTemplateTableViewControllerV3;
struct SettingsSection;

// The page "StorageLocationAndUsage": where the diary is kept (the local
// data folder, or a cloud folder that the user's sync client keeps), whether
// everything in the cloud folder is on this computer, and the space used and
// free. Choosing another location closes the settings and opens the journal
// flow again on the new root. Every figure is worked out on a worker.
class StorageLocationAndUsagePage : public QObject {
    Q_OBJECT
public:
    static inline const QString kPageId = QStringLiteral("StorageLocationAndUsage");
    static inline const QString kLoading = QStringLiteral("Loading...");
    static inline const QString kUnknown = QStringLiteral("Unknown (An Error Occured)");

    static void registerPage();
    // Runs on the worker before each figure and each download request; tests hold the job with it.
    static void setFigureJobHook(std::function<void()> hook);

    explicit StorageLocationAndUsagePage(SettingsSubmenuTemplateTableViewControllerV3& page);

    QList<SettingsSection> sections();

private:
    void configureCloudRow(SettingTableViewCellV3& cell);
    void configureLocalRow(SettingTableViewCellV3& cell);
    void configureAvailabilityRow(SettingTableViewCellV3& cell);
    void configureTotalRow(SettingTableViewCellV3& cell);
    void configureFreeRow(SettingTableViewCellV3& cell);
    void cloudSelected();
    void localSelected();
    void chooseCloudFolder();
    void folderChosen(const QString& folder);
    void confirmChange(const std::optional<QString>& cloudFolder);
    void changeLocation(const std::optional<QString>& cloudFolder);
    void triggerFullDownload();
    void presentAlert(const QString& title, const QString& message);
    // Works out a figure on a worker and shows it in the label, if it still exists.
    static void showFigure(QLabel* label, std::function<QString()> work);

    QPointer<SettingsSubmenuTemplateTableViewControllerV3> m_page;
    // Read as the page is built.
    bool m_cloudInUse = false;
};
