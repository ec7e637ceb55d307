#include "entrypages/ui/EntryMetadataViewControllerV3.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrypages/ui/EntryMetadataCollectionView.h"
#include "entrypages/ui/EntryMetadataItemModel.h"
#include "entrypages/ui/EntryMetadataTextCollectionViewCell.h"
#include "entrystore/EmojiChoices.h"
#include "entrystore/OpenWeatherAPI.h"
#include "entrystore/WeatherServiceCredentials.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PresentationDialog.h"
#include "timeline/VCEntryDataSource.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

const QString EntryMetadataViewControllerV3::kStoryboardIdentifier = QStringLiteral("EntryMetadataViewController");
const QString EntryMetadataViewControllerV3::kNavigationIdentifier =
    QStringLiteral("EntryMetadataNavigationController");
const QString EntryMetadataViewControllerV3::kShowMetadataEditorSegue = QStringLiteral("showMetadataEditor");
const QSize EntryMetadataViewControllerV3::kInitialContentSize(400, 800);

namespace {

const QString autoSelectTitle = QStringLiteral("Auto-Select");
const QString autoSelectedTitle = QStringLiteral("(auto-selected)");
const QString autoSelectErrorTitle = QStringLiteral("Auto-Select Error");
const QString moodErrorMessage =
    QStringLiteral("Unable to automatically determine mood.\n\nThe entry might not be available,  or there was an "
                   "unexpected failure in the AI system.");
const QString weatherErrorMessage =
    QStringLiteral("Unable to automatically determine weather.\n\nThe entry might not be available, or you are not "
                   "connected to the Internet.");
const QString weatherKeyMissingMessage =
    QStringLiteral("Unable to automatically determine weather.\n\nPenmoor has no API key for the weather service. "
                   "Set the Weather Service Key in Settings > Automation & AI.");
const QString locationTokenMissingMessage =
    QStringLiteral("Unable to automatically determine weather.\n\nPenmoor cannot find where you are: location access "
                   "is off and there is no IP Location Token. Set the token in Settings > Automation & AI, or allow "
                   "location access.");

// Why no weather is known: a key the update needs and lacks, else the entry or the network.
QString unknownWeatherMessage() {
    if (WeatherServiceCredentials::weatherAPIKey().trimmed().isEmpty()) return weatherKeyMissingMessage;
    if (WeatherServiceCredentials::ipGeolocationToken().trimmed().isEmpty() && !openWeatherAPI().locationAccessAllowed())
        return locationTokenMissingMessage;
    return weatherErrorMessage;
}
constexpr double nearNowSeconds = 3600;

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The locale's short date and time, with the year in full.
QString datePickerFormat() {
    const QLocale locale;
    QString date = locale.dateFormat(QLocale::ShortFormat);
    if (!date.contains(QStringLiteral("yyyy"))) date.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return date + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat);
}

}  // namespace

EntryMetadataViewControllerV3::EntryMetadataViewControllerV3(QWidget* parent)
    : ViewController(parent), moodList(moodEmojiChoices()), weatherList(weatherEmojiChoices()) {
    setTitle(QStringLiteral("Entry Metadata"));
    setAccessibleName(QStringLiteral("Entry Metadata"));
    m_closeAction = new QAction(QStringLiteral("Close"), this);
    m_closeAction->setToolTip(QStringLiteral("Close (Esc)"));
    m_closeAction->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    m_closeAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_closeAction->setAutoRepeat(false);
    connect(m_closeAction, &QAction::triggered, this, &EntryMetadataViewControllerV3::closeEditor);
    addAction(m_closeAction);
    navigationItem()->setLeftBarButtonItems({m_closeAction});
    navigationItem()->setLargeTitleDisplayMode(NavigationItem::LargeTitleDisplayMode::Never);
    buildView();
}

EntryMetadataViewControllerV3::~EntryMetadataViewControllerV3() = default;

void EntryMetadataViewControllerV3::buildView() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollView = new QScrollArea(this);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the controls inside; the area follows them.
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    m_scrollView->setAccessibleName(QStringLiteral("Entry Metadata"));
    outer->addWidget(m_scrollView);

    m_content = new QWidget;
    auto* form = new QVBoxLayout(m_content);
    form->setContentsMargins(16, 12, 16, 16);
    form->setSpacing(6);

    const auto header = [&](const QString& title, QPushButton* button) {
        auto* row = new QHBoxLayout;
        row->addWidget(sectionTitle(title, m_content));
        row->addStretch(1);
        if (button) row->addWidget(button);
        form->addSpacing(6);
        form->addLayout(row);
    };

    m_autoMoodButton = new QPushButton(autoSelectTitle, m_content);
    m_autoMoodButton->setAccessibleName(QStringLiteral("Auto-Select Mood"));
    m_autoMoodButton->setToolTip(QStringLiteral("Choose the mood from the entry's text"));
    m_autoWeatherButton = new QPushButton(autoSelectTitle, m_content);
    m_autoWeatherButton->setAccessibleName(QStringLiteral("Auto-Select Weather"));
    m_autoWeatherButton->setToolTip(QStringLiteral("Use the current weather"));
    for (QPushButton* button : {m_autoMoodButton, m_autoWeatherButton}) {
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, &EntryMetadataViewControllerV3::tapAutoSelect);
    }

    using Layout = EntryMetadataCollectionView::Layout;
    m_moodView = new EntryMetadataCollectionView(Layout::Row, true, m_content);
    m_moodView->setAccessibleName(QStringLiteral("Mood"));
    m_weatherView = new EntryMetadataCollectionView(Layout::Row, true, m_content);
    m_weatherView->setAccessibleName(QStringLiteral("Weather"));
    m_tagView = new EntryMetadataCollectionView(Layout::Wrapping, false, m_content);
    m_tagView->setAccessibleName(QStringLiteral("Tags"));
    m_tagView->setToolTip(QStringLiteral("Drag a tag to rearrange; right-click for more"));

    m_datePicker = new QDateTimeEdit(m_content);
    m_datePicker->setAccessibleName(QStringLiteral("Date"));
    m_datePicker->setToolTip(QStringLiteral("The entry's date and time, in its own time zone"));
    m_datePicker->setCalendarPopup(true);
    // Each finished date saves and re-sorts: not every typed digit.
    m_datePicker->setKeyboardTracking(false);
    m_datePicker->setTimeSpec(Qt::UTC);
    m_datePicker->setDisplayFormat(datePickerFormat());
    m_datePicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    header(QStringLiteral("Mood"), m_autoMoodButton);
    form->addWidget(m_moodView);
    header(QStringLiteral("Weather"), m_autoWeatherButton);
    form->addWidget(m_weatherView);
    header(QStringLiteral("Tags"), nullptr);
    form->addWidget(m_tagView);
    header(QStringLiteral("Date"), nullptr);
    form->addWidget(m_datePicker);
    form->addStretch(1);
    m_scrollView->setWidget(m_content);

    setTabOrder(m_moodView, m_autoMoodButton);
    setTabOrder(m_autoMoodButton, m_weatherView);
    setTabOrder(m_weatherView, m_autoWeatherButton);
    setTabOrder(m_autoWeatherButton, m_tagView);
    setTabOrder(m_tagView, m_datePicker);
}

void EntryMetadataViewControllerV3::viewDidLoad() {
    ViewController::viewDidLoad();
    connect(m_moodView, &EntryMetadataCollectionView::chosen, this,
            [this](const QModelIndex& index) { choose(m_moodView, index); });
    connect(m_weatherView, &EntryMetadataCollectionView::chosen, this,
            [this](const QModelIndex& index) { choose(m_weatherView, index); });
    connect(m_tagView, &EntryMetadataCollectionView::chosen, this,
            [this](const QModelIndex& index) { choose(m_tagView, index); });
    connect(m_tagView, &EntryMetadataCollectionView::contextMenuRequested, this,
            &EntryMetadataViewControllerV3::showTagMenu);
    m_tagView->acceptsDrop = [this](const QMimeData& data) { return acceptsTagDrop(data); };
    m_tagView->performDrop = [this](const QMimeData& data, int destination) { dropTag(data, destination); };
    m_tagView->itemModel()->setDragData([this](int row) -> QMimeData* { return makeTagDrag(row); });
    connect(m_datePicker, &QDateTimeEdit::dateTimeChanged, this, &EntryMetadataViewControllerV3::onDateChange);
    setPreferredContentSize(kInitialContentSize);
}

void EntryMetadataViewControllerV3::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    refreshUI(false);
}

void EntryMetadataViewControllerV3::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    fitSheetToContent();
    for (EntryMetadataCollectionView* view : {m_moodView, m_weatherView})
        if (view->selectedRow() >= 0)
            view->scrollTo(view->itemModel()->index(view->selectedRow()), QAbstractItemView::PositionAtCenter);
    m_moodView->setFocus(Qt::OtherFocusReason);
    QObject* bar = navigationController() ? static_cast<QObject*>(navigationController()->navigationBar()) : nullptr;
    Accessibility::postScreenChanged(bar ? bar : this);
}

void EntryMetadataViewControllerV3::fitSheetToContent() {
    const int contentHeight = m_content->sizeHint().height();
    setPreferredContentSize(QSize(kInitialContentSize.width(), contentHeight));
    NavigationController* stack = navigationController();
    if (!stack) return;
    auto* sheet = qobject_cast<PresentationDialog*>(stack->window());
    if (!sheet) return;
    // The sheet keeps its bar and margins and grows or shrinks by what the form lacks or leaves over.
    QSize size(kInitialContentSize.width(),
               sheet->height() + contentHeight - m_scrollView->viewport()->height());
    stack->setPreferredContentSize(size);
    if (QWidget* presenter = sheet->parentWidget(); presenter && presenter->window()->isVisible())
        size = size.boundedTo(presenter->window()->size() * 0.95);
    sheet->resize(size);
}

// ---- State of the screen

bool EntryMetadataViewControllerV3::entryIsAvailable() const { return refEntry && refEntry->available(); }

void EntryMetadataViewControllerV3::updateAutoSelectButtons() {
    if (!entryIsAvailable()) {
        for (QPushButton* button : {m_autoMoodButton, m_autoWeatherButton}) {
            button->setEnabled(false);
            button->setText(autoSelectTitle);
        }
        return;
    }
    const bool automaticMood = refEntry->moodAutoSelectAllowed();
    m_autoMoodButton->setEnabled(!automaticMood);
    m_autoMoodButton->setText(automaticMood ? autoSelectedTitle : autoSelectTitle);

    const std::optional<Date> date = refEntry->date();
    const bool farFromNow =
        date && std::abs(date->timeIntervalSince1970() - Date::now().timeIntervalSince1970()) > nearNowSeconds;
    bool matches = false;
    if (SettingsV3::boolValue(SettingsV3::Key::autoWeatherSelection)) {
        const std::optional<QString> weather = refEntry->weather();
        const std::optional<QString> current = openWeatherAPI().currentWeatherEmoji();
        matches = weather && current && *weather == *current;
    }
    m_autoWeatherButton->setVisible(!farFromNow);
    m_autoWeatherButton->setEnabled(!matches && !farFromNow);
    m_autoWeatherButton->setText(matches && !farFromNow ? autoSelectedTitle : autoSelectTitle);
}

void EntryMetadataViewControllerV3::refreshUI(bool animated) {
    updateAutoSelectButtons();
    if (!entryIsAvailable()) {
        for (EntryMetadataCollectionView* view : {m_moodView, m_weatherView, m_tagView}) view->itemModel()->setItems({});
        m_datePicker->setEnabled(false);
        const QSignalBlocker quiet(m_datePicker);
        m_datePicker->setDateTime(TimeZone::current().wallClock(Date::now()));
        return;
    }
    // Qt's item views scroll without animation; the selection fades in either way.
    Q_UNUSED(animated);
    const auto show = [](EntryMetadataCollectionView* view, const QStringList& values,
                         const std::optional<QString>& stored, QString (*nameOf)(const QString&)) {
        QList<EntryMetadataItemModel::Item> items;
        // The emoji shows; a screen reader says its word.
        for (const QString& value : values) items.append({value, nameOf(value), false});
        view->itemModel()->setItems(items);
        view->showSelectedRow(int(values.indexOf(stored.value_or(EntryV3::noneMarker))));
    };
    show(m_moodView, moodList, refEntry->mood(), moodEmojiName);
    show(m_weatherView, weatherList, refEntry->weather(), weatherEmojiName);
    reloadTags();
    m_datePicker->setEnabled(true);
    showDate();
    if (isAppeared()) fitSheetToContent();
}

void EntryMetadataViewControllerV3::showDate() {
    const QSignalBlocker quiet(m_datePicker);
    // The stored fields: an entry that stopped being available springs back to them.
    const std::optional<Date> date = refEntry ? refEntry->_date() : std::nullopt;
    const TimeZone zone = (refEntry ? refEntry->_timezone() : std::nullopt).value_or(TimeZone::current());
    m_datePicker->setDateTime(zone.wallClock(date.value_or(Date::now())));
}

// ---- Changes

void EntryMetadataViewControllerV3::choose(EntryMetadataCollectionView* view, const QModelIndex& index) {
    if (!entryIsAvailable() || !index.isValid()) return;
    if (view == m_tagView) {
        chooseTag(index.row());
        return;
    }
    const QStringList& values = view == m_moodView ? moodList : weatherList;
    if (index.row() >= values.size()) return;
    const QString value = values.at(index.row());
    const std::optional<QString> stored = value == EntryV3::noneMarker ? std::nullopt : std::optional<QString>(value);
    view->showSelectedRow(index.row(), false);
    if (view == m_moodView) {
        refEntry->updateTrackedValue(EntryV3::TrackedField::mood, stored, true);
        refEntry->setMoodAutoSelectAllowed(false);
    } else {
        refEntry->updateTrackedValue(EntryV3::TrackedField::weather, stored, true);
    }
    saveAndNotify();
    updateAutoSelectButtons();
}

void EntryMetadataViewControllerV3::tapAutoSelect() { autoSelect(sender()); }

void EntryMetadataViewControllerV3::autoSelect(QObject* sender) {
    if (sender == m_autoMoodButton) {
        std::optional<QString> mood;
        if (refEntry) {
            refEntry->setMoodAutoSelectAllowed(true);
            mood = refEntry->autoselectMood();
        }
        if (!mood) presentMessage(autoSelectErrorTitle, moodErrorMessage);
    } else if (sender == m_autoWeatherButton) {
        const std::optional<QString> current = openWeatherAPI().currentWeatherEmoji();
        if (current && entryIsAvailable()) {
            refEntry->updateTrackedValue(EntryV3::TrackedField::weather, current, true);
        } else if (!entryIsAvailable()) {
            presentMessage(autoSelectErrorTitle, weatherErrorMessage);
        } else {
            // The keys come from the keyring, read on a worker once per run.
            WeatherServiceCredentials::whenLoaded(
                this, [this] { presentMessage(autoSelectErrorTitle, unknownWeatherMessage()); });
        }
    }
    refreshUI(true);
    saveAndNotify();
}

void EntryMetadataViewControllerV3::onDateChange() {
    if (!entryIsAvailable()) {
        showDate();
        return;
    }
    const TimeZone zone = refEntry->timezone().value_or(TimeZone::current());
    const std::optional<Date> before = refEntry->date();
    // The reading shown for the stored date is that date, to the last fraction.
    if (before && zone.wallClock(*before) == m_datePicker->dateTime()) return;
    refEntry->setDate(zone.dateFromWallClock(m_datePicker->dateTime()));
    updateAutoSelectButtons();
    saveAndNotify();
    VCEntryDataSource& model = VCEntryDataSource::shared();
    model.reorderEntries();
    model.rebuildDayTable();
}

void EntryMetadataViewControllerV3::saveAndNotify() {
    if (!entryIsAvailable()) return;
    if (!refEntry->save(true, true))
        presentMessage(QStringLiteral("Save Failed"), QStringLiteral("The change is kept and will be saved again."));
    if (onUpdateHandler) onUpdateHandler();
}

void EntryMetadataViewControllerV3::closeEditor() {
    if (NavigationController* stack = navigationController())
        stack->dismiss(true);
    else
        dismiss(true);
}

void EntryMetadataViewControllerV3::presentMessage(const QString& title, const QString& message) {
    auto* alert = new AlertController(title, message);
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Default));
    presentAlert(alert);
}

void EntryMetadataViewControllerV3::presentAlert(AlertController* alert) {
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus)) focus = m_moodView;
    present(alert, true);
    if (presentedViewController() != alert) return;  // refused: another alert is up
    QPointer<EntryMetadataViewControllerV3> editor(this);
    connect(alert, &QObject::destroyed, this, [editor, focus] {
        QTimer::singleShot(0, editor, [editor, focus] {
            if (!editor || !editor->isAppeared() || editor->presentedViewController() || !focus) return;
            editor->window()->activateWindow();
            QApplication::setActiveWindow(editor->window());
            focus->setFocus(Qt::OtherFocusReason);
        });
    });
}
