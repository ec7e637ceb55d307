/*
 * Shows one item at a time from a data source inside a single page, as an image, a text, a PDF or
 * a notice that no preview is available. Each appearance runs reloadData(), which picks the item
 * and hands its URL to show(). That sorts the file by content through kindOfFile() and replaces
 * the page's content widget with a new one. Closing runs through close(), which dismisses the
 * screen and then tells the delegate.
 */
#include "platform/ui/PreviewController.h"

#include "platform/SystemImage.h"
#include "platform/WebModule.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationItem.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>
#include <QVBoxLayout>

PreviewController::PreviewController(QWidget* parent) : NavigationController(nullptr, parent) {
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    m_page = new ViewController;
    auto* layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    setViewControllers({m_page});

    m_closeAction = new QAction(SystemImage::named(QStringLiteral("xmark")), tr("Close"), this);
    m_closeAction->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    // This context makes the shortcuts work while focus is anywhere inside this widget, which
    // requires the action to be added to the widget itself.
    m_closeAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_closeAction->setToolTip(tr("Close (Esc)"));
    addAction(m_closeAction);
    connect(m_closeAction, &QAction::triggered, this, &PreviewController::close);
    m_page->navigationItem()->setRightBarButtonItems({m_closeAction});
}

PreviewController::~PreviewController() { clearContent(); }

void PreviewController::clearContent() {
    // A PDF view lets go of its document itself.
    delete m_contentView;
    // Reset so that a second call, from show() or the destructor, deletes nothing twice.
    m_contentView = nullptr;
}

// Until the first show() the index is only stored, and viewWillAppear() loads it; show() never
// leaves the kind at None, so later changes reload at once.
void PreviewController::setCurrentPreviewItemIndex(int index) {
    m_currentIndex = index;
    if (m_kind != ContentKind::None) reloadData();
}

void PreviewController::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    // close() leaves this flag set, so without the reset a controller presented again could not be
    // closed.
    m_closing = false;
    reloadData();
}

void PreviewController::reloadData() {
    const int count = m_dataSource ? m_dataSource->numberOfPreviewItems(this) : 0;
    if (count <= 0) {
        show(QUrl());
        return;
    }
    // An index outside the list goes to the nearest end: with 3 items, 7 becomes 2 and -1 becomes
    // 0. The early return above keeps the upper bound from falling below 0.
    m_currentIndex = std::clamp(m_currentIndex, 0, count - 1);
    show(m_dataSource->previewItemAt(this, m_currentIndex));
}

// Content is tested before the name counts, and the first match wins: the PDF signature, then an
// image Qt can read, then text.
PreviewController::ContentKind PreviewController::kindOfFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return ContentKind::Unavailable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return ContentKind::Unavailable;
    const QByteArray head = file.peek(8192);
    if (head.startsWith("%PDF-")) return ContentKind::Pdf;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (reader.canRead()) return ContentKind::Image;
    // Scripts, desktop files and other text are shown as text, never run or opened.
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, head);
    // A file of unknown type still counts as text if its first 8192 bytes hold no zero byte. An
    // empty file gives no such evidence, so its MIME type alone decides.
    if (type.inherits(QStringLiteral("text/plain")) || (!head.isEmpty() && !head.contains('\0')))
        return ContentKind::Text;
    return ContentKind::Unavailable;
}

void PreviewController::show(const QUrl& item) {
    clearContent();
    m_unavailableReason.clear();
    const QString path = item.isLocalFile() ? item.toLocalFile() : QString();
    const QString name = path.isEmpty() ? item.fileName() : QFileInfo(path).fileName();
    m_page->setTitle(name);
    m_kind = path.isEmpty() ? ContentKind::Unavailable : kindOfFile(path);

    switch (m_kind) {
    case ContentKind::Image: {
        QImageReader reader(path);
        // Applies the orientation stored in the image's metadata, so a photo taken sideways
        // appears upright.
        reader.setAutoTransform(true);
        auto* view = new ImageView(reader.read());
        view->setAccessibleName(name);
        m_contentView = view;
        break;
    }
    case ContentKind::Text: {
        QFile file(path);
        QString text;
        if (file.open(QIODevice::ReadOnly)) {
            // A character cut at the limit is left out rather than shown broken.
            QStringDecoder decoder(QStringDecoder::Utf8);
            text = decoder.decode(file.read(kTextLimit));
        }
        auto* view = new QPlainTextEdit;
        view->setReadOnly(true);
        view->setPlainText(text);
        view->setAccessibleName(name);
        m_contentView = view;
        break;
    }
    case ContentKind::Pdf: {
        if (const WebModule::Functions* module = WebModule::load(&m_unavailableReason)) {
            QWidget* view = module->newPdfView(path, nullptr);
            view->setAccessibleName(name);
            m_contentView = view;
            break;
        }
        // Without the PDF module: the notice, with the reason.
        m_kind = ContentKind::Unavailable;
        [[fallthrough]];
    }
    case ContentKind::None:
    case ContentKind::Unavailable: {
        m_kind = ContentKind::Unavailable;
        auto* notice = new QWidget;
        auto* layout = new QVBoxLayout(notice);
        layout->addStretch(1);
        auto* title = new QLabel(tr("No preview available"));
        QFont font = title->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.3);
        title->setFont(font);
        const QString size = QLocale().formattedDataSize(QFileInfo(path).size());
        // Both values go in with one arg() call, so a file name that itself contains "%2" is not
        // filled in with the size.
        QString detailText = path.isEmpty() ? name : QStringLiteral("%1\n%2").arg(name, size);
        if (!m_unavailableReason.isEmpty()) detailText += QStringLiteral("\n\n") + m_unavailableReason;
        auto* details = new QLabel(detailText);
        // Keeps a file name that looks like markup from being rendered as rich text.
        details->setTextFormat(Qt::PlainText);
        for (QLabel* label : {title, details}) {
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        layout->addStretch(1);
        notice->setAccessibleName(tr("No preview available"));
        notice->setAccessibleDescription(details->text());
        m_contentView = notice;
        break;
    }
    }
    // The content widgets are made without a parent; adding one to the layout makes the page its
    // owner.
    m_page->layout()->addWidget(m_contentView);
}

void PreviewController::dismissRequestedByUser() {
    if (!isModalInPresentation()) close();
}

void PreviewController::close() {
    // The dismissal is animated, so a second trigger can arrive while it runs; the flag stops it
    // from dismissing again and telling the delegate twice.
    if (m_closing || !presentingViewController()) return;
    m_closing = true;
    // The controller may be deleted before the completion runs, so the lambda holds a guarded
    // pointer and checks it first.
    QPointer<PreviewController> self(this);
    dismiss(true, [self] {
        if (self && self->m_delegate) self->m_delegate->previewControllerDidDismiss(self);
    });
}
