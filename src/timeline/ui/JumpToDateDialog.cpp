/*
 * Lets the user pick a day and passes the instant that day begins to a callback. The instant shown
 * now becomes a QDate for the edit field, and chosenDay turns the field's QDate back into an
 * instant, both through an ICU Gregorian calendar in the default zone. ask builds the dialog,
 * opens it without blocking and hands it the job of deleting itself.
 */
#include "timeline/ui/JumpToDateDialog.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include <unicode/gregocal.h>

namespace {

// Gregorian fields in the user's zone, whatever calendar the locale prefers.
QDate toQDate(Date date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(status);
    // ICU counts milliseconds, Date counts seconds; startOf divides by the same 1000.
    cal.setTime(date.timeIntervalSince1970() * 1000.0, status);
    // ICU months start at 0 and QDate months at 1, so March comes out of ICU as 2 and goes in as
    // 3.
    return QDate(cal.get(UCAL_EXTENDED_YEAR, status), cal.get(UCAL_MONTH, status) + 1, cal.get(UCAL_DATE, status));
}

Date startOf(const QDate& day) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(status);
    // A new calendar holds the current moment. Without clearing it, the hour, minute and second of
    // now would stay and the result would not be the start of the day.
    cal.clear();
    cal.set(UCAL_EXTENDED_YEAR, day.year());
    cal.set(UCAL_MONTH, day.month() - 1);
    cal.set(UCAL_DATE, day.day());
    return Date(cal.getTime(status) / 1000.0);
}

}  // namespace

JumpToDateDialog::JumpToDateDialog(Date shownDate, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Jump to Date"));
    m_dateEdit = new QDateEdit(toQDate(shownDate), this);
    m_dateEdit->setCalendarPopup(true);
    m_dateEdit->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    m_dateEdit->setAccessibleName(QStringLiteral("Date"));
    m_dateEdit->setToolTip(tr("The day to jump to"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Date"), m_dateEdit);
    form->addRow(buttons);
    m_dateEdit->setFocus();
}

Date JumpToDateDialog::chosenDay() const { return startOf(m_dateEdit->date()); }

JumpToDateDialog* JumpToDateDialog::ask(QWidget* parent, Date shownDate, std::function<void(Date)> onChosen) {
    auto* dialog = new JumpToDateDialog(shownDate, parent);
    // The dialog frees itself once closed, so the pointer returned below must not be kept past
    // that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    connect(dialog, &QDialog::accepted, dialog, [dialog, onChosen = std::move(onChosen)] {
        // The day is read here because the field still exists: delete-on-close defers the deletion
        // to the event loop. An empty callback is skipped, as calling it would throw.
        if (onChosen) onChosen(dialog->chosenDay());
    });
    dialog->open();
    return dialog;
}
