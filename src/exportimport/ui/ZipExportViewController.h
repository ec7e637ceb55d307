#pragma once

#include "exportimport/DataExporter.h"
#include "exportimport/ui/ExportProgressPanel.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The progress screen of a journal's ZIP backup, pushed by the export options
// ("zip_export"): the backup runs on a worker, the status shows its
// percentage, then "Save As..." hands the archive to the user. The way back
// is hidden while it runs and the screen keeps the display awake. Quitting
// meanwhile stops the backup and leaves no archive. Main thread.
class ZipExportViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("ZipExportViewController");
    static inline const QString kFailureStatus =
        QStringLiteral("An error occurred :(\n\nPlease report the problem if the issue persists.");

    // What writes the archive, on a worker; replaceable for tests.
    using Exporter = std::function<DataExporter::RawExport(const QString& group,
                                                           const std::optional<DataExporter::DateRange>& range,
                                                           const DataExporter::RawProgress& progress,
                                                           const std::atomic<bool>* cancel)>;
    static void setExporter(Exporter exporter);

    explicit ZipExportViewController(QWidget* parent = nullptr);
    ~ZipExportViewController() override;

    std::optional<DataExporter::DateRange> exportRange;

    ExportProgressPanel* panel() const { return m_panel; }
    QLabel* messageLabel() const { return m_panel->messageLabel(); }
    QPushButton* manageExportButton() const { return m_panel->manageExportButton(); }
    std::optional<QString> exportURL() const { return m_exportURL; }

    // "Zipping contents (33.3%)"; none when the total is 0.
    static std::optional<QString> progressText(quint64 done, quint64 total);

    void manageExportFile();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void startExport();
    void exportReturned(const DataExporter::RawExport& result);
    void showResult(bool success);
    void markModal();

    ExportProgressPanel* m_panel = nullptr;
    bool m_firstAppear = true;
    bool m_holdsIdle = false;
    bool m_handedOver = false;
    std::optional<QString> m_exportURL;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};
