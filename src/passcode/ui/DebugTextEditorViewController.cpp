/*
 * Reads one file into a plain text editor as the view is built, and writes it back only if its
 * text survives that round trip. The path has to be set before viewDidLoad() runs, since the file
 * is read there and nowhere else. That step also settles m_utf8, which save() checks later. A
 * failed load is kept as a message until viewDidAppear() can show it, and the alert's OK then
 * leaves through cancel().
 */
#include "passcode/ui/DebugTextEditorViewController.h"

#include "passcode/DebugTextFile.h"
#include "platform/SystemImage.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <QAction>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

DebugTextEditorViewController::DebugTextEditorViewController(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("debugTextEditor"));
}

void DebugTextEditorViewController::viewDidLoad() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("readOnlyNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 8, 12, 8);
    m_notice->setVisible(false);
    layout->addWidget(m_notice);
    m_textView = new QPlainTextEdit(this);
    m_textView->setObjectName(QStringLiteral("debugTextView"));
    m_textView->setAccessibleName(title().isEmpty() ? QStringLiteral("File text") : title());
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(m_textView);

    m_saveAction = new QAction(SystemImage::named(QStringLiteral("square.and.arrow.down")), tr("Save"), this);
    m_saveAction->setObjectName(QStringLiteral("saveTextAction"));
    m_saveAction->setShortcut(QKeySequence::Save);
    // The shortcut answers while focus is in this view or one of its children. It also needs the
    // addAction() below, because Qt matches it through the widgets that hold the action.
    m_saveAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_saveAction->setToolTip(tr("Save the file (Ctrl+S)"));
    addAction(m_saveAction);
    connect(m_saveAction, &QAction::triggered, this, &DebugTextEditorViewController::save);
    m_cancelAction = new QAction(tr("Cancel"), this);
    m_cancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
    m_cancelAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_cancelAction->setToolTip(tr("Leave without saving (Esc)"));
    addAction(m_cancelAction);
    connect(m_cancelAction, &QAction::triggered, this, &DebugTextEditorViewController::cancel);
    navigationItem()->setRightBarButtonItems({m_saveAction});

    m_textView->setPlainText(QString());
    // With no path the editor stays empty and m_utf8 stays false, so save() reports a failure
    // instead of writing.
    if (!m_url) return;
    const DebugTextFile::Loaded loaded = DebugTextFile::load(*m_url);
    if (loaded.status != DebugTextFile::Loaded::Status::ok) {
        // The message waits for viewDidAppear(), but this flag stays set, so save() cannot replace
        // a file that was never read.
        m_loadFailed = true;
        m_textView->setReadOnly(true);
        m_textView->setFocusPolicy(Qt::StrongFocus);
        m_loadFailure = loaded.status == DebugTextFile::Loaded::Status::tooLarge
                            ? QStringLiteral("This file is too large to open as text.")
                            : QStringLiteral("Could not process file.");
        return;
    }
    m_textView->setPlainText(loaded.text);
    // The editor turns some characters into others (line ends, separators,
    // no-break spaces); a file it cannot give back exactly stays unchanged.
    const bool exact = m_textView->toPlainText() == loaded.text;
    // Both halves matter: UTF-8 text with a no-break space decodes well but comes back with a
    // plain space, so exact is false and the file opens read-only.
    m_utf8 = loaded.utf8 && exact;
    m_textView->setReadOnly(!m_utf8);
    // Read-only text stays reachable by keyboard, so it can be read and Ctrl+S still answers.
    if (!m_utf8) {
        // setReadOnly() resets the interaction flags, so these have to be set after it.
        m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_textView->setFocusPolicy(Qt::StrongFocus);
    }
    if (loaded.utf8 && !exact) {
        m_notice->setText(QStringLiteral("Read-only: the editor cannot keep this file's text exactly."));
        m_notice->setVisible(true);
    } else if (!loaded.utf8) {
        m_notice->setText(QStringLiteral("Read-only: this file is not UTF-8 text."));
        m_notice->setVisible(true);
    }
}

void DebugTextEditorViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (m_loadFailure) {
        const QString message = *m_loadFailure;
        // Cleared before the alert goes up, so a later appearance does not show it again.
        m_loadFailure.reset();
        showAlert(QStringLiteral("Error."), message, true);
        return;
    }
    if (m_textView) m_textView->setFocus(Qt::OtherFocusReason);
}

void DebugTextEditorViewController::save() {
    // The checks run left to right, so DebugTextFile::save() is reached only when all of them
    // pass, and a true result means m_url holds a path.
    const bool written = m_textView && !m_textView->isReadOnly() && m_utf8 && m_url && !m_loadFailed &&
                         DebugTextFile::save(*m_url, m_textView->toPlainText());
    if (!written) {
        showAlert(QStringLiteral("Data failed to save."), std::nullopt, false);
        return;
    }
    m_textView->document()->setModified(false);
    emit saved(*m_url);
}

void DebugTextEditorViewController::cancel() {
    // Pops only while this page is on top, so a late call cannot remove another page.
    if (NavigationController* stack = navigationController(); stack && stack->topViewController() == this)
        stack->popViewController(true);
}

void DebugTextEditorViewController::showAlert(const QString& title, const std::optional<QString>& message,
                                              bool leaveAfter) {
    auto* alert = new AlertController(title, message.value_or(QString()), AlertController::Style::Alert);
    // Turns null if this controller is destroyed while the alert is open; the handler then does
    // nothing.
    QPointer<DebugTextEditorViewController> self(this);
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel, [self, leaveAfter](const AlertAction&) {
        if (self && leaveAfter) self->cancel();
    }));
    present(alert, true);
}
