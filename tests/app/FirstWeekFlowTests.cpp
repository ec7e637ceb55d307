// A first week of use: every road to a new entry opens it for typing, the
// keyboard keeps its place in the list and in a page being read, and the
// menu's Quit and Lock App work from a sheet.

#include "AppFlowSupport.h"

#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ui/TableViewCell.h"
#include "shell/PasscodeHash.h"
#include "shell/SingleInstance.h"
#include "shell/ui/SceneDelegate.h"

#include "core/Date.h"
#include "core/SettingsV3.h"
#include "timeline/ui/TimelineCalendarDayCell.h"

#include <QDateTimeEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QToolBar>
#include <QToolButton>

namespace {

using namespace appflow;

const QString kWeekDefault = QStringLiteral("Default");
const QString kWeekTravel = QStringLiteral("Travel");
const QString kWeekFirstNote = QStringLiteral("Quick note one.");
const QString kWeekAfter = QStringLiteral("after");
const QString kWeekCode = QStringLiteral("2468");

// The entry folders of the journal whose text file holds exactly `text`.
int entriesWithText(const QString& journal, const QString& text) {
    int found = 0;
    for (const QString& folder : entryFolders(journal))
        if (testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt")) == text.toUtf8()) ++found;
    return found;
}

class FirstWeekFlow : public AppFlow {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        for (const QString& key : {QStringLiteral("allowMultiJournal"), QStringLiteral("prefersMacNativeToolbar")})
            UserDefaults::standard().remove(key);
    }

    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }
    // The window manager activates the window under a sheet that closed; offscreen, nothing does.
    void activate() {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        pumpEvents();
    }
    void unlock() {
        ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen";
        activate();
        for (const QChar digit : kWeekCode) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        press(QKeySequence(Qt::Key_Return));
        ASSERT_TRUE(waitUntil([] { return !passcodeScreenShows(); })) << "the code did not unlock";
        activate();
    }

    // The window toolbar's button with that name (the entry pages' bar has its own).
    QToolButton* toolbarButton(const QString& name) const {
        for (QToolButton* button : visibleWidgets<QToolButton>())
            if (accessibleName(button) == name && qobject_cast<QToolBar*>(button->parentWidget())) return button;
        return nullptr;
    }

    // `penmoor --new-entry` started beside the running program, as the
    // desktop action starts it.
    void newEntryFromSecondProcess() {
        if (!instance) {
            const QString runtime = testsupport::makeTempDir(QStringLiteral("runtime"));
            runtimeFolder = runtime;
            instance = std::make_unique<SingleInstance>(runtime + QStringLiteral("/penmoor"));
            ASSERT_FALSE(instance->forwardOrListen(SingleInstance::activateMessage));
            QObject::connect(instance.get(), &SingleInstance::messageReceived, &program->scene(),
                             &SceneDelegate::handleInstanceMessage);
        }
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(PENMOOR_EXECUTABLE), {QStringLiteral("--new-entry")});
        ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    }

    // The page of a new, empty entry, its text holding the keyboard.
    QTextEdit* waitForNewEntryTyping() {
        QTextEdit* editor = nullptr;
        const bool ready = waitUntil([&] {
            editor = entryText();
            return editor && editor->hasFocus() && editor->toPlainText().isEmpty() && !editor->isReadOnly();
        });
        EXPECT_TRUE(ready) << "no new entry open for typing; focus on "
                           << (QApplication::focusWidget()
                                   ? accessibleName(QApplication::focusWidget()).toStdString() + " (" +
                                         QApplication::focusWidget()->metaObject()->className() + ")"
                                   : std::string("nothing"))
                           << (editor ? " beside the text \"" + editor->toPlainText().toStdString() + "\"" +
                                            (editor->isReadOnly() ? " (read only)" : "")
                                      : std::string(" with no entry page"))
                           << (QApplication::activeWindow() ? "" : ", no active window");
        return ready ? editor : nullptr;
    }

    std::unique_ptr<SingleInstance> instance;
    QString runtimeFolder;
};

// ---- Every road to a new entry

struct NewEntryRoad {
    const char* name;
    int journals;  // 1: the Default journal alone; 2: Default and Travel, the picker first
    bool locked;   // the road is taken while the program is locked
    bool toolbar;  // the window toolbar is shown
    std::function<void(FirstWeekFlow&)> take;
};

void PrintTo(const NewEntryRoad& road, std::ostream* os) { *os << road.name; }

class NewEntryRoadsFlowTest : public FirstWeekFlow, public ::testing::WithParamInterface<NewEntryRoad> {
public:
    using FirstWeekFlow::click;
    using FirstWeekFlow::newEntryFromSecondProcess;
    using FirstWeekFlow::press;
    using FirstWeekFlow::toolbarButton;
    using FirstWeekFlow::type;
};

const NewEntryRoad kWeekNewEntryRoads[] = {
    {"CtrlNTwiceQuickly", 1, false, false,
     [](FirstWeekFlow& flow) {
         auto& f = static_cast<NewEntryRoadsFlowTest&>(flow);
         f.press(QKeySequence(Qt::CTRL | Qt::Key_N));
         ASSERT_TRUE(waitUntil([] {
             QWidget* focus = QApplication::focusWidget();
             return focus && accessibleName(focus) == QStringLiteral("Entry Text");
         })) << "the first new entry took no keyboard";
         f.type(kWeekFirstNote);
         // Within the second: the first entry's autosave has not run yet.
         f.press(QKeySequence(Qt::CTRL | Qt::Key_N));
     }},
    {"TimelineBarPlus", 1, false, false,
     [](FirstWeekFlow& flow) { static_cast<NewEntryRoadsFlowTest&>(flow).click(QStringLiteral("Add New Entry")); }},
    {"WindowToolbar", 1, false, true,
     [](FirstWeekFlow& flow) {
         QToolButton* add = nullptr;
         ASSERT_TRUE(waitUntil([&] {
             return (add = static_cast<NewEntryRoadsFlowTest&>(flow).toolbarButton(QStringLiteral("Add Entry")));
         })) << "no Add Entry on the window toolbar";
         QTest::mouseClick(add, Qt::LeftButton);
         pumpEvents();
     }},
    {"SecondProcessOneJournal", 1, false, false,
     [](FirstWeekFlow& flow) { static_cast<NewEntryRoadsFlowTest&>(flow).newEntryFromSecondProcess(); }},
    {"SecondProcessTwoJournals", 2, false, false,
     [](FirstWeekFlow& flow) { static_cast<NewEntryRoadsFlowTest&>(flow).newEntryFromSecondProcess(); }},
    {"SecondProcessWhileLocked", 2, true, false,
     [](FirstWeekFlow& flow) { static_cast<NewEntryRoadsFlowTest&>(flow).newEntryFromSecondProcess(); }},
};

TEST_P(NewEntryRoadsFlowTest, TheNewEntryOpensForTypingAndKeepsWhatIsTyped) {
    const NewEntryRoad& road = GetParam();
    if (road.journals > 1) {
        UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), true);
        ASSERT_TRUE(QDir().mkpath(journalFolder(kWeekDefault)));
        ASSERT_TRUE(QDir().mkpath(journalFolder(kWeekTravel)));
    }
    if (road.toolbar) UserDefaults::standard().set(QStringLiteral("prefersMacNativeToolbar"), true);
    if (road.locked) { ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(kWeekCode))); }
    start();
    if (road.locked) unlock();
    if (road.journals > 1) {
        // Several journals: the program opens at the picker; a click there opens Travel.
        TableViewCell* row = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (TableViewCell* cell : visibleWidgets<TableViewCell>())
                if (accessibleName(cell).startsWith(kWeekTravel + QStringLiteral(", "))) row = cell;
            return row != nullptr;
        })) << "no journal picker listing Travel";
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        pumpEvents();
    }
    ASSERT_NE(waitForTimeline(), nullptr);
    const QString journal = road.journals > 1 ? kWeekTravel : kWeekDefault;
    ASSERT_EQ(VCEntryDataSource::shared().group(), journal);
    if (road.locked) {
        // The window manager activates the window again once the picker is gone; offscreen, nothing does.
        window->activateWindow();
        QApplication::setActiveWindow(window);
        pumpEvents();
        press(QKeySequence(Qt::CTRL | Qt::Key_L));
        ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "Ctrl+L did not lock";
    }

    road.take(*this);
    if (road.locked) {
        pumpEvents(6);
        EXPECT_EQ(entryText(), nullptr) << "an entry opened while locked";
        unlock();
        // The window manager activates the window again once the passcode screen is gone; offscreen, nothing does.
        window->activateWindow();
        QApplication::setActiveWindow(window);
        pumpEvents();
    }
    QTextEdit* editor = waitForNewEntryTyping();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(VCEntryDataSource::shared().group(), journal) << "the request left the open journal";
    type(kWeekAfter);
    EXPECT_TRUE(waitUntil([&] { return entriesWithText(journal, kWeekAfter) == 1; }, 10000))
        << "the typed text never reached the new entry on disk";
    if (std::string(road.name) == "CtrlNTwiceQuickly") {
        EXPECT_TRUE(waitUntil([&] { return entriesWithText(journal, kWeekFirstNote) == 1; }, 10000))
            << "the first entry's text was not saved";
        EXPECT_EQ(entryFolders(journal).size(), 2);
    } else {
        EXPECT_EQ(entryFolders(journal).size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, NewEntryRoadsFlowTest, ::testing::ValuesIn(kWeekNewEntryRoads),
                         [](const ::testing::TestParamInfo<NewEntryRoad>& info) { return std::string(info.param.name); });

// ---- The keyboard keeps its place

class FirstWeekFlowTest : public FirstWeekFlow {
protected:
    // Entries written as a person writes them: Ctrl+N, the text, Escape.
    void writeEntries(const QStringList& texts) {
        for (const QString& text : texts) {
            press(QKeySequence(Qt::CTRL | Qt::Key_N));
            // The page of the entry before may still be turning away: the new one is looked for anew.
            ASSERT_NE(waitForNewEntryTyping(), nullptr);
            type(text);
            press(QKeySequence(Qt::Key_Escape));
        }
        ASSERT_TRUE(waitUntil([&] {
            for (const QString& text : texts)
                if (entriesWithText(kWeekDefault, text) != 1) return false;
            return true;
        }, 10000)) << "the entries never reached the disk";
    }
    static bool focusIn(QWidget* widget) {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == widget || widget->isAncestorOf(focus));
    }
    static QString focusName() {
        QWidget* focus = QApplication::focusWidget();
        return focus ? QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ') + accessibleName(focus)
                     : QStringLiteral("nothing");
    }
    // Runs the program's event loop until it ends after `keys`; false when it goes on.
    bool quitsAfter(const QKeySequence& keys) {
        QTimer::singleShot(0, window, [this, keys] { press(keys); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        watchdog.start(20000);
        const int code = QApplication::exec();
        program.reset();
        window = nullptr;
        pumpEvents();
        return code == 0;
    }
    QJsonObject infoOf(const QString& text) const {
        for (const QString& folder : entryFolders(kWeekDefault))
            if (testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt")) == text.toUtf8())
                return QJsonDocument::fromJson(testsupport::readFile(folder + QStringLiteral("/Diary_INFO.json"))).object();
        return {};
    }
    // The metadata sheet of the open entry, by its key command, with a mood chosen in it.
    void chooseMoodInTheSheet(const QString& mood) {
        press(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return));
        auto* moods = waitForVisible<QAbstractItemView>(QStringLiteral("Mood"));
        ASSERT_NE(moods, nullptr) << "no metadata sheet";
        QAbstractItemModel* model = moods->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() != mood) continue;
            moods->scrollTo(index);
            pumpEvents();
            QTest::mouseClick(moods->viewport(), Qt::LeftButton, Qt::NoModifier, moods->visualRect(index).center());
            pumpEvents();
            return;
        }
        FAIL() << "no mood " << mood.toStdString();
    }
};

const QString kWeekCool = QStringLiteral("\U0001F60E");

// Opening an entry from the list leaves the keyboard in the list: the arrows
// move the selection and the page follows. The page takes the keyboard when
// a person goes to it, and Tab walks through it while it is read.
TEST_F(FirstWeekFlowTest, TheListKeepsTheKeyboardAndTabWalksThroughAReadPage) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    writeEntries({QStringLiteral("Monday walk"), QStringLiteral("Tuesday rain"), QStringLiteral("Wednesday tea")});
    QAbstractItemView* list = timeline()->tableView();
    ASSERT_TRUE(waitForRowsToSettle());

    // The click road, then the keys.
    clickRow(1);
    QTextEdit* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = entryText()) && editor->toPlainText() == QStringLiteral("Tuesday rain"); }));
    EXPECT_TRUE(waitUntil([&] { return focusIn(list); })) << "the click left the list; focus on " << focusName().toStdString();
    press(QKeySequence(Qt::Key_Down));
    EXPECT_TRUE(waitUntil([&] { return (editor = entryText()) && editor->toPlainText() == QStringLiteral("Monday walk"); }))
        << "the page did not follow the list";
    EXPECT_TRUE(focusIn(list)) << "focus on " << focusName().toStdString();
    press(QKeySequence(Qt::Key_Home));
    EXPECT_TRUE(waitUntil([&] { return (editor = entryText()) && editor->toPlainText() == QStringLiteral("Wednesday tea"); }));
    EXPECT_TRUE(focusIn(list)) << "focus on " << focusName().toStdString();
    screenshots(QStringLiteral("first-week-list-keeps-the-keyboard"));

    // Tab goes to the page, which is read: the keys never edit the text.
    bool reachedThePage = false;
    for (int i = 0; i < 12 && !reachedThePage; ++i) {
        press(QKeySequence(Qt::Key_Tab));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_FALSE(focus && accessibleName(focus) == QStringLiteral("Entry Text")) << "Tab started editing the text";
        reachedThePage = focus && focus != list && !focusIn(list) && editor && focus->window() == editor->window() &&
                         editor->parentWidget()->parentWidget()->isAncestorOf(focus);
        reachedThePage = reachedThePage || (focus && accessibleName(focus) == QStringLiteral("Entry"));
    }
    EXPECT_TRUE(reachedThePage) << "Tab never reached the page; focus on " << focusName().toStdString();
    screenshots(QStringLiteral("first-week-reading-page-tab"));
    press(QKeySequence(Qt::Key_Tab));
    EXPECT_FALSE(editor->hasFocus());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Wednesday tea"));
    // Edit Entry Text goes into the text.
    press(QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_TRUE(waitUntil([&] { return editor->hasFocus(); })) << "Edit Entry Text did not start editing";
    pumpEvents(6);
    EXPECT_EQ(entriesWithText(kWeekDefault, QStringLiteral("Wednesday tea")), 1) << "the text changed on disk";
}

// Quit and Lock App from the metadata sheet: the sheet's change is kept.
TEST_F(FirstWeekFlowTest, QuitFromTheMetadataSheetKeepsItsChange) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    writeEntries({QStringLiteral("Cool day")});
    ASSERT_NE(waitForVisible<QTextEdit>(QStringLiteral("Entry Text")), nullptr);
    chooseMoodInTheSheet(kWeekCool);
    ASSERT_NE(visibleNamed(QStringLiteral("Entry Metadata")), nullptr);
    EXPECT_TRUE(quitsAfter(QKeySequence(Qt::CTRL | Qt::Key_Q))) << "Ctrl+Q did not quit from the sheet";
    EXPECT_EQ(infoOf(QStringLiteral("Cool day")).value(QStringLiteral("mood")).toString(), kWeekCool);
}

TEST_F(FirstWeekFlowTest, LockFromTheMetadataSheetKeepsItsChange) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(kWeekCode)));
    writeEntries({QStringLiteral("Cool day")});
    ASSERT_NE(waitForVisible<QTextEdit>(QStringLiteral("Entry Text")), nullptr);
    // The menu learns of the passcode in the background.
    ASSERT_TRUE(waitUntil([this] {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == QStringLiteral("Lock App") && action->isEnabled()) return true;
        return false;
    })) << "Lock App never became available";
    chooseMoodInTheSheet(kWeekCool);
    press(QKeySequence(Qt::CTRL | Qt::Key_L));
    ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "Ctrl+L did not lock from the sheet";
    EXPECT_EQ(visibleNamed(QStringLiteral("Entry Metadata")), nullptr) << "the sheet stayed over the lock";
    EXPECT_EQ(infoOf(QStringLiteral("Cool day")).value(QStringLiteral("mood")).toString(), kWeekCool);
    unlock();
}

// The calendar marks the new day at once when the sheet changes an entry's date.
TEST_F(FirstWeekFlowTest, TheCalendarFollowsADateChangedInTheSheet) {
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 1);
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    writeEntries({QStringLiteral("Moved day")});
    const auto marks = [](double day) {
        for (TimelineCalendarDayCell* cell : visibleWidgets<TimelineCalendarDayCell>())
            if (cell->cellState().date == day && cell->cellState().dateBelongsTo == CalendarDateOwner::ThisMonth)
                return cell->bottomDotsLabel->text();
        return QStringLiteral("<not shown>");
    };
    const Date today = Date::now().startOfDay();
    // A day of this month other than today, so that both show in the month's page.
    const int dayOfMonth = QDate::currentDate().day();
    const int shift = dayOfMonth > 1 ? -1 : 1;
    const Date other = Date(today.timeIntervalSince1970() + shift * 86400.0).startOfDay();
    ASSERT_TRUE(waitUntil([&] { return marks(today.timeIntervalSince1970()) == QStringLiteral("\u2022"); }))
        << marks(today.timeIntervalSince1970()).toStdString();
    ASSERT_NE(waitForVisible<QTextEdit>(QStringLiteral("Entry Text")), nullptr);
    press(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return));
    auto* picker = waitForVisible<QDateTimeEdit>(QStringLiteral("Date"));
    ASSERT_NE(picker, nullptr) << "no metadata sheet";
    picker->setDateTime(picker->dateTime().addDays(shift));
    pumpEvents(4);
    click(QStringLiteral("Close"));
    EXPECT_TRUE(waitUntil([&] { return marks(other.timeIntervalSince1970()) == QStringLiteral("\u2022"); }))
        << "the new day has no mark: " << marks(other.timeIntervalSince1970()).toStdString();
    EXPECT_TRUE(marks(today.timeIntervalSince1970()).isEmpty()) << "the old day keeps its mark";
    SettingsV3::reset(SettingsV3::Key::defaultTimelineHeaderViewMode);
}

}  // namespace
