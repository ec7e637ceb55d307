#pragma once

#include <QObject>
#include <QPointer>

class SettingTableViewCellV3;
class SettingsSubmenuTemplateTableViewControllerV3;
struct SettingsSection;

// The page "Advanced": Developer Mode, the support console, clearing caches
// and logs, the weather's location access and the beta releases' page.
class AdvancedPage : public QObject {
    Q_OBJECT
public:
    static inline const QString kPageId = QStringLiteral("Advanced");

    static void registerPage();

    explicit AdvancedPage(SettingsSubmenuTemplateTableViewControllerV3& page);

    QList<SettingsSection> sections();

    // The clean-up behind "Clear Cache & Logs", off the main thread; the
    // completion runs on the main thread.
    static void clearCacheAndLogs(std::function<void()> completion);

private:
    void openConsole();
    void showLocationAccess();

    QPointer<SettingsSubmenuTemplateTableViewControllerV3> m_page;
};
