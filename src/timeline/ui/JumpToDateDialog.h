#pragma once

#include "core/Date.h"

#include <QDialog>

#include <functional>
#include <optional>

class QDateEdit;

// Asks for a day to jump to: a date field with a calendar popup, starting at
// the day the calendar shows. OK hands the start of the chosen day on;
// Cancel does nothing.
class JumpToDateDialog : public QDialog {
    Q_OBJECT
public:
    explicit JumpToDateDialog(Date shownDate, QWidget* parent = nullptr);

    QDateEdit* dateEdit() const { return m_dateEdit; }
    // The start of the chosen day in the user's zone.
    Date chosenDay() const;

    // Shows the dialog window-modal and calls back with the day on OK.
    static JumpToDateDialog* ask(QWidget* parent, Date shownDate, std::function<void(Date)> onChosen);

private:
    QDateEdit* m_dateEdit = nullptr;
};
