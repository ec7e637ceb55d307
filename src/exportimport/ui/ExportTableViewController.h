#pragma once

#include "core/Date.h"
#include "core/ui/MyStaticTableViewController.h"
#include "exportimport/DataExporter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewCell.h"

#include <QAction>
#include <QDate>
#include <QDateEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// The export options of the open journal, reached from the settings home
// ("showExportOptions"): ZIP, PDF or print, a range of days, and the PDF's
// front page, title, page numbers and grouping. Each time it shows, a worker
// checks that a journal is open, that the disk has room and that the
// entries can be read, and posts the outcome here; an export asked for
// meanwhile waits behind "Validating data..." and goes on by itself once the
// outcome arrives. Main thread.
class ExportTableViewController : public MyStaticTableViewController {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("ExportTableViewController");
    static inline const QString ZIP_EX = QStringLiteral("ZIP");
    static inline const QString PDF_EX = QStringLiteral("PDF");
    static inline const QString PDF_PT = QStringLiteral("PRINT");

    // Runs on the check's worker before it starts (tests hold the check there).
    static void setCheckHook(std::function<void()> hook);

    explicit ExportTableViewController(QWidget* parent = nullptr);

    QAction* exportButton() const { return m_exportButton; }
    std::optional<QString> selectedOption() const { return m_selectedOption; }
    bool dataChecked() const { return m_dataChecked; }
    bool dataIncomplete() const { return m_dataIncomplete; }
    QDate startDay() const { return m_startDay; }
    QDate endDay() const { return m_endDay; }
    void setDays(const QDate& start, const QDate& end);
    QString coverPageTitle() const { return m_coverPageTitle; }
    // The rows and pickers as the table shows them now (made anew on each reload).
    TableViewCell* optionCell(const QString& option) const;
    TableViewCell* coverPageToggleCell() const { return m_coverPageToggleCell; }
    TableViewCell* coverPageTitleCell() const { return m_coverPageTitleCell; }
    TableViewCell* pageNumberToggleCell() const { return m_pageNumberToggleCell; }
    TableViewCell* monthGroupToggleCell() const { return m_monthGroupToggleCell; }
    TableViewCell* journalIndicatorCell() const { return m_journalIndicatorCell; }
    QDateEdit* startDatePicker() const { return m_startDatePicker; }
    QDateEdit* endDatePicker() const { return m_endDatePicker; }
    AlertController* waitingAlert() const { return m_waitingAlert; }

    // The range handed on: the first millisecond of the first day to the last of the last.
    DataExporter::DateRange chosenRange() const;

    int numberOfSections(const TableView* tableView) const override;
    int numberOfRows(const TableView* tableView, int section) const override;
    TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) override;
    QString titleForHeader(const TableView* tableView, int section) const override;
    QString titleForFooter(const TableView* tableView, int section) const override;
    void didSelectRow(TableView* tableView, const IndexPath& indexPath) override;

    void performExport();

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(StoryboardSegue& segue, QObject* sender) override;

private:
    enum class CheckOutcome { ready, noJournal, noSpace, unreadable };
    struct CheckResult {
        CheckOutcome outcome = CheckOutcome::ready;
        QString group;
        std::optional<qint64> bytesRequired;
        bool incomplete = false;
        std::optional<Date> oldest;
        std::optional<Date> latest;
    };

    void startCheck();
    void checkFinished(quint64 check, const CheckResult& result);
    void showCheckFailure(const CheckResult& result);
    void setDatePickers(bool enabled, std::optional<Date> oldest = {}, std::optional<Date> latest = {});
    void validateExport();
    void launchExport();
    void promptForTitle();
    void presentNotice(const QString& title, const QString& message, std::function<void()> then = {});
    void updateExportButton();
    TableViewCell* makeToggleCell(const QString& name, const QString& text, bool on, const QString& tip);

    QAction* m_exportButton = nullptr;
    bool m_dataChecked = false;
    bool m_sufficientSpace = false;
    bool m_dataIncomplete = false;
    std::optional<QString> m_selectedOption;
    quint64 m_checkNumber = 0;

    QDate m_startDay;
    QDate m_endDay;
    std::optional<QDate> m_minimumDay;
    std::optional<QDate> m_maximumDay;
    bool m_datesEnabled = false;
    bool m_coverPage = true;
    bool m_pageNumbers = true;
    bool m_monthGroup = true;
    QString m_coverPageTitle;

    QPointer<TableViewCell> m_optionCells[3];
    QPointer<TableViewCell> m_journalIndicatorCell;
    QPointer<TableViewCell> m_coverPageToggleCell;
    QPointer<TableViewCell> m_coverPageTitleCell;
    QPointer<TableViewCell> m_pageNumberToggleCell;
    QPointer<TableViewCell> m_monthGroupToggleCell;
    QPointer<QDateEdit> m_startDatePicker;
    QPointer<QDateEdit> m_endDatePicker;
    QPointer<AlertController> m_waitingAlert;
};
