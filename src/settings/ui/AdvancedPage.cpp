/*
 * Fills three sections of a settings page, where each row is a function that sets up the cell
 * handed to it. Registration leaves a factory under the page id; given a page, the factory makes
 * an AdvancedPage as its child and returns the sections, whose actions call back into that object.
 * Those actions run on the main thread, except the clean-up, which hands its work to a background
 * queue and returns to the main thread only for its completion.
 */
#include "settings/ui/AdvancedPage.h"

#include "core/BuildSettings.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/AlertView.h"
#include "entrystore/OpenWeatherAPI.h"
#include "exportimport/DataExporter.h"
#include "passcode/DebugFiles.h"
#include "passcode/ui/AdvancedOperations.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "platform/ui/AlertController.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsPageRows.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using Key = SettingsV3::Key;
using Page = SettingsSubmenuTemplateTableViewControllerV3;

void AdvancedPage::registerPage() {
    // The new object is not leaked: the constructor makes the page its parent, so it is deleted
    // with the page. It has to live that long because the row functions returned here keep using
    // its this pointer.
    SettingsPageRegistry::registerPage(kPageId, [](Page& page) { return (new AdvancedPage(page))->sections(); });
}

AdvancedPage::AdvancedPage(Page& page) : QObject(&page), m_page(&page) {}

QList<SettingsSection> AdvancedPage::sections() {
    return {
        SettingsPageRows::section(
            kPageId, 0,
            {{QStringLiteral("Switch"),
              [this](SettingTableViewCellV3& cell) {
                  Page::configureSwitchRow(cell, QStringLiteral("Developer Mode"), false,
                                           Key::allowDebuggingViaInterface, false, m_page);
                  cell.setToolTip(QStringLiteral("Shows the file browser in Recovery Mode and more console words"));
              }},
             {QStringLiteral("Action"),
              [this](SettingTableViewCellV3& cell) {
                  Page::configureActionRow(cell, QStringLiteral("Advanced Operations"), [this] { openConsole(); });
                  cell.setToolTip(QStringLiteral("The console for testing and support"));
              }},
             {QStringLiteral("Action"),
              [this](SettingTableViewCellV3& cell) {
                  Page::configureActionRow(cell, QStringLiteral("Clear Cache & Logs"), [this] {
                      // The completion captures nothing, so the notice can still be shown if the
                      // page was closed while the clean-up ran.
                      clearCacheAndLogs([] {
                          auto* done = new AlertView(QStringLiteral("Cache & Logs Cleared"),
                                                     QStringLiteral("Note that they may regenerate over time as needed."),
                                                     QStringLiteral("OK"));
                          done->show();
                      });
                  });
                  cell.setToolTip(QStringLiteral("Removes temporary files, leftover exports and snapshot reports"));
              }}}),
        SettingsPageRows::section(kPageId, 1,
                                  {{QStringLiteral("Action"),
                                    [this](SettingTableViewCellV3& cell) {
                                        Page::configureActionRow(cell, QStringLiteral("Location Services for Weather..."),
                                                                 [this] { showLocationAccess(); });
                                        cell.setToolTip(QStringLiteral("Whether the weather may use your location"));
                                    }}}),
        SettingsPageRows::section(kPageId, 2,
                                  {{QStringLiteral("Action"),
                                    [](SettingTableViewCellV3& cell) {
                                        // Read once when the cell is set up and copied into the
                                        // action, so a click opens the same address the tooltip
                                        // shows. With an empty address the row is disabled and the
                                        // tooltip says so instead.
                                        const QUrl address = BuildSettings::betaProgrammeURL();
                                        Page::configureActionRow(cell, QStringLiteral("Get Beta Releases"), [address] {
                                            if (!address.isEmpty()) QDesktopServices::openUrl(address);
                                        });
                                        cell.setEnabled(!address.isEmpty());
                                        cell.setToolTip(address.isEmpty() ? BuildSettings::notSetText()
                                                                          : address.toString());
                                    }}}),
    };
}

void AdvancedPage::openConsole() {
    // The pointer turns null by itself once the page is being destroyed, so a late call ends here.
    if (!m_page) return;
    presentAdvancedOperations(m_page);
    // Whatever the operator does there, the journal is read afresh on close.
    SettingsPageRows::requireFullReload(m_page);
}

void AdvancedPage::clearCacheAndLogs(std::function<void()> completion) {
    // The task captures only the completion and no AdvancedPage, which lets it outlive the page
    // that started it.
    GlobalQueue::async(QualityOfService::userInitiated, [completion = std::move(completion)] {
        DataExporter::discardExportPreparations();
        const QDir documents(Paths::documentsDirectory());
        for (const QString& name : {QStringLiteral("systemSnapshot.log"), QStringLiteral("directoryInfo.log")}) {
            const QFileInfo info(documents.filePath(name));
            // A link whose target is gone is not a file to isFile, hence the separate test for
            // links. Removing a link takes away the link and leaves its target alone; a folder
            // that happens to bear one of these names stays.
            if (info.isSymLink() || info.isFile()) QFile::remove(info.filePath());
        }
        DebugFiles::emptyFolder(Paths::temporaryDirectory());
        cleanupLogs();
        // Queued as the last step, so whoever waits for the completion hears of it after the steps
        // above have returned. It goes to the main thread because a completion may build widgets,
        // as the notice of the row above does.
        GlobalQueue::mainAsync(completion);
    });
}

void AdvancedPage::showLocationAccess() {
    if (!m_page) return;
    OpenWeatherAPI& api = openWeatherAPI();
    // While the user has not yet decided there is no status to report, so this tap only asks. A
    // later tap, once there is an answer, reaches the alert below.
    if (api.locationAccessNotDetermined()) {
        api.requestLocationAccessIfNeeded();
        return;
    }
    auto* alert = new AlertController(QStringLiteral("Location Services for Weather"),
                                      api.locationAccessAllowed() ? QStringLiteral("Status: Allowed")
                                                                  : QStringLiteral("Status: Disallowed"));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    m_page->present(alert, true);
}
