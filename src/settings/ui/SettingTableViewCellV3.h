#pragma once

#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"

#include <QPointer>

#include <functional>

class QHBoxLayout;
class QLabel;
class QSlider;
class QTimeEdit;
class SegmentedControl;

// The one row of every settings page. Its kind (the reuse identifier) says
// which controls it carries:
//   "Switch"            mainLabel, mainSwitch at the end
//   "SegmentedControl"  mainSegmentedControl
//   "Slider"            mainSlider (0…100; stores on release and key steps)
//   "DatePicker"        mainDatePicker, a time "HH:mm"
//   "Label"             mainLabel
//   "Action", "TintedAction", "DestructiveAction"   mainLabel; selecting runs customSelectHandler
//   "TitleSubtitle"     mainLabel, secondaryLabel
//   "ColorScheme"       mainLabel, colorStackView
//   "Cell"              mainLabel and the check mark (the row's checked state)
// A control's change reaches customUpdateHandler with the control as sender.
// Rows are made fresh whenever the table asks for them.
class SettingTableViewCellV3 : public TableViewCell {
    Q_OBJECT
public:
    using SelectHandler = std::function<void()>;
    using UpdateHandler = std::function<void(QObject* sender)>;

    explicit SettingTableViewCellV3(const QString& reuseIdentifier, QWidget* parent = nullptr);

    QString reuseIdentifier() const { return m_reuseIdentifier; }

    QLabel* mainLabel() const { return textLabel(); }
    QLabel* secondaryLabel() const { return detailTextLabel(); }
    Switch* mainSwitch() const { return m_switch; }
    SegmentedControl* mainSegmentedControl() const { return m_segmentedControl; }
    QSlider* mainSlider() const { return m_slider; }
    QTimeEdit* mainDatePicker() const { return m_datePicker; }
    QWidget* colorStackView() const { return m_colorStackView; }
    QHBoxLayout* colorStackLayout() const { return m_colorStackLayout; }

    SelectHandler customSelectHandler;
    UpdateHandler customUpdateHandler;

    // Every control back to its plain state: texts empty, a switch that is
    // on, no segments, a slider 0…100 at 50, no swatches; all enabled and shown.
    virtual void resetControls();
    // Runs the select handler; without one, flips an enabled switch as a
    // click on it would.
    virtual void performSelectAction();
    // A control of the row changed value.
    void onUpdate(QObject* sender);

    // The name screen readers give the row's control: the row's title, else
    // the given fallback (the section's header).
    void nameControls(const QString& fallback);

private:
    QString m_reuseIdentifier;
    QPointer<Switch> m_switch;
    SegmentedControl* m_segmentedControl = nullptr;
    QSlider* m_slider = nullptr;
    QTimeEdit* m_datePicker = nullptr;
    QWidget* m_colorStackView = nullptr;
    QHBoxLayout* m_colorStackLayout = nullptr;
};
