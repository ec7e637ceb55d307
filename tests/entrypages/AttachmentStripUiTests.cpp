// The attachment strip of the entry page: thumbnails and their states,
// adding through the sheet and the file dialog, the context menu, reordering,
// copying between entries and dropping images from elsewhere — real widgets
// over real entry folders.

#include "EntryEditorTestSupport.h"
#include "EntryPagesTestSupport.h"
#include "entrypages/AttachmentDrag.h"
#include "entrypages/LocalDragContext.h"
#include "entrypages/ui/EntryAttachmentCollectionViewCell.h"
#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/EntryAttachmentStripView.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "platform/ScrollBarTestHelpers.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ThinScrollBar.h"

#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QPushButton>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using entrypagestest::imageBytes;
using entrypagestest::snapshotOf;
using Display = EntryAttachmentImageCollectionViewCell::Display;

// Matches the names given to imported files: an upper-case UUID and an extension. The extension is
// the only capture group, and captured(1) is empty when nothing matches, so comparing it with
// "png" checks the form of the name and the extension together.
const QRegularExpression kUuidName(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(\\w+)$"));

// Different colours give files with different bytes, which lets a test tell two attachments of the
// same name apart.
QByteArray png(QColor colour = QColor(40, 110, 170), QSize size = QSize(320, 200)) {
    return imageBytes(colour, "PNG", size);
}

// Sends a whole drag (enter, move, drop) at a point of the target; true when
// the drop was taken.
bool dragAndDrop(QWidget* target, const QMimeData* data, const QPoint& position) {
    // Both actions are offered, so the choice between copying and moving is left to the strip,
    // which moves within one entry and copies between two.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(position, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Qt sends no move or drop to a widget that refused the drag, so the helper stops at the first
    // refusal as well. A false result can therefore come from any of the three stages.
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(position, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) return false;
    // sendEvent delivers at once, so the events can live on the stack. They only borrow the data,
    // which stays with the caller and must last until this returns.
    QDropEvent drop(QPointF(position), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Runs what the drop has queued. An import may still be working after this, so tests that drop
    // files wait for its finished signal too.
    pumpEvents();
    return drop.isAccepted();
}

// Fixture for one entry page in a window over a real entry folder. A test normally attaches its
// files and saves the entry first, then calls showStrip(), which also connects the import counter.
// Files to be picked or dropped live in a temporary folder of their own, so snapshots of the entry
// folder show only what the page did.
class AttachmentStripTest : public entrypagetest::EntryPageTest {
public:
    void SetUp() override {
        EntryPageTest::SetUp();
        EntryPagesStoryboard::registerScreens();
        // Tall enough for the full-size cells; the first test shrinks the height to 650 to get the
        // compact ones.
        window->resize(900, 760);
        sources = testsupport::makeTempDir(QStringLiteral("picked"));
        // The chooser is static and outlives a page, so one left by another test has to go. With
        // none set, the page opens the real file dialog.
        EntryContentViewControllerV3::setFileChooser({});
    }
    void TearDown() override {
        // A test's chooser may hold references to locals of that test, so it must not stay behind
        // for the next one.
        EntryContentViewControllerV3::setFileChooser({});
        EntryPageTest::TearDown();
    }

    // Writes the bytes outside the entry and returns the path. A second call with the same name
    // replaces the first file.
    QString source(const QString& name, const QByteArray& bytes) const {
        const QString path = sources + QLatin1Char('/') + name;
        testsupport::writeFile(path, bytes);
        return path;
    }
    // Goes straight to the model, so a page already on screen has to be reloaded to show the file.
    // A failing ASSERT leaves only this helper; the calling test carries on.
    void attach(EntryV3& target, const QString& name, const QByteArray& bytes) const {
        ASSERT_TRUE(target.saveAttachment(source(name, bytes)).has_value()) << name.toStdString();
    }
    void attachAll(const QStringList& names) {
        // The colour follows the length of the name: "a.png" gives a red of 5 * 40 = 200,
        // "p00.png" gives 280 % 255 = 25. Names of equal length share a colour and so cannot be
        // told apart by their bytes.
        for (const QString& name : names) attach(*entry, name, png(QColor(name.size() * 40 % 255, 90, 160)));
        ASSERT_TRUE(entry->save(false, true));
    }

    // May be called again within a test, as the light and dark loops do. Fetch cells and scroll
    // bars again after each call; the import counter runs on and is not set back.
    EntryContentViewControllerV3* showStrip(bool readOnly = false) {
        showPage(readOnly);
        page->setStoryboardIdentity(EntryPagesStoryboard::kStoryboardName, EntryPagesStoryboard::kEntryContentIdentifier);
        connect();
        pumpEvents();
        return page;
    }
    void connect() {
        // The page is the context object of both connections, so they end with it and a destroyed
        // page can no longer reach the counters.
        QObject::connect(page, &EntryContentViewControllerV3::attachmentImportFinished, page, [this] { ++imports; });
        QObject::connect(page, &EntryContentViewControllerV3::autosaveFinished, page, [this] { ++saves; });
    }
    EntryAttachmentStripView* strip() const { return page->attachmentsCollectionView(); }
    QStringList cellKinds() const {
        QStringList kinds;
        // Object names tell the cell kinds apart. They come in strip order, with the add cell,
        // where there is one, at the end.
        for (EntryAttachmentCollectionViewCell* cell : strip()->cells()) kinds << cell->objectName();
        return kinds;
    }
    EntryAttachmentImageCollectionViewCell* cell(int index) const { return strip()->imageCell(index); }
    // Counts finished imports, not files: two images dropped together count once, and a failed
    // import counts as well. The count adds up over the test, so a second import is awaited with
    // 2.
    bool waitForImports(int count, int timeoutMs = 10000) {
        return waitUntil([&] { return imports >= count; }, timeoutMs);
    }

    // Reads the file anew at each call. If it is absent or cannot be parsed, Qt gives an empty
    // object, so a poll simply sees no order yet and tries again.
    QJsonObject info() const {
        return QJsonDocument::fromJson(testsupport::readFile(folder() + QStringLiteral("/Diary_INFO.json"))).object();
    }
    QStringList savedOrder() const {
        QStringList names;
        for (const QJsonValue& name : info().value(QStringLiteral("attachmentOrder")).toArray()) names << name.toString();
        return names;
    }
    // The new order reaches the disk some time after the strip shows it, so this polls instead of
    // comparing once.
    bool waitForSavedOrder(const QStringList& expected) {
        return waitUntil([&] { return savedOrder() == expected; }, 5000);
    }

    // A point of the strip in the given gap between thumbnails.
    QPoint gapPoint(int gap) const {
        // Gap g lies before thumbnail g. With four thumbnails, gap 1 gives a point three pixels
        // inside the left edge of cell 1, while gap 4 has no thumbnail to its right and takes the
        // centre of the last cell. That is the add cell on an editable page and the last thumbnail
        // on a read-only one.
        const int count = strip()->attachmentCount();
        QWidget* reference = gap < count ? static_cast<QWidget*>(cell(gap)) : strip()->cells().last();
        const QRect box = reference->geometry();
        const QPoint inRow = gap < count ? QPoint(box.left() + 3, box.center().y()) : box.center();
        // A widget's geometry is in its parent's coordinates, so the point is mapped from the
        // parent. This also accounts for how far the strip is scrolled.
        return reference->parentWidget()->mapTo(strip(), inRow);
    }

    // The caller owns the result. A string containing "://" is taken as a full URL, everything
    // else as a local path.
    QMimeData* urlData(const QStringList& paths) const {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << (path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    QString sources;
    int imports = 0;
    int saves = 0;
};

TEST_F(AttachmentStripTest, AnEntryWithoutAttachmentsShowsOnlyTheSmallAddCellAndTheFirstOneExpandsTheStrip) {
    showStrip();
    EXPECT_EQ(cellKinds(), QStringList{QStringLiteral("CellAddSmall")});
    EXPECT_FALSE(strip()->expanded());
    // Measured before the first attachment exists, as the base for the comparison below.
    const int collapsedHeight = strip()->height();
    EXPECT_EQ(strip()->addCell()->accessibleName(), QStringLiteral("Add Attachment"));
    EXPECT_EQ(strip()->accessibleName(), QStringLiteral("Attachments"));

    attach(*entry, QStringLiteral("harbour.png"), png());
    // attach() bypassed the page, so the page has to be told to read the entry again.
    page->reloadUI();
    EXPECT_EQ(cellKinds(), (QStringList{QStringLiteral("CellImage"), QStringLiteral("CellAdd")}));
    EXPECT_TRUE(strip()->expanded());
    EXPECT_GT(strip()->height(), collapsedHeight);

    // A short window takes the small cells and a collapsed strip, whatever the count.
    window->resize(900, 650);
    // The resize reaches the layout through events, so the change of cell kind is awaited; the
    // other properties are then checked without waiting.
    ASSERT_TRUE(waitUntil([&] { return cellKinds().first() == QStringLiteral("CellImageSmall"); }));
    EXPECT_EQ(cellKinds(), (QStringList{QStringLiteral("CellImageSmall"), QStringLiteral("CellAddSmall")}));
    EXPECT_FALSE(strip()->expanded());
    // The page reports the compact layout as well, so page and strip have to agree on it.
    EXPECT_TRUE(page->attachmentsLayoutCompact());
}

TEST_F(AttachmentStripTest, EachKindOfFileShowsItsStateAndOnlyAMissingFileIsLookedForAgain) {
    // Must be written before the table below is built, because the corrupt case reads its bytes
    // from it.
    testsupport::writeFile(sources + QStringLiteral("/whole.png"), png(Qt::red, QSize(300, 300)));
    struct Case {
        QString name;
        QByteArray bytes;
        Display display;
        QString label;
        bool spinning;
    };
    // The first 80 bytes of a PNG still hold its signature and header, 33 bytes together, but not
    // all of the pixel data. That file therefore looks like an image and fails only while
    // decoding, whereas empty.jpg has nothing to read at all.
    const Case cases[] = {
        {QStringLiteral("photo.png"), png(), Display::shown, QStringLiteral("Image Attachment"), false},
        {QStringLiteral("corrupt.png"), testsupport::readFile(sources + QStringLiteral("/whole.png")).left(80),
         Display::failed, QStringLiteral("Image Attachment; Not loaded"), false},
        {QStringLiteral("empty.jpg"), QByteArray(), Display::failed, QStringLiteral("Image Attachment; Not loaded"), false},
        {QStringLiteral("notes.txt"), "Ferry at nine.", Display::file, QStringLiteral("File Attachment"), false},
    };
    QStringList names;
    for (const Case& c : cases) {
        attach(*entry, c.name, c.bytes);
        names << c.name;
    }
    // A file still in the cloud: listed under its own name, not there yet.
    const QString later = folder() + QStringLiteral("/later.png");
    // The placeholder's name is the real name with a dot before it and ".icloud" after it. The
    // model lists it as later.png, which the comparison below confirms.
    testsupport::writeFile(folder() + QStringLiteral("/.later.png.icloud"), "placeholder");
    entry->refreshAttachmentList();
    ASSERT_EQ(entry->attachmentNames(), names + QStringList{QStringLiteral("later.png")});
    showStrip();
    // Settled means that none of the first four is still loading and the fifth is waiting. Only
    // then does the pause below measure retries and not first loads.
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < 4; ++i)
            if (cell(i)->display() == Display::loading) return false;
        return cell(4)->display() == Display::waiting;
    }));
    QTest::qWait(EntryAttachmentImageCollectionViewCell::retryIntervalMs + 300);  // a retry would have run
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        EXPECT_EQ(cell(i)->display(), cases[i].display);
        EXPECT_EQ(cell(i)->accessibleName(), cases[i].label);
        EXPECT_EQ(cell(i)->toolTip(), cases[i].name);
        EXPECT_EQ(cell(i)->activityIndicatorView()->isAnimating(), cases[i].spinning);
        // A file that is present but cannot be shown gets no timer: trying again would read the
        // same bytes.
        EXPECT_EQ(cell(i)->reloadTimer(), nullptr) << "no retry";
        // loaded() tells that the cell is bound to its attachment, not that a picture was decoded;
        // it holds for corrupt.png and notes.txt too.
        EXPECT_TRUE(cell(i)->loaded());
    }
    EXPECT_FALSE(cell(0)->imageView()->image().isNull());

    // The waiting cell spins and retries until the file arrives.
    EntryAttachmentImageCollectionViewCell* waiting = cell(4);
    EXPECT_TRUE(waiting->activityIndicatorView()->isAnimating());
    EXPECT_EQ(waiting->accessibleName(), QStringLiteral("Image Attachment; Not loaded"));
    ASSERT_NE(waiting->reloadTimer(), nullptr);
    EXPECT_TRUE(waiting->reloadTimer()->isActive());
    // The real file is written before the placeholder is removed, so at no moment is the
    // attachment missing under both names.
    testsupport::writeFile(later, png(Qt::green));
    QFile::remove(folder() + QStringLiteral("/.later.png.icloud"));
    // Two intervals and a margin: if one retry comes just before the file is there, the next still
    // falls within the time.
    ASSERT_TRUE(waitUntil([&] { return waiting->display() == Display::shown; },
                          EntryAttachmentImageCollectionViewCell::retryIntervalMs * 2 + 500));
    EXPECT_FALSE(waiting->activityIndicatorView()->isAnimating());
    // The timer goes once the picture is there, so a finished cell causes no more reads.
    EXPECT_EQ(waiting->reloadTimer(), nullptr);

    // The page going away lets every thumbnail go.
    page->beginAppearanceTransition(false, false);
    // Ends the disappearance begun above, and the two calls belong together. The page stays in its
    // window, so the cells can still be asked for their state.
    page->endAppearanceTransition();
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(cell(i)->loaded());
        EXPECT_EQ(cell(i)->display(), Display::unbound);
    }
}

TEST_F(AttachmentStripTest, ALargeImageShowsLoadingAtOnceAndItsThumbnailLater) {
    // 7000x7000 decodes to 196 MB, past Qt's default limit of 128 MB per image.
    QImage large(QSize(7000, 7000), QImage::Format_RGB32);
    large.fill(QColor(30, 120, 90));
    const QString path = sources + QStringLiteral("/large.png");
    // For PNG, Qt reads quality 0 as the strongest compression. The file stays small while the
    // decoded image keeps its full size.
    ASSERT_TRUE(large.save(path, "PNG", 0));
    // Frees this copy's pixels before the thumbnail decoder needs the same amount again.
    large = QImage();
    showStrip();
    ASSERT_TRUE(entry->saveAttachment(path).has_value());
    // No events run between this call and the next check, so the state seen there is the one set
    // while binding the cell.
    page->reloadAttachments();
    EXPECT_EQ(cell(0)->display(), Display::loading) << "at once, before any decoding";
    EXPECT_TRUE(cell(0)->activityIndicatorView()->isAnimating());
    // Thumbnails decode on threads that step back for the foreground: with
    // every core busy, this large one has taken longer than 20 s.
    ASSERT_TRUE(waitUntil([&] { return cell(0)->display() != Display::loading; }, 200000));
    EXPECT_EQ(cell(0)->display(), Display::shown);
    // Qt keeps this limit once for the whole process. It has to be raised, or the reader would
    // refuse the image and the cell would end as failed.
    EXPECT_EQ(QImageReader::allocationLimit(), EntryPagesStoryboard::imageAllocationLimitMB);
}

TEST_F(AttachmentStripTest, OnlyTheThumbnailsInViewAreHeldAndAChangeKeepsEachCell) {
    QStringList names;
    // Padded to two digits, p00 to p13, so sorting by name and by number gives the same order.
    for (int i = 0; i < 14; ++i) names << QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
    attachAll(names);
    showStrip();
    ASSERT_EQ(strip()->attachmentCount(), 14);
    // Lists the indexes of the cells that hold their attachment now. It reads the live strip, so
    // each call reflects the current scroll position.
    auto boundCells = [&] {
        QList<int> bound;
        for (int i = 0; i < 14; ++i)
            if (cell(i)->loaded()) bound << i;
        return bound;
    };
    const QList<int> first = boundCells();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), 0);
    EXPECT_LT(first.size(), 14) << "cells out of view are not bound";
    // Cell 0 must have its picture before the scroll, or the later check that the picture is gone
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return cell(0)->display() == Display::shown; }));

    QScrollBar* bar = strip()->scrollArea()->horizontalScrollBar();
    bar->setValue(bar->maximum());
    // Cells are bound and reset in response to the scroll, so pending events run before they are
    // counted.
    pumpEvents();
    const QList<int> last = boundCells();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(last.last(), 13);
    EXPECT_FALSE(cell(0)->loaded()) << "a cell that left the view is reset";
    EXPECT_TRUE(cell(0)->imageView()->image().isNull());

    // After a change every remaining name keeps its cell.
    bar->setValue(0);
    pumpEvents();
    // Coming back into view binds the cell again, and its picture has to be decoded before the
    // removal below can show that it survives.
    ASSERT_TRUE(waitUntil([&] { return cell(1)->display() == Display::shown; }));
    EntryAttachmentImageCollectionViewCell* second = cell(1);
    ASSERT_TRUE(page->removeAttachment(0));
    // The same widget must now stand at index 0. No events run after the removal, so finding it
    // still shown means its picture was kept and not loaded again.
    EXPECT_EQ(cell(0), second);
    EXPECT_EQ(cell(0)->display(), Display::shown);
}

TEST_F(AttachmentStripTest, AFilePickedThroughTheSheetAndTheFileDialogIsCopiedUnderAFreshNameWhenTaken) {
    attach(*entry, QStringLiteral("a.png"), png(Qt::red));
    ASSERT_TRUE(entry->save(false, true));
    // The slash becomes an underscore, so the file is written as elsewhere_a.png directly in the
    // source folder. The copy below then takes the name a.png, the same as the existing attachment
    // but blue where that one is red.
    const QString picked = source(QStringLiteral("elsewhere/a.png").replace('/', '_'), png(Qt::blue));
    const QString pickedAs = sources + QStringLiteral("/dialog");
    QDir().mkpath(pickedAs);
    const QString sourceFile = pickedAs + QStringLiteral("/a.png");
    QFile::copy(picked, sourceFile);
    // Both snapshots are taken before the page exists, so a change made by showing it would count
    // as well.
    const auto entryBefore = snapshotOf(folder());
    const auto sourceBefore = snapshotOf(pickedAs);
    showStrip();

    QTest::mouseClick(strip()->addCell(), Qt::LeftButton);
    pumpEvents();
    AlertController* sheet = presentedAlert();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Add Image Attachment"));
    EXPECT_EQ(sheet->message(), QStringLiteral("Insert from..."));
    EXPECT_EQ(sheet->preferredStyle(), AlertController::Style::ActionSheet);
    QStringList titles;
    for (const AlertAction& action : sheet->actions()) titles << action.title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Files"), QStringLiteral("Cancel")}));
    press(sheet, QStringLiteral("Files"));

    // The real dialog, images only, one file, answered as a user would.
    QFileDialog* dialog = nullptr;
    // The dialog opens without blocking the test and is found among the application's top-level
    // windows. Only a visible one counts.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) dialog = found;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(FileDialogs::namesKindsByFileName(dialog));
    EXPECT_EQ(dialog->nameFilters(), QStringList{EntryContentViewControllerV3::fileDialogFilter});
    EXPECT_TRUE(dialog->isModal());
    dialog->setDirectory(pickedAs);
    // This is the object name inside Qt's own file dialog. A native dialog has no such child, so
    // the test needs the Qt one.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("a.png"));
    auto* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    // Open becomes available only after the dialog has dealt with the typed name; a click before
    // that would do nothing.
    ASSERT_TRUE(waitUntil([&] { return open->isEnabled(); })) << name->text().toStdString();
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitForImports(1));

    const QStringList names = entry->attachmentNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.first(), QStringLiteral("a.png"));
    EXPECT_EQ(kUuidName.match(names.last()).captured(1), QStringLiteral("png")) << names.last().toStdString();
    // A picked file is copied byte for byte and keeps its extension, unlike an image dropped from
    // elsewhere, which is stored as a JPEG.
    EXPECT_EQ(testsupport::readFile(folder() + QLatin1Char('/') + names.last()), testsupport::readFile(sourceFile));
    const QString existing = folder() + QStringLiteral("/a.png");
    EXPECT_EQ(snapshotOf(folder()).value(existing), entryBefore.value(existing)) << "the existing a.png is untouched";
    EXPECT_EQ(snapshotOf(pickedAs), sourceBefore) << "the picked file keeps its bytes and time";
    EXPECT_TRUE(waitForSavedOrder(names));
    EXPECT_EQ(strip()->attachmentCount(), 2);

    // Cancelling the sheet or the chooser changes nothing.
    int asked = 0;
    // Stands in for the dialog from here on and answers with an empty list, which means that
    // nothing was chosen. It counts its calls, so the test can tell a cancelled sheet from a
    // cancelled chooser.
    EntryContentViewControllerV3::setFileChooser([&](QWidget*, std::function<void(const QStringList&)> chosen) {
        ++asked;
        chosen({});
    });
    QTest::mouseClick(strip()->addCell(), Qt::LeftButton);
    pumpEvents();
    press(presentedAlert(), QStringLiteral("Cancel"));
    // Cancelling the sheet must end there, without the chooser being asked.
    EXPECT_EQ(asked, 0);
    page->presentFilePicker();
    pumpEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(entry->attachmentNames(), names);
}

TEST_F(AttachmentStripTest, AFileThatCannotBeCopiedShowsOneAlertAndChangesNothing) {
    showStrip();
    const auto before = snapshotOf(folder());
    // Names a file that was never written, as if it had disappeared between being picked and being
    // copied.
    EntryContentViewControllerV3::setFileChooser([&](QWidget*, std::function<void(const QStringList&)> chosen) {
        chosen({sources + QStringLiteral("/vanished.png")});
    });
    page->presentFilePicker();
    // The finished signal comes for a failed import too, so it can be awaited here in the same way
    // as for a good one.
    ASSERT_TRUE(waitForImports(1));
    pumpEvents();
    AlertController* alert = presentedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Attachment Not Added"));
    EXPECT_EQ(alert->message(), QStringLiteral("\"vanished.png\" could not be added to this entry. Nothing was changed."));
    press(alert, QStringLiteral("OK"));
    // The snapshot covers the whole folder, so a partly written copy would show up too.
    EXPECT_EQ(snapshotOf(folder()), before);
    EXPECT_TRUE(entry->attachmentNames().isEmpty());
}

TEST_F(AttachmentStripTest, DraggingWithinTheStripMovesToTheGapAndIsSaved) {
    struct Case {
        int source;
        int gap;
        QStringList expected;
    };
    // Gaps are counted in the order before the move. Source 0 into gap 3 takes out "a" and sets it
    // before "d", giving b, c, a, d. For source 1, gaps 1 and 2 are its own two edges, so neither
    // changes the order.
    const Case cases[] = {
        {0, 3, {"b", "c", "a", "d"}},  // item 0 past item 2
        {3, 0, {"d", "a", "b", "c"}},
        {1, 4, {"a", "c", "d", "b"}},  // on the add cell: last
        {2, 1, {"a", "c", "b", "d"}},
        {1, 1, {"a", "b", "c", "d"}},  // where it came from
        {1, 2, {"a", "b", "c", "d"}},  // just after itself
    };
    const QStringList names{"a", "b", "c", "d"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " into gap " << c.gap);
        // Each row needs the untouched order a, b, c, d, so the fixture is rebuilt by hand with a
        // new entry and page. The framework's own SetUp is matched by the first TearDown here, and
        // its final TearDown by the last SetUp.
        TearDown();
        SetUp();
        for (const QString& name : names) attach(*entry, name, png());
        ASSERT_TRUE(entry->save(false, true));
        showStrip();
        ASSERT_EQ(strip()->attachmentCount(), 4);
        // The test owns the drag data, as the source of a real drag would until the drop is over.
        std::unique_ptr<QMimeData> data(page->attachmentDragData(c.source));
        ASSERT_NE(data, nullptr);
        // The thumbnail travels with the drag once it has been decoded. This does not wait for it,
        // so a cell still without a picture is accepted as well.
        EXPECT_TRUE(data->hasImage() || cell(c.source)->imageView()->image().isNull());
        ASSERT_TRUE(dragAndDrop(strip(), data.get(), gapPoint(c.gap)));
        // A move within the entry copies no file, so the new order is there as soon as the drop
        // returns; only the saved order lags behind.
        EXPECT_EQ(entry->attachmentNames(), c.expected);
        QStringList shown;
        for (int i = 0; i < strip()->attachmentCount(); ++i) shown << cell(i)->filename().value_or(QString());
        // A cell out of view is not bound and has no filename of its own, so its name is taken
        // from the strip's contents.
        for (int i = 0; i < strip()->attachmentCount(); ++i)
            if (!cell(i)->loaded()) shown[i] = strip()->contents().names.at(i);
        EXPECT_EQ(shown, c.expected);
        EXPECT_TRUE(waitForSavedOrder(c.expected));
    }
}

TEST_F(AttachmentStripTest, AnImageFileDroppedFromElsewhereIsStoredAsAnUprightJpegWhereItWasDropped) {
    attachAll({"a", "b"});
    showStrip();
    // A photo taken sideways: its pixels lie down, its EXIF says turn.
    const QString photo = sources + QStringLiteral("/sideways.jpg");
    {
        // The inner block ends the writer, and with it the open file, before the drop reads the
        // photo.
        QImage lying(QSize(60, 30), QImage::Format_RGB32);
        lying.fill(Qt::darkGreen);
        QImageWriter writer(photo, "jpeg");
        // For a JPEG this records the turn as EXIF orientation; the stored pixels stay 60 wide and
        // 30 high.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        ASSERT_TRUE(writer.write(lying));
    }
    const QString second = source(QStringLiteral("second.png"), png(Qt::yellow, QSize(40, 40)));
    // Both files travel in one drop and enter at gap 1 in the order dragged: a, photo, second, b.
    // They make one import, so the wait below is for one signal.
    std::unique_ptr<QMimeData> data(urlData({photo, second}));
    ASSERT_TRUE(dragAndDrop(strip(), data.get(), gapPoint(1)));
    ASSERT_TRUE(waitForImports(1));
    const QStringList names = entry->attachmentNames();
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(names.first(), QStringLiteral("a"));
    EXPECT_EQ(names.last(), QStringLiteral("b"));
    // The second file was a PNG, yet it gets the jpg extension too.
    for (int i : {1, 2}) EXPECT_EQ(kUuidName.match(names.at(i)).captured(1), QStringLiteral("jpg")) << names.at(i).toStdString();
    QImageReader stored(folder() + QLatin1Char('/') + names.at(1));
    EXPECT_EQ(stored.format(), QByteArray("jpeg"));
    // The reader reports the size of the stored pixels without applying EXIF. 30 by 60 therefore
    // means that the pixels themselves were turned, not just marked again.
    EXPECT_EQ(stored.size(), QSize(30, 60)) << "stored upright";
    EXPECT_EQ(QImageReader(folder() + QLatin1Char('/') + names.at(2)).size(), QSize(40, 40)) << "dragged order kept";
    EXPECT_TRUE(waitForSavedOrder(names));
    EXPECT_EQ(strip()->attachmentCount(), 4);

    // Bare image data (another program's picture) lands too; dropped on the add cell it goes last.
    auto* picture = new QMimeData;
    // Offers only pixels, without a URL or file name, so the image has to come from the data
    // itself.
    picture->setImageData(QImage(QSize(10, 10), QImage::Format_RGB32));
    std::unique_ptr<QMimeData> owned(picture);
    // The strip now has four attachments, so gap 4 is a point on the add cell.
    ASSERT_TRUE(dragAndDrop(strip(), picture, gapPoint(4)));
    // The count goes on from the first drop, hence 2.
    ASSERT_TRUE(waitForImports(2));
    EXPECT_EQ(kUuidName.match(entry->attachmentNames().last()).captured(1), QStringLiteral("jpg"));
}

TEST_F(AttachmentStripTest, WhatTheStripRefuses) {
    attachAll({"a"});
    const QString pdf = source(QStringLiteral("ticket.pdf"), entrypagestest::pdfBytes());
    // A name with ".png" in the middle, so that looking for an image extension anywhere in the
    // name would not be enough.
    const QString text = source(QStringLiteral("notes.png.txt"), "Ferry at nine.");
    const QString image = source(QStringLiteral("fine.png"), png());
    showStrip();
    const auto before = snapshotOf(folder());
    struct Case {
        const char* name;
        QStringList urls;
    };
    // One unsuitable item refuses the whole drop: fine.png is a good image, yet together with a
    // web address it is not taken either. The entry is thus left with all of a drop or none of it.
    const Case cases[] = {
        {"a PDF", {pdf}},
        {"a text file", {text}},
        {"a web address", {QStringLiteral("https://example.org/picture.png")}},
        {"an image with a web address", {image, QStringLiteral("https://example.org/picture.png")}},
        {"a folder", {sources}},
        {"a file that is gone", {sources + QStringLiteral("/gone.png")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data(urlData(c.urls));
        EXPECT_FALSE(dragAndDrop(strip(), data.get(), gapPoint(0)));
    }
    // Another process's attachment context never acts here.
    auto* foreign = new QMimeData;
    std::unique_ptr<QMimeData> owned(foreign);
    // Everything here fits this entry, its folder, the index and the attachment's path, except the
    // token. The refusal can therefore come only from the token, which differs from one process to
    // the next.
    foreign->setData(AttachmentDrag::mimeType,
                     QJsonDocument(QJsonObject{{"entryPath", folder()},
                                               {"sourceIndex", 0},
                                               {"entryAttachmentPath", folder() + QStringLiteral("/a")},
                                               {"token", "another process"}})
                         .toJson());
    EXPECT_FALSE(dragAndDrop(strip(), foreign, gapPoint(1)));
    // Gives an import started by mistake the chance to run before the folder is compared.
    pumpEvents();
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(snapshotOf(folder()), before);
    // A refused drag must not leave its insertion mark behind on the strip.
    EXPECT_EQ(strip()->insertionGap(), std::nullopt);
}

TEST_F(AttachmentStripTest, AnAttachmentDroppedOnAnotherEntrysStripIsCopiedThere) {
    attachAll({"shared.png"});
    EntryV3::Ptr other = EntryV3::newEntry(entrypagetest::kJournal, root);
    ASSERT_TRUE(other);
    // The same name but other bytes: the copy must get a new name, and its content shows which of
    // the two files it came from.
    attach(*other, QStringLiteral("shared.png"), png(Qt::red));
    showStrip();
    std::unique_ptr<QMimeData> data(page->attachmentDragData(0));
    ASSERT_NE(data, nullptr);
    const auto sourceBefore = snapshotOf(folder());

    Window otherWindow;
    otherWindow.resize(900, 760);
    auto* otherPage = new EntryContentViewControllerV3;
    otherPage->refEntry = other;
    otherWindow.setRootViewController(otherPage);
    otherWindow.show();
    pumpEvents();
    int copied = 0;
    // The fixture's counter listens only to its own page, so the second page needs one of its own.
    QObject::connect(otherPage, &EntryContentViewControllerV3::attachmentImportFinished, otherPage, [&] { ++copied; });
    // The same drag data gives a copy on another entry's page and a move on the page it came from.
    EXPECT_EQ(otherPage->attachmentDropAction(data.get()), Qt::CopyAction);
    EXPECT_EQ(page->attachmentDropAction(data.get()), Qt::MoveAction);
    ASSERT_TRUE(dragAndDrop(otherPage->attachmentsCollectionView(), data.get(), QPoint(20, 20)));
    ASSERT_TRUE(waitUntil([&] { return copied == 1; }));
    const QStringList names = other->attachmentNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.first(), QStringLiteral("shared.png"));
    EXPECT_EQ(kUuidName.match(names.last()).captured(1), QStringLiteral("png")) << "the name was taken";
    // The copy has the source's exact bytes and keeps its png extension; a drag between entries
    // does not go through the JPEG conversion.
    EXPECT_EQ(testsupport::readFile(*other->getUrlForAttachment(names.last())),
              testsupport::readFile(folder() + QStringLiteral("/shared.png")));
    EXPECT_EQ(otherPage->attachmentsCollectionView()->attachmentCount(), 2);
    EXPECT_EQ(snapshotOf(folder()), sourceBefore) << "the source keeps its attachment";
    EXPECT_EQ(entry->attachmentNames(), QStringList{QStringLiteral("shared.png")});
}

TEST_F(AttachmentStripTest, TheContextMenuOpensRearrangesAndDeletesWithoutAsking) {
    attachAll({"a", "b", "c"});
    showStrip();
    // Shift+F10 on a focused thumbnail opens its menu.
    cell(1)->setFocus();
    QTest::keyClick(cell(1), Qt::Key_F10, Qt::ShiftModifier);
    pumpEvents();
    // The menu must open without waiting for an answer, or keyClick would not return here while it
    // is up.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Open"), QStringLiteral("Rearrange"), QStringLiteral("Delete")}));
    EXPECT_FALSE(menu->actions().first()->icon().isNull()) << "Open has its eye";
    // Triggering an action from code does not close its menu, so the menu is closed by hand before
    // the alert is looked for.
    menu->actions().at(1)->trigger();
    menu->close();
    pumpEvents();
    AlertController* hint = presentedAlert();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->title(), QStringLiteral("Rearrange"));
    EXPECT_EQ(hint->message(), QStringLiteral("To rearrange, drag and drop the items into your desired order."));
    press(hint, QStringLiteral("OK"));

    // A right click on the middle one, then "Delete".
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), cell(1)->mapToGlobal(QPoint(10, 10)));
    // Sent straight to the cell, since a simulated mouse press alone would not bring about the
    // context menu event on every platform.
    QApplication::sendEvent(cell(1), &click);
    pumpEvents();
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->actions().last()->trigger();
    menu->close();
    pumpEvents();
    EXPECT_EQ(presentedAlert(), nullptr) << "no confirmation";
    // The file is gone from the disk as soon as the action has run; only the saved order is
    // awaited.
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/b")));
    EXPECT_EQ(entry->attachmentNames(), (QStringList{"a", "c"}));
    EXPECT_EQ(strip()->attachmentCount(), 2);
    EXPECT_TRUE(waitForSavedOrder({"a", "c"}));
}

TEST_F(AttachmentStripTest, AClickOrReturnOnAThumbnailOpensTheAttachmentPagerAtIt) {
    attachAll({"a.png", "b.png", "c.png"});
    showStrip();
    QTest::mouseClick(cell(2), Qt::LeftButton, {}, cell(2)->rect().center());
    pumpEvents();
    // Looks the pager up afresh at each use, because every opening presents another one. It gives
    // null while nothing, or something else, is presented, so it can serve as the condition of a
    // wait.
    auto pager = [&]() -> EntryAttachmentPageViewController* {
        auto* navigation = qobject_cast<NavigationController*>(page->presentedViewController());
        return navigation ? qobject_cast<EntryAttachmentPageViewController*>(navigation->topViewController()) : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return pager() != nullptr; }));
    EXPECT_EQ(pager()->selectedIndex(), 2);
    EXPECT_EQ(pager()->urls().size(), 3);
    pager()->dismissPager();
    // The first pager has to be gone before the next is opened, or the wait further down would
    // find the old one.
    ASSERT_TRUE(waitUntil([&] { return page->presentedViewController() == nullptr; }));

    // The keyboard: focus the first, step right, press Return.
    cell(0)->setFocus();
    // The focus goes 0, 1, 2, add cell and then back over 2 to 1, so Return must open the pager at
    // index 1.
    QTest::keyClick(cell(0), Qt::Key_Right);
    EXPECT_TRUE(cell(1)->hasFocus());
    QTest::keyClick(cell(1), Qt::Key_Right);
    QTest::keyClick(cell(2), Qt::Key_Right);
    EXPECT_TRUE(strip()->addCell()->hasFocus()) << "the add cell is the last stop";
    QTest::keyClick(strip()->addCell(), Qt::Key_Left);
    QTest::keyClick(cell(2), Qt::Key_Left);
    QTest::keyClick(cell(1), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return pager() != nullptr; }));
    EXPECT_EQ(pager()->selectedIndex(), 1);
    pager()->dismissPager();
    ASSERT_TRUE(waitUntil([&] { return page->presentedViewController() == nullptr; }));
}

TEST_F(AttachmentStripTest, AReadOnlyPageOnlyOpens) {
    attachAll({"a", "b"});
    showStrip(true);
    EXPECT_EQ(cellKinds(), (QStringList{QStringLiteral("CellImage"), QStringLiteral("CellImage")}));
    // Rearrange and Delete would change the entry and are left out, so Open stands alone.
    const ContextMenuBridge menu = page->attachmentMenu(0);
    ASSERT_EQ(menu.data().size(), 1);
    EXPECT_EQ(std::get<ContextMenuBridge::ButtonItem>(menu.data().first()).title(), QStringLiteral("Open"));
    std::unique_ptr<QMimeData> data(page->attachmentDragData(0));
    ASSERT_NE(data, nullptr) << "dragging out copies, which leaves this entry alone";
    // On its own page this drag would be a move, which a read-only page refuses although it hands
    // out the data. Without an add cell, gap 2 is the centre of the second thumbnail.
    EXPECT_FALSE(dragAndDrop(strip(), data.get(), gapPoint(2)));
    std::unique_ptr<QMimeData> file(urlData({source(QStringLiteral("x.png"), png())}));
    // An image that an editable page would import is refused as well, so the source of the drag
    // makes no difference.
    EXPECT_FALSE(dragAndDrop(strip(), file.get(), gapPoint(0)));
    EXPECT_FALSE(page->removeAttachment(0));
    EXPECT_EQ(entry->attachmentNames(), (QStringList{"a", "b"}));
}

class UnavailableEntryStrip : public AttachmentStripTest {
    void SetUp() override {
        // Has to be set before the base SetUp runs, as that is where the entry and its folder are
        // prepared.
        cloudContainer = true;
        AttachmentStripTest::SetUp();
    }
};

TEST_F(UnavailableEntryStrip, ShowsItsAttachmentsWithoutTheAddCellAndRefusesChanges) {
    attachAll({"a.png", "b.png"});
    testsupport::writeFile(plainFile(), "from the cloud");
    // Only the entry's text becomes a placeholder; the attachment files stay on the disk. The
    // entry has to be queried again before it reports itself as downloading.
    ASSERT_TRUE(drive->leavePlaceholder(plainFile()));
    ASSERT_TRUE(entry->queryData(true, true));
    ASSERT_TRUE(entry->downloading());
    showStrip();
    EXPECT_EQ(cellKinds(), (QStringList{QStringLiteral("CellImage"), QStringLiteral("CellImage")}));
    // Stricter than a read-only page, which still lets an attachment be dragged out.
    EXPECT_EQ(page->attachmentDragData(0), nullptr);
    std::unique_ptr<QMimeData> file(urlData({source(QStringLiteral("x.png"), png())}));
    EXPECT_FALSE(dragAndDrop(strip(), file.get(), gapPoint(0)));
    // The model refuses the change itself, so the rule does not rest on the page alone.
    EXPECT_FALSE(entry->moveAttachment(0, 1));
    EXPECT_FALSE(page->removeAttachment(0));
    EXPECT_EQ(page->attachmentMenu(0).data().size(), 1);
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/a.png")));
}

TEST_F(AttachmentStripTest, ScrollsWithAThinBarOnlyWhileTheThumbnailsDoNotFit) {
    QStringList names;
    for (int i = 0; i < 14; ++i) names << QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
    attachAll(names);
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    // The entry stays the same for both styles while the page is shown anew, so the bar and the
    // cells are fetched again in each round.
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        const QString suffix = style == UserInterfaceStyle::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(suffix.toStdString());
        window->setOverrideUserInterfaceStyle(style);
        showStrip();
        QScrollBar* bar = strip()->scrollArea()->horizontalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "fourteen thumbnails fit the window";
        EXPECT_TRUE(bar->isVisible());
        EXPECT_LE(bar->height(), ThinScrollBar::thickness + 2) << "an old-style bar under the thumbnails";
        EXPECT_FALSE(hasArrowButtons(bar)) << "an arrow button on the bar";
        // The bar takes its own line: the thumbnails stay whole above it.
        EXPECT_GE(bar->mapTo(strip(), QPoint(0, 0)).y(), cell(0)->mapTo(strip(), QPoint(0, cell(0)->height())).y() - 2);

        // The wheel turned down moves the thumbnails along.
        bar->setValue(0);
        // Two notches of an ordinary wheel, 120 units each. The wheel is vertical and the strip
        // scrolls sideways, so the strip has to translate the movement.
        wheelDown(strip()->scrollArea()->viewport(), 240);
        pumpEvents();
        EXPECT_GT(bar->value(), 0) << "the wheel does not scroll the strip";
        QTest::qWait(100);
        // Only the size of this rectangle is used: the picture starts at the strip's top left
        // corner and is 16 pixels taller than the strip.
        const QRect shown = strip()->geometry().adjusted(0, -8, 0, 8);
        EXPECT_TRUE(window->grab(QRect(strip()->mapTo(window.get(), QPoint(0, 0)), shown.size()))
                        .save(dir + QStringLiteral("/attachment-strip-scrolling-%1.png").arg(suffix)));

        // The arrow keys walk the thumbnails and bring the last one into view.
        bar->setValue(0);
        cell(0)->setFocus();
        // Thirteen steps lead from cell 0 to cell 13. Each key goes to the widget that has the
        // focus at that moment, so a step that fails to pass the focus on shows up at the end.
        for (int i = 0; i < 13; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        pumpEvents();
        EXPECT_EQ(QApplication::focusWidget(), cell(13));
        // The cell's rectangle in viewport coordinates; it must lie wholly inside, so a last
        // thumbnail that is only partly scrolled in fails.
        const QRect last(cell(13)->mapTo(strip()->scrollArea()->viewport(), QPoint(0, 0)), cell(13)->size());
        EXPECT_TRUE(strip()->scrollArea()->viewport()->rect().contains(last)) << "the last thumbnail is cut";
    }

    // One thumbnail fits: no bar, and no room kept for one.
    for (int i = 13; i > 0; --i) ASSERT_TRUE(page->removeAttachment(i));
    // The strip works out its height and scroll range anew after the removals, so this has to run
    // before they are read.
    pumpEvents();
    QScrollBar* bar = strip()->scrollArea()->horizontalScrollBar();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(strip()->height(), strip()->scrollArea()->viewport()->height()) << "room kept for a bar that is not there";
}

TEST_F(AttachmentStripTest, ScreenshotsInLightAndDark) {
    testsupport::writeFile(sources + QStringLiteral("/whole.png"), png(Qt::red, QSize(300, 300)));
    attach(*entry, QStringLiteral("harbour.png"), png(QColor(40, 110, 170), QSize(600, 400)));
    attach(*entry, QStringLiteral("dunes.jpg"), imageBytes(QColor(200, 160, 90), "JPEG", QSize(300, 500)));
    attach(*entry, QStringLiteral("ferry times.txt"), "Ferry at nine.");
    attach(*entry, QStringLiteral("broken.png"), testsupport::readFile(sources + QStringLiteral("/whole.png")).left(80));
    entry->setPlainText(QStringLiteral("A windy day at the harbour. 🌊 We took the early ferry and walked the dunes."));
    ASSERT_TRUE(entry->save(false, true));
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    const struct {
        UserInterfaceStyle style;
        const char* suffix;
    } styles[] = {{UserInterfaceStyle::Light, "light"}, {UserInterfaceStyle::Dark, "dark"}};
    for (const auto& s : styles) {
        window->setOverrideUserInterfaceStyle(s.style);
        showStrip();
        // All four cells must have settled, or the picture could catch a spinner in place of a
        // thumbnail.
        ASSERT_TRUE(waitUntil([&] {
            return cell(0)->display() == Display::shown && cell(1)->display() == Display::shown &&
                   cell(2)->display() == Display::file && cell(3)->display() == Display::failed;
        }));
        // This local name hides the fixture's strip(), which is why the call below goes through
        // this.
        const QString strip = QStringLiteral("%1/attachment-strip-%2.png").arg(dir, QString::fromLatin1(s.suffix));
        ASSERT_TRUE(window->grab().save(strip)) << strip.toStdString();

        QTest::mouseClick(this->strip()->addCell(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return presentedAlert() != nullptr; }));
        // A presented sheet may not have settled on the screen yet, so the picture waits a little
        // longer.
        QTest::qWait(400);
        const QString sheet = QStringLiteral("%1/attachment-add-sheet-%2.png").arg(dir, QString::fromLatin1(s.suffix));
        // The sheet is its own window, placed by the add cell: drawn where it stands.
        QWidget* sheetWindow = presentedAlert()->window();
        const QRect windowRect = window->geometry();
        // The smallest area holding both windows. With the page at (100, 100) sized 900 by 760 and
        // the sheet at (900, 700) sized 300 by 200, it starts at (100, 100) and measures 1100 by
        // 800; the sheet is then drawn at (800, 600).
        const QRect area = windowRect.united(sheetWindow->geometry());
        QImage shot(area.size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        {
            // The painter has to be finished before the image is saved, which the inner block sees
            // to.
            QPainter painter(&shot);
            painter.drawImage(windowRect.topLeft() - area.topLeft(), window->grab().toImage());
            // Shades only the page's part of the picture. It is painted before the sheet, which
            // therefore keeps its full brightness.
            painter.fillRect(QRect(windowRect.topLeft() - area.topLeft(), windowRect.size()), QColor(0, 0, 0, 40));
            painter.drawImage(sheetWindow->geometry().topLeft() - area.topLeft(), sheetWindow->grab().toImage());
        }
        ASSERT_TRUE(shot.save(sheet)) << sheet.toStdString();
        // Closes the sheet, so the next style does not find this one when it waits for its own.
        press(presentedAlert(), QStringLiteral("Cancel"));
    }
}

TEST(AttachmentDrag, ContextRoundTripsOnlyInsideTheProcess) {
    const AttachmentDrag::Context context{QStringLiteral("/j/e"), 2, QStringLiteral("/j/e/a.png")};
    EXPECT_EQ(AttachmentDrag::decode(AttachmentDrag::encode(context)), context);
    EXPECT_TRUE(LocalDragContext::decode(AttachmentDrag::encode(context)).has_value()) << "one token for all local drags";
    // From nothing at all, through the wrong kind of JSON and missing fields, to a complete
    // context whose token alone was exchanged. Each must give no context instead of a half-filled
    // one.
    const QByteArray broken[] = {"", "[]", "{\"entryPath\":\"/j/e\"}", "not json",
                                 AttachmentDrag::encode(context).replace(LocalDragContext::processToken().toUtf8(), "x")};
    for (const QByteArray& data : broken) EXPECT_EQ(AttachmentDrag::decode(data), std::nullopt) << data.toStdString();
}

TEST(AttachmentDrag, DropPositions) {
    struct Case {
        int gap, source, count, move;
    };
    // Gap g is before item g: moving right lands one before the gap.
    const Case moves[] = {{3, 0, 4, 2}, {0, 3, 4, 0}, {4, 1, 4, 3}, {9, 1, 4, 3}, {1, 1, 4, 1}, {2, 1, 4, 1}, {0, 0, 1, 0}};
    // Source 0 into gap 3 lands at 3 - 1 = 2, because taking the item out shifts the rest to the
    // left. Moving left needs no such step: source 3 into gap 0 lands at 0. Gap 9 of 4 items
    // counts as gap 4 and gives 3.
    for (const Case& c : moves)
        EXPECT_EQ(AttachmentDrag::moveDestination(c.gap, c.source, c.count), c.move) << c.gap << " " << c.source;
    // An insertion takes nothing out, so the gap is the index itself, held to at most count - 1:
    // gap 5 with a count of 5 gives 4.
    EXPECT_EQ(AttachmentDrag::insertDestination(1, 5), 1);
    EXPECT_EQ(AttachmentDrag::insertDestination(5, 5), 4);
    EXPECT_EQ(AttachmentDrag::insertDestination(0, 1), 0);
}

}  // namespace

namespace {

// Behind the lock screen no road adds, drops, opens or removes an
// attachment: a drop from another program, a file dialog answered after the
// lock came, or a covered control pressed by an assistive technology.
TEST_F(AttachmentStripTest, WhileLockedNothingIsAddedOpenedOrRemoved) {
    attachAll({QStringLiteral("harbour.png")});
    showStrip();
    // Listed after the page is shown and before the lock, so each road is measured against the
    // same state.
    const QStringList files = QDir(folder()).entryList(QDir::Files);
    const QString picked = source(QStringLiteral("picked.png"), png(Qt::green));
    // The lock is one state for the whole program, not for this page. It has to be lifted again at
    // the end, or the tests that follow would run locked.
    VCManager::setAppLocked(true);
    // The roads run one after another on the same page, so each has to leave the files, the list
    // and the presented screen as they were for the next.
    const struct {
        const char* name;
        std::function<void()> run;
    } roads[] = {
        {"drop", [&] {
             std::unique_ptr<QMimeData> data(urlData({picked}));
             EXPECT_FALSE(dragAndDrop(strip(), data.get(), gapPoint(0)));
         }},
        {"file dialog answered late", [&] { page->importAttachments({QUrl::fromLocalFile(picked)}); }},
        {"Add Attachment", [&] { QTest::mouseClick(strip()->addCell(), Qt::LeftButton); }},
        {"open", [&] { page->openAttachment(0); }},
        {"context menu", [&] { EXPECT_EQ(page->showAttachmentMenu(0, strip()->mapToGlobal(QPoint(5, 5))), nullptr); }},
        {"delete", [&] { EXPECT_FALSE(page->removeAttachment(0)); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        road.run();
        // The condition is never true, so this just runs events for 300 ms. An import or a screen
        // that starts late then has time to appear before the checks.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files), files);
        EXPECT_EQ(entry->attachmentNames(), QStringList{QStringLiteral("harbour.png")});
        EXPECT_EQ(page->presentedViewController(), nullptr);
        // The late answer of the file dialog does not even count as a finished import, unlike a
        // copy that fails.
        EXPECT_EQ(imports, 0);
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so a failed one still lets
    // this line run.
    VCManager::setAppLocked(false);
}

}  // namespace
