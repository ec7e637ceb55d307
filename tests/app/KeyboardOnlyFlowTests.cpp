// A day of Penmoor without the mouse: an entry written, its mood and a tag
// set, an image added through the file dialog, the journal picker opened and
// left, a search made and its result opened, and Penmoor quit — by Tab,
// arrows, Return, Space, Escape and the menu's keys alone.

#include "AppFlowSupport.h"

#include "platform/ui/TableViewCell.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace appflow;

// The search step types only the first word, "Lanterns", while the opened editor and the saved
// text file are compared with this whole string, so all three uses must change together.
const QString kKeysText = QStringLiteral("Lanterns along the quay");
const QString kKeysTag = QStringLiteral("harbour");

// Fixture whose helpers move the focus by key presses and read the result back. tabTo and arrowTo
// report failure as false, so each step asserts on them and prints focusName() to show where the
// focus got stuck.
class KeyboardOnlyFlowTest : public AppFlow {
protected:
    // Journals are cleared because the checks below expect exactly one entry folder in Default; a
    // leftover entry would make storedInfo() empty and the final count wrong.
    void SetUp() override {
        AppFlow::SetUp();
        removeAllJournals();
    }
    // Runs even when an ASSERT has ended the test early, so the two preferences the test sets do
    // not carry over into the next one.
    void TearDown() override {
        AppFlow::TearDown();
        for (const QString& key : {QStringLiteral("allowMultiJournal"), QStringLiteral("preferredDiaryGroup")})
            UserDefaults::standard().remove(key);
    }

    static QString focusName() {
        QWidget* focus = QApplication::focusWidget();
        return focus ? QString::fromLatin1(focus->metaObject()->className()) + QStringLiteral(" \"") +
                           accessibleName(focus) + QLatin1Char('"')
                     : QStringLiteral("nothing");
    }
    // Presses Tab until the focus is on what `wanted` accepts; false when a
    // whole round of the window never gets there.
    bool tabTo(const std::function<bool(QWidget*)>& wanted, int most = 80) {
        // The focus is tested before each Tab, so a widget that already has it costs no key press.
        // With most = 80 there are up to 80 presses and 81 tests, the last one after the loop.
        for (int i = 0; i < most; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && wanted(focus)) return true;
            press(QKeySequence(Qt::Key_Tab));
        }
        QWidget* focus = QApplication::focusWidget();
        return focus && wanted(focus);
    }
    bool tabToNamed(const QString& name) {
        return tabTo([&](QWidget* focus) { return accessibleName(focus) == name; });
    }
    // Moves the current item of the focused list to the one a screen reader reads as `item`.
    bool arrowTo(const QString& item) {
        // The focus must already be on an item view, which is why callers use tabToNamed first;
        // with anything else focused no key is pressed and the answer is false.
        auto* list = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
        if (!list) return false;
        press(QKeySequence(Qt::Key_Home));
        // Home starts the walk at the beginning, so the result does not depend on which item was
        // current. With three rows, items are compared before each of three Right presses and once
        // more at the end.
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            if (list->currentIndex().data(Qt::AccessibleTextRole).toString() == item) return true;
            press(QKeySequence(Qt::Key_Right));
        }
        return list->currentIndex().data(Qt::AccessibleTextRole).toString() == item;
    }
    // Gives an empty object unless Default holds exactly one entry folder. A missing or
    // half-written file also parses to an empty object, so callers can poll this while the entry
    // is being saved.
    static QJsonObject storedInfo() {
        const QStringList folders = entryFolders(QStringLiteral("Default"));
        if (folders.size() != 1) return {};
        return QJsonDocument::fromJson(testsupport::readFile(folders.first() + QStringLiteral("/Diary_INFO.json")))
            .object();
    }
};

TEST_F(KeyboardOnlyFlowTest, WriteTagPictureSwitchSearchAndQuitWithKeysAlone) {
    const QString photo = testsupport::makeTempDir(QStringLiteral("pictures")) + QStringLiteral("/quay.png");
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(200, 150, 40));
    ASSERT_TRUE(picture.save(photo));
    // Two journals, Default preferred: Penmoor opens it, and the picker is a key away.
    UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), true);
    UserDefaults::standard().set(QStringLiteral("preferredDiaryGroup"), QStringLiteral("Default"));
    ASSERT_TRUE(QDir().mkpath(journalFolder(QStringLiteral("Default"))));
    ASSERT_TRUE(QDir().mkpath(journalFolder(QStringLiteral("Travel"))));
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    activateFront();

    // Write.
    QTextEdit* editor = startNewEntry();
    ASSERT_NE(editor, nullptr);
    type(kKeysText);
    // A QTextEdit by default takes Tab as text, so the focus has to leave the editor before any
    // later step can travel by Tab.
    press(QKeySequence(Qt::Key_Escape));
    ASSERT_FALSE(editor->hasFocus()) << "Escape did not leave the text";

    // Mood and tag in the metadata sheet.
    press(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return));
    ASSERT_NE(waitForVisible(QStringLiteral("Entry Metadata")), nullptr) << "no metadata sheet";
    activateFront();
    ASSERT_TRUE(tabToNamed(QStringLiteral("Mood"))) << "Tab never reached the moods; focus on " << focusName().toStdString();
    ASSERT_TRUE(arrowTo(QStringLiteral("Cool"))) << "the arrows never reached Cool";
    press(QKeySequence(Qt::Key_Space));
    ASSERT_TRUE(tabToNamed(QStringLiteral("Tags"))) << "Tab never reached the tags; focus on " << focusName().toStdString();
    ASSERT_TRUE(arrowTo(QStringLiteral("Add Tag")));
    press(QKeySequence(Qt::Key_Return));
    QLineEdit* field = waitForVisible<QLineEdit>(QStringLiteral("Tag"));
    ASSERT_NE(field, nullptr) << "no field for the tag";
    activateFront();
    // The field can be visible before it has the focus; typing sooner could send the tag's letters
    // to another widget.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "the tag field has no keyboard";
    type(kKeysTag);
    press(QKeySequence(Qt::Key_Return));
    // The proof is the entry's stored file, not the sheet. Mood and tags must both match in one
    // read: Cool is stored as the emoji U+1F60E, and the tags must be exactly the one typed, with
    // no extras.
    ASSERT_TRUE(waitUntil([] {
        const QJsonObject info = storedInfo();
        return info.value(QStringLiteral("mood")).toString() == QStringLiteral("\U0001F60E") &&
               info.value(QStringLiteral("tags")).toArray() == QJsonArray{kKeysTag};
    })) << QJsonDocument(storedInfo()).toJson().toStdString();
    activateFront();
    press(QKeySequence(Qt::Key_Escape));
    // The sheet must be gone before the next Tab, or the focus would still be travelling inside
    // it.
    ASSERT_TRUE(waitUntil([] { return !visibleNamed(QStringLiteral("Entry Metadata")); })) << "Escape left the sheet open";
    activateFront();

    // An image through the file dialog: Tab from the page to Add Attachment.
    ASSERT_TRUE(tabToNamed(QStringLiteral("Add Attachment")))
        << "Tab never reached Add Attachment; focus on " << focusName().toStdString();
    press(QKeySequence(Qt::Key_Return));
    ASSERT_NE(waitForVisible(QStringLiteral("Files")), nullptr) << "no add sheet";
    activateFront();
    ASSERT_TRUE(tabToNamed(QStringLiteral("Files"))) << "focus on " << focusName().toStdString();
    press(QKeySequence(Qt::Key_Space));
    QFileDialog* dialog = nullptr;
    // The lambda also stores the dialog it finds. value(0) yields a null pointer while the list is
    // empty, so polling goes on until a dialog is visible.
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleWidgets<QFileDialog>().value(0)) != nullptr; })) << "no file dialog";
    dialog->activateWindow();
    QApplication::setActiveWindow(dialog);
    pumpEvents();
    // "fileNameEdit" is the object name inside Qt's own file dialog, so this step relies on that
    // dialog being used rather than the platform's native one.
    ASSERT_TRUE(tabTo([](QWidget* focus) { return focus->objectName() == QStringLiteral("fileNameEdit"); }))
        << "focus on " << focusName().toStdString();
    type(photo);
    press(QKeySequence(Qt::Key_Return));
    ASSERT_NE(waitForVisible(QStringLiteral("Image Attachment")), nullptr) << "the strip shows no image";
    // The strip showing an image does not prove that a file was stored, so the entry's folder is
    // polled for a PNG as well.
    ASSERT_TRUE(waitUntil([] {
        const QStringList folders = entryFolders(QStringLiteral("Default"));
        return folders.size() == 1 && !QDir(folders.first()).entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty();
    })) << "the image never reached the entry";
    activateFront();

    // The journal picker, and back to Default.
    ASSERT_TRUE(tabToNamed(QStringLiteral("Journal Switcher"))) << "focus on " << focusName().toStdString();
    press(QKeySequence(Qt::Key_Space));
    ASSERT_TRUE(waitUntil([] { return !visibleWidgets<TableViewCell>().isEmpty(); })) << "no journal picker";
    activateFront();
    // Default is the preferred journal: "Default; (Preferred), (1 entry inside)".
    ASSERT_TRUE(tabTo([](QWidget* focus) {
        return qobject_cast<TableViewCell*>(focus) && accessibleName(focus).startsWith(QStringLiteral("Default"));
    }))
        << "focus on " << focusName().toStdString();
    press(QKeySequence(Qt::Key_Return));
    ASSERT_NE(waitForTimeline(), nullptr);
    EXPECT_EQ(VCEntryDataSource::shared().group(), QStringLiteral("Default"));
    activateFront();

    // Search, and open what it finds.
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    type(QStringLiteral("Lanterns"));
    press(QKeySequence(Qt::Key_Return));
    // Both conditions are needed: the query text alone could match while the search is still
    // running, and an idle source alone could mean that it has not begun.
    ASSERT_TRUE(waitUntil([] {
        return VCEntryDataSource::shared().filterQuery() == QStringLiteral("Lanterns") &&
               !VCEntryDataSource::shared().isQueryingData();
    })) << "the search never ran";
    ASSERT_TRUE(waitUntil([&] { return timelineRows().size() == 1; })) << timelineRows().join('|').toStdString();
    QAbstractItemView* list = timeline()->tableView();
    ASSERT_TRUE(tabTo([&](QWidget* focus) { return focus == list; })) << "focus on " << focusName().toStdString();
    // Home makes the first row current, and since the list holds just one row, Return opens the
    // entry found.
    press(QKeySequence(Qt::Key_Home));
    press(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([] {
        QTextEdit* text = visibleNamed<QTextEdit>(QStringLiteral("Entry Text"));
        return text && text->toPlainText() == kKeysText;
    })) << "the result did not open";
    screenshots(QStringLiteral("keyboard-only-search-result"));

    // Quit with the menu's key.
    bool ended = false;
    // Queued with a zero delay so that the key is pressed inside exec(); a quit requested before
    // the event loop runs would have no effect.
    QTimer::singleShot(0, window, [&] { press(QKeySequence(Qt::CTRL | Qt::Key_Q)); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the key does not end the loop within 20 seconds, exec() returns 1 instead of 0, and the
    // test fails rather than hanging.
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(20000);
    ended = QApplication::exec() == 0;
    EXPECT_TRUE(ended) << "Ctrl+Q did not end Penmoor";
    program.reset();
    window = nullptr;
    pumpEvents();
    // Read after the program has been destroyed, so the comparison covers what is left on disk. It
    // is byte for byte: even an added line break would fail it.
    const QStringList folders = entryFolders(QStringLiteral("Default"));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(testsupport::readFile(folders.first() + QStringLiteral("/Diary_TEXT.txt")), kKeysText.toUtf8());
}

}  // namespace
