/*
 * Edits an entry's rich text and guards what gets into it: a paste is cut down to characters and
 * their formats, and typing beside a link stays plain. Press and release work as a pair that tells
 * reading from editing, so a click on a link while reading opens it and gives the focus back. Link
 * commands work out the selection first, then ask in an alert, whose buttons change the link over
 * the range remembered when it opened. Strikethrough and links share one helper that gathers
 * format changes before it makes them.
 */
#include "entrypages/ui/MyTextView.h"

#include "core/richtext/TextDocumentBridge.h"
#include "entrypages/HyperlinkRules.h"
#include "platform/ColorEmoji.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "shell/ui/VCManager.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTextBlock>
#include <QTextDocument>

namespace {

const QString kSampleAddress = QStringLiteral("https://www.example.com/");

// One opener for the whole process, made on first use. setUrlOpener assigns through the returned
// reference, so a new one serves all views at once.
std::function<bool(const QUrl&)>& urlOpener() {
    static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

bool isImageUrl(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    static const QMimeDatabase mimeTypes;
    return mimeTypes.mimeTypeForFile(url.toLocalFile()).name().startsWith(QLatin1String("image/"));
}

// A document holds this character, U+FFFC, in the place of an embedded object such as an image;
// pasted as text it would stand for nothing.
QChar objectReplacement() { return QChar(QChar::ObjectReplacementCharacter); }

}  // namespace

MyTextView::MyTextView(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
    // While editing Tab types a tab; Tab and Shift+Tab never walk into the
    // text, so moving through the page by keyboard never starts editing.
    setTabChangesFocus(false);
    setFocusPolicy(Qt::ClickFocus);
    setToolTip(QStringLiteral("Entry text. While editing, Tab types a tab; Ctrl+Tab and Ctrl+Shift+Tab leave the "
                              "text."));
    // Remembers who had the keyboard before this view, for mouseReleaseEvent to give it back after
    // a click on a link.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now == this && old != this) m_focusBeforeClick = old;
    });
    ColorEmoji::follow(document());
    // Typing next to a link starts plain text, as it does after a link elsewhere.
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat& format) {
        // With a selection, setCurrentCharFormat would change the selected text and strip its
        // link. The format set below is no longer an anchor, so a signal sent for it ends at this
        // test.
        if (!format.isAnchor() || textCursor().hasSelection()) return;
        QTextCharFormat typing = format;
        typing.clearProperty(QTextFormat::IsAnchor);
        typing.clearProperty(QTextFormat::AnchorHref);
        setCurrentCharFormat(typing);
    });

    auto makeAction = [this](const QString& text, const QKeySequence& shortcut, std::function<void()> run) {
        auto* action = new QAction(text, this);
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            // Limits the keys to the time this view has the focus, so two text views in one window
            // do not compete for them.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        action->setToolTip(shortcut.isEmpty() ? text
                                              : text + QStringLiteral(" (") +
                                                    shortcut.toString(QKeySequence::NativeText) + QLatin1Char(')'));
        action->setObjectName(text);
        connect(action, &QAction::triggered, this, std::move(run));
        addAction(action);
        return action;
    };
    m_bold = makeAction(QStringLiteral("Bold"), QKeySequence::Bold, [this] { toggleBold(); });
    m_italic = makeAction(QStringLiteral("Italic"), QKeySequence::Italic, [this] { toggleItalic(); });
    m_underline = makeAction(QStringLiteral("Underline"), QKeySequence::Underline, [this] { toggleUnderline(); });
    m_strikethrough = makeAction(QStringLiteral("Strikethrough"), QKeySequence(), [this] { toggleStrikethrough(); });
    m_hyperlink = makeAction(QStringLiteral("Hyperlink..."), QKeySequence(Qt::CTRL | Qt::Key_K), [this] {
        manageHyperlinks([this] {
            if (hyperlinkHandler) hyperlinkHandler();
        });
    });
}

// The opener must not be empty: openLink calls it without a test, and an empty std::function
// throws.
void MyTextView::setUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener() = std::move(opener); }

// ---- Focus

bool MyTextView::isFirstResponder() const { return hasFocus(); }

bool MyTextView::becomeFirstResponder() {
    // A hidden widget would take the focus only later, when shown, so it is refused here.
    if (!firstResponderAllowed || !isEnabled() || !isVisible()) return false;
    setFocus(Qt::OtherFocusReason);
    return hasFocus();
}

bool MyTextView::resignFirstResponder() {
    if (hasFocus()) clearFocus();
    return !hasFocus();
}

void MyTextView::postFirstResponderUpdate() {
    if (notifyTargetNotificationOnFirstResponderUpdate)
        NotificationCenter::current().post(*notifyTargetNotificationOnFirstResponderUpdate);
}

void MyTextView::focusInEvent(QFocusEvent* event) {
    // Qt moves the focus before it delivers the press, so mousePressEvent finds this set for the
    // click that brought the focus.
    m_focusedByThisPress = event->reason() == Qt::MouseFocusReason;
    QTextEdit::focusInEvent(event);
    // A menu or an alert taking the focus for a moment does not end editing.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        postFirstResponderUpdate();
}

void MyTextView::focusOutEvent(QFocusEvent* event) {
    // Cleared on leaving, so a flag that no press has used cannot mark a later one as reading.
    m_focusedByThisPress = false;
    QTextEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        postFirstResponderUpdate();
}

// ---- Menu, keys, wheel, clicks

QMenu* MyTextView::makeContextMenu(const QPoint& position) {
    QMenu* menu = createStandardContextMenu(position);
    // The menu deletes itself once closed, so a caller shows it and does not keep the pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!isReadOnly()) {
        menu->addSeparator();
        for (QAction* action : {m_bold, m_italic, m_underline, m_strikethrough}) menu->addAction(action);
        // Like the platform's edit menu: the link command is offered for a selection.
        if (textCursor().hasSelection()) menu->addAction(m_hyperlink);
    }
    return menu;
}

void MyTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(event->pos());
    menu->popup(event->globalPos());
}

void MyTextView::keyPressEvent(QKeyEvent* event) {
    // The font-size commands leave the text alone.
    if (event->matches(QKeySequence::ZoomIn) || event->matches(QKeySequence::ZoomOut)) {
        // Accepted but not passed on, so neither QTextEdit nor a parent widget acts on the key.
        event->accept();
        return;
    }
    // Find belongs to the window (it opens the search): even while it is off,
    // its keys never reach the text.
    if (event->matches(QKeySequence::Find) ||
        (event->key() == Qt::Key_F && event->modifiers() == Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // Tab stays a tab; with Ctrl it leaves the text as Tab does elsewhere.
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        // Shift+Tab can come as Key_Backtab or as Key_Tab with Shift; both count.
        const bool backwards = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        event->accept();
        // QTextEdit keeps the keyboard while it edits with tabs; the widget's own walk does not.
        QWidget::focusNextPrevChild(!backwards);
        return;
    }
    // Only keys that insert a printable character, a space included, end the link. Arrows bring no
    // text, and Return, Backspace and Ctrl+B bring a control character at most, so they leave the
    // format alone.
    if (!isReadOnly() && !event->text().isEmpty() && event->text().at(0).isPrint()) endLinkAtCaret();
    QTextEdit::keyPressEvent(event);
}

void MyTextView::inputMethodEvent(QInputMethodEvent* event) {
    // Composed text arrives here and not as a key press. While it is still being composed the
    // commit string is empty, and the format is kept.
    if (!isReadOnly() && !event->commitString().isEmpty()) endLinkAtCaret();
    QTextEdit::inputMethodEvent(event);
}

void MyTextView::endLinkAtCaret() {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) return;
    // The format typing takes: the character before the caret's, or what was set for the caret.
    QTextCharFormat typing = currentCharFormat();
    if (!typing.isAnchor() && !typing.hasProperty(QTextFormat::AnchorHref)) return;
    // Inside a link (its next character belongs to it too) typing extends it.
    if (!cursor.atBlockEnd()) {
        // charFormat tells about the character before a cursor, so a copy goes one place on to
        // read the one after the caret: with the caret at 5, the copy at 6 describes the character
        // between them.
        QTextCursor next = cursor;
        next.movePosition(QTextCursor::NextCharacter);
        const QTextCharFormat after = next.charFormat();
        // Where two links with different addresses touch, the caret between them is in neither,
        // and the typing is plain.
        if (after.isAnchor() && after.anchorHref() == typing.anchorHref()) return;
    }
    typing.clearProperty(QTextFormat::IsAnchor);
    typing.clearProperty(QTextFormat::AnchorHref);
    typing.clearProperty(QTextFormat::AnchorName);
    setCurrentCharFormat(typing);
}

void MyTextView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // QTextEdit changes the font size on Ctrl+wheel in read-only text, so the event stops
        // here.
        event->accept();
        return;
    }
    QTextEdit::wheelEvent(event);
}

void MyTextView::mousePressEvent(QMouseEvent* event) {
    // The press gave the keyboard to the view just now: it was read, not edited.
    const bool reading = std::exchange(m_focusedByThisPress, false) || window()->focusWidget() != this || isReadOnly();
    // True only if this press brought the focus to an editable view, which then has to give it
    // back on release. A read-only view, or one without the focus, has nothing to return.
    m_pressFocused = reading && window()->focusWidget() == this && !isReadOnly();
    m_readingLinkPress.clear();
    if (reading && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier)) {
        const QString href = anchorAt(event->position().toPoint());
        if (!href.isEmpty()) {
            // With the press kept from QTextEdit, the caret stays where it is and no selection
            // starts.
            m_readingLinkPress = href;
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void MyTextView::mouseReleaseEvent(QMouseEvent* event) {
    const QString href = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    if (!m_readingLinkPress.isEmpty()) {
        const QString pressed = std::exchange(m_readingLinkPress, QString());
        event->accept();
        // A click on a link while reading opens it and leaves the page reading.
        if (std::exchange(m_pressFocused, false)) {
            // The earlier widget may have gone, been hidden or moved to another window meanwhile;
            // then the view just drops the focus.
            if (m_focusBeforeClick && m_focusBeforeClick->isVisible() && m_focusBeforeClick->window() == window())
                m_focusBeforeClick->setFocus(Qt::OtherFocusReason);
            else
                clearFocus();
        }
        // Opens only if the release is on the same address as the press: dragging off the link
        // cancels the click.
        if (href == pressed) openLink(QUrl(href));
        return;
    }
    // Decided before QTextEdit handles the release. In text being edited a plain click places the
    // caret, and Ctrl+click opens the link.
    const bool open = !href.isEmpty() && (isReadOnly() || (event->modifiers() & Qt::ControlModifier));
    QTextEdit::mouseReleaseEvent(event);
    if (open) openLink(QUrl(href));
}

void MyTextView::openLink(const QUrl& url) {
    emit linkOpenRequested(url);
    switch (HyperlinkRules::openDecision(url)) {
    case HyperlinkRules::OpenDecision::open: urlOpener()(url); return;
    case HyperlinkRules::OpenDecision::refuse: {
        auto* alert = new AlertController(QStringLiteral("Link Not Opened"),
                                          QStringLiteral("Penmoor does not open programs or desktop launchers "
                                                         "from a link:\n") +
                                              url.toDisplayString());
        alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
        showAlert(alert);
        return;
    }
    case HyperlinkRules::OpenDecision::ask: {
        auto* alert = new AlertController(QStringLiteral("Open Link?"),
                                          QStringLiteral("This link opens in another program:\n") +
                                              url.toDisplayString());
        alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
        // The address is captured by value, as the caller's may be gone when the button is
        // pressed.
        alert->addAction(AlertAction(QStringLiteral("Open"), AlertAction::Style::Default,
                                     [url](const AlertAction&) { urlOpener()(url); }));
        showAlert(alert);
        return;
    }
    }
}

// ---- Pasting and dropping

bool MyTextView::canInsertFromMimeData(const QMimeData* source) const {
    if (isReadOnly() || !source) return false;
    // Images belong in the attachments, never in the text.
    if (source->hasImage()) return false;
    for (const QUrl& url : source->urls())
        if (isImageUrl(url)) return false;
    return QTextEdit::canInsertFromMimeData(source);
}

void MyTextView::insertFromMimeData(const QMimeData* source) {
    if (!canInsertFromMimeData(source)) return;
    // Plain text takes over the caret's format, so a link there has to end first; HTML brings a
    // format with each fragment.
    if (!(source->hasHtml() && acceptRichText())) endLinkAtCaret();
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (source->hasHtml() && acceptRichText()) {
        // Characters with their character formats only: no images, tables'
        // frames, block formats or other objects.
        QTextDocument pasted;
        pasted.setHtml(source->html());
        bool firstBlock = true;
        // Going through the blocks flattens tables and lists: the text of each cell comes out as
        // ordinary paragraphs.
        for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
            // The first block continues the caret's paragraph. Pasting two paragraphs A and B thus
            // inserts A, one break and B, in the block format already there.
            if (!firstBlock) cursor.insertBlock(cursor.blockFormat(), block.charFormat());
            firstBlock = false;
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid() || fragment.charFormat().objectType() != QTextFormat::NoObject) continue;
                QString text = fragment.text();
                text.remove(objectReplacement());
                if (!text.isEmpty()) cursor.insertText(text, fragment.charFormat());
            }
        }
    } else if (source->hasText()) {
        QString text = source->text();
        text.remove(objectReplacement());
        cursor.insertText(text);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

// ---- Formats

void MyTextView::modifyFormats(QTextCursor& cursor, int start, int end,
                               const std::function<void(QTextCharFormat&)>& change) {
    // Collected first: changing a format splits and merges the fragments being walked.
    struct Change {
        int from;
        int to;
        QTextCharFormat format;
    };
    QList<Change> changes;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cut to the asked range: for 5 to 12, a fragment at 8 to 20 gives 8 to 12, and one at
            // 14 to 20 gives 14 to 12, which is skipped.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) continue;
            QTextCharFormat format = fragment.charFormat();
            const QTextCharFormat before = format;
            change(format);
            // Formats the change left alone are not written back, so they do not add to the undo
            // history.
            if (format != before) changes.append({from, to, format});
        }
    }
    for (const Change& c : changes) {
        // The collected positions still hold, since a format change neither adds nor removes
        // characters. The caller's cursor is used, within its edit block.
        cursor.setPosition(c.from);
        cursor.setPosition(c.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(c.format);
    }
}

void MyTextView::toggleBold() {
    QTextCharFormat format;
    // DemiBold counts as bold: a weight of 600 goes to Normal, and Medium, 500, goes to Bold.
    format.setFontWeight(currentCharFormat().fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
    mergeCurrentCharFormat(format);
}

void MyTextView::toggleItalic() {
    QTextCharFormat format;
    format.setFontItalic(!currentCharFormat().fontItalic());
    mergeCurrentCharFormat(format);
}

void MyTextView::toggleUnderline() {
    const bool underlined = currentCharFormat().underlineStyle() != QTextCharFormat::NoUnderline;
    QTextCharFormat format;
    format.setUnderlineStyle(underlined ? QTextCharFormat::NoUnderline : QTextCharFormat::SingleUnderline);
    // Turning off writes 0 and does not clear the property, because a merge can only add or
    // replace properties.
    format.setProperty(TextDocumentBridge::UnderlineValueProperty, underlined ? 0 : 1);
    mergeCurrentCharFormat(format);
}

void MyTextView::toggleStrikethrough() {
    if (isReadOnly()) return;
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    bool found = false;
    // The first pass takes strikethrough out of the range and notes whether there was any. A
    // stored 0 is cleared but does not count as struck, so such text goes on to the second pass.
    modifyFormats(cursor, start, end, [&found](QTextCharFormat& format) {
        const QVariant value = format.property(TextDocumentBridge::StrikethroughValueProperty);
        if (!format.fontStrikeOut() && !value.isValid()) return;
        if (format.fontStrikeOut() || value.toInt() != 0) found = true;
        format.clearProperty(QTextFormat::FontStrikeOut);
        format.clearProperty(TextDocumentBridge::StrikethroughValueProperty);
    });
    // A partly struck range is thus cleared, and the next use strikes all of it. An empty range
    // stays as it is.
    if (!found && start < end) {
        modifyFormats(cursor, start, end, [](QTextCharFormat& format) {
            format.setFontStrikeOut(true);
            format.setProperty(TextDocumentBridge::StrikethroughValueProperty, 1);
        });
    }
    // This pass covers the whole document, not just the selection, and clears the strikethrough
    // colour even where nothing was struck.
    modifyFormats(cursor, 0, document()->characterCount(), [](QTextCharFormat& format) {
        format.clearProperty(TextDocumentBridge::StrikethroughColorProperty);
    });
    cursor.endEditBlock();
    selectRange(start, end);
}

// ---- Links

QList<MyTextView::LinkRun> MyTextView::linkRuns(int start, int end) const {
    QList<LinkRun> runs;
    QTextBlock block = document()->findBlock(start);
    for (; block.isValid() && block.position() < end; block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) continue;
            const QTextCharFormat format = fragment.charFormat();
            // Plain text becomes a run as well, with an empty address, which callers skip.
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            // Neighbours with one address are joined, so a link that is half bold stays one run.
            // The break between paragraphs belongs to no fragment: a link over two paragraphs
            // gives two runs, such as 0 to 4 and 5 to 9.
            if (!runs.isEmpty() && runs.last().href == href && runs.last().end == from)
                runs.last().end = to;
            else
                runs.append(LinkRun{from, to, href});
        }
    }
    return runs;
}

void MyTextView::selectRange(int start, int end) {
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void MyTextView::showAlert(AlertController* alert) {
    ViewController* top = VCManager::topViewController(false);
    // Takes over the alert: with no screen to present it, it is deleted here, so callers do not
    // touch it afterwards.
    if (!top) {
        delete alert;
        return;
    }
    top->present(alert, true);
}

void MyTextView::manageHyperlinks(std::function<void()> completion) {
    if (isReadOnly()) return;
    auto blank = [this] { return textCursor().selectedText().trimmed().isEmpty(); };
    if (blank()) {
        QTextCursor cursor = textCursor();
        const int caret = cursor.position();
        cursor.clearSelection();
        cursor.select(QTextCursor::WordUnderCursor);
        // Between blanks there is no word under the caret, only one nearby.
        if (cursor.selectionStart() > caret || cursor.selectionEnd() < caret) cursor.setPosition(caret);
        setTextCursor(cursor);
    }
    if (blank()) {
        auto* alert = new AlertController(QStringLiteral("No selection found."),
                                          QStringLiteral("You didn't select where to add a hyperlink."));
        alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
        showAlert(alert);
        return;
    }
    const int start = textCursor().selectionStart();
    const int end = textCursor().selectionEnd();
    int links = 0;
    int targetStart = start;
    int targetEnd = end;
    for (const LinkRun& run : linkRuns(start, end)) {
        if (run.href.isEmpty()) continue;
        ++links;
        // Narrows the target to the link: with 0 to 20 selected and a link at 5 to 9, it becomes 5
        // to 9. A link that reaches past the selection is taken only as far as selected.
        if (run.end - run.start < targetEnd - targetStart) {
            targetStart = run.start;
            targetEnd = run.end;
        }
    }
    if (links == 0) {
        insertHyperlink(std::move(completion));
    } else if (links == 1) {
        selectRange(targetStart, targetEnd);
        modifyHyperlink(std::move(completion));
    } else {
        removeHyperlinks(std::move(completion));
    }
}

void MyTextView::insertHyperlink(std::function<void()> completion) {
    const QTextCursor cursor = textCursor();
    const QString selected = cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Filled from the selection if that is itself an address, else from the clipboard's first one,
    // else left empty.
    QString prefill;
    if (const std::optional<QUrl> url = HyperlinkRules::validURL(selected)) {
        prefill = url->toString();
    } else if (const QMimeData* clip = QGuiApplication::clipboard()->mimeData(); clip && clip->hasUrls() &&
                                                                                 !clip->urls().isEmpty()) {
        prefill = clip->urls().first().toString();
    }
    const QString message = QStringLiteral("You're currently adding a hyperlink for the selected text '") + selected +
                            QStringLiteral("'.\n\nOnce done, you can click the link to open it.");
    showLinkAlert(QStringLiteral("Insert Hyperlink"), message, prefill, false, cursor.selectionStart(),
                  cursor.selectionEnd(), std::move(completion));
}

void MyTextView::modifyHyperlink(std::function<void()> completion) {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString prefill;
    QString message = QStringLiteral("Modify hyperlink for the selected text below.");
    // manageHyperlinks has narrowed the selection to one link; with several, the last would win.
    for (const LinkRun& run : linkRuns(start, end)) {
        if (run.href.isEmpty()) continue;
        prefill = run.href;
        QTextCursor part(document());
        part.setPosition(run.start);
        part.setPosition(run.end, QTextCursor::KeepAnchor);
        message = QStringLiteral("You're currently modifying the hyperlink for the selected text '") +
                  part.selectedText() + QStringLiteral("'.");
    }
    showLinkAlert(QStringLiteral("Modify Hyperlink"), message, prefill, true, start, end, std::move(completion));
}

void MyTextView::showLinkAlert(const QString& title, const QString& message, const QString& fieldText, bool modifying,
                               int start, int end, std::function<void()> completion) {
    auto* alert = new AlertController(title, message);
    // The buttons may be pressed after this view is gone, so the actions test this pointer first.
    QPointer<MyTextView> view(this);
    alert->addTextField([fieldText](QLineEdit* field) {
        field->setPlaceholderText(kSampleAddress);
        field->setText(fieldText);
        field->setAccessibleName(QStringLiteral("Link Address"));
    });
    // The typed text, read when a button is pressed (the alert is gone by the time the action runs).
    auto typed = std::make_shared<QString>(fieldText);
    // Shared by Open and Save. The range is kept as plain positions, which do not follow edits, so
    // the text must not change while the alert is up.
    auto saveOrRetry = [view, message, modifying, start, end, completion, typed](bool open) {
        if (!view) return;
        const std::optional<QUrl> url = HyperlinkRules::validURL(*typed);
        if (!url) {
            // A new alert asks again with the typed text, the same range and the same buttons,
            // until the address is valid or the user cancels.
            view->showLinkAlert(QStringLiteral("Invalid URL. Please try again."), message, *typed, modifying, start,
                                end, completion);
            return;
        }
        // Saved before opening, so Open also keeps an address changed in the field.
        view->applyLink(start, end, *url, completion);
        if (open) {
            view->resignFirstResponder();
            view->openLink(*url);
        }
    };
    // Cancel has no handler: completion runs only from applyLink and removeLinks.
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    if (modifying)
        alert->addAction(AlertAction(QStringLiteral("Open"), AlertAction::Style::Default,
                                     [saveOrRetry](const AlertAction&) { saveOrRetry(true); }));
    alert->addAction(AlertAction(QStringLiteral("Save"), AlertAction::Style::Default,
                                 [saveOrRetry](const AlertAction&) { saveOrRetry(false); }));
    if (modifying)
        alert->addAction(AlertAction(QStringLiteral("Delete"), AlertAction::Style::Destructive,
                                     [view, start, end, completion](const AlertAction&) {
                                         if (view) view->removeLinks(start, end, completion);
                                     }));
    // Loaded before presenting, so that the field can be found and followed.
    alert->loadViewIfNeeded();
    if (!alert->textFields().isEmpty()) {
        QLineEdit* field = alert->textFields().first();
        connect(field, &QLineEdit::textChanged, alert, [typed](const QString& text) { *typed = text; });
    }
    showAlert(alert);
}

void MyTextView::removeHyperlinks(std::function<void()> completion) {
    // Fixed now, so OK works on the range the question was about, whatever is selected by then.
    const int start = textCursor().selectionStart();
    const int end = textCursor().selectionEnd();
    auto* alert = new AlertController(QStringLiteral("Remove ALL Selected Hyperlinks?"),
                                      QStringLiteral("Your selection contains multiple hyperlinks. Are you sure you "
                                                     "want to remove all hyperlinks within the selected range?"));
    QPointer<MyTextView> view(this);
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Destructive,
                                 [view, start, end, completion](const AlertAction&) {
                                     if (view) view->removeLinks(start, end, completion);
                                 }));
    showAlert(alert);
}

void MyTextView::applyLink(int start, int end, const QUrl& url, const std::function<void()>& completion) {
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    const QString href = url.toString();
    // Other properties stay, and a link already in the range gets the new address.
    modifyFormats(cursor, start, end, [&href](QTextCharFormat& format) {
        format.setAnchor(true);
        format.setAnchorHref(href);
    });
    cursor.endEditBlock();
    selectRange(start, end);
    // Runs last, with the links in place and the range selected again.
    if (completion) completion();
}

void MyTextView::removeLinks(int start, int end, const std::function<void()>& completion) {
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    modifyFormats(cursor, start, end, [](QTextCharFormat& format) {
        // Left unchanged, plain fragments are not among the changes modifyFormats makes.
        if (!format.isAnchor() && !format.hasProperty(QTextFormat::AnchorHref)) return;
        format.clearProperty(QTextFormat::IsAnchor);
        format.clearProperty(QTextFormat::AnchorHref);
    });
    cursor.endEditBlock();
    selectRange(start, end);
    if (completion) completion();
}
