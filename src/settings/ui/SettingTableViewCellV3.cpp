/*
 * Builds a settings row whose controls follow from its reuse identifier. The constructor creates
 * the fixed controls and then calls resetControls(), which also creates the switch and gives the
 * row its plain state. Page code afterwards fills in texts, values and handlers. Changes from a
 * control go through onUpdate() to customUpdateHandler, while selecting the row goes through
 * performSelectAction(). The reset must therefore not look like a user's change.
 */
#include "settings/ui/SettingTableViewCellV3.h"

#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimeEdit>

SettingTableViewCellV3::SettingTableViewCellV3(const QString& reuseIdentifier, QWidget* parent)
    : TableViewCell(parent), m_reuseIdentifier(reuseIdentifier) {
    setObjectName(QStringLiteral("SettingRow_") + reuseIdentifier);
    // An identifier that matches none of these branches adds no control here; "Switch" is one of
    // them, as its control is made in resetControls().
    if (reuseIdentifier == QLatin1String("SegmentedControl")) {
        m_segmentedControl = new SegmentedControl(this);
        m_segmentedControl->setObjectName(QStringLiteral("mainSegmentedControl"));
        contentLayout()->addWidget(m_segmentedControl, 2);
        connect(m_segmentedControl, &SegmentedControl::valueChanged, this, [this] { onUpdate(m_segmentedControl); });
    } else if (reuseIdentifier == QLatin1String("Slider")) {
        m_slider = new QSlider(Qt::Horizontal, this);
        m_slider->setObjectName(QStringLiteral("mainSlider"));
        // Each stored value rewrites the settings file: store once the knob is let go.
        m_slider->setTracking(false);
        contentLayout()->addWidget(m_slider, 3);
        connect(m_slider, &QSlider::valueChanged, this, [this] { onUpdate(m_slider); });
    } else if (reuseIdentifier == QLatin1String("DatePicker")) {
        m_datePicker = new QTimeEdit(this);
        m_datePicker->setObjectName(QStringLiteral("mainDatePicker"));
        m_datePicker->setDisplayFormat(QStringLiteral("HH:mm"));
        contentLayout()->addWidget(m_datePicker);
        connect(m_datePicker, &QTimeEdit::timeChanged, this, [this] { onUpdate(m_datePicker); });
    } else if (reuseIdentifier == QLatin1String("ColorScheme")) {
        auto* swatches = new QFrame(this);
        swatches->setFrameShape(QFrame::Box);
        swatches->setForegroundRole(QPalette::Mid);
        m_colorStackView = swatches;
        m_colorStackView->setObjectName(QStringLiteral("colorStackView"));
        m_colorStackLayout = new QHBoxLayout(m_colorStackView);
        m_colorStackLayout->setContentsMargins(1, 1, 1, 1);
        m_colorStackLayout->setSpacing(0);
        contentLayout()->addWidget(m_colorStackView);
    }
    if (reuseIdentifier == QLatin1String("TitleSubtitle")) secondaryLabel()->show();
    if (reuseIdentifier == QLatin1String("DestructiveAction") || reuseIdentifier == QLatin1String("Action") ||
        reuseIdentifier == QLatin1String("TintedAction"))
        mainLabel()->setObjectName(QStringLiteral("actionTitle"));
    // Called from the constructor, this runs this class's version even if a subclass overrides
    // resetControls().
    resetControls();
}

void SettingTableViewCellV3::resetControls() {
    mainLabel()->clear();
    secondaryLabel()->clear();
    if (m_reuseIdentifier == QLatin1String("Switch")) {
        // Each reset makes a new switch instead of restoring the old one, so pointers taken from
        // mainSwitch() before a reset must not be kept.
        auto* fresh = new Switch(this);
        fresh->setObjectName(QStringLiteral("mainSwitch"));
        fresh->setChecked(true);
        // The handler is tied to clicks, and is connected after the starting state is set.
        connect(fresh, &Switch::clicked, this, [this, fresh] { onUpdate(fresh); });
        setAccessoryView(fresh);  // deletes the old one
        m_switch = fresh;
    }
    if (m_segmentedControl) m_segmentedControl->removeAllSegments();
    if (m_slider) {
        // Changing the range or value would emit valueChanged and run a customUpdateHandler left
        // from before the reset, which could store 50 as if the user had chosen it.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(0, 100);
        m_slider->setValue(50);
    }
    if (m_datePicker) {
        // Signals are held back here for the same reason. Only the limits are cleared; the
        // displayed time is not set.
        const QSignalBlocker quiet(m_datePicker);
        m_datePicker->clearMinimumTime();
        m_datePicker->clearMaximumTime();
    }
    if (m_colorStackLayout) {
        // takeAt() hands the layout item over to the caller. The widget is deleted first, because
        // it is reached through the item, and the loop ends when the layout is empty.
        while (QLayoutItem* item = m_colorStackLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    }
    // The casts give the controls one common pointer type for the list; those this kind of row
    // lacks are null and skipped.
    for (QWidget* control : {static_cast<QWidget*>(m_switch.data()), static_cast<QWidget*>(m_segmentedControl),
                             static_cast<QWidget*>(m_slider), static_cast<QWidget*>(m_datePicker)}) {
        if (!control) continue;
        control->setEnabled(true);
        control->show();
    }
}

void SettingTableViewCellV3::performSelectAction() {
    // A select handler takes over completely: on a switch row that has one, selecting the row does
    // not flip the switch here.
    if (customSelectHandler) {
        customSelectHandler();
        return;
    }
    if (m_switch && m_switch->isEnabled() && customUpdateHandler) {
        // The switch is flipped before the handler runs, so a handler that reads its state from
        // the sender sees the new value. Without an update handler nothing is flipped.
        m_switch->setOn(!m_switch->isOn(), true);
        customUpdateHandler(m_switch);
    }
}

void SettingTableViewCellV3::onUpdate(QObject* sender) {
    if (customUpdateHandler) customUpdateHandler(sender);
}

void SettingTableViewCellV3::nameControls(const QString& fallback) {
    // Call this after the title is set, since an empty title selects the fallback and hides the
    // label.
    const QString name = mainLabel()->text().isEmpty() ? fallback : mainLabel()->text();
    for (QWidget* control : {static_cast<QWidget*>(m_switch.data()), static_cast<QWidget*>(m_segmentedControl),
                             static_cast<QWidget*>(m_slider), static_cast<QWidget*>(m_datePicker),
                             m_colorStackView}) {
        // A name given earlier, such as the one a page sets on its time picker, is kept.
        if (control && control->accessibleName().isEmpty()) control->setAccessibleName(name);
    }
    // A row that is only a control reads as that control.
    if (mainLabel()->text().isEmpty()) {
        mainLabel()->hide();
        if (!m_switch) setAccessibilityLabels(name, std::nullopt);
    }
}
