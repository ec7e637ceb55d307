/*
 * Lets the user walk through the storage folders page by page and preview, edit, copy, rename or
 * delete what is in them. loadContents fills m_contents and the list model from DebugFiles in the
 * same order, so one row number fits both. Opening a row stores its path and title, which
 * prepareForSegue hands to the next page or the text editor. Keyboard, mouse and long press come
 * together in eventFilter. A change to a file sets a flag on the surrounding navigation
 * controller, which reloads the entries once the browser closes.
 */
#include "passcode/ui/DebugFileBrowserViewController.h"

#include "core/FileManager.h"
#include "entrystore/EntryV3.h"
#include "passcode/ui/DebugTextEditorViewController.h"
#include "platform/SystemImage.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "shell/OpenJournalModel.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

namespace {

// EmptyRole is answered only for the "(Empty)" row. For other rows it gives an invalid value,
// which toBool reads as false.
enum FileRowRole { DetailRole = Qt::UserRole + 1, ProtectedRole, EmptyRole };

const QString kEmptyTitle = QStringLiteral("(Empty)");

}  // namespace

// The rows of one page: the storage folders on the top level, else the
// folder's items; a single "(Empty)" row when there is nothing.
class DebugFileListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The titles are empty on a folder page and match the items one to one on the top level, so
    // their presence also tells the model which kind of page it serves. The reset clears the
    // view's current row and selection.
    void setRows(const QList<DebugFiles::Item>& items, const QStringList& topLevelTitles) {
        beginResetModel();
        m_items = items;
        m_topLevelTitles = topLevelTitles;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid()) return 0;
        // The placeholder counts as a row, so an empty folder has one row here but no item in the
        // page's m_contents. Code that goes from row to item must allow for that.
        return m_items.isEmpty() ? 1 : int(m_items.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // This must come before the lookup below, since row 0 of an empty folder has no item
        // behind it.
        if (m_items.isEmpty()) {
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return kEmptyTitle;
            if (role == EmptyRole) return true;
            return {};
        }
        const DebugFiles::Item& item = m_items.at(index.row());
        const QString title = m_topLevelTitles.isEmpty() ? item.name : m_topLevelTitles.value(index.row(), QStringLiteral("(?)"));
        switch (role) {
        case Qt::DisplayRole: return title;
        case DetailRole: return detail(item);
        case ProtectedRole: return item.isProtected;
        case Qt::AccessibleTextRole: return title;
        case Qt::AccessibleDescriptionRole: return detail(item);
        case Qt::ToolTipRole: return item.path;
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        // A protected row stays enabled, so it is not dead to the mouse, but it cannot be
        // selected. openRow turns it away.
        if (!m_items.isEmpty() && m_items.at(index.row()).isProtected) return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    // The first match wins, so the order matters: a link that leads outside is described as
    // pointing outside and not as a link, and a protected folder as written by Penmoor. Only plain
    // files get as far as the size.
    QString detail(const DebugFiles::Item& item) const {
        if (!m_topLevelTitles.isEmpty()) return item.path;
        if (item.isProtected) return QStringLiteral("Written by Penmoor itself");
        if (item.outside) return QStringLiteral("Points outside Penmoor's folders");
        if (item.isLink) return QStringLiteral("Link");
        if (item.isFolder) return QStringLiteral("Folder");
        return FileManager::fileStyleByteCount(item.size);
    }

    QList<DebugFiles::Item> m_items;
    QStringList m_topLevelTitles;
};

namespace {

// Title above a smaller detail line; protected rows in grey.
class DebugFileRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height depends on the font alone, which the list's uniform item sizes rely on. With a
    // 20-pixel line height a row is 54 high: the title takes pixels 6 to 25 and the detail line
    // starts at 27.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics metrics(option.font);
        return {200, metrics.height() * 2 + 14};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // With the text removed, the style draws only the background, selection and focus; both
        // lines are then drawn by hand below.
        base.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
        const bool grey = index.data(ProtectedRole).toBool() || index.data(EmptyRole).toBool();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        QColor titleColor = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
        QColor detailColor = selected ? titleColor : palette.color(QPalette::PlaceholderText);
        // Comes after the selection colours so that grey wins even when the "(Empty)" row is
        // selected.
        if (grey) titleColor = detailColor = palette.color(QPalette::Disabled, QPalette::Text);
        const QRect area = option.rect.adjusted(12, 6, -12, -6);
        const QFontMetrics metrics(option.font);
        painter->save();
        painter->setFont(option.font);
        painter->setPen(titleColor);
        const QRect titleRect(area.left(), area.top(), area.width(), metrics.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, area.width()));
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(detailColor);
        const QFontMetrics smallMetrics(small);
        const QRect detailRect(area.left(), titleRect.bottom() + 2, area.width(), smallMetrics.height());
        painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(index.data(DetailRole).toString(), Qt::ElideMiddle, area.width()));
        painter->restore();
    }
};

// Climbs from the page through its parent widgets to the browser around it. The result is null
// when the page is shown outside such a browser, and callers must test for it.
DebugFileBrowserNavigationController* browserStack(const ViewController* page) {
    for (const QWidget* widget = page; widget; widget = widget->parentWidget())
        if (auto* stack = qobject_cast<DebugFileBrowserNavigationController*>(const_cast<QWidget*>(widget)))
            return stack;
    return nullptr;
}

}  // namespace

DebugFileBrowserViewController::DebugFileBrowserViewController(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("debugFileBrowserPage"));
    // Matches the names under which registerScreens registers the "nextPage" and "OpenAsTXT"
    // segues of this page; they have to change together.
    setStoryboardIdentity(kStoryboard, kPageIdentifier);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    // Fires while the button is still held, at the place where it went down. eventFilter starts
    // the timer and stops it on movement or release.
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        const QModelIndex index = m_list->indexAt(m_pressPosition);
        if (index.isValid()) showMenuForRow(index.row(), m_list->viewport()->mapToGlobal(m_pressPosition));
    });
}

void DebugFileBrowserViewController::viewDidLoad() {
    // A title handed over by the previous page is kept. Otherwise the top level gets a fixed one
    // and a folder page the folder's name.
    if (title().isEmpty()) setTitle(isTopLevel() ? QStringLiteral("App Files") : QFileInfo(*m_url).fileName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new DebugFileListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("debugFileList"));
    m_list->setAccessibleName(title());
    m_list->setModel(m_model);
    m_list->setItemDelegate(new DebugFileRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_list->setTextElideMode(Qt::ElideMiddle);
    // Two filters are needed because keys and context menu requests are handled on the list
    // itself, while mouse events go to its viewport.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    layout->addWidget(m_list);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });

    auto* done = new QAction(tr("Done"), this);
    done->setObjectName(QStringLiteral("doneAction"));
    done->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    done->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    done->setToolTip(tr("Close the file browser (Esc)"));
    // Adding the action to the page makes its shortcuts work; the same action also serves as the
    // button in the navigation bar.
    addAction(done);
    connect(done, &QAction::triggered, this, &DebugFileBrowserViewController::dismissBrowser);
    navigationItem()->setRightBarButtonItems({done});
    auto* back = new QAction(this);
    back->setShortcut(QKeySequence(Qt::Key_Backspace));
    back->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(back);
    connect(back, &QAction::triggered, this, [this] {
        // Backspace goes back only from the page in front, and only if a page lies below it, so
        // the top level cannot be popped.
        if (NavigationController* stack = navigationController(); stack && stack->topViewController() == this &&
                                                                  stack->viewControllers().size() > 1)
            stack->popViewController(true);
    });
    // Must come last, as it fills the model created above.
    loadContents();
}

void DebugFileBrowserViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (m_list) {
        m_list->setFocus(Qt::OtherFocusReason);
        // The first row is chosen only when there is no current one, so a page that appears again
        // keeps its place.
        if (!m_list->currentIndex().isValid()) m_list->setCurrentIndex(m_model->index(0, 0));
    }
    // The warning belongs to the top level alone and comes each time that page appears.
    if (!isTopLevel()) return;
    showSimpleAlert(QStringLiteral("Warning"),
                    QStringLiteral("This section contains raw data saved by the app. Do not tamper with them unless "
                                   "otherwise needed to fix possible issues."));
}

void DebugFileBrowserViewController::loadContents() {
    // Read anew on every load, folder pages included, because the checks and file operations that
    // follow compare paths with these roots.
    m_roots = DebugFiles::roots();
    QStringList topLevelTitles;
    if (isTopLevel()) {
        m_contents.clear();
        // The top level is made up from the roots themselves. Only path, name and folder flag are
        // filled in; the other fields keep their defaults.
        for (const DebugFiles::Root& root : m_roots) {
            DebugFiles::Item item;
            item.path = root.path;
            item.name = root.title;
            item.isFolder = true;
            m_contents.append(item);
            topLevelTitles << root.title;
        }
    } else {
        m_contents = DebugFiles::list(*m_url, m_roots);
    }
    // The model exists only after viewDidLoad; before that just m_contents is filled. Both get the
    // items in the same order.
    if (m_model) m_model->setRows(m_contents, topLevelTitles);
}

// Returns a copy, which stays valid if the list is reloaded. The range check also covers the
// "(Empty)" row, which is row 0 with no item behind it, and the -1 of an invalid index.
std::optional<DebugFiles::Item> DebugFileBrowserViewController::itemAt(int row) const {
    if (row < 0 || row >= m_contents.size()) return std::nullopt;
    return m_contents.at(row);
}

// The row must be valid, so callers check it with itemAt first. The two stored values are what the
// segues and the preview read afterwards.
void DebugFileBrowserViewController::select(int row) {
    const DebugFiles::Item& item = m_contents.at(row);
    m_selectedText = isTopLevel() ? item.name : QFileInfo(item.path).fileName();
    m_selectedURL = item.path;
}

void DebugFileBrowserViewController::openRow(int row) {
    const std::optional<DebugFiles::Item> item = itemAt(row);
    if (!item || item->isProtected) return;
    // The top level skips the second check because its items are the roots. On other pages the
    // path is tested again here, not just the flag set when the folder was listed.
    if (item->outside || (!isTopLevel() && !DebugFiles::isInsideRoots(item->path, m_roots))) {
        // A link whose target is missing counts as not existing, so it is passed over without a
        // message.
        if (QFileInfo::exists(item->path))
            showSimpleAlert(QStringLiteral("Outside Penmoor's Folders"),
                            QStringLiteral("This item points outside Penmoor's folders."));
        return;
    }
    select(row);
    const QFileInfo info(item->path);
    // The item may have been deleted since the list was filled.
    if (!info.exists()) return;
    // isDir looks through a link, so a link to a folder within the roots opens as a page like any
    // folder.
    if (info.isDir()) performSegue(QStringLiteral("nextPage"), this);
    else preview();
}

void DebugFileBrowserViewController::preview() {
    if (!m_selectedURL) return;
    auto* controller = new PreviewController;
    controller->setObjectName(QStringLiteral("debugFilePreview"));
    // The preview gets no path of its own: it asks this page through the two data source methods,
    // which read m_selectedURL. That has to be set before this point.
    controller->setDataSource(this);
    present(controller, true);
}

void DebugFileBrowserViewController::editAsText() { performSegue(QStringLiteral("OpenAsTXT"), this); }

int DebugFileBrowserViewController::numberOfPreviewItems(PreviewController*) { return m_selectedURL ? 1 : 0; }

QUrl DebugFileBrowserViewController::previewItemAt(PreviewController*, int) {
    return m_selectedURL ? QUrl::fromLocalFile(*m_selectedURL) : QUrl();
}

void DebugFileBrowserViewController::showMenuForRow(int row, const QPoint& globalPosition) {
    // A right click or key may arrive while a press is still being timed; without this the menu
    // could open a second time.
    m_longPress.stop();
    const std::optional<DebugFiles::Item> item = itemAt(row);
    if (!item || item->isProtected || isTopLevel()) return;
    if (m_menu) m_menu->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("debugFileMenu"));
    // The menu deletes itself on closing, since a new one is built for each request.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(item->name);
    menu->setAccessibleName(item->name);
    menu->setToolTipsVisible(true);
    const QString path = item->path;
    if (item->readable) {
        // Preview and editing are for files only, while Copy below is offered for folders as well.
        if (!item->isFolder && QFileInfo::exists(path)) {
            select(row);
            // The action carries its own path and sets it again, so a selection made in the
            // meantime does not redirect it.
            menu->addAction(tr("Preview"), this, [this, path] {
                m_selectedURL = path;
                preview();
            });
            // For an item that points outside, the entry stays visible but cannot be chosen.
            menu->actions().last()->setEnabled(!item->outside);
            const QString name = item->name;
            menu->addAction(tr("Edit as text"), this, [this, path, name] {
                m_selectedURL = path;
                m_selectedText = name;
                editAsText();
            });
            menu->actions().last()->setEnabled(!item->outside);
        }
        menu->addAction(tr("Copy"), this, [this, row] { askForName(row, true); });
    }
    if (item->deletable) {
        menu->addAction(tr("Rename"), this, [this, row] { renameRow(row); });
        // The shortcut shows the user which key does the same in the list; there the key itself is
        // handled by eventFilter.
        menu->actions().last()->setShortcut(QKeySequence(Qt::Key_F2));
        menu->addAction(tr("Delete"), this, [this, row] { deleteRow(row); });
        menu->actions().last()->setShortcut(QKeySequence::Delete);
    }
    // Makes the row under the menu the current one, so that keys pressed after it closes act on
    // the same item.
    m_list->setCurrentIndex(m_model->index(row, 0));
    m_menu = menu;
    // popup returns at once instead of waiting for a choice, so the timer or event handler that
    // called this can finish.
    menu->popup(globalPosition);
}

void DebugFileBrowserViewController::renameRow(int row) {
    const std::optional<DebugFiles::Item> item = itemAt(row);
    // Checked again because F2 comes here straight from the keyboard, without the menu that offers
    // Rename only for deletable items.
    if (!item || item->isProtected || isTopLevel() || !item->deletable) return;
    askForName(row, false);
}

void DebugFileBrowserViewController::askForName(int row, bool copying) {
    const std::optional<DebugFiles::Item> item = itemAt(row);
    // Copying does not ask for deletable: an item that may not be removed can still be copied. For
    // renaming, renameRow has checked that before.
    if (!item || item->isProtected || isTopLevel()) return;
    const QString name = QFileInfo(item->path).fileName();
    auto* alert = new AlertController(copying ? QStringLiteral("Copying ") + name : QStringLiteral("Renaming ") + name,
                                      copying ? QStringLiteral("Please type a new name.")
                                              : QStringLiteral("Only do this if you know what you are doing."));
    alert->setObjectName(copying ? QStringLiteral("copyPrompt") : QStringLiteral("renamePrompt"));
    // The prompt is gone by the time Done's action runs; the typed name is kept here.
    const auto typed = std::make_shared<QString>(copying ? DebugFiles::proposedCopyName(name) : name);
    alert->addTextField([typed](QLineEdit* field) {
        // The field starts with the same text as the shared string, so pressing Done without
        // typing uses the proposed copy name or the present name.
        field->setText(*typed);
        QObject::connect(field, &QLineEdit::textChanged, field, [typed](const QString& text) { *typed = text; });
        field->setPlaceholderText(QStringLiteral("Type a name..."));
        field->setAccessibleName(QStringLiteral("New name"));
        field->selectAll();
    });
    QPointer<DebugFileBrowserViewController> self(this);
    // The path is kept instead of the row, because a reload while the prompt is open could put
    // another item at that row.
    const QString path = item->path;
    alert->addAction(AlertAction(QStringLiteral("Done"), AlertAction::Style::Default, [self, typed, path, copying](const AlertAction&) {
        if (self) self->finishNamed(path, *typed, copying);
    }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    present(alert, true);
}

void DebugFileBrowserViewController::finishNamed(const QString& path, const QString& name, bool copying) {
    const DebugFiles::Outcome outcome =
        copying ? DebugFiles::copyItem(path, name, m_roots) : DebugFiles::renameItem(path, name, m_roots);
    // The page is read again only after success. On other outcomes the list stays as it was and
    // showOutcome decides whether there is anything to say.
    if (outcome == DebugFiles::Outcome::done) {
        markChanged();
        loadContents();
        return;
    }
    showOutcome(outcome);
}

void DebugFileBrowserViewController::deleteRow(int row) {
    const std::optional<DebugFiles::Item> item = itemAt(row);
    if (!item || item->isProtected || isTopLevel() || !item->deletable) return;
    const QString title = m_model->index(row, 0).data().toString();
    auto* alert = new AlertController(
        QStringLiteral("Delete\n'") + (title.isEmpty() ? QStringLiteral("<unknown>") : title) + QStringLiteral("'?"),
        QStringLiteral("You may corrupt data in the app if you do so."));
    alert->setObjectName(QStringLiteral("deleteConfirmation"));
    QPointer<DebugFileBrowserViewController> self(this);
    const QString path = item->path;
    alert->addAction(AlertAction(QStringLiteral("Yes, delete!"), AlertAction::Style::Destructive, [self, path](const AlertAction&) {
        if (!self) return;
        const DebugFiles::Outcome outcome = DebugFiles::removeItem(path, self->m_roots);
        if (outcome != DebugFiles::Outcome::done) {
            self->showOutcome(outcome);
            // The removal did not succeed, yet the path no longer exists, for instance because
            // something else deleted it; the reload takes the stale row away.
            if (!QFileInfo::exists(path)) self->loadContents();
            return;
        }
        self->markChanged();
        self->loadContents();
    }));
    // Added second and therefore index 1 in the call below. If the actions change places, that
    // index has to change as well.
    alert->addAction(AlertAction(QStringLiteral("No, cancel."), AlertAction::Style::Cancel));
    // The safe answer is the one Return gives.
    alert->setPreferredActionIndex(1);
    present(alert, true);
}

// Outcomes the user need not hear about return without an alert. With no default case, a compiler
// can point out an outcome added later.
void DebugFileBrowserViewController::showOutcome(DebugFiles::Outcome outcome) {
    switch (outcome) {
    case DebugFiles::Outcome::done:
    case DebugFiles::Outcome::nothing: return;
    case DebugFiles::Outcome::invalidName:
        showSimpleAlert(QStringLiteral("Invalid Name"),
                        QStringLiteral("A name cannot contain \"/\" or be \".\" or \"..\"."));
        return;
    case DebugFiles::Outcome::outside:
        showSimpleAlert(QStringLiteral("Outside Penmoor's Folders"),
                        QStringLiteral("This item points outside Penmoor's folders."));
        return;
    case DebugFiles::Outcome::protectedItem: return;
    case DebugFiles::Outcome::failed: showSimpleAlert(QStringLiteral("Failed."), QString()); return;
    }
}

void DebugFileBrowserViewController::showSimpleAlert(const QString& title, const QString& message) {
    auto* alert = new AlertController(title, message);
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    // Shown after what this page presents now (a prompt closing) has gone.
    QPointer<DebugFileBrowserViewController> self(this);
    QMetaObject::invokeMethod(this, [self, alert] {
        // If the page still presents something on the next turn, the message is dropped. The alert
        // was created without a parent and never presented, so it has to be deleted here.
        if (!self || self->presentedViewController()) {
            delete alert;
            return;
        }
        self->present(alert, true);
    }, Qt::QueuedConnection);
}

void DebugFileBrowserViewController::markChanged() {
    // The flag sits on the stack and not on the page, because a page is popped while the browser
    // stays open.
    if (DebugFileBrowserNavigationController* stack = browserStack(this)) stack->setFilesChanged();
}

void DebugFileBrowserViewController::dismissBrowser() {
    // Dismisses the whole browser from whatever depth, not just the front page.
    if (NavigationController* stack = navigationController()) stack->dismiss(true);
}

void DebugFileBrowserViewController::prepareForSegue(StoryboardSegue& segue, QObject* sender) {
    Q_UNUSED(sender);
    // The destination's type tells the two segues apart: another browser page for a folder, the
    // editor for a file. Both receive their path and title here.
    if (auto* page = qobject_cast<DebugFileBrowserViewController*>(segue.destination())) {
        page->setUrl(m_selectedURL);
        page->setTitle(m_selectedText.value_or(QString()));
    } else if (auto* editor = qobject_cast<DebugTextEditorViewController*>(segue.destination())) {
        editor->setUrl(m_selectedURL);
        editor->setTitle(m_selectedText.value_or(QString()));
        QPointer<DebugFileBrowserViewController> self(this);
        connect(editor, &DebugTextEditorViewController::saved, this, [self](const QString& path) {
            if (!self) return;
            self->markChanged();
            // The entry holding the file reads it again, so a later save of
            // the entry keeps the words typed here.
            for (const EntryV3::Ptr& entry : EntryV3::cachedEntries()) {
                const std::optional<QString> folder = entry->entryRootURL();
                // The slash keeps folders with a common beginning apart: without it, /a/12 would
                // also match the file /a/123/x.
                if (folder && path.startsWith(*folder + QLatin1Char('/'))) entry->queryData(true, true, [](bool) {});
            }
        });
    }
}

bool DebugFileBrowserViewController::eventFilter(QObject* watched, QEvent* event) {
    // Returning true below means the event is used up and the list never sees it; everything else
    // goes on to the base class.
    if (!m_list) return ViewController::eventFilter(watched, event);
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        const int row = m_list->currentIndex().row();
        // Without a current row there is nothing for these keys to act on, so the list handles
        // them itself.
        if (!m_list->currentIndex().isValid()) return ViewController::eventFilter(watched, event);
        // The list's own F2 would start editing its text; here it renames the item.
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: openRow(row); return true;
        case Qt::Key_F2: renameRow(row); return true;
        case Qt::Key_Delete: deleteRow(row); return true;
        case Qt::Key_F10:
            // Shift+F10, the other keyboard road to a context menu (the Menu key comes as one).
            if (keyEvent->modifiers() == Qt::ShiftModifier) {
                // There is no mouse position to go by, so the menu opens at the middle of the
                // current row.
                showMenuForRow(row, m_list->viewport()->mapToGlobal(m_list->visualRect(m_list->currentIndex()).center()));
                return true;
            }
            break;
        default: break;
        }
    }
    if (watched == m_list && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // The event's position is relative to the list, whereas indexAt expects viewport
        // coordinates.
        QModelIndex index = m_list->indexAt(m_list->viewport()->mapFrom(m_list, menuEvent->pos()));
        QPoint at = menuEvent->globalPos();
        // A request from the keyboard is meant for the current row, wherever the pointer happens
        // to be.
        if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
            index = m_list->currentIndex();
            at = m_list->viewport()->mapToGlobal(m_list->visualRect(index).center());
        }
        if (index.isValid()) showMenuForRow(index.row(), at);
        // Used up even over blank space, where no menu opens.
        return true;
    }
    if (watched == m_list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Only the left button is timed; the right one brings its own context menu event.
            if (mouse->button() == Qt::LeftButton) {
                m_pressPosition = mouse->position().toPoint();
                m_longPress.start();
            }
            break;
        }
        case QEvent::MouseMove:
            // Movement means a drag, not a long press. With a drag distance of 10, moving 6 across
            // and 5 down makes 11 and stops the timer.
            if ((static_cast<QMouseEvent*>(event)->position().toPoint() - m_pressPosition).manhattanLength() >
                QApplication::startDragDistance())
                m_longPress.stop();
            break;
        // The timer is inactive after it has fired but also after a drag stopped it, so an open
        // menu is needed to tell the two apart. Only then is the release held back from the list,
        // which would otherwise report a click.
        case QEvent::MouseButtonRelease:
            // A press long enough to show the menu does not also open the row.
            if (!m_longPress.isActive() && m_menu) {
                m_longPress.stop();
                return true;
            }
            m_longPress.stop();
            break;
        default: break;
        }
    }
    return ViewController::eventFilter(watched, event);
}

DebugFileBrowserNavigationController::DebugFileBrowserNavigationController(ViewController* root, QWidget* parent)
    : MyNavigationController(root, parent) {
    setObjectName(QStringLiteral("debugFileBrowser"));
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

void DebugFileBrowserNavigationController::viewDidDisappear(bool animated) {
    MyNavigationController::viewDidDisappear(animated);
    // The entries are loaded again once, on closing, however many files were changed. The flag is
    // cleared first, so a later disappearance without new changes does not reload them.
    if (!m_filesChanged) return;
    m_filesChanged = false;
    OpenJournalModel::loadEntries(true);
}

namespace DebugFileBrowserStoryboard {

void registerScreens() {
    using Page = DebugFileBrowserViewController;
    // This is the way in from outside: a new page inside its own navigation controller. The plain
    // page below is what "nextPage" pushes, so deeper folders stay in the same stack.
    Storyboard::registerViewController(Page::kStoryboard, Page::kIdentifier,
                                       [] { return new DebugFileBrowserNavigationController(new Page); });
    Storyboard::registerViewController(Page::kStoryboard, Page::kPageIdentifier, [] { return new Page; });
    Storyboard::registerViewController(Page::kStoryboard, Page::kEditorIdentifier,
                                       [] { return new DebugTextEditorViewController; });
    // The segue leads from the page to itself: each folder opened gets a new instance of the same
    // class, told apart by the path prepareForSegue sets.
    Storyboard::registerSegue(Page::kStoryboard, Page::kPageIdentifier, QStringLiteral("nextPage"),
                              Page::kPageIdentifier, StoryboardSegue::Kind::Show);
    Storyboard::registerSegue(Page::kStoryboard, Page::kPageIdentifier, QStringLiteral("OpenAsTXT"),
                              Page::kEditorIdentifier, StoryboardSegue::Kind::Show);
}

}  // namespace DebugFileBrowserStoryboard
