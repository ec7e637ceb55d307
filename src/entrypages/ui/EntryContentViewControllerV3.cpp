/*
 * Shows one entry with its header, text, tags, status and attachments, and carries edits from the
 * text document into the entry and on to disk. reloadUI fills the page from refEntry and records
 * in m_shownEntry whose text the document holds; later saves go to that entry. textDidChange marks
 * the text dirty and restarts the autosave timer, flushPendingAutosave hands the words over and
 * queues a background save, and the result comes back on the main thread. Pending words must be
 * flushed before the entry is reloaded. Changes made by the page itself run under m_settingContent
 * or m_applyingForm, so that they do not count as typing.
 */
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/NewEntryFocus.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/StringHelpers.h"
#include "core/richtext/TextDocumentBridge.h"
#include "entrypages/EditorForm.h"
#include "entrypages/EntryPageTexts.h"
#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/EntryAttachmentStripView.h"
#include "entrypages/ui/EntryMetadataViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "platform/ColorEmoji.h"
#include "platform/GlobalQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/SystemColors.h"
#include "platform/ui/TypeAhead.h"
#include "platform/ui/Window.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/VCManager.h"
#include "timeline/VCEntryDataSource.h"

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

const QString EntryContentViewControllerV3::navBarStateNotification = QStringLiteral("ZRPNEntryPageNavBarStateUpdate");

namespace {

// The timer restarts with an accepted edit, so a save begins one second after the last one.
constexpr int kAutosaveDelayMs = 1000;
// Interval of the repeating check that runs while the page is on screen and its entry is not yet
// available.
constexpr int kPendingUpdateIntervalMs = 3000;
constexpr int kTextInset = 8;
constexpr int kKeyboardClearance = 32;

// Colour emoji glyphs are decoded from their PNG strike again each time a
// layout measures them, and a wrapped header is measured many times per page
// at several widths: that made up most of a page turn. The header shows each
// emoji as an image drawn once (with the label's font, resolution and DPI).
// The image sits on the line's bottom with the glyph drawn at the line's
// descent above it, so it lands on the baseline the glyph would have used.
QString emojiImage(const QString& emoji, const QWidget* label) {
    // Shared by all pages and used without a lock, as it is reached from widget code on the main
    // thread.
    static QHash<QString, QString> drawn;
    QFont font = label->font();
    // Qt draws emoji in the label's own font in black and white; the colour
    // font has to be asked for by name.
    font.setFamilies({ColorEmoji::fontFamily()});
    const qreal ratio = label->devicePixelRatioF();
    const int dpi = label->logicalDpiY();
    // Ratio and DPI belong to the key because a label on another screen needs another image;
    // font.key() covers size and weight.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(emoji, font.key()).arg(ratio).arg(dpi);
    if (const auto found = drawn.constFind(key); found != drawn.cend()) return *found;

    const QFontMetricsF metrics(font, label);
    // The deeper of the two descents is used, so an emoji font that reaches less far below the
    // baseline than the label's font still ends up on the text's baseline.
    const qreal descent = std::max(metrics.descent(), QFontMetricsF(label->font(), label).descent());
    // These are logical pixels, rounded up so that the glyph is not cut off; the lower limit of 1
    // avoids an empty image.
    const QSize size(std::max(1, int(std::ceil(metrics.horizontalAdvance(emoji)))),
                     std::max(1, int(std::ceil(metrics.ascent() + descent))));
    // A size of 20 by 24 at a ratio of 2 gives 40 by 48 real pixels. With the ratio set on the
    // image, the painter and the width and height in the HTML keep using 20 by 24.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A font sized in points is resolved with the DPI of the device it is drawn on, so the image
    // takes over the label's. There are 0.0254 metres to the inch: 96 DPI becomes 3780 dots per
    // metre.
    image.setDotsPerMeterX(int(std::lround(label->logicalDpiX() / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setFont(font);
        // The y coordinate is the baseline, which leaves exactly the descent below it.
        painter.drawText(QPointF(0, size.height() - descent), emoji);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The image travels inside the HTML, so the label needs no separate resource. The emoji is
    // escaped because it may be arbitrary text, and the last arg call fills both of its places in
    // one pass, so a "%5" inside the emoji would not be replaced.
    const QString html =
        QStringLiteral("<span style=\"font-family:'%1'\"><img style=\"vertical-align:bottom\" "
                       "width=\"%2\" height=\"%3\" alt=\"%4\" src=\"data:image/png;base64,%5\"></span>")
            .arg(ColorEmoji::fontFamily())
            .arg(size.width())
            .arg(size.height())
            .arg(emoji.toHtmlEscaped(), QString::fromLatin1(png.toBase64()));
    if (drawn.size() > 256) drawn.clear();  // moods and weathers are few; any emoji may be typed in
    drawn.insert(key, html);
    return html;
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

// Paints the fade over the ends of the attachment strip; lets every click through.
class EntryContentViewControllerV3::FadeOverlay : public QWidget {
public:
    explicit FadeOverlay(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Takes the strip's rectangle in the overlay's own coordinates and repaints only when one of
    // the three values has changed.
    void setFade(const QColor& background, double opacity, const QRect& stripRect) {
        // The fade lies over the whole bottom of the page: a repaint of it
        // repaints the strip and the labels under it.
        if (background == m_background && opacity == m_opacity && stripRect == m_strip) return;
        m_background = background;
        m_opacity = opacity;
        m_strip = stripRect;
        update();
    }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_opacity <= 0 || m_strip.isEmpty()) return;
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        QLinearGradient gradient(m_strip.topLeft(), m_strip.topRight());
        // The middle uses the background colour with alpha 0, so only the opacity changes along
        // the gradient and not the hue. On a strip 400 wide, the fade takes up 20 pixels at either
        // end.
        QColor clear = m_background;
        clear.setAlpha(0);
        gradient.setColorAt(0, m_background);
        gradient.setColorAt(0.05, clear);
        gradient.setColorAt(0.95, clear);
        gradient.setColorAt(1, m_background);
        painter.fillRect(m_strip, gradient);
    }

private:
    QColor m_background;
    double m_opacity = 0;
    QRect m_strip;
};

EntryContentViewControllerV3::EntryContentViewControllerV3(QWidget* parent) : ViewController(parent) {
    m_autosaveTimer = new QTimer(this);
    m_autosaveTimer->setSingleShot(true);
    m_autosaveTimer->setInterval(kAutosaveDelayMs);
    connect(m_autosaveTimer, &QTimer::timeout, this, &EntryContentViewControllerV3::autosave);
    m_pendingUpdateTimer = new QTimer(this);
    m_pendingUpdateTimer->setInterval(kPendingUpdateIntervalMs);
    connect(m_pendingUpdateTimer, &QTimer::timeout, this,
            &EntryContentViewControllerV3::updateUIForEntriesWithPendingUpdates);
    // The last characters must reach the disk before the program ends.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &EntryContentViewControllerV3::saveSynchronously);
    // Leaving the program for another one saves at once, without waiting for the autosave delay.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) flushPendingAutosave();
    });
    // The widgets must exist before the page is registered, since code that finds it there may
    // call it straight away.
    buildView();
    OpenEntryEditors::add(this);
}

// Leaves the register first, so that nobody finds the page while it is being destroyed, then
// writes the last words while the text view still exists.
EntryContentViewControllerV3::~EntryContentViewControllerV3() {
    OpenEntryEditors::remove(this);
    saveSynchronously();
}

namespace {

// The header is wrapped rich text. Nested layouts ask a wrapped label for its
// height many times per layout pass, taking turns between the column's width
// and the narrowest one, and each answer lays the text out again. The answers
// only change with the text and the font, so a few are kept per width.
class HeaderLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Compares text and font with those of the last call and forgets the heights when either
    // differs. Up to four widths are kept, the oldest going first: a layout alternating between
    // 600 and 120 measures each once and then reads the list. The members are mutable because Qt
    // declares this method const.
    int heightForWidth(int width) const override {
        if (text() != m_text || font() != m_font) {
            m_heights.clear();
            m_text = text();
            m_font = font();
        }
        for (const auto& [known, height] : m_heights)
            if (known == width) return height;
        const int height = QLabel::heightForWidth(width);
        if (m_heights.size() >= 4) m_heights.removeFirst();
        m_heights.append({width, height});
        return height;
    }

private:
    mutable QList<std::pair<int, int>> m_heights;  // width, height
    mutable QString m_text;
    mutable QFont m_font;
};

}  // namespace

// ---- View

void EntryContentViewControllerV3::buildView() {
    setAccessibleName(QStringLiteral("Entry"));
    setFocusPolicy(Qt::StrongFocus);  // Escape leaves the text here, for the page's own keys
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The stretches on both sides take what is left once the column has reached its maximum width,
    // which keeps it centred.
    outer->addStretch(0);
    m_column = new QWidget(this);
    outer->addWidget(m_column, 1);
    outer->addStretch(0);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);

    m_topLabelsContainer = new QWidget(m_column);
    m_topLabelsContainer->setAccessibleName(QStringLiteral("Entry Header"));
    m_topLabelsContainer->setToolTip(QStringLiteral("Date, weather and mood of the entry"));
    auto* top = new QVBoxLayout(m_topLabelsContainer);
    top->setContentsMargins(kTextInset + 4, 0, kTextInset + 4, 0);
    top->setSpacing(0);
    m_topTextLabel = new HeaderLabel(m_topLabelsContainer);
    m_topTextLabel->setTextFormat(Qt::RichText);
    m_topTextLabel->setAlignment(Qt::AlignCenter);
    m_topTextLabel->setWordWrap(true);
    QFont headerFont = m_topTextLabel->font();
    headerFont.setBold(true);
    // Relative to the platform's label font: 10 points become 11.5.
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.15);
    m_topTextLabel->setFont(headerFont);
    m_topSubtextLabel = new QLabel(m_topLabelsContainer);
    m_topSubtextLabel->setAlignment(Qt::AlignCenter);
    m_topSubtextLabel->setAccessibleName(QStringLiteral("Time Zone"));
    top->addWidget(m_topTextLabel);
    top->addWidget(m_topSubtextLabel);
    column->addWidget(m_topLabelsContainer);

    m_textView = new MyTextView(m_column);
    m_textView->setAccessibleName(QStringLiteral("Entry Text"));
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->notifyTargetNotificationOnFirstResponderUpdate = navBarStateNotification;
    column->addWidget(m_textView, 1);
    // contentsChange is used because it tells where the change was and how long. The connection
    // belongs to this one document, so showText fills it in place and the view must not be given
    // another.
    connect(m_textView->document(), &QTextDocument::contentsChange, this,
            &EntryContentViewControllerV3::textDidChange);

    m_bottomContainer = new QWidget(m_column);
    auto* bottom = new QVBoxLayout(m_bottomContainer);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    // Left empty here; updateInsetsAndAttachmentFade looks for the strip as the first item of this
    // layout.
    m_attachmentSlot = new QVBoxLayout;
    m_attachmentSlot->setContentsMargins(0, 0, 0, 0);
    bottom->addLayout(m_attachmentSlot);
    auto* labels = new QHBoxLayout;
    labels->setContentsMargins(kTextInset + 4, 0, kTextInset + 4, 0);
    labels->setSpacing(12);
    // On a narrow page the journal name or tags give way to the status, cut short with "…".
    m_infoLabel = new ElidedLabel(m_bottomContainer);
    m_infoLabel->setAccessibleName(QStringLiteral("Tags"));
    m_infoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusLabel = new QLabel(m_bottomContainer);
    m_statusLabel->setAccessibleName(QStringLiteral("Entry Status"));
    m_statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_statusLabel->setAutoFillBackground(false);
    labels->addWidget(m_infoLabel, 1);
    labels->addWidget(m_statusLabel, 0);
    bottom->addLayout(labels);
    column->addWidget(m_bottomContainer);

    // Tab reaches the header, the tags and the status, to be read (and copied) by keyboard.
    for (QLabel* label : {static_cast<QLabel*>(m_topTextLabel), static_cast<QLabel*>(m_infoLabel), m_statusLabel}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setFocusPolicy(Qt::StrongFocus);
    }

    m_fade = new FadeOverlay(m_bottomContainer);
    buildAttachmentStrip();

    auto* escape = new QAction(this);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    // Limits Escape to times when the focus is in the page or one of its children, so other parts
    // of the window keep their own Escape.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    escape->setAutoRepeat(false);
    connect(escape, &QAction::triggered, this, &EntryContentViewControllerV3::dismissKeyboard);
    addAction(escape);
}

void EntryContentViewControllerV3::viewDidLoad() {
    updateContentWidth();
    if (QInputMethod* input = QGuiApplication::inputMethod())
        connect(input, &QInputMethod::keyboardRectangleChanged, this,
                &EntryContentViewControllerV3::keyboardRectangleChanged);
    updateInsetsAndAttachmentFade();
}

void EntryContentViewControllerV3::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    reloadUI();
}

void EntryContentViewControllerV3::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (refEntry) refEntry->downloadAllAttachments();
    m_pendingUpdateTimer->start();
    // The read-only test comes first, so the request for the keyboard is not taken while the text
    // cannot be edited. reloadUI asks again when it can.
    if (!m_textView->isReadOnly() && NewEntryFocus::takeFor(refEntry)) takeKeyboardForNewEntry();
    if (Window* window = Window::of(this)) {
        // Removing first leaves a single guard when the page appears a second time without having
        // disappeared.
        window->removeCloseGuard(this);
        window->addCloseGuard(this, [this] { return closeGuardReason(); });
    }
}

void EntryContentViewControllerV3::takeKeyboardForNewEntry() {
    if (refReadonlyMode || m_textView->isReadOnly() || !isAppeared()) return;
    // Appeared behind a screen still closing (the lock screen after an
    // unlock): the keyboard comes when the page is really shown.
    m_keyboardWhenShown = !isVisible();
    // showEvent sees the flag and calls this method again; by then the page is visible, so the
    // flag is cleared and the keyboard taken.
    if (m_keyboardWhenShown) return;
    m_textView->becomeFirstResponder();
    // A screen closing in the same turn (the lock screen, a sheet) gives the
    // keyboard back to where it was before it: the new entry takes it again,
    // unless it went into another text.
    QPointer<EntryContentViewControllerV3> page(this);
    QTimer::singleShot(0, this, [page] {
        if (!page || !page->isVisible() || page->m_textView->isReadOnly() || page->m_textView->hasFocus()) return;
        QWidget* focus = QApplication::focusWidget();
        if (focus && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus))) return;
        page->m_textView->becomeFirstResponder();
    });
    // What was typed since the request comes after that, into this text.
    TypeAhead::release();
}

void EntryContentViewControllerV3::showEvent(QShowEvent* event) {
    ViewController::showEvent(event);
    if (m_keyboardWhenShown) takeKeyboardForNewEntry();
}

void EntryContentViewControllerV3::viewWillDisappear(bool animated) {
    // A page on its way out must not take the keyboard at a later show.
    m_keyboardWhenShown = false;
    ViewController::viewWillDisappear(animated);
    flushPendingAutosave();
    // Covers changes that did not come from typing, such as edited tags, which
    // flushPendingAutosave does not look at.
    if (!refReadonlyMode && refEntry && refEntry->available() && refEntry->hasModifications()) queueSave(refEntry);
}

void EntryContentViewControllerV3::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    m_pendingUpdateTimer->stop();
    // Only a page on screen holds thumbnails.
    m_attachmentStrip->resetAllCells();
    if (Window* window = Window::of(this)) window->removeCloseGuard(this);
}

void EntryContentViewControllerV3::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    ViewController::traitCollectionDidChange(previous);
    // The text colour follows the theme: the page's text is saved first, then shown again.
    flushPendingAutosave();
    reloadUI();
}

void EntryContentViewControllerV3::viewWillTransitionToSize(const QSize& size) {
    ViewController::viewWillTransitionToSize(size);
    updateInsetsAndAttachmentFade();
}

void EntryContentViewControllerV3::resizeEvent(QResizeEvent* event) {
    ViewController::resizeEvent(event);
    // Put off to the next turn of the event loop, when the child widgets have their new geometry.
    QPointer<EntryContentViewControllerV3> page(this);
    QTimer::singleShot(0, this, [page] {
        if (!page) return;
        // Crossing the compact height changes the cells' size.
        if (page->m_attachmentStrip->contents().compact != page->attachmentsLayoutCompact()) page->reloadAttachments();
        page->updateInsetsAndAttachmentFade();
    });
}

void EntryContentViewControllerV3::prepareForSegue(StoryboardSegue& segue, QObject* sender) {
    // The next screen works on the entry and not on the text view, so the typed words must be in
    // the entry before it opens.
    flushPendingAutosave();
    if (segue.identifier() == EntryAttachmentPageViewController::kShowAttachmentsSegue && refEntry)
        EntryAttachmentPageViewController::prepare(segue.destination(), *refEntry, m_selectedAttachment);
    // Cleared for whichever segue this is, so that an old selection cannot open the wrong
    // attachment later.
    m_selectedAttachment.reset();
    ViewController::prepareForSegue(segue, sender);
    auto* stack = qobject_cast<NavigationController*>(segue.destination());
    if (!stack || stack->viewControllers().isEmpty() || !refEntry) return;
    if (auto* editor = qobject_cast<EntryMetadataViewControllerV3*>(stack->viewControllers().first())) {
        // The editor gets the same entry object as the page, so its changes are there when
        // onUpdateHandler reloads the page.
        editor->refEntry = refEntry;
        QPointer<EntryContentViewControllerV3> page(this);
        // The page shows the change, and every screen of the open journal
        // hears of it through the selection.
        editor->onUpdateHandler = [page] {
            if (page) page->reloadUI();
            VCEntryDataSource& model = VCEntryDataSource::shared();
            model.selectEntry(model.selectedIndex());
        };
    }
}

void EntryContentViewControllerV3::keyPressEvent(QKeyEvent* event) { ViewController::keyPressEvent(event); }

// ---- Settings and colours

double EntryContentViewControllerV3::editingFontSize() const {
    const float size = SettingsV3::floatValue(SettingsV3::Key::textSizeEditing);
    // A setting of zero or less falls back to 17.
    return size > 0 ? size : 17.0;
}

QColor EntryContentViewControllerV3::labelColor() const {
    return SystemColors::label(traitCollection().userInterfaceStyle);
}

void EntryContentViewControllerV3::updateTextPalette() {
    // Text in the label colour carries no colour of its own in the document
    // (see showText), so a theme change recolours it without an edit, and
    // undo never brings back the colour of an earlier theme.
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Text, labelColor());
    m_textView->setPalette(palette);
}

AttributedString EntryContentViewControllerV3::documentText() const {
    return TextDocumentBridge::attributedString(*m_textView->document(), labelColor());
}

int EntryContentViewControllerV3::contentMaxWidth() const { return m_column->maximumWidth(); }

// ---- Loading the entry

bool EntryContentViewControllerV3::documentShowsEntryText() const {
    // The entry object must be the same and not just its text: two entries with equal words must
    // not share a caret and an undo history.
    if (!refEntry || m_shownEntry != refEntry) return false;
    const AttributedString entryText = refEntry->attributedText().value_or(AttributedString());
    // The document holds the editor's font size and colour, so it is first brought to the form
    // used for the comparison, size 14 in black. Without that, text shown at size 17 would look
    // different on each reload, and caret and undo would be lost.
    const AttributedString shown = documentText()
                                       .reformatted(14.0, QColor(Qt::black), true)
                                       .removingUnsupportedAttributes();
    return shown == entryText;
}

void EntryContentViewControllerV3::showText(const AttributedString& text) {
    // While this is set textDidChange returns at once; otherwise loading an entry would mark it
    // dirty and start an autosave.
    m_settingContent = true;
    updateTextPalette();
    QTextDocument* document = m_textView->document();
    const AttributedString form = EditorForm::of(text, editingFontSize(), labelColor());
    TextDocumentBridge::setContent(*document, form, labelColor());
    // Undo must not lead back to the text of the entry shown before.
    document->clearUndoRedoStacks();
    // textDidChange did not follow this change, so the old total is void and the next wordCount()
    // adds up anew.
    m_wordTotal = -1;
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setLeftMargin(kTextInset);
    frame.setRightMargin(kTextInset);
    document->rootFrame()->setFrameFormat(frame);
    QTextCursor start(document);
    if (text.isEmpty()) {
        // What the first typed character takes.
        const QTextCharFormat typing =
            TextDocumentBridge::charFormat(EditorForm::reformatted({}, editingFontSize(), labelColor()), labelColor());
        // An empty document has no run of text to carry a format, so it is given to the block and
        // to the view's current format.
        start.setBlockCharFormat(typing);
        m_textView->setTextCursor(start);
        m_textView->setCurrentCharFormat(typing);
    } else {
        m_textView->setTextCursor(start);
    }
    m_settingContent = false;
    updateLinkHighlights();
}

// Has three outcomes. A loaded and available entry is shown; a loaded one without its data gets a
// message and an empty read-only text; otherwise the page is blanked, and the data of an entry not
// yet loaded is queried, which calls this method again on success.
void EntryContentViewControllerV3::reloadUI() {
    flushPendingAutosave();
    // Stays false unless the available branch sets it, and while it is false textDidChange does
    // not save.
    m_available = false;
    if (refEntry && refEntry->loaded()) {
        m_infoLabel->setVisible(true);
        m_statusLabel->setVisible(true);
        if (!refEntry->available()) {
            m_topSubtextLabel->clear();
            m_infoLabel->clear();
            m_statusLabel->clear();
        }
        // An available entry sets each label anew below: a label set to the
        // text it shows is left alone, so a redraw of the whole journal
        // neither lays the page out again nor repaints it.
        if (refEntry->available()) {
            m_available = true;
            updateHeader();
            QFont font = m_textView->font();
            font.setPointSizeF(editingFontSize());
            m_textView->setFont(font);
            updateTextPalette();
            if (documentShowsEntryText()) {
                // Keep caret and undo; the label colour follows the theme through the palette.
                applyEditorForm(0, m_textView->document()->characterCount());
                updateLinkHighlights();
            } else {
                showText(refEntry->attributedText().value_or(AttributedString()));
                // Set together with the text: words are saved to m_shownEntry, so a mismatch would
                // write one entry's text into another.
                m_shownEntry = refEntry;
                m_textDirty = false;
            }
            m_textView->setReadOnly(refReadonlyMode);
            // A new entry shown before it could be edited takes the keyboard once it can.
            if (!refReadonlyMode && isAppeared() && NewEntryFocus::takeFor(refEntry)) takeKeyboardForNewEntry();
            const EntryPageTexts::InfoLine info = EntryPageTexts::infoLine(
                refEntry->tags(), refEntry->entryGroup(),
                SettingsV3::boolValue(SettingsV3::Key::shouldAllowMultiJournal));
            m_infoLabel->setText(info.text);
            const UserInterfaceStyle style = traitCollection().userInterfaceStyle;
            setTextColor(m_infoLabel, info.secondary ? SystemColors::secondaryLabel(style) : SystemColors::label(style));
            updateStatusLabel();
            updateContentWidth();
            reloadAttachments();
        } else {
            if (refEntry->downloading())
                m_topTextLabel->setText(QStringLiteral("Downloading..."));
            else if (refEntry->missing())
                m_topTextLabel->setText(QStringLiteral("Data Failed to Load..."));
            // The empty text is only a placeholder. Resetting m_shownEntry makes sure that it
            // cannot be saved as the entry's words.
            showText(AttributedString());
            m_shownEntry.reset();
            m_textView->setReadOnly(true);
            reloadAttachments();
        }
        return;
    }
    m_topTextLabel->clear();
    m_topSubtextLabel->clear();
    m_infoLabel->clear();
    showText(AttributedString());
    m_shownEntry.reset();
    m_textView->setReadOnly(true);
    reloadAttachments();
    // Without an entry there is nothing to query and the page stays blank.
    if (!refEntry || refEntry->loaded()) {
        updateStatusLabel();
        return;
    }
    m_topTextLabel->setText(QStringLiteral("Loading..."));
    QPointer<EntryContentViewControllerV3> page(this);
    // The answer may come after the page has gone, which the QPointer shows. A failure leaves its
    // message in place and does not query again here.
    refEntry->queryData(false, false, [page](bool success) {
        if (!page) return;
        if (success) {
            page->reloadUI();
        } else {
            page->m_topTextLabel->setText(QStringLiteral("Failed to load data."));
            page->updateStatusLabel();
        }
    });
}

// ---- Header and status

void EntryContentViewControllerV3::updateHeader() {
    // Also called when a background save ends, and by then the entry may no longer be available.
    if (!m_available || !refEntry || !refEntry->available()) return;
    const std::optional<Date> date = refEntry->date();
    if (!date) {
        m_topSubtextLabel->clear();
        m_topTextLabel->setAccessibleName(QString());
        return;
    }
    const bool compact = traitCollection().horizontalSizeClass == UserInterfaceSizeClass::Compact;
    const QString dateTemplate = EntryPageTexts::dateTemplate(
        SettingsV3::stringValue(SettingsV3::Key::preferredDateFormatEntryPage), compact);
    // The entry's own zone, as its row shows it; the note says when that
    // clock differs from the device's at the entry's date.
    const TimeZone device = TimeZone::current();
    const TimeZone shownZone = refEntry->timezone().value_or(device);
    m_topSubtextLabel->setText(EntryPageTexts::timeZoneNote(shownZone, device, *date).value_or(QString()));
    // Formatted in the zone chosen above, so the day shown can differ from the one on the device's
    // calendar.
    const QString dateText = shownZone.formatDate(*date, dateTemplate);
    const QString mood = refEntry->mood().value_or(QString());
    const QString weather = refEntry->weather().value_or(QString());
    // Order is weather, date, mood. Missing ones are left out before joining, so no stray spaces
    // appear. The date is escaped because the label holds rich text.
    QStringList parts;
    if (!weather.isEmpty()) parts << emojiImage(weather, m_topTextLabel);
    if (!dateText.isEmpty()) parts << dateText.toHtmlEscaped();
    if (!mood.isEmpty()) parts << emojiImage(mood, m_topTextLabel);
    m_topTextLabel->setText(parts.join(QLatin1Char(' ')));
    // The label's own text is HTML with embedded images, so the readable wording is kept in a
    // property and in the accessible name.
    m_topTextLabel->setProperty("plainText", EntryPageTexts::headerText(dateText, mood, weather));
    m_topTextLabel->setAccessibleName(EntryPageTexts::headerAccessibilityLabel(dateText, mood, weather));
}

// A total of -1 means unknown. The sum then counts only paragraphs whose user state is still
// negative, Qt's default, and reuses the numbers stored in the others. The number of blocks is
// noted so that countWordsAfterChange can tell whether paragraphs were added or joined.
int EntryContentViewControllerV3::wordCount() const {
    if (m_wordTotal >= 0) return m_wordTotal;
    int total = 0;
    QTextDocument* document = m_textView->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.userState() < 0) block.setUserState(::wordCount(block.text()));
        total += block.userState();
    }
    m_wordTotal = total;
    m_countedBlocks = document->blockCount();
    return total;
}

void EntryContentViewControllerV3::updateStatusLabel() {
    if (!refEntry) {
        m_statusLabel->clear();
        return;
    }
    const bool entryAvailable = refEntry->available();
    const EntryPageTexts::StatusLine line =
        EntryPageTexts::statusLine(m_autosaveFailed, entryAvailable, refEntry->usesAttributedTextStorage(),
                                   entryAvailable ? wordCount() : 0, refEntry->saveFailure().value_or(QString()));
    const UserInterfaceStyle style = traitCollection().userInterfaceStyle;
    setTextColor(m_statusLabel, line.error ? SystemColors::systemRed(style) : SystemColors::secondaryLabel(style));
    m_statusLabel->setText(line.text);
}

// ---- Layout

void EntryContentViewControllerV3::updateContentWidth() {
    const int width = int(std::floor(SettingsV3::floatValue(SettingsV3::Key::entryPageMaxContentWidth)));
    // A setting under 512 is ignored and the present maximum stays; 700.9 is taken as 700.
    if (width < 512) return;
    if (m_column->maximumWidth() != width) {
        m_column->setMaximumWidth(width);
        // Applies the new width now, so code that measures the page straight afterwards sees it.
        if (layout()) layout()->activate();
    }
}

void EntryContentViewControllerV3::updateInsetsAndAttachmentFade() {
    QTextDocument* document = m_textView->document();
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    // Setting a frame format makes the document lay itself out again, so margins that are already
    // right are left alone.
    if (frame.leftMargin() != kTextInset || frame.rightMargin() != kTextInset) {
        frame.setLeftMargin(kTextInset);
        frame.setRightMargin(kTextInset);
        document->rootFrame()->setFrameFormat(frame);
    }
    // The strip fades at its ends only when it can scroll sideways.
    QRect strip;
    double opacity = 0;
    if (m_attachmentSlot->count() > 0) {
        if (QWidget* stripWidget = m_attachmentSlot->itemAt(0)->widget()) {
            strip = stripWidget->geometry();
            opacity = stripWidget->sizeHint().width() > strip.width() - 32 ? 0.9 : 0;
        }
    }
    // The overlay covers its container from (0, 0), so the strip's geometry can be used in it
    // unchanged. Raising it keeps it above widgets added to the container later.
    m_fade->setGeometry(m_bottomContainer->rect());
    m_fade->raise();
    m_fade->setFade(SystemColors::systemBackground(traitCollection().userInterfaceStyle), opacity, strip);
}

void EntryContentViewControllerV3::keyboardRectangleChanged() {
    QInputMethod* input = QGuiApplication::inputMethod();
    const QRectF keyboard = input ? input->keyboardRectangle() : QRectF();
    QTextDocument* document = m_textView->document();
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    // An empty rectangle means that no on-screen keyboard is showing, and both effects below are
    // taken back.
    if (keyboard.isEmpty()) {
        frame.setBottomMargin(0);
        document->rootFrame()->setFrameFormat(frame);
        m_statusLabel->setAutoFillBackground(false);
        return;
    }
    QWidget* window = this->window();
    if (!window) return;
    const QPoint keyboardTop = window->mapFromGlobal(keyboard.topLeft().toPoint());
    const int textBottom = m_textView->mapTo(window, QPoint(0, m_textView->height())).y();
    // With the text ending at 800 and keyboardTop.y() at 500 the overlap is 300 and the bottom
    // margin 332. Text ending above the keyboard has no overlap and gets the clearance of 32
    // alone.
    const int overlap = std::max(0, textBottom - keyboardTop.y());
    frame.setBottomMargin(overlap + kKeyboardClearance);
    document->rootFrame()->setFrameFormat(frame);
    if (SettingsV3::boolValue(SettingsV3::Key::showEntryPageStatusAboveSoftwareKeyboard) && overlap > 0) {
        QPalette palette = m_statusLabel->palette();
        QColor background = SystemColors::systemBackground(traitCollection().userInterfaceStyle);
        background.setAlphaF(0.9);
        palette.setColor(QPalette::Window, background);
        m_statusLabel->setPalette(palette);
        m_statusLabel->setAutoFillBackground(true);
    }
}

// ---- Editing

void EntryContentViewControllerV3::applyEditorForm(int start, int end) {
    QTextDocument* document = m_textView->document();
    const double size = editingFontSize();
    const QColor color = labelColor();
    // Visits the fragments that overlap the range from up to, but not including, to. For 10 to 12,
    // a fragment at 5 with length 10 is visited and one starting at 12 is not.
    auto eachFragment = [document](int from, int to, const std::function<void(const QTextFragment&)>& visit) {
        for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
             block = block.next())
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().isValid() && it.fragment().position() < to &&
                    it.fragment().position() + it.fragment().length() > from)
                    visit(it.fragment());
    };
    // The first pass only checks the given range, so ordinary typing that keeps the form costs no
    // more than a look at the fragments it touched.
    bool holds = true;
    eachFragment(start, end, [&](const QTextFragment& fragment) {
        if (holds && !EditorForm::holds(TextDocumentBridge::attributes(fragment.charFormat(), color), size, color))
            holds = false;
    });
    if (holds) return;
    // One run breaks the form: the whole text is reformatted, as on loading.
    struct Change {
        int from;
        int to;
        QTextCharFormat format;
    };
    // Changes are collected first and applied afterwards, because setting a format can split or
    // merge the fragments being walked.
    QList<Change> changes;
    eachFragment(0, document->characterCount(), [&](const QTextFragment& fragment) {
        const TextAttributes before = TextDocumentBridge::attributes(fragment.charFormat(), color);
        const TextAttributes after = EditorForm::reformatted(before, size, color);
        if (after != before)
            changes.append({fragment.position(), fragment.position() + fragment.length(),
                            TextDocumentBridge::charFormat(after, color)});
    });
    if (changes.isEmpty()) return;
    // Keeps textDidChange from treating the formatting below as another edit, which would bring it
    // back here.
    m_applyingForm = true;
    QTextCursor cursor(document);
    // Joined to the edit that caused it, so that one undo takes back both.
    cursor.joinPreviousEditBlock();
    for (const Change& change : changes) {
        cursor.setPosition(change.from);
        cursor.setPosition(change.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
    cursor.endEditBlock();
    m_applyingForm = false;
}

void EntryContentViewControllerV3::updateLinkHighlights() {
    // Links show underlined in the link colour; the stored text keeps its own look.
    QList<QTextEdit::ExtraSelection> selections;
    // Extra selections affect the painting alone and are not part of the document, so they cause
    // no undo step and no save. The list is rebuilt from the whole text and replaces the previous
    // one.
    const QColor linkColor = m_textView->palette().color(QPalette::Link);
    QTextDocument* document = m_textView->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor()) continue;
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document);
            selection.cursor.setPosition(fragment.position());
            selection.cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            selection.format.setForeground(linkColor);
            selection.format.setFontUnderline(true);
            selection.format.setToolTip(fragment.charFormat().anchorHref());
            selections.append(selection);
        }
    m_textView->setExtraSelections(selections);
}

// Order matters here: the words are counted, the editor's form is restored over the changed range,
// links are marked where needed, and only then is the text declared dirty and the timer started
// again.
void EntryContentViewControllerV3::textDidChange(int position, int removed, int added) {
    if (m_settingContent || m_applyingForm) return;
    if (removed == 0 && added == 0) return;
    QTextDocument* document = m_textView->document();
    // Done before the read-only test, so that the stored paragraph counts stay true to the
    // document even when the change is not going to be saved.
    countWordsAfterChange(position, added);
    if (refReadonlyMode || !m_available) return;
    m_autosaveTimer->stop();
    // A deletion adds nothing, so the range is widened to one character and the text at the join
    // is still checked.
    applyEditorForm(position, std::max(position + added, position + 1));
    // Format changes (links among them) keep the length; pasted text may bring links.
    bool linksChanged = removed == added;
    // A single typed character does not start the search for links; a longer insertion is searched
    // until the first link turns up.
    if (!linksChanged && added > 1) {
        const int end = position + added;
        for (QTextBlock block = document->findBlock(position); !linksChanged && block.isValid() && block.position() < end;
             block = block.next())
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor()) {
                    linksChanged = true;
                    break;
                }
    }
    if (linksChanged) updateLinkHighlights();
    m_textDirty = true;
    m_textView->ensureCursorVisible();
    updateStatusLabel();
    m_autosaveTimer->start();
}

void EntryContentViewControllerV3::countWordsAfterChange(int position, int added) {
    // Each paragraph keeps its count in its user state. A change inside one
    // paragraph adjusts the total; one that adds or joins paragraphs counts
    // the changed ones again and sums anew.
    QTextDocument* document = m_textView->document();
    const QTextBlock first = document->findBlock(position);
    // characterCount() includes the closing paragraph mark: "abc" counts 4 and its last position
    // is 3. The limit keeps a change at the very end within the document.
    const QTextBlock last = document->findBlock(std::min(position + added, document->characterCount() - 1));
    // The short way needs a known total, the same number of paragraphs, and a change inside one
    // paragraph already counted. With a total of 120, a paragraph going from 10 to 11 words gives
    // 121.
    if (m_wordTotal >= 0 && document->blockCount() == m_countedBlocks && first == last && first.userState() >= 0) {
        QTextBlock block = first;
        const int before = block.userState();
        const int after = ::wordCount(block.text());
        block.setUserState(after);
        m_wordTotal += after - before;
        return;
    }
    for (QTextBlock block = first; block.isValid() && block.position() <= last.position(); block = block.next())
        block.setUserState(::wordCount(block.text()));
    // The next wordCount() adds up the numbers stored in the paragraphs.
    m_wordTotal = -1;
}

// ---- Saving

bool EntryContentViewControllerV3::giveTypedWordsToEntry() {
    m_autosaveTimer->stop();
    // The words go to m_shownEntry because refEntry may already name the next entry while the
    // document still holds the old text. The result is true only if text was handed over.
    if (refReadonlyMode || !m_textDirty || !m_shownEntry) return false;
    m_textDirty = false;
    if (!m_shownEntry->available()) return false;
    // The entry holds the newest text before anything can reload it.
    m_shownEntry->setAttributedText(documentText());
    return true;
}

// Does nothing when no words are waiting, so it can stand in front of any step that reloads or
// leaves the entry.
void EntryContentViewControllerV3::flushPendingAutosave() {
    if (giveTypedWordsToEntry()) queueSave(m_shownEntry);
}

// Puts the words into the entry but queues no save; writing them is left to others.
void EntryContentViewControllerV3::handTypedWordsToEntry() { giveTypedWordsToEntry(); }

void EntryContentViewControllerV3::entrySavedElsewhere() {
    // The status says what is true now: on disk, or why not yet.
    if (m_autosaveFailed && !m_textDirty && !m_autosaveTimer->isActive() && m_savesInFlight == 0 && m_shownEntry &&
        !m_shownEntry->hasModifications())
        m_autosaveFailed = false;
    updateStatusLabel();
}

void EntryContentViewControllerV3::autosave() {
    if (refReadonlyMode) return;
    flushPendingAutosave();
}

void EntryContentViewControllerV3::queueSave(const EntryV3::Ptr& entry) {
    // The number tells the newest save from older ones. If save 4 fails after save 5 was queued, 4
    // no longer matches and the failure does not reach the status.
    const quint64 generation = ++m_saveGeneration;
    // Counted up here and down again in the callback on the main thread; hasUnsavedWords relies on
    // it in between.
    ++m_savesInFlight;
    QPointer<EntryContentViewControllerV3> page(this);
    // Mood detection and the RTF encoding stay off the main thread.
    GlobalQueue::async(QualityOfService::userInitiated, [entry, page, generation] {
        // The mood is chosen before saving, so the same save can write it. The lambda holds the
        // entry itself, which therefore outlives a page closed in the meantime.
        const std::optional<QString> mood = entry->autoselectMood();
        const bool success = entry->save(true, true);
        GlobalQueue::mainAsync([entry, page, generation, mood, success] {
            print(success ? QStringLiteral("Autosave success") : QStringLiteral("Autosave FAILED"), true);
            // The page is looked at only here on the main thread, not in the background part,
            // since it may be destroyed at any time.
            if (!page) return;
            --page->m_savesInFlight;
            // An older save finishing late says nothing about the text now.
            if (generation == page->m_saveGeneration) page->m_autosaveFailed = !success;
            // The header changes only if a mood was picked and the page still shows this entry.
            if (mood && page->refEntry == entry) page->updateHeader();
            page->updateStatusLabel();
            // Selecting the same index again lets the other screens take up the saved entry.
            OpenJournalModel::selectEntry(OpenJournalModel::selectedIndex());
            emit page->autosaveFinished(success);
        });
    });
}

// Saves on the calling thread and returns when done, for moments when no callback could arrive any
// more: quitting, destruction and closing the window. Also writes modifications that did not come
// from typing.
void EntryContentViewControllerV3::saveSynchronously() {
    m_autosaveTimer->stop();
    if (refReadonlyMode || !m_shownEntry) return;
    if (m_textDirty && m_shownEntry->available())
        m_shownEntry->setAttributedText(documentText());
    m_textDirty = false;
    // Waits for a save still running on the entry's lock, then writes what is left.
    if (m_shownEntry->available() && m_shownEntry->hasModifications()) {
        const bool success = m_shownEntry->save(true, true);
        m_autosaveFailed = !success;
    }
}

// A read-only page reports no edited entry, even while it shows one.
EntryV3::Ptr EntryContentViewControllerV3::editedEntry() const { return refReadonlyMode ? nullptr : m_shownEntry; }

bool EntryContentViewControllerV3::hasUnsavedWords() const {
    // Follows the words on their way: typed but not handed over, waiting for the timer, being
    // written, or refused by the last save.
    return m_textDirty || m_autosaveTimer->isActive() || m_savesInFlight > 0 || m_autosaveFailed;
}

void EntryContentViewControllerV3::entryChangedElsewhere() {
    // Words not yet on disk win: showing the other version now would wipe them from the page.
    if (refReadonlyMode || !m_shownEntry || hasUnsavedWords()) return;
    if (!m_shownEntry->available()) {
        reloadUI();
        return;
    }
    // The person goes on writing where the caret was, in the new version.
    QTextCursor cursor = m_textView->textCursor();
    // Read before showText, which puts the caret at the start. Keeping anchor and position apart
    // also preserves the direction of a selection.
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    const int scroll = m_textView->verticalScrollBar()->value();
    const bool hadFocus = m_textView->hasFocus();
    showText(m_shownEntry->attributedText().value_or(AttributedString()));
    m_textDirty = false;
    const int last = m_textView->document()->characterCount() - 1;
    cursor = m_textView->textCursor();
    // The new text may be shorter: with characterCount() at 31 a caret at 50 lands on 30. Anchor
    // first, then position with KeepAnchor, rebuilds the selection.
    cursor.setPosition(std::clamp(anchor, 0, last));
    cursor.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
    m_textView->setTextCursor(cursor);
    // Comes after setTextCursor, which scrolls to the caret and would undo this.
    m_textView->verticalScrollBar()->setValue(scroll);
    if (hadFocus && !m_textView->hasFocus()) m_textView->setFocus(Qt::OtherFocusReason);
    updateHeader();
    updateStatusLabel();
    reloadAttachments();
}

// Without a reason the window may close. Outstanding changes get a last synchronous save first, so
// the warning appears only when that has failed and the words are held nowhere else.
std::optional<QString> EntryContentViewControllerV3::closeGuardReason() {
    if (refReadonlyMode || !m_shownEntry) return std::nullopt;
    if (!m_autosaveFailed && !m_textDirty && !m_autosaveTimer->isActive() && !m_shownEntry->hasModifications())
        return std::nullopt;
    saveSynchronously();
    updateStatusLabel();
    // Words kept on this computer until their folder takes them are not lost:
    // the window's close tells of them instead.
    if (!m_autosaveFailed || m_shownEntry->wordsHeld()) return std::nullopt;
    return QStringLiteral("The entry could not be saved. Closing the window now loses what you wrote since the last "
                          "successful save.");
}

// ---- Timers and commands

void EntryContentViewControllerV3::updateUIForEntriesWithPendingUpdates() {
    // Captures the page directly, so a caller that runs later has to check that it still exists,
    // as the query callback below does.
    auto reloadAndStopWhenShown = [this] {
        reloadUI();
        if (m_available) m_pendingUpdateTimer->stop();
    };
    // The check ends once the entry is shown; viewDidAppear starts the timer again.
    if (m_available) {
        m_pendingUpdateTimer->stop();
        return;
    }
    if (refEntry && refEntry->loaded() && refEntry->downloading()) {
        // A finished download shows only after the entry is read again.
        QPointer<EntryContentViewControllerV3> page(this);
        refEntry->queryData(true, false, [page, reloadAndStopWhenShown](bool) {
            if (page) reloadAndStopWhenShown();
        });
        return;
    }
    // An entry not loaded, or no longer downloading, needs no fresh query from here; reloadUI
    // decides what to do.
    reloadAndStopWhenShown();
}

void EntryContentViewControllerV3::toggleTextEditing() {
    if (VCManager::appLocked()) return;
    // In read-only mode the command can only give the keyboard up, not take it.
    if (refReadonlyMode || m_textView->isFirstResponder()) {
        m_textView->resignFirstResponder();
        return;
    }
    if (!m_textView->isReadOnly()) m_textView->becomeFirstResponder();
}

void EntryContentViewControllerV3::showMetadataEditor() {
    if (VCManager::appLocked()) return;
    if (refReadonlyMode) return;
    if (m_textView->isFirstResponder()) m_textView->resignFirstResponder();
    // prepareForSegue flushes the typed words and hands refEntry to the editor.
    if (refEntry) performSegue(QStringLiteral("showMetadataEditor"), sender());
}

void EntryContentViewControllerV3::dismissKeyboard() {
    m_textView->resignFirstResponder();
    // The page takes the focus itself, so that its own keys go on working and the focus does not
    // fall to some other widget.
    setFocus(Qt::ShortcutFocusReason);
}

void EntryContentViewControllerV3::refresh() {
    if (VCManager::appLocked()) return;
    if (!refEntry) return;
    flushPendingAutosave();
    auto* alert = new AlertController(QStringLiteral("Refreshing Entry..."), QStringLiteral("Please wait..."));
    QPointer<AlertController> shown(alert);
    QPointer<EntryContentViewControllerV3> page(this);
    // Kept in a variable of its own, because refEntry may point to another entry by the time the
    // background part runs.
    const EntryV3::Ptr entry = refEntry;
    // The work starts once the alert is up, so its dismissal cannot come before its appearance.
    present(alert, true, [page, shown, entry] {
        GlobalQueue::async(QualityOfService::userInitiated, [page, shown, entry] {
            // Changes are written before the entry is read again, because the fresh data would
            // otherwise replace them.
            if (entry->hasModifications()) entry->save(true, true);
            // Without a callback queryData returns its result directly, which is why it runs off
            // the main thread.
            const bool success = entry->queryData(true, false);
            GlobalQueue::mainAsync([page, shown, success] {
                if (!success) print(QStringLiteral("Unknown error occured from querying data"), true);
                // Reloaded after a failure too, so that the page shows the state the entry is
                // really in, and the alert goes away either way.
                if (page) page->reloadUI();
                if (shown) shown->dismiss(true);
            });
        });
    });
}

// Only sets the fields; the entry becomes visible with the next reloadUI, normally from
// viewWillAppear. Read-only mode also turns saving off, and nothing in this method turns it on
// again.
void EntryContentViewControllerV3::showEntryForPreview(const EntryV3::Ptr& entry, qint64 index) {
    refEntry = entry;
    refIndex = index;
    refReadonlyMode = true;
}
