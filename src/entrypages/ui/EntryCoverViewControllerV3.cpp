/*
 * Shows a journal's cover: a large title, an optional second line, the number of entries or a
 * filter notice, and a footer with the data source's status. The labels are built once when the
 * view loads, and updateCover fills them before each appearance from the current journal and the
 * shared data source. Between appearing and disappearing the page observes that source, whose
 * status changes reach the footer only. The full title is kept in m_title while its label may hold
 * a shortened form, so the fit can be worked out again after each resize.
 */
#include "entrypages/ui/EntryCoverViewControllerV3.h"

#include "core/SettingsV3.h"
#include "core/StringHelpers.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/Accessibility.h"
#include "timeline/VCEntryDataSource.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

const QString EntryCoverViewControllerV3::kStoryboardIdentifier = QStringLiteral("EntryCoverViewController");

namespace {

QLabel* makeLabel(QWidget* parent, const QString& name, int pointSizeDelta, bool bold, QPalette::ColorRole role) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = label->font();
    // The size is relative to the label's default font: with a default of 10 points, a delta of 18
    // gives 28.
    font.setPointSizeF(font.pointSizeF() + pointSizeDelta);
    font.setBold(bold);
    label->setFont(font);
    label->setForegroundRole(role);
    // The label takes the column's width, never more, so it stays centred.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Words wrap at spaces; a word wider than the column alone is elided.
QString fitToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    // Line breaks are kept and each line is fitted by itself. In a narrow column "My
    // Extraordinarily" keeps "My" whole and only the long word gets an ellipsis, because the label
    // can wrap between words but not inside one.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QStringList words = line.split(QLatin1Char(' '));
        for (QString& word : words)
            if (metrics.horizontalAdvance(word) > width) word = metrics.elidedText(word, Qt::ElideRight, width);
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

EntryCoverViewControllerV3::EntryCoverViewControllerV3(QWidget* parent) : ViewController(parent) {
    setAccessibleName(tr("Cover Page"));
}

// The model keeps plain pointers to its observers.
EntryCoverViewControllerV3::~EntryCoverViewControllerV3() { VCEntryDataSource::shared().removeUiDelegate(this); }

void EntryCoverViewControllerV3::viewDidLoad() {
    ViewController::viewDidLoad();
    titleLabel = makeLabel(this, QStringLiteral("titleLabel"), 18, true, QPalette::WindowText);
    // The screen reader lands on the title when the cover appears.
    titleLabel->setFocusPolicy(Qt::StrongFocus);
    secondaryLabel = makeLabel(this, QStringLiteral("secondaryLabel"), 4, false, QPalette::WindowText);
    tertiaryLabel = makeLabel(this, QStringLiteral("tertiaryLabel"), 1, false, QPalette::PlaceholderText);
    footerLabel = makeLabel(this, QStringLiteral("footerLabel"), 0, false, QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // With the stretch of 3 below, spare height is shared 2 to 3: of 500 spare pixels, 200 go
    // above the title and 300 between the count and the footer.
    layout->addStretch(2);
    layout->addWidget(titleLabel);
    layout->addWidget(secondaryLabel);
    layout->addSpacing(16);
    layout->addWidget(tertiaryLabel);
    layout->addStretch(3);
    layout->addWidget(footerLabel);
}

void EntryCoverViewControllerV3::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The page does not observe the data source while hidden, so the journal, the count and the
    // status are read afresh each time.
    updateCover();
}

void EntryCoverViewControllerV3::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    Accessibility::postScreenChanged(titleLabel);
    // The list beside keeps the keyboard a person is using there.
    if (keyboardFocusWithin(parentViewController() ? static_cast<QWidget*>(parentViewController()) : this))
        titleLabel->setFocus(Qt::OtherFocusReason);
    // The counterpart is in viewDidDisappear. The destructor removes the page as well, for one
    // destroyed while still on screen.
    VCEntryDataSource::shared().addUiDelegate(this);
}

void EntryCoverViewControllerV3::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    VCEntryDataSource::shared().removeUiDelegate(this);
}

void EntryCoverViewControllerV3::entryDataSourceStatusDidChange(VCEntryDataSource&,
                                                                const VCEntryDataSourceStatus& status) {
    updateStatusText(status);
}

void EntryCoverViewControllerV3::updateCover() {
    // The labels exist only after viewDidLoad, and this may be called before the view was first
    // needed.
    loadViewIfNeeded();
    const bool reader = Accessibility::isScreenReaderRunning();
    const std::optional<QString> journal = EntryV3::currentDiaryGroup();
    if (!journal) {
        m_title.clear();
        secondaryLabel->clear();
        tertiaryLabel->clear();
    } else {
        const QString name = *journal;
        const QString defaultName = QStringLiteral("Default");
        const bool multiJournal = SettingsV3::boolValue(SettingsV3::Key::shouldAllowMultiJournal);
        QString title = name;
        QString secondary;
        // The word "Journal" should appear once. The default journal on its own becomes "JOURNAL";
        // "Travel Journal" stands alone, in whatever case it ends; "Travel" gets "Journal" as its
        // second line. With a screen reader "Travel" is read as "Travel" and "Journal Cover Page",
        // in one label.
        if (name == defaultName && !multiJournal) {
            title = reader ? QStringLiteral("Journal Cover Page") : QStringLiteral("JOURNAL");
        } else if (name != defaultName && name.toLower().endsWith(QStringLiteral("journal"))) {
            if (reader) title += QStringLiteral("\nCover Page");
        } else if (reader) {
            title += QStringLiteral("\nJournal Cover Page");
        } else {
            secondary = QStringLiteral("Journal");
        }
        m_title = title;
        secondaryLabel->setText(secondary);

        VCEntryDataSource& model = VCEntryDataSource::shared();
        const qsizetype count = model.entries().size();
        // A date range or a query is enough to replace the count with the notice.
        if (model.filterRange() || model.filterQuery()) {
            tertiaryLabel->setText(QStringLiteral("(Entry Filter Applied)"));
        } else {
            QString text = entryCountText(count);
            if (reader) text += QStringLiteral(" inside");
            tertiaryLabel->setText(text);
        }
    }
    // A hidden label takes no room in the layout, so an empty second line leaves no hole under the
    // title.
    secondaryLabel->setVisible(!secondaryLabel->text().isEmpty());
    fitTitle();
    // The screen reader gets the full title, not the form shortened to the column.
    titleLabel->setAccessibleName(m_title);
    updateStatusText();
}

void EntryCoverViewControllerV3::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // A resize can arrive before the view is loaded, when there is no title label yet.
    if (titleLabel) fitTitle();
}

void EntryCoverViewControllerV3::fitTitle() {
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int width = contentsRect().width() - margins.left() - margins.right();
    // Before the first layout the width can be zero or less; the title then stays whole instead of
    // being cut to nothing.
    const QString fitted = width > 0 ? fitToWidth(m_title, titleLabel->fontMetrics(), width) : m_title;
    // Setting the text makes the label ask for a new layout, so an unchanged result is not set
    // again during resizing.
    if (titleLabel->text() != fitted) titleLabel->setText(fitted);
    // Cut short, the whole name is a hover away.
    titleLabel->setToolTip(fitted == m_title ? QString() : m_title);
}

void EntryCoverViewControllerV3::updateStatusText(const std::optional<VCEntryDataSourceStatus>& status) {
    loadViewIfNeeded();
    // The observer call brings its status along; updateCover passes none, and the data source is
    // asked for the present one.
    const VCEntryDataSourceStatus shown = status ? *status : VCEntryDataSource::shared().status();
    // When all is ready there is nothing to report, and the footer carries a fixed word. A screen
    // reader user still gets the status in words.
    if (shown.kind == VCEntryDataSourceStatus::Case::ready && !Accessibility::isScreenReaderRunning())
        footerLabel->setText(QStringLiteral("Penmoor"));
    else
        footerLabel->setText(shown.description());
}
