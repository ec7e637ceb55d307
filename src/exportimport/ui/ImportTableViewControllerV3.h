#pragma once

#include "core/ui/MyStaticTableViewController.h"
#include "exportimport/DataImporter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewCell.h"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>


// The import screen, reached from the settings home ("showImportOptions"):
// its one row picks a ZIP backup, which DataImporter unpacks on a worker
// while an alert without buttons shows the progress. A failure is told in an
// alert; after a success the launch screen closes everything it presents and
// the open journal, and shows the journal picker with the new journals.
// Quitting meanwhile stops the unpacking. Main thread.
class ImportTableViewControllerV3 : public MyStaticTableViewController {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("ImportTableViewControllerV3");
    static inline const QString failureMessage =
        QStringLiteral("There was a problem importing your data. Are you sure you imported a Penmoor zip file?");

    // What runs the import, on a worker; replaceable for tests.
    using Importer = std::function<DataImporter::Result(const QString& archive, const ZipExtractor::Progress& progress,
                                                        const std::atomic<bool>* cancel)>;
    static void setImporter(Importer importer);

    explicit ImportTableViewControllerV3(QWidget* parent = nullptr);
    ~ImportTableViewControllerV3() override;

    TableViewCell* standardImportCell() const { return m_standardImportCell; }
    AlertController* importingAlert() const { return m_importingAlert; }
    QFileDialog* fileDialog() const { return m_fileDialog; }

    int numberOfSections(const TableView* tableView) const override;
    int numberOfRows(const TableView* tableView, int section) const override;
    TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) override;
    QString titleForFooter(const TableView* tableView, int section) const override;
    void didSelectRow(TableView* tableView, const IndexPath& indexPath) override;

    // The file dialog's answers.
    void documentPickerDidPickDocuments(const QStringList& files);
    void documentPickerWasCancelled();
    // Unpacking progress (done, total), on the main thread.
    void unzipProgress(quint64 done, quint64 total);

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void openFileDialog();
    void startImport(const QString& archive);
    void importFinished(const DataImporter::Result& result);

    QPointer<TableViewCell> m_standardImportCell;
    QPointer<AlertController> m_importingAlert;
    QPointer<QFileDialog> m_fileDialog;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};
