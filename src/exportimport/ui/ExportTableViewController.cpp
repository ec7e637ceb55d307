/*
 * Lets the user choose what to export and hands the choice to the ZIP or PDF screen. Each
 * appearance starts a numbered check on worker threads; its result returns to the main thread,
 * where checkFinished fills in the date range or reports the failure. Asking for an export runs
 * validateExport, then launchExport, whose segue passes the settings on in prepareForSegue. The
 * choices live in member fields and the cells are built from them, so a field must change before
 * its section is reloaded.
 */
#include "exportimport/ui/ExportTableViewController.h"

#include "core/FileManager.h"
#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "exportimport/ui/PdfExportViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "platform/GlobalQueue.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimeZone>

#include <memory>
#include <mutex>

namespace {

// The mutex guards the hook because setCheckHook and the check's worker can reach it from
// different threads.
struct ExportOptionsHook {
    std::mutex mutex;
    std::function<void()> hook;
};
ExportOptionsHook& exportOptionsHook() {
    static ExportOptionsHook hook;
    return hook;
}
// A copy: the hook may be replaced while a check runs it.
std::function<void()> exportOptionsCheckHook() {
    // The lock ends with this function, before the caller runs its copy, so a hook that blocks
    // does not hold up setCheckHook.
    std::lock_guard lock(exportOptionsHook().mutex);
    return exportOptionsHook().hook;
}

// The values are the table's section numbers. numberOfSections, numberOfRows, cellForRow and
// didSelectRow must agree with them.
enum ExportOptionsSection { kKindSection = 0, kRangeSection = 1, kPdfSection = 2 };

// Indexed by row, as are the tips below. The order must match the ZIP_EX, PDF_EX, PDF_PT arrays in
// optionCell, cellForRow and didSelectRow, or a row would select something other than its title
// says.
const QString kOptionTitles[] = {QStringLiteral("ZIP Archive"), QStringLiteral("PDF Document"), QStringLiteral("Print")};
const QString kOptionTips[] = {
    QStringLiteral("A backup of the journal's entries and attachments that Penmoor can import again"),
    QStringLiteral("A document of the entries to keep or share"),
    QStringLiteral("The entries on paper, through the print dialog"),
};

// Drops the time of day and keeps the calendar day that dateComponents gives for the moment.
QDate exportOptionsDay(const Date& date) {
    const Date::Components c = date.dateComponents();
    return QDate(c.year, c.month, c.day);
}

// The start of the day in the user's calendar and zone: from noon UTC of that
// date, a day at a time towards it (zones reach 14 hours either way).
Date exportOptionsDayStart(const QDate& day) {
    // For 10 March in a zone at UTC+13, noon UTC is already 01:00 on 11 March. That shows a later
    // day, so one step back gives 01:00 on 10 March, and startOfDay then finds its midnight. In a
    // zone at UTC-5 the first probe shows 07:00 on 10 March and no step is taken.
    Date probe(double(QDateTime(day, QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch()));
    // The bound ends the search even if no probe shows the wanted day; the last probe is then
    // used.
    for (int step = 0; step < 3; ++step) {
        const QDate shown = exportOptionsDay(probe);
        if (shown == day) break;
        probe = probe.addingTimeInterval(shown < day ? 86400.0 : -86400.0);
    }
    return probe.startOfDay();
}

QString exportOptionsDefaultTitle(const std::optional<QString>& group) {
    // No open journal and the journal named "Default" both give the generic title; another journal
    // lends its own name.
    if (!group || *group == QLatin1String("Default")) return QStringLiteral("JOURNAL");
    return *group;
}

}  // namespace

// An empty function takes the hook away, as the check tests it before calling.
void ExportTableViewController::setCheckHook(std::function<void()> hook) {
    std::lock_guard lock(exportOptionsHook().mutex);
    exportOptionsHook().hook = std::move(hook);
}

ExportTableViewController::ExportTableViewController(QWidget* parent)
    : MyStaticTableViewController(TableView::Style::InsetGrouped, parent) {
    setObjectName(QStringLiteral("exportOptionsScreen"));
    setTitle(QStringLiteral("Export Data"));
    m_exportButton = new QAction(QStringLiteral("Export"), this);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    // Qt tells the main Return key from the keypad's Enter, so both are listed.
    m_exportButton->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // The shortcut works only while the focus is on this screen or inside it. It needs the action
    // to be added to this widget, which addAction does below.
    m_exportButton->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_exportButton->setToolTip(QStringLiteral("Start the export (Ctrl+Return)"));
    addAction(m_exportButton);
    connect(m_exportButton, &QAction::triggered, this, &ExportTableViewController::performExport);
    navigationItem()->setRightBarButtonItems({m_exportButton});
    // Read once, when the screen is made. After that only promptForTitle changes the title.
    m_coverPageTitle = exportOptionsDefaultTitle(EntryV3::currentDiaryGroup());
}

void ExportTableViewController::viewDidLoad() {
    MyStaticTableViewController::viewDidLoad();
    tableView()->setAccessibleName(QStringLiteral("Export Data"));
    m_exportButton->setEnabled(false);
    // Puts disabled placeholder dates in the pickers until a check brings the real ones.
    setDatePickers(false);
}

void ExportTableViewController::viewDidAppear(bool animated) {
    MyStaticTableViewController::viewDidAppear(animated);
    // An earlier result does not count for a new appearance: entries or free space may have
    // changed while another screen was on top. Until the new check ends, validateExport makes an
    // export wait.
    m_dataChecked = false;
    updateExportButton();
    // Focus moves to the first option only if the keyboard focus is already on this screen, so it
    // is not pulled away from elsewhere.
    if (TableViewCell* first = m_optionCells[0]; first && ViewController::keyboardFocusWithin(this))
        first->setFocus(Qt::OtherFocusReason);
    startCheck();
}

// ---- The check

void ExportTableViewController::startCheck() {
    // The new number makes results of earlier checks stale; checkFinished compares it and drops
    // them. If the screen appears twice before the first check ends, check 1 arrives while the
    // number is 2 and is ignored.
    const quint64 check = ++m_checkNumber;
    QPointer<ExportTableViewController> self(this);
    // Carries a result to the main thread. The screen may be gone by then, so the pointer is
    // tested there, on the thread that owns the screen, and not on the worker.
    const auto post = [self, check](const CheckResult& result) {
        GlobalQueue::mainAsync([self, check, result] {
            if (self) self->checkFinished(check, result);
        });
    };
    GlobalQueue::async(QualityOfService::background, [post] {
        if (const std::function<void()> hook = exportOptionsCheckHook()) hook();
        const std::optional<QString> group = EntryV3::currentDiaryGroup();
        if (!group) {
            CheckResult result;
            result.outcome = CheckOutcome::noJournal;
            post(result);
            return;
        }
        // The free space is measured beside the load, which needs no room;
        // whichever ends last posts, a lack of room first.
        struct Join {
            std::mutex mutex;
            // One arrival for the space measurement and one for the load. Each path must call
            // arrive exactly once: a missing call would leave the check without a result, and an
            // extra one would post twice.
            int pending = 2;
            std::optional<DataExporter::SpaceCheck> space;
            CheckResult result;
        };
        auto join = std::make_shared<Join>();
        // Written before either task can see the join, so it needs no lock.
        join->result.group = *group;
        // Stores one task's part under the lock. The first caller brings pending from 2 to 1 and
        // returns; the second brings it to 0 and posts the combined result.
        const auto arrive = [post, join](const std::function<void(Join&)>& fill) {
            std::unique_lock lock(join->mutex);
            fill(*join);
            if (--join->pending > 0) return;
            CheckResult result = join->result;
            // Overrides whatever the load reported: if the entries were unreadable and the disk is
            // also too full, the user hears about the space.
            if (join->space && !join->space->valid) {
                result.outcome = CheckOutcome::noSpace;
                result.bytesRequired = join->space->bytesRequired;
            }
            // The result is a local copy by now, so posting it needs no lock.
            lock.unlock();
            post(result);
        };
        GlobalQueue::async(QualityOfService::userInitiated, [group = *group, arrive] {
            const DataExporter::SpaceCheck space = DataExporter::sufficientSpaceToExport(group);
            arrive([&](Join& j) { j.space = space; });
        });
        QList<EntryV3::Ptr> entries;
        try {
            entries = EntryV3::retrieveEntries(*group, true);
        } catch (const std::exception&) {
            // A failed load still counts as the load's arrival; otherwise the space measurement
            // would wait for it forever and nothing would be posted.
            arrive([](Join& j) { j.result.outcome = CheckOutcome::unreadable; });
            return;
        }
        // The load's arrival comes from this callback, so the worker does not wait here. The
        // lambdas hold their own copy of the entry list, which keeps it available until the oldest
        // and latest entries are found.
        EntryV3::queryAllData(entries, false, false, {}, [entries, group = *group, arrive] {
            GlobalQueue::async(QualityOfService::userInitiated, [entries, group, arrive] {
                const bool incomplete = DataExporter::dataIncomplete(group, true);
                const EntryV3::Ptr oldest = EntryV3::oldestEntry(entries);
                const EntryV3::Ptr latest = EntryV3::latestEntry(entries);
                arrive([&](Join& j) {
                    j.result.incomplete = incomplete;
                    // Without an oldest or latest entry the dates stay empty, and setDatePickers
                    // uses today in their place.
                    if (oldest) j.result.oldest = oldest->date();
                    if (latest) j.result.latest = latest->date();
                });
            });
        });
    });
}

void ExportTableViewController::checkFinished(quint64 check, const CheckResult& result) {
    if (check != m_checkNumber) return;  // an older appearance's check
    m_sufficientSpace = result.outcome != CheckOutcome::noSpace;
    // The pointer is taken and cleared first, so that the alert is handled once. It is null when
    // no export was asked for during the check.
    AlertController* waiting = m_waitingAlert;
    m_waitingAlert.clear();
    QPointer<ExportTableViewController> self(this);
    if (result.outcome != CheckOutcome::ready) {
        // With the waiting alert still up, the failure notice is shown from the dismissal's
        // callback, so the two alerts do not compete for the screen. Without one it is shown at
        // once.
        if (waiting && waiting->presentingViewController()) {
            waiting->dismiss(true, [self, result] {
                if (self) self->showCheckFailure(result);
            });
        } else {
            showCheckFailure(result);
        }
        return;
    }
    if (result.incomplete) m_dataIncomplete = true;
    // Each successful check sets the range back to the full span of the entries, replacing days
    // picked earlier.
    setDatePickers(true, result.oldest, result.latest);
    // Must be set before validateExport runs again below, or that call would put up the waiting
    // alert a second time.
    m_dataChecked = true;
    updateExportButton();
    // An export was asked for during the check. It resumes after the dismissal, because
    // validateExport returns at once while something is still presented.
    if (waiting && waiting->presentingViewController()) {
        waiting->dismiss(true, [self] {
            if (self) self->validateExport();
        });
    }
}

void ExportTableViewController::showCheckFailure(const CheckResult& result) {
    QPointer<ExportTableViewController> self(this);
    // Goes back one screen, but only if this one is still on top and is not the root. If the user
    // has moved on before pressing OK, nothing is popped.
    const auto leave = [self] {
        if (!self) return;
        if (NavigationController* navigation = self->navigationController();
            navigation && navigation->viewControllers().size() > 1 && navigation->topViewController() == self)
            navigation->popViewController(true);
    };
    switch (result.outcome) {
    case CheckOutcome::noJournal:
        presentNotice(QStringLiteral("No Journals Open."), QStringLiteral("You cannot export without being in a journal."),
                      leave);
        break;
    case CheckOutcome::noSpace: {
        // The needed size is optional, so the text falls back to a placeholder when it is not
        // known.
        const QString size =
            result.bytesRequired ? FileManager::fileStyleByteCount(*result.bytesRequired) : QStringLiteral("<unknown>");
        presentNotice(QStringLiteral("Insufficient space available."),
                      QStringLiteral("The app couldn't export data as there's insufficient free space needed for "
                                     "exporting. ") +
                          size + QStringLiteral(" of free space is needed in order to continue the export process."),
                      leave);
        break;
    }
    case CheckOutcome::unreadable:
        // No leave callback here: the user stays on this screen after OK, unlike in the two cases
        // above.
        presentNotice(QStringLiteral("Export Unavailable"),
                      QStringLiteral("The entries of '%1' could not be read, so it cannot be exported.").arg(result.group));
        break;
    // checkFinished does not send this outcome here; the case keeps the switch complete.
    case CheckOutcome::ready: break;
    }
}

void ExportTableViewController::setDatePickers(bool enabled, std::optional<Date> oldest, std::optional<Date> latest) {
    const std::optional<QString> group = EntryV3::currentDiaryGroup();
    // The journal is read again, as it may have been closed since the check began. Without one the
    // pickers go back to the disabled placeholder state, whatever dates were passed in.
    if (!enabled || !group) {
        m_startDay = QDate(2001, 1, 1);
        m_endDay = QDate::currentDate();
        m_minimumDay.reset();
        m_maximumDay.reset();
        m_datesEnabled = false;
    } else {
        // A journal with no entries gives today for both days, so the range is that single day.
        m_startDay = exportOptionsDay(oldest.value_or(Date::now()));
        m_endDay = exportOptionsDay(latest.value_or(Date::now()));
        // The span of the entries is also the limit of the pickers: with entries from 3 May to 20
        // June, no day outside those can be picked.
        m_minimumDay = m_startDay;
        m_maximumDay = m_endDay;
        m_datesEnabled = true;
    }
    // cellForRow builds new pickers from the fields above, so the reload comes last. Before the
    // view is loaded there is no table to refresh, and the fields alone carry the state.
    if (isViewLoaded()) tableView()->reloadSections({kRangeSection});
}

// The fields are set even when no picker exists yet; cellForRow reads them when it builds one. The
// order of the two days is not checked here but in validateExport.
void ExportTableViewController::setDays(const QDate& start, const QDate& end) {
    m_startDay = start;
    m_endDay = end;
    if (m_startDatePicker) m_startDatePicker->setDate(start);
    if (m_endDatePicker) m_endDatePicker->setDate(end);
}

DataExporter::DateRange ExportTableViewController::chosenRange() const {
    // Both days count in full: choosing 3 May twice gives 3 May from its start to its end, not an
    // empty range.
    return {exportOptionsDayStart(m_startDay), exportOptionsDayStart(m_endDay).endOfDay()};
}

// ---- Export

void ExportTableViewController::updateExportButton() { m_exportButton->setEnabled(m_selectedOption.has_value()); }

void ExportTableViewController::performExport() { validateExport(); }

// Shows a message with a single OK button. The callback runs when OK is pressed and may be left
// empty.
void ExportTableViewController::presentNotice(const QString& title, const QString& message, std::function<void()> then) {
    auto* alert = new AlertController(title, message);
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel, [then](const AlertAction&) {
        if (then) then();
    }));
    present(alert, true);
}

void ExportTableViewController::validateExport() {
    // Keeps a repeated shortcut from stacking a second alert on the one already shown.
    if (presentedViewController()) return;
    // The button depends only on a chosen option, so an export can be asked for while the check
    // still runs. This alert has no buttons; checkFinished dismisses it and calls this method
    // again on success.
    if (!m_dataChecked) {
        auto* alert = new AlertController(QStringLiteral("Validating data..."),
                                          QStringLiteral("Please wait while your existing data is being validated for "
                                                         "exporting..."));
        alert->setObjectName(QStringLiteral("validatingDataAlert"));
        m_waitingAlert = alert;
        present(alert, true);
        return;
    }
    // Each picker is limited to the entries' span but not to the other picker, so the days can
    // cross. Equal days pass and export one day.
    if (m_startDay > m_endDay) {
        presentNotice(QStringLiteral("Export Date Range Invalid"),
                      QStringLiteral("You can't have a start date that's later than the end date."));
        return;
    }
    // The button is disabled without an option, but performExport is public and can be called
    // directly.
    if (!m_selectedOption) {
        presentNotice(QStringLiteral("Export Type not selected"), QStringLiteral("Please select export type before proceeding."));
        return;
    }
    QString message = QStringLiteral("You'll need to leave the app open until the export process ends.");
    if (m_dataIncomplete)
        message += QStringLiteral("\n\nWARNING: Some data aren't downloaded or accessible, and will thus not be included "
                                  "in the export. The provided dates may also not be accurate.");
    auto* alert = new AlertController(QStringLiteral("Start export?"), message);
    alert->setObjectName(QStringLiteral("startExportAlert"));
    // The alert's action may run after the screen is gone, so it holds a guarded pointer instead
    // of a bare this.
    QPointer<ExportTableViewController> self(this);
    alert->addAction(AlertAction(QStringLiteral("Start"), AlertAction::Style::Default, [self](const AlertAction&) {
        if (self) self->launchExport();
    }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    present(alert, true);
}

void ExportTableViewController::launchExport() {
    print(QStringLiteral("Starting export: ") + m_selectedOption.value_or(QStringLiteral("nil")));
    // PDF and print share one segue; prepareForSegue tells them apart by the selected option. An
    // empty option equals none of the constants and ends in the last branch.
    if (m_selectedOption == ZIP_EX) {
        print(QStringLiteral("Launching ZIP export VC"));
        performSegue(QStringLiteral("zip_export"));
    } else if (m_selectedOption == PDF_EX || m_selectedOption == PDF_PT) {
        print(QStringLiteral("Launching PDF export VC"));
        performSegue(QStringLiteral("pdf_export"));
    } else {
        print(QStringLiteral("Invalid option??"));
    }
}

// Hands the settings to the next screen, told apart by its type. The PDF screen gets the range and
// all PDF options; the ZIP screen needs only the range.
void ExportTableViewController::prepareForSegue(StoryboardSegue& segue, QObject*) {
    const DataExporter::DateRange range = chosenRange();
    if (auto* pdf = qobject_cast<PdfExportViewController*>(segue.destination())) {
        if (m_selectedOption == PDF_PT && segue.identifier() == QLatin1String("pdf_export"))
            pdf->performPrintingInstead = true;
        // Grouping by month splits the document per month, otherwise per day. An empty title,
        // possible if the journal's name is empty, becomes the generic one.
        pdf->configure(range, m_monthGroup ? PDFGenerator::PDFSplitType::month : PDFGenerator::PDFSplitType::day,
                       m_pageNumbers, m_coverPage,
                       m_coverPageTitle.isEmpty() ? QStringLiteral("JOURNAL") : m_coverPageTitle);
    } else if (auto* zip = qobject_cast<ZipExportViewController*>(segue.destination())) {
        zip->exportRange = range;
    }
}

void ExportTableViewController::promptForTitle() {
    auto* alert = new AlertController(QStringLiteral("Change Title"), QString());
    alert->setObjectName(QStringLiteral("changeTitleAlert"));
    const QString current = m_coverPageTitle;
    // The field goes with the alert before Done's action runs: its text is kept here.
    auto typed = std::make_shared<QString>(current);
    alert->addTextField([current, typed](QLineEdit* field) {
        QObject::connect(field, &QLineEdit::textChanged, field, [typed](const QString& text) { *typed = text; });
        field->setText(current);
        field->setPlaceholderText(QStringLiteral("Cover Page Title"));
        field->setAccessibleName(QStringLiteral("Cover Page Title"));
    });
    QPointer<ExportTableViewController> self(this);
    alert->addAction(AlertAction(QStringLiteral("Done"), AlertAction::Style::Default, [self, typed](const AlertAction&) {
        if (!self) return;
        // Typing "  Summer  " gives "Summer", and a field holding only spaces counts as emptied.
        const QString text = typed->trimmed();
        if (text.isEmpty()) return;  // an emptied field keeps the title
        self->m_coverPageTitle = text;
        // Rebuilds the title row so that it shows the new text.
        self->tableView()->reloadSections({kPdfSection});
    }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    present(alert, true);
}

// ---- The table

int ExportTableViewController::numberOfSections(const TableView*) const { return 3; }

// The counts must match the rows that cellForRow builds: three options, the journal with two date
// pickers, and four PDF settings.
int ExportTableViewController::numberOfRows(const TableView*, int section) const {
    switch (section) {
    case kKindSection: return 3;
    case kRangeSection: return 3;
    case kPdfSection: return 4;
    default: return 0;
    }
}

QString ExportTableViewController::titleForHeader(const TableView*, int section) const {
    switch (section) {
    case kKindSection: return QStringLiteral("Export As");
    case kRangeSection: return QStringLiteral("Date Range");
    case kPdfSection: return QStringLiteral("PDF Options");
    default: return {};
    }
}

QString ExportTableViewController::titleForFooter(const TableView*, int section) const {
    if (section == kPdfSection) return QStringLiteral("Without grouping by month, each entry starts a new page.");
    return {};
}

// Finds the cell by the option's position, which is also its row. The result is null for an
// unknown option and for a row that has not been built or has been deleted.
TableViewCell* ExportTableViewController::optionCell(const QString& option) const {
    const QString options[] = {ZIP_EX, PDF_EX, PDF_PT};
    for (int i = 0; i < 3; ++i)
        if (options[i] == option) return m_optionCells[i];
    return nullptr;
}

// The checkmark is the only sign of the state. didSelectRow updates it in place when the row is
// chosen.
TableViewCell* ExportTableViewController::makeToggleCell(const QString& name, const QString& text, bool on,
                                                         const QString& tip) {
    auto* cell = new TableViewCell;
    cell->setObjectName(name);
    cell->textLabel()->setText(text);
    cell->setAccessoryType(on ? TableViewCell::AccessoryType::Checkmark : TableViewCell::AccessoryType::None);
    cell->setToolTip(tip);
    cell->setAccessibilityHint(QStringLiteral("Turns it on or off."));
    return cell;
}

// Makes a new cell on each call and stores it in a guarded pointer, so the accessors give the
// latest cell, or null once it is deleted. State is read from the fields and never from an old
// cell.
TableViewCell* ExportTableViewController::cellForRow(TableView*, const IndexPath& indexPath) {
    const std::optional<QString> group = EntryV3::currentDiaryGroup();
    if (indexPath.section == kKindSection && indexPath.row >= 0 && indexPath.row < 3) {
        const QString options[] = {ZIP_EX, PDF_EX, PDF_PT};
        auto* cell = new TableViewCell;
        cell->setObjectName(QStringLiteral("exportOption") + options[indexPath.row]);
        cell->textLabel()->setText(kOptionTitles[indexPath.row]);
        if (indexPath.row == 0) {
            // Only the ZIP row names the journal beside its title.
            cell->detailTextLabel()->setText(group.value_or(QString()));
            cell->detailTextLabel()->show();
        }
        cell->setToolTip(kOptionTips[indexPath.row]);
        cell->setAccessoryType(m_selectedOption == options[indexPath.row] ? TableViewCell::AccessoryType::Checkmark
                                                                          : TableViewCell::AccessoryType::None);
        m_optionCells[indexPath.row] = cell;
        return cell;
    }
    if (indexPath.section == kRangeSection) {
        auto* cell = new TableViewCell;
        // The rows of this section are not choices themselves: one shows the journal, the others
        // hold pickers.
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        if (indexPath.row == 0) {
            cell->setObjectName(QStringLiteral("journalIndicatorCell"));
            cell->textLabel()->setText(QStringLiteral("Journal"));
            cell->detailTextLabel()->setText(group.value_or(QStringLiteral("?")));
            cell->detailTextLabel()->show();
            cell->setToolTip(QStringLiteral("The open journal is the one exported"));
            m_journalIndicatorCell = cell;
            return cell;
        }
        const bool start = indexPath.row == 1;
        cell->setObjectName(start ? QStringLiteral("startDateCell") : QStringLiteral("endDateCell"));
        cell->textLabel()->setText(start ? QStringLiteral("From") : QStringLiteral("To"));
        auto* picker = new QDateEdit(cell);
        picker->setObjectName(start ? QStringLiteral("startDatePicker") : QStringLiteral("endDatePicker"));
        picker->setAccessibleName(start ? QStringLiteral("First Day") : QStringLiteral("Last Day"));
        picker->setToolTip(start ? QStringLiteral("The first day to export") : QStringLiteral("The last day to export"));
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        // The limits go in before the date. They are absent while the placeholder dates are shown,
        // and the picker is then disabled.
        if (m_minimumDay && m_maximumDay) picker->setDateRange(*m_minimumDay, *m_maximumDay);
        picker->setDate(start ? m_startDay : m_endDay);
        picker->setEnabled(m_datesEnabled);
        QPointer<ExportTableViewController> self(this);
        // Connected only after the limits and date are set. A new QDateEdit starts at 1 January
        // 2000, and setting limits of 3 May to 20 June 2024 moves it to 3 May; were the slot
        // connected by then, the "To" picker would overwrite m_endDay with 3 May before it was
        // read.
        connect(picker, &QDateEdit::dateChanged, this, [self, start](const QDate& day) {
            if (!self) return;
            (start ? self->m_startDay : self->m_endDay) = day;
        });
        cell->contentLayout()->addWidget(picker);
        // Focus given to the row goes to the picker, so the keyboard reaches the date directly.
        cell->setFocusProxy(picker);
        (start ? m_startDatePicker : m_endDatePicker) = picker;
        return cell;
    }
    if (indexPath.section == kPdfSection) {
        switch (indexPath.row) {
        case 0:
            m_coverPageToggleCell = makeToggleCell(QStringLiteral("coverPageToggleCell"), QStringLiteral("Front Page"),
                                                   m_coverPage, QStringLiteral("Begin the PDF with a front page"));
            return m_coverPageToggleCell;
        case 1: {
            auto* cell = new TableViewCell;
            cell->setObjectName(QStringLiteral("coverPageTitleCell"));
            cell->textLabel()->setText(QStringLiteral("Front Page Title"));
            cell->detailTextLabel()->setText(m_coverPageTitle);
            cell->detailTextLabel()->show();
            cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
            cell->setToolTip(QStringLiteral("Change the title on the front page"));
            m_coverPageTitleCell = cell;
            return cell;
        }
        case 2:
            m_pageNumberToggleCell = makeToggleCell(QStringLiteral("pageNumberToggleCell"), QStringLiteral("Page Numbers"),
                                                    m_pageNumbers, QStringLiteral("Number the pages"));
            return m_pageNumberToggleCell;
        case 3:
            m_monthGroupToggleCell =
                makeToggleCell(QStringLiteral("monthGroupToggleCell"), QStringLiteral("Group by month"), m_monthGroup,
                               QStringLiteral("Put the entries of a month together, else each entry on its own pages"));
            return m_monthGroupToggleCell;
        default: break;
        }
    }
    // An unknown section or row gets an empty cell, so the table is never handed a null.
    return new TableViewCell;
}

// Options act as one choice out of three, while the PDF rows switch on and off by themselves. Both
// change the field and the checkmark directly, without a reload, so the cells stay in place.
void ExportTableViewController::didSelectRow(TableView* table, const IndexPath& indexPath) {
    if (indexPath.section == kKindSection && indexPath.row >= 0 && indexPath.row < 3) {
        const QString options[] = {ZIP_EX, PDF_EX, PDF_PT};
        m_selectedOption = options[indexPath.row];
        // All three marks are set again, which clears the previous one. Choosing the selected
        // option again leaves it selected.
        for (int i = 0; i < 3; ++i)
            if (m_optionCells[i])
                m_optionCells[i]->setAccessoryType(i == indexPath.row ? TableViewCell::AccessoryType::Checkmark
                                                                      : TableViewCell::AccessoryType::None);
        updateExportButton();
    } else if (indexPath.section == kPdfSection) {
        TableViewCell* cell = table->cellForRow(indexPath);
        // Points at the field the row switches. It stays null for the title row, which opens a
        // prompt instead, and for unknown rows.
        bool* toggle = nullptr;
        switch (indexPath.row) {
        case 0: toggle = &m_coverPage; break;
        case 1: promptForTitle(); break;
        case 2: toggle = &m_pageNumbers; break;
        case 3: toggle = &m_monthGroup; break;
        default: break;
        }
        if (toggle) {
            *toggle = !*toggle;
            // The field has already changed, so a missing cell only means there is no mark to
            // update; the next build reads the field.
            if (cell)
                cell->setAccessoryType(*toggle ? TableViewCell::AccessoryType::Checkmark
                                               : TableViewCell::AccessoryType::None);
        }
    }
    // Checkmarks show the choices, so the row's own selection is cleared after each pick.
    table->selectRow(std::nullopt);
}
