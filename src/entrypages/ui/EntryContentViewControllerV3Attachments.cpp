// The entry page's attachment strip: what it shows, opening, adding, the
// context menu, and drag and drop.

#include "core/ImageUtilities.h"
#include "core/Log.h"
#include "entrypages/AttachmentDrag.h"
#include "entrypages/ui/EntryAttachmentCollectionViewCell.h"
#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/EntryAttachmentStripView.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "platform/BackgroundThread.h"
#include "platform/GlobalQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The comparison is strict: a window 699 px tall is compact, one of 700 px is not.
constexpr int kCompactWindowHeight = 700;

// Copies, decodes and encodes run on threads of their own, away from the global pool.
void runAttachmentWork(std::function<void()> work) {
    // Created at the first call and shared from then on by the imports and image drops of the
    // different pages.
    static QThreadPool* pool = BackgroundThread::newPool(QStringLiteral("Attachment imports"), 2);
    pool->start([work = std::move(work)] {
        // Runs on the worker thread before the work itself, so it delays the copying and never the
        // caller.
        BackgroundThread::yieldToForeground();
        work();
    });
}

// The one chooser shared by the pages. It starts as an empty function, which presentFilePicker
// reads as "use the file dialog"; setFileChooser assigns through the returned reference.
EntryContentViewControllerV3::FileChooser& fileChooser() {
    static EntryContentViewControllerV3::FileChooser chooser;
    return chooser;
}

void openFileDialog(QWidget* parent, std::function<void(const QStringList&)> chosen) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The pictures folder may be unset or may not exist on disk; the dialog then starts in the
    // home folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, QStringLiteral("Add Image Attachment"), folder,
                                   EntryContentViewControllerV3::fileDialogFilter);
    dialog->setObjectName(QStringLiteral("attachmentFileDialog"));
    FileDialogs::nameKindsByFileName(dialog);
    dialog->setAccessibleName(QStringLiteral("Add Image Attachment"));
    // One existing file per dialog, so the list handed to chosen holds a single path.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog deletes itself once closed. Both connections below use it as their context, so
    // they end with it, and nobody else has to keep the pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Answered once: with the file, or with nothing when the dialog closes otherwise.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen, answered](const QStringList& files) {
        *answered = true;
        chosen(files);
    });
    // The flag is shared by both handlers through the shared pointer, because this function has
    // returned long before either of them runs.
    QObject::connect(dialog, &QDialog::rejected, dialog, [chosen, answered] {
        if (!*answered) chosen({});
        *answered = true;
    });
    // Returns at once, leaving the event loop running; the answer arrives later through the
    // handlers above.
    dialog->open();
}

// Raw image bytes of a drag, by the first image type it offers.
QByteArray imageBytesOf(const QMimeData* data) {
    // The order of formats() decides. The first image type wins even when its data turns out
    // empty, and later types are not tried.
    for (const QString& format : data->formats())
        if (format.startsWith(QLatin1String("image/"))) return data->data(format);
    return {};
}

// One picture of a drop on its way to the worker. performAttachmentDrop fills just one of path,
// bytes and image, and decodeUpright looks at them in the order image, path, bytes.
struct DroppedImage {
    QString name;     // for messages
    QString path;     // a file to read
    QByteArray bytes; // or encoded bytes
    QImage image;     // or a decoded image
};

// Decoded upright: Qt's JPEG writer drops the EXIF orientation, so the
// pixels must already stand the right way.
QImage decodeUpright(const DroppedImage& item) {
    // A decoded image carries no orientation tag that could still be applied, so it is taken as it
    // stands.
    if (!item.image.isNull()) return item.image;
    QImage image;
    if (!item.path.isEmpty()) {
        QImageReader reader(item.path);
        // Has to be set before the read, since the reader applies the EXIF rotation while it
        // delivers the pixels.
        reader.setAutoTransform(true);
        reader.read(&image);
    } else if (!item.bytes.isEmpty()) {
        // Bytes that cannot be decoded give a null image, which the drop's worker counts as a
        // failed item.
        image = ImageUtilities::normalizedOrientation(item.bytes).value_or(QImage());
    }
    return image;
}

}  // namespace

const QString EntryContentViewControllerV3::fileDialogFilter =
    QStringLiteral("Images (*.jpeg *.jpg *.png *.gif *.webp *.bmp *.svg *.tif *.tiff *.heic *.heif)");

void EntryContentViewControllerV3::setFileChooser(FileChooser chooser) { fileChooser() = std::move(chooser); }

void EntryContentViewControllerV3::buildAttachmentStrip() {
    m_attachmentStrip = new EntryAttachmentStripView(m_bottomContainer);
    m_attachmentSlot->addWidget(m_attachmentStrip);
    // Asked for the action a drag would have here; the answer depends on the lock, the read-only
    // mode and the entry at that moment.
    m_attachmentStrip->dropActionFor = [this](const QMimeData* data) { return attachmentDropAction(data); };
    // The action the strip passes is ignored, because performAttachmentDrop works it out again
    // from the data.
    m_attachmentStrip->performDrop = [this](const QMimeData* data, int gap, Qt::DropAction) {
        performAttachmentDrop(data, gap);
    };
    connect(m_attachmentStrip, &EntryAttachmentStripView::itemActivated, this,
            &EntryContentViewControllerV3::openAttachment);
    connect(m_attachmentStrip, &EntryAttachmentStripView::addActivated, this, [this](QWidget* cell) {
        if (VCManager::appLocked()) return;
        // The sheet is anchored to the add cell that was activated, which also makes it an action
        // sheet and not an alert.
        if (AlertController* sheet = makeAddAttachmentSheet(cell)) present(sheet, true);
    });
    connect(m_attachmentStrip, &EntryAttachmentStripView::itemContextMenuRequested, this,
            [this](int index, const QPoint& at) { showAttachmentMenu(index, at); });
    connect(m_attachmentStrip, &EntryAttachmentStripView::itemDragRequested, this,
            &EntryContentViewControllerV3::startAttachmentDrag);
}

bool EntryContentViewControllerV3::attachmentsLayoutCompact() const {
    // Either sign is enough: a compact vertical size class, or a low window. A page that is not in
    // a window yet counts as not compact unless its size class says so.
    if (traitCollection().verticalSizeClass == UserInterfaceSizeClass::Compact) return true;
    const Window* window = Window::of(const_cast<EntryContentViewControllerV3*>(this));
    return window && window->height() < kCompactWindowHeight;
}

void EntryContentViewControllerV3::reloadAttachments() {
    // Without an entry these contents stay empty apart from the compact flag, and reloading with
    // them still replaces what an earlier entry showed.
    EntryAttachmentStripView::Contents contents;
    contents.entry = refEntry;
    contents.compact = attachmentsLayoutCompact();
    if (refEntry) {
        contents.names = refEntry->attachmentNames();
        if (refEntry->available()) {
            // A page that never changes its entry has nothing to add with.
            contents.addCell = !refReadonlyMode;
            // Open only when there is something to show and the window is tall enough: three
            // attachments in an 800 px window expand the strip, the same three in a 600 px window
            // do not. For an unavailable entry the expansion is not touched here.
            m_attachmentStrip->setExpanded(!contents.names.isEmpty() && !contents.compact);
        }
    }
    // The cells have to match the new contents before the tab order is laid through them and the
    // insets are worked out.
    m_attachmentStrip->reloadData(contents);
    orderTabStops();
    updateInsetsAndAttachmentFade();
}

void EntryContentViewControllerV3::orderTabStops() {
    // Cells made later join the end of the window's chain: Tab takes them, as
    // the eye does, after the text and before the tags and the status.
    QWidget* previous = m_textView;
    for (EntryAttachmentCollectionViewCell* cell : m_attachmentStrip->cells()) {
        // Each call links one pair, so the chain grows step by step. With two cells it runs text,
        // first cell, second cell, info, status; with none the text leads straight to the info
        // label.
        setTabOrder(previous, cell);
        previous = cell;
    }
    setTabOrder(previous, m_infoLabel);
    setTabOrder(m_infoLabel, m_statusLabel);
}

std::optional<QString> EntryContentViewControllerV3::entryFolderPath() const {
    // An entry without a group or an ID has no folder path to offer. Its attachments then cannot
    // be dragged, and no drag can match it as coming from the same entry.
    if (!refEntry || !refEntry->entryGroup() || !refEntry->entryID()) return std::nullopt;
    return refEntry->entryRootURL();
}

// ---- Opening, menu, deleting

// Every road to the entry's files checks the lock itself: a covered page's
// controls can be reached by more than a click (assistive technology, a drop,
// a file dialog answered after the lock came).
void EntryContentViewControllerV3::openAttachment(int index) {
    if (VCManager::appLocked()) return;
    // The index may come from a menu opened earlier, so it is checked against the entry's present
    // list.
    if (!refEntry || index < 0 || index >= refEntry->attachmentNames().size()) return;
    // Set only for the length of the segue, as the way to hand the index over; it is cleared right
    // after so that a later segue cannot pick up an old choice.
    m_selectedAttachment = index;
    performSegue(EntryAttachmentPageViewController::kShowAttachmentsSegue, this);
    m_selectedAttachment.reset();
}

void EntryContentViewControllerV3::showRearrangeHint() {
    auto* alert = new AlertController(QStringLiteral("Rearrange"),
                                      QStringLiteral("To rearrange, drag and drop the items into your desired order."));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    present(alert, true);
}

bool EntryContentViewControllerV3::removeAttachment(int index) {
    // The same conditions decide whether the menu offers "Delete", but they can change while the
    // menu is open, so they are tested again here.
    if (VCManager::appLocked() || refReadonlyMode || !refEntry || !refEntry->available()) return false;
    if (index < 0 || index >= refEntry->attachmentNames().size()) return false;
    // Keeps the changed entry alive and makes sure the save goes to it, whatever refEntry points
    // to by then.
    const EntryV3::Ptr entry = refEntry;
    // When the entry refuses the deletion, nothing is saved or redrawn and the caller gets false.
    if (!entry->deleteAttachmentAt(index)) return false;
    saveAttachmentChange(entry);
    reloadAttachments();
    return true;
}

ContextMenuBridge EntryContentViewControllerV3::attachmentMenu(int index) {
    // The menu can outlive the page, so the actions hold a guarded pointer and do nothing once the
    // page is gone.
    QPointer<EntryContentViewControllerV3> page(this);
    QList<ContextMenuBridge::Item> items;
    items.append(ContextMenuBridge::ButtonItem(QStringLiteral("Open"), QStringLiteral("eye"), [page, index] {
        if (page) page->openAttachment(index);
    }));
    // A page that cannot change its entry only opens.
    if (!refReadonlyMode && refEntry && refEntry->available()) {
        items.append(ContextMenuBridge::ButtonItem(QStringLiteral("Rearrange"), QStringLiteral("rectangle.stack"), [page] {
            if (page) page->showRearrangeHint();
        }));
        items.append(ContextMenuBridge::ButtonItem(
            QStringLiteral("Delete"), QStringLiteral("trash"),
            [page, index] {
                if (page) page->removeAttachment(index);
            },
            true));
    }
    return ContextMenuBridge(items);
}

QMenu* EntryContentViewControllerV3::showAttachmentMenu(int index, const QPoint& globalPosition) {
    // The index is checked against the cells the strip shows, since that is what was clicked. The
    // actions check it again against the entry itself.
    if (VCManager::appLocked() || !refEntry || index < 0 || index >= m_attachmentStrip->attachmentCount()) return nullptr;
    QMenu* menu = attachmentMenu(index).makeMenu(std::nullopt, this);
    menu->setObjectName(QStringLiteral("attachmentMenu"));
    menu->setAccessibleName(QStringLiteral("Attachment"));
    // The menu frees itself when closed, so the returned pointer is good only while the menu is
    // open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Does not wait for a choice; the chosen action runs later from the event loop.
    menu->popup(globalPosition);
    return menu;
}

// ---- Adding

AlertController* EntryContentViewControllerV3::makeAddAttachmentSheet(QWidget* sourceView) {
    // An action sheet needs a view to point at. Without one the same two choices come as a plain
    // alert.
    auto* sheet = new AlertController(QStringLiteral("Add Image Attachment"), QStringLiteral("Insert from..."),
                                      sourceView ? AlertController::Style::ActionSheet : AlertController::Style::Alert);
    if (sourceView) sheet->setPopoverSourceView(sourceView);
    QPointer<EntryContentViewControllerV3> page(this);
    sheet->addAction(AlertAction(QStringLiteral("Files"), AlertAction::Style::Default, [page](const AlertAction&) {
        if (page) page->presentFilePicker();
    }));
    sheet->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    return sheet;
}

void EntryContentViewControllerV3::presentFilePicker() {
    if (VCManager::appLocked()) return;
    QPointer<EntryContentViewControllerV3> page(this);
    auto chosen = [page](const QStringList& paths) {
        // An empty list means the choice was cancelled, and the page may have been destroyed while
        // the dialog was open.
        if (!page || paths.isEmpty()) return;
        QList<QUrl> urls;
        for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
        // The import starts from the event loop, after the chooser's own callback has returned.
        // The page is tested again because it may vanish in between, and importAttachments repeats
        // the lock check.
        QTimer::singleShot(0, page, [page, urls] {
            if (page) page->importAttachments(urls);
        });
    };
    if (fileChooser())
        fileChooser()(this, chosen);
    else
        openFileDialog(this, chosen);
}

void EntryContentViewControllerV3::importAttachments(const QList<QUrl>& urls,
                                                     const std::optional<SafeFile::PathRules>& sourceRules) {
    if (VCManager::appLocked()) {
        print(QStringLiteral("Locked: attachments not imported."));
        return;
    }
    print(QString::number(urls.size()) + QStringLiteral(" new attachment url(s) to import!"));
    if (!refEntry || urls.isEmpty()) return;
    // The files belong to the entry shown now. The worker holds on to it, so turning the page
    // during a long copy does not send them to another entry.
    const EntryV3::Ptr entry = refEntry;
    QPointer<EntryContentViewControllerV3> page(this);
    // Copying a large file takes longer than a frame.
    runAttachmentWork([entry, urls, page, sourceRules] {
        QStringList stored;
        QStringList failed;
        for (const QUrl& url : urls) {
            // An address that is not a local file is never fetched; it becomes an empty result and
            // lands among the failed names. One local file that saves and one web address
            // therefore give one stored and one failed name.
            const std::optional<QString> saved = !url.isLocalFile() ? std::optional<QString>()
                                                 : sourceRules       ? entry->saveAttachment(url.toLocalFile(), *sourceRules)
                                                                     : entry->saveAttachment(url.toLocalFile());
            // Only the file name is kept, because finishAttachmentImport looks stored files up in
            // the entry's list of attachment names.
            if (saved)
                stored.append(QFileInfo(*saved).fileName());
            else
                failed.append(url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toDisplayString());
        }
        // Without a gap, finishAttachmentImport leaves the new files at the places the entry gave
        // them.
        handBackImport(page, entry, stored, failed, std::nullopt);
    });
}

void EntryContentViewControllerV3::handBackImport(const QPointer<EntryContentViewControllerV3>& page,
                                                  const EntryV3::Ptr& entry, const QStringList& stored,
                                                  const QStringList& failed, std::optional<int> gap) {
    // The page belongs to the main thread and may be destroyed there at any moment, so its pointer
    // is tested only inside this call, where it cannot vanish between the test and the use.
    GlobalQueue::mainAsync([page, entry, stored, failed, gap] {
        if (page) {
            page->finishAttachmentImport(entry, stored, failed, gap);
        } else if (!stored.isEmpty()) {
            // The page went away; the entry's new order is still saved.
            GlobalQueue::async(QualityOfService::userInitiated, [entry] { entry->save(true, true); });
        }
    });
}

void EntryContentViewControllerV3::finishAttachmentImport(const EntryV3::Ptr& entry, const QStringList& stored,
                                                          const QStringList& failed, std::optional<int> gap) {
    if (gap) {
        // Dropped images go where they were dropped, in their dragged order;
        // other drops in flight may have stored files meanwhile, so each is
        // found by its name.
        for (qsizetype i = 0; i < stored.size(); ++i) {
            // Read afresh for each file, since every move shifts the positions of the others.
            const QStringList names = entry->attachmentNames();
            const int from = int(names.indexOf(stored.at(i)));
            // Each file aims one gap further than the last. With gap 1 and two stored files the
            // targets are gaps 1 and 2, which keeps them side by side in their dragged order.
            const int to = AttachmentDrag::insertDestination(*gap + int(i), int(names.size()));
            // A name no longer in the list gives -1 and is passed over, as is a file that already
            // stands in its place.
            if (from >= 0 && from != to && entry->moveAttachment(from, to))
                print(QStringLiteral("imported image from external drag and drop event"));
        }
    }
    // The save goes to the entry that received the files, even if the page shows another one by
    // now.
    if (!stored.isEmpty()) saveAttachmentChange(entry);
    // The strip is redrawn only while it still shows that entry.
    if (entry == refEntry) reloadAttachments();
    // The message says that nothing was changed, so it appears only when not a single file was
    // stored.
    if (stored.isEmpty() && !failed.isEmpty()) showAttachmentNotAdded(failed);
    // Sent last and also after a complete failure, with 0, so a listener finds the strip already
    // up to date.
    emit attachmentImportFinished(int(stored.size()));
}

void EntryContentViewControllerV3::showAttachmentNotAdded(const QStringList& names) {
    QStringList quoted;
    // Two names come out as "a.png", "b.png", each in its own quotes so that names with spaces or
    // commas stay apart.
    for (const QString& name : names) quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
    auto* alert = new AlertController(
        QStringLiteral("Attachment Not Added"),
        quoted.join(QStringLiteral(", ")) + QStringLiteral(" could not be added to this entry. Nothing was changed."));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    present(alert, true);
}

void EntryContentViewControllerV3::saveAttachmentChange(const EntryV3::Ptr& entry) {
    if (refReadonlyMode || !entry) return;
    // Typing still waiting for its save goes with the change in one save.
    const bool textSaveQueued = m_textDirty && entry == m_shownEntry;
    // Whether typing was waiting had to be noted before this call, because flushing hands the text
    // over and queues its save.
    flushPendingAutosave();
    // Covers the cases the flush did not: no typing was waiting, or the waiting text belonged to
    // another entry than the one whose attachments changed. An entry without modifications is not
    // written.
    if (!textSaveQueued && entry->available() && entry->hasModifications()) queueSave(entry);
}

// ---- Drag and drop

QMimeData* EntryContentViewControllerV3::attachmentDragData(int index) const {
    // Each of these early exits means "no drag", and startAttachmentDrag then stops without
    // starting one.
    if (!refEntry || !refEntry->available()) return nullptr;
    const std::optional<QString> folder = entryFolderPath();
    const QStringList names = refEntry->attachmentNames();
    if (!folder || index < 0 || index >= names.size()) return nullptr;
    const std::optional<QString> file = refEntry->getUrlForAttachment(names.at(index));
    if (!file) return nullptr;
    auto* data = new QMimeData;
    // The receiver needs all three parts: the folder tells a move within the entry from a copy out
    // of another, the index is the source of a move, and the file path is the source of a copy.
    data->setData(AttachmentDrag::mimeType, AttachmentDrag::encode({*folder, index, *file}));
    // Other programs get the picture the strip shows.
    if (EntryAttachmentImageCollectionViewCell* cell = m_attachmentStrip->imageCell(index))
        if (!cell->imageView()->image().isNull()) data->setImageData(cell->imageView()->image());
    return data;
}

void EntryContentViewControllerV3::startAttachmentDrag(int index) {
    if (VCManager::appLocked()) return;
    QMimeData* data = attachmentDragData(index);
    if (!data) return;
    EntryAttachmentImageCollectionViewCell* cell = m_attachmentStrip->imageCell(index);
    // A cell that shows no image view still drags, with a null picture.
    m_attachmentStrip->executeDrag(index, data, cell ? cell->imageView()->image() : QImage());
}

Qt::DropAction EntryContentViewControllerV3::attachmentDropAction(const QMimeData* data) const {
    // Only an entry that can change takes drops.
    if (!data || VCManager::appLocked() || refReadonlyMode || !refEntry || !refEntry->available())
        return Qt::IgnoreAction;
    if (data->hasFormat(AttachmentDrag::mimeType)) {
        if (const std::optional<AttachmentDrag::Context> context = AttachmentDrag::decode(data->data(AttachmentDrag::mimeType))) {
            // The same folder on both sides means the entry is being rearranged. An entry without
            // a folder path never compares equal, so its drops cannot count as moves.
            if (context->entryPath == entryFolderPath()) return Qt::MoveAction;
            return context->entryAttachmentPath.isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
        }
        // Another program's attachment: only its picture can come in.
    }
    // One unsuitable item refuses the whole drop: two pictures and a text file together are
    // ignored, not taken in part.
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls) {
            // Web addresses and anything but image files are refused.
            if (!url.isLocalFile()) return Qt::IgnoreAction;
            const QString path = url.toLocalFile();
            if (!QFileInfo(path).isFile() || !ImageUtilities::isImageFile(path)) return Qt::IgnoreAction;
        }
        if (!urls.isEmpty()) return Qt::CopyAction;
    }
    // Reached only when the drag brought no file list, or an empty one; raw picture data is the
    // last choice.
    if (data->hasImage() || !imageBytesOf(data).isEmpty()) return Qt::CopyAction;
    return Qt::IgnoreAction;
}

void EntryContentViewControllerV3::performAttachmentDrop(const QMimeData* data, int gap) {
    // The lock or the entry may have changed since the drag was last over the strip, so the
    // decision is made anew at the drop.
    const Qt::DropAction action = attachmentDropAction(data);
    if (action == Qt::IgnoreAction) return;
    const EntryV3::Ptr entry = refEntry;
    const std::optional<AttachmentDrag::Context> context =
        data->hasFormat(AttachmentDrag::mimeType) ? AttachmentDrag::decode(data->data(AttachmentDrag::mimeType))
                                                  : std::nullopt;
    if (context && action == Qt::MoveAction) {
        const int count = int(entry->attachmentNames().size());
        // The index was recorded when the drag began, and the entry may have lost attachments
        // since then.
        if (context->sourceIndex >= count) return;
        const int destination = AttachmentDrag::moveDestination(gap, context->sourceIndex, count);
        // Dropped back on its own place, the attachment causes neither a redraw nor a save.
        if (destination == context->sourceIndex) return;
        if (!entry->moveAttachment(context->sourceIndex, destination)) return;
        print(QStringLiteral("moved existing attachment"));
        reloadAttachments();
        saveAttachmentChange(entry);
        return;
    }
    if (context) {
        print(QStringLiteral("copied existing attachment from other entry"));
        // Goes the same way as picked files, but under the read rules for attachments, because the
        // path comes out of the drag data and not from the user's own choice.
        importAttachments({QUrl::fromLocalFile(context->entryAttachmentPath)}, EntryV3::attachmentReadRules);
        return;
    }
    print(QStringLiteral("importing image from external drag and drop event"));
    QList<DroppedImage> items;
    // Files come first, then encoded bytes, then a decoded image. Bytes are preferred to the
    // decoded form because they can still carry the orientation that decodeUpright applies.
    if (data->hasUrls()) {
        // Only names and paths are noted here; the files are opened later, on the worker.
        for (const QUrl& url : data->urls()) items.append({QFileInfo(url.toLocalFile()).fileName(), url.toLocalFile(), {}, {}});
    } else if (const QByteArray bytes = imageBytesOf(data); !bytes.isEmpty()) {
        items.append({QStringLiteral("Dropped image"), {}, bytes, {}});
    } else {
        items.append({QStringLiteral("Dropped image"), {}, {}, qvariant_cast<QImage>(data->imageData())});
    }
    QPointer<EntryContentViewControllerV3> page(this);
    // The mime data belongs to the drag and must not be used after this method returns, so the
    // worker gets its own copies of what was taken from it.
    runAttachmentWork([entry, items, gap, page] {
        QStringList stored;
        QStringList failed;
        for (const DroppedImage& item : items) {
            const QImage image = decodeUpright(item);
            // Unlike picked files, which are copied as they are, a dropped picture is encoded
            // again: a dropped PNG is stored as a JPEG. A null image skips the save and counts as
            // failed.
            const std::optional<QString> saved = image.isNull() ? std::nullopt : entry->saveImageAsJPEG(image);
            if (saved)
                stored.append(QFileInfo(*saved).fileName());
            else
                failed.append(item.name);
        }
        handBackImport(page, entry, stored, failed, gap);
    });
}
