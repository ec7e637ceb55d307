#pragma once

// Penmoor started as main() starts it, in this test process's private home,
// offscreen, with the test session's keyring; driven only through what a
// person touches: keys, clicks on visible controls found by their accessible
// names, menu-bar actions. Checks read files on disk and the widgets' state.
//
// A restart is a new process: a phase that must happen "before" runs as a
// child process of this test program (a test on a ChildPhase fixture) in
// the same private home, and the test itself plays the next start.

#include "app/PenmoorProgram.h"
#include "core/KeychainService.h"
#include "entrypages/ui/FileWebViewViewController.h"
#include "entrystore/EntryV3.h"
#include "platform/UiTestHelpers.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "shell/ui/MainMenuBar.h"
#include "shell/ui/VCManager.h"
#include "support/TestEnvironment.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace appflow {

inline constexpr QSize kLargeWindow{1280, 800};
inline constexpr QSize kSmallestWindow{360, 640};

// The name a screen reader reads for the widget.
inline QString accessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : widget->accessibleName();
}

// Every widget of type T a person can see now, in every window of the program.
template <class T = QWidget>
QList<T*> visibleWidgets() {
    QList<T*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (auto* self = qobject_cast<T*>(top)) found.append(self);
        for (T* widget : top->findChildren<T*>())
            if (widget->isVisible()) found.append(widget);
    }
    return found;
}

// The visible control with this accessible name, or null.
template <class T = QWidget>
T* visibleNamed(const QString& name) {
    for (T* widget : visibleWidgets<T>())
        if (accessibleName(widget) == name) return widget;
    return nullptr;
}

template <class T = QWidget>
T* waitForVisible(const QString& name, int timeoutMs = 10000) {
    T* found = nullptr;
    waitUntil([&] { return (found = visibleNamed<T>(name)) != nullptr; }, timeoutMs);
    return found;
}

// The visible alert with this title, or null.
inline AlertController* visibleAlert(const QString& title) {
    for (AlertController* alert : visibleWidgets<AlertController>())
        if (alert->title() == title) return alert;
    return nullptr;
}

// The visible row of the settings with this object name (the home's rows) or text.
inline TableViewCell* settingsRow(const QString& nameOrText) {
    for (TableViewCell* cell : visibleWidgets<TableViewCell>())
        if (cell->objectName() == nameOrText || (cell->textLabel() && cell->textLabel()->text() == nameOrText))
            return cell;
    return nullptr;
}

inline QString journalFolder(const QString& journal) {
    return EntryV3::localRootURL() + QStringLiteral("/Penmoor/") + journal;
}

// The entry folders of a journal on disk.
inline QStringList entryFolders(const QString& journal) {
    QStringList folders;
    for (const QString& name : QDir(journalFolder(journal)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders.append(journalFolder(journal) + QLatin1Char('/') + name);
    return folders;
}

// Written by the crash flow's child phase once its autosave is on disk.
inline QString crashReadyMarker() { return testsupport::sandboxRoot() + QStringLiteral("/autosaved"); }

inline bool inChildPhase() { return qEnvironmentVariableIsSet("PENMOOR_APP_CHILD_PHASE"); }

// This process's environment with the child phase named; with a display, the
// child runs on Qt's xcb platform there.
// The case of a table named so, as a flow hands it to its child phase; null when none is.
template <typename Case, std::size_t N>
const Case* caseNamed(const Case (&cases)[N], const QString& name) {
    for (const Case& c : cases)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

inline QProcessEnvironment childPhaseEnvironment(const QString& phase, const QString& xDisplay = QString()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PENMOOR_APP_CHILD_PHASE"), phase);
    if (!xDisplay.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), xDisplay);
    }
    return environment;
}

// Starts "--gtest_filter=<filter>" of this test program in a child process.
inline std::unique_ptr<QProcess> startChildTest(const QProcessEnvironment& environment, const QString& filter) {
    auto child = std::make_unique<QProcess>();
    child->setProcessEnvironment(environment);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    EXPECT_TRUE(child->waitForStarted(10000)) << child->errorString().toStdString();
    return child;
}

// An ended child test passed when it ran to its end and ran exactly one test,
// all of whose checks held: a filter that matches nothing would pass too.
inline bool childPassed(const QProcess& child, const QByteArray& output) {
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output.contains("[  PASSED  ] 1 test.");
}

// Waits up to timeoutMs for a started child test and checks that it passed;
// its output, with what it printed before.
inline QByteArray expectChildPassed(QProcess& child, int timeoutMs, QByteArray output = QByteArray()) {
    const bool finished = child.state() == QProcess::NotRunning || child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(10000);
    }
    output += child.readAll();
    EXPECT_TRUE(finished) << "the child never ended:\n" << output.toStdString();
    if (finished) {
        EXPECT_TRUE(childPassed(child, output)) << "the child failed:\n" << output.toStdString();
    }
    return output;
}

// Runs a child test to its end and checks that it passed; its output.
inline QByteArray runChildTest(const QProcessEnvironment& environment, const QString& filter, int timeoutMs) {
    const std::unique_ptr<QProcess> child = startChildTest(environment, filter);
    return expectChildPassed(*child, timeoutMs);
}

class AppFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // The keyring is the session's: nothing from an earlier flow.
        if (!inChildPhase()) {
            ASSERT_TRUE(KeychainService::savePasswordHash(std::nullopt));
        }
    }
    void TearDown() override {
        if (program) quit();
        program.reset();
        pumpEvents();
        if (!inChildPhase()) KeychainService::savePasswordHash(std::nullopt);
    }

    // Starts Penmoor as main() does, in a window of the given size.
    void start(QSize size = kLargeWindow, const PenmoorProgram::Options& options = {}) {
        // A process starts locked; an earlier launch in this one may have unlocked it.
        VCManager::setAppLocked(true);
        program = PenmoorProgram::start(options);
        window = program->window();
        window->resize(size);
        pumpEvents();
    }

    // Runs the program's event loop until it ends; its exit code, or 1 when
    // it still runs after `limitMs`.
    static int runUntilTheProgramEnds(int limitMs) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        watchdog.start(limitMs);
        return QApplication::exec();
    }

    // Quits as a person does, by closing the main window; the application's
    // own quit runs (its aboutToQuit included).
    void quit() {
        if (!program) return;
        bool closed = false;
        QTimer::singleShot(0, window, [&] { closed = window->close(); });
        const int code = runUntilTheProgramEnds(20000);
        EXPECT_TRUE(closed) << "the window refused to close";
        EXPECT_EQ(code, 0) << "the program did not end after its window closed";
        program.reset();
        window = nullptr;
        pumpEvents();
    }

    TimelineViewControllerV3* timeline() const {
        const auto timelines = visibleWidgets<TimelineViewControllerV3>();
        return timelines.isEmpty() ? nullptr : timelines.first();
    }
    // The open journal listed and loaded (its status may still report
    // entries it could not read); null when that never happens.
    TimelineViewControllerV3* waitForTimeline(int timeoutMs = 20000) {
        TimelineViewControllerV3* shown = nullptr;
        const bool loaded = waitUntil(
            [&] {
                shown = timeline();
                VCEntryDataSource& model = VCEntryDataSource::shared();
                return shown && model.group() && !model.isLoadingData() && !model.isQueryingData() &&
                       model.status().kind != VCEntryDataSourceStatus::Case::busy &&
                       shown->bottomProgressOpacity() == 0.0;
            },
            timeoutMs);
        return loaded ? shown : nullptr;
    }
    // The status line under the timeline.
    QString timelineStatus() const {
        TimelineViewControllerV3* shown = timeline();
        return shown ? accessibleName(shown->bottomStatusLabel()) : QString();
    }
    // What a screen reader reads for each row of the timeline.
    QStringList timelineRows() const {
        QStringList rows;
        TimelineViewControllerV3* shown = timeline();
        if (!shown) return rows;
        QAbstractItemModel* model = shown->tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append(model->index(row, 0).data(Qt::AccessibleTextRole).toString());
        return rows;
    }

    // Clicks the visible control with this accessible name.
    void click(const QString& name) {
        QWidget* control = waitForVisible(name);
        ASSERT_NE(control, nullptr) << "no visible control named " << name.toStdString();
        ASSERT_TRUE(control->isEnabled()) << name.toStdString() << " is disabled";
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
        pumpEvents();
    }
    // Clicks an item of a menu of the menu bar, opened as a person opens it.
    void chooseMenuItem(const QString& menuName, const QString& actionName) {
        MainMenuBar* bar = MainMenuBar::of(window);
        ASSERT_NE(bar, nullptr);
        QMenu* menu = bar->menu(menuName);
        QAction* action = bar->action(actionName);
        ASSERT_TRUE(menu && action);
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        ASSERT_TRUE(action->isEnabled()) << actionName.toStdString() << " is off";
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        pumpEvents();
    }
    // The visible alert with this title once one shows; null when none does in time.
    static AlertController* waitForAlert(const QString& title, int timeoutMs = 10000) {
        AlertController* alert = nullptr;
        waitUntil([&] { return (alert = visibleAlert(title)) != nullptr; }, timeoutMs);
        return alert;
    }
    // Presses the button of the visible alert with this title.
    void answerAlert(const QString& title, const QString& button, int timeoutMs = 10000) {
        AlertController* alert = waitForAlert(title, timeoutMs);
        ASSERT_NE(alert, nullptr) << "no alert " << title.toStdString();
        for (QPushButton* b : alert->buttons())
            if (b->accessibleName() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                pumpEvents(6);
                return;
            }
        FAIL() << "no button " << button.toStdString();
    }
    // Types into the widget that has the keyboard focus.
    void type(const QString& text) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "nothing has the keyboard focus";
        QTest::keyClicks(focus, text);
    }
    void press(const QKeySequence& keys) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keySequence(focus ? focus : static_cast<QWidget*>(window), keys);
        pumpEvents();
    }
    // Waits until the timeline's rows hold still (no reset, insertion, removal
    // or move for a moment), as a person waits for a list to stop changing
    // before aiming at a row. False when it never settles.
    bool waitForRowsToSettle(int quietMs = 300, int timeoutMs = 20000) {
        TimelineViewControllerV3* shown = timeline();
        if (!shown) return false;
        QAbstractItemModel* model = shown->tableView()->model();
        QElapsedTimer quiet;
        quiet.start();
        QObject guard;
        const auto changed = [&quiet] { quiet.restart(); };
        QObject::connect(model, &QAbstractItemModel::modelReset, &guard, changed);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &guard, changed);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &guard, changed);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, &guard, changed);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &guard, changed);
        return waitUntil(
            [&] {
                const VCEntryDataSource& source = VCEntryDataSource::shared();
                if (source.isLoadingData() || source.isQueryingData()) quiet.restart();
                return quiet.elapsed() >= quietMs;
            },
            timeoutMs);
    }
    // Clicks, once the list holds still, the first timeline row whose spoken
    // text contains `shows` (or is it, when exact), as a person does; false
    // when no row shows it.
    bool clickRowShowing(const QString& shows, bool exact = false) {
        const auto matches = [&](const QModelIndex& index) {
            const QString text = index.data(Qt::AccessibleTextRole).toString();
            return exact ? text == shows : text.contains(shows);
        };
        TimelineViewControllerV3* shown = timeline();
        if (!shown) return false;
        QAbstractItemView* list = shown->tableView();
        QAbstractItemModel* model = list->model();
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_TRUE(waitForRowsToSettle()) << "the timeline's rows never held still";
            QPersistentModelIndex index;
            for (int row = 0; row < model->rowCount() && !index.isValid(); ++row)
                if (matches(model->index(row, 0))) index = model->index(row, 0);
            if (!index.isValid()) return false;
            list->scrollTo(index);
            pumpEvents();
            // The list changed again while scrolling: aim anew.
            if (!index.isValid() || !matches(index)) continue;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
            pumpEvents();
            return true;
        }
        return false;
    }
    // Clicks a row of the timeline as a person does, once the list holds still.
    void clickRow(int row) {
        TimelineViewControllerV3* shown = timeline();
        ASSERT_NE(shown, nullptr) << "no timeline shows";
        ASSERT_TRUE(waitForRowsToSettle()) << "the timeline's rows never held still";
        const QString shows = shown->tableView()->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
        ASSERT_FALSE(shows.isEmpty()) << "no row " << row;
        ASSERT_TRUE(clickRowShowing(shows, true)) << "row " << row << " went away";
    }
    // Every text a person can read in the program's windows now.
    static QStringList visibleTexts() {
        QStringList texts;
        for (QLabel* label : visibleWidgets<QLabel>()) texts.append(label->text());
        for (QTextEdit* edit : visibleWidgets<QTextEdit>()) texts.append(edit->toPlainText());
        for (QLineEdit* edit : visibleWidgets<QLineEdit>())
            if (edit->echoMode() == QLineEdit::Normal) texts.append(edit->text());
        for (QAbstractItemView* view : visibleWidgets<QAbstractItemView>()) {
            QAbstractItemModel* model = view->model();
            if (!model) continue;
            for (int row = 0; row < model->rowCount(); ++row)
                if (!view->visualRect(model->index(row, 0)).intersected(view->viewport()->rect()).isEmpty())
                    texts.append(model->index(row, 0).data(Qt::AccessibleTextRole).toString());
        }
        return texts;
    }
    static bool anyVisibleTextContains(const QString& words) {
        for (const QString& text : visibleTexts())
            if (text.contains(words)) return true;
        return false;
    }

    // A new entry by Ctrl+N (the menu bar's New Entry), its page open and ready for typing.
    QTextEdit* startNewEntry() {
        press(QKeySequence(Qt::CTRL | Qt::Key_N));
        // Asked anew each time: with an entry already open, its page goes as the new one comes.
        QTextEdit* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            editor = visibleNamed<QTextEdit>(QStringLiteral("Entry Text"));
            return editor && editor->hasFocus();
        })) << "no entry page with the keyboard focus opened for the new entry";
        return editor;
    }

    // A picture of one colour saved as a PNG in a folder of its own; its path.
    static QString savedPicture(const QString& fileName, QColor colour, QSize size = QSize(320, 240)) {
        const QString path = testsupport::makeTempDir(QStringLiteral("pictures")) + QLatin1Char('/') + fileName;
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        return path;
    }

    // The file viewer that opened and shows its file; null when none does in time.
    FileWebViewViewController* waitForShownViewer(int timeoutMs = 60000) {
        FileWebViewViewController* viewer = nullptr;
        waitUntil(
            [&] {
                viewer = visibleWidgets<FileWebViewViewController>().value(0);
                return viewer && viewer->state() == FileWebViewViewController::State::Shown;
            },
            timeoutMs);
        return viewer && viewer->state() == FileWebViewViewController::State::Shown ? viewer : nullptr;
    }

    // Penmoor started, and a new entry with these words and a picture of
    // one colour attached through the file dialog, shown in its strip.
    void startWithAPictureAttached(const QString& fileName, QColor colour, const QString& words) {
        const QString photo = savedPicture(fileName, colour);
        start();
        ASSERT_NE(waitForTimeline(), nullptr);
        ASSERT_NE(startNewEntry(), nullptr);
        type(words);
        ASSERT_NO_FATAL_FAILURE(attachFileThroughDialog(photo));
        ASSERT_NE(waitForVisible(QStringLiteral("Image Attachment")), nullptr) << "the strip shows no image";
    }

    // Adds the file to the open entry through "Add Attachment" > "Files", the
    // dialog answered as a person does: the path typed, then Open.
    void attachFileThroughDialog(const QString& path) {
        click(QStringLiteral("Add Attachment"));
        click(QStringLiteral("Files"));
        openInFileDialog(path);
    }
    // Answers the file dialog that is opening: the path typed, then Open.
    void openInFileDialog(const QString& path) {
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = visibleWidgets<QFileDialog>().value(0)) != nullptr; }))
            << "no file dialog";
        EXPECT_TRUE(FileDialogs::namesKindsByFileName(dialog));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // Typed while the dialog is not yet the active window, the name loses
        // its folder as the dialog selects the file it names.
        dialog->activateWindow();
        QApplication::setActiveWindow(dialog);
        name->setFocus();
        ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); })) << "the file name field never took the keys";
        QTest::keyClicks(name, path);
        QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        ASSERT_TRUE(waitUntil([&] { return open->isEnabled(); }));
        QTest::mouseClick(open, Qt::LeftButton);
    }

    // No journals at all: none left by an earlier test of this process.
    static void removeAllJournals() {
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
        EntryV3::resetCaches();
    }
    // The window in front: a sheet or alert when one shows, else the main window.
    QWidget* frontWindow() const {
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        return window;
    }
    // The window in front takes the keys, as the window manager gives them; offscreen, nothing does.
    void activateFront() {
        QWidget* front = frontWindow();
        front->activateWindow();
        QApplication::setActiveWindow(front);
        pumpEvents();
    }

    // The entry's text editor, when an entry page shows.
    QTextEdit* entryText() const { return visibleNamed<QTextEdit>(QStringLiteral("Entry Text")); }

    // Pictures of the window as it is now, light and dark, at the largest and
    // the smallest window size, in test-artifacts/app/<step>-<size>-<style>.png.
    // All four show one state: the same search and the same open entry.
    void screenshots(const QString& step) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/app");
        ASSERT_TRUE(QDir().mkpath(dir));
        const QSize original = window->size();
        const VCEntryDataSource& source = VCEntryDataSource::shared();
        const std::optional<QString> search = source.filterQuery();
        const EntryV3::Ptr opened = source.selectedEntry();
        const std::optional<bool> dark = UserDefaults::standard().boolValue(QStringLiteral("darkMode"));
        for (const bool useDark : {false, true}) {
            UserDefaults::standard().set(QStringLiteral("darkMode"), useDark);
            VCManager::applyAppearanceToNavigationControllers(false);
            for (const QSize size : {kLargeWindow, kSmallestWindow}) {
                window->resize(size);
                pumpEvents(6);
                waitForStillPicture();
                const QString path = QStringLiteral("%1/%2-%3x%4-%5.png")
                                         .arg(dir, step)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(useDark ? QStringLiteral("dark") : QStringLiteral("light"));
                EXPECT_TRUE(windowPicture().save(path)) << path.toStdString();
                EXPECT_EQ(source.filterQuery(), search) << "the search changed while " << path.toStdString()
                                                        << " was taken";
                EXPECT_EQ(source.selectedEntry(), opened) << "the open entry changed while " << path.toStdString()
                                                          << " was taken";
            }
        }
        if (dark)
            UserDefaults::standard().set(QStringLiteral("darkMode"), *dark);
        else
            UserDefaults::standard().remove(QStringLiteral("darkMode"));
        VCManager::applyAppearanceToNavigationControllers(false);
        window->resize(original);
        pumpEvents(6);
    }
    // Waits until the window holds still (a page turn or fade has ended), as a
    // person looks once the screen stops moving.
    void waitForStillPicture(int timeoutMs = 3000) const {
        QImage before = windowPicture();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            QElapsedTimer step;
            step.start();
            waitUntil([&] { return step.elapsed() >= 120; });
            QImage now = windowPicture();
            if (now == before) return;
            before = std::move(now);
        }
    }
    // The main window with any sheet or alert in front of it, as a person sees them.
    QImage windowPicture() const {
        QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&image);
        // Each window over the one it belongs to: a prompt over its sheet, the sheet over the main window.
        const auto depth = [](QWidget* top) {
            int windows = 0;
            for (QWidget* w = top->parentWidget(); w; w = w->window()->parentWidget()) ++windows;
            return windows;
        };
        QList<QWidget*> tops;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window && top->isVisible() && top->isWindow()) tops.append(top);
        std::stable_sort(tops.begin(), tops.end(), [&](QWidget* a, QWidget* b) { return depth(a) < depth(b); });
        for (QWidget* top : tops) {
            const QImage sheet = top->grab().toImage();
            painter.fillRect(image.rect(), QColor(0, 0, 0, 70));
            painter.drawImage(QPoint((image.width() - sheet.width()) / 2, (image.height() - sheet.height()) / 3), sheet);
        }
        return image;
    }

    // Starts the test "<Suite>.<Test>" of this program, a phase of this flow,
    // in a child process that shares this process's private home and keyring.
    std::unique_ptr<QProcess> startChildPhase(const QString& phase) {
        // The child reads the settings this process changed.
        UserDefaults::waitForAllWrites();
        return startChildTest(childPhaseEnvironment(phase), phase);
    }
    // A previous run killed while typing: the crash flow's child phase, ended
    // once its autosave is on disk (crashReadyMarker()).
    void crashWhileTyping() {
        auto child = startChildPhase(QStringLiteral("CrashChildPhase.TypeUntilKilled"));
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(crashReadyMarker()) && child->state() == QProcess::Running && waited.elapsed() < 60000)
            QThread::msleep(20);
        ASSERT_TRUE(QFile::exists(crashReadyMarker())) << child->readAll().toStdString();
        child->kill();
        ASSERT_TRUE(child->waitForFinished(10000));
        EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
    }
    // Runs a child phase to its end; true when all of its checks passed.
    bool runChildPhase(const QString& phase, int timeoutMs = 120000) {
        auto child = startChildPhase(phase);
        const bool finished = child->waitForFinished(timeoutMs);
        const QByteArray output = child->readAll();
        const bool passed = finished && childPassed(*child, output);
        if (!passed) ADD_FAILURE() << "child phase " << phase.toStdString() << " failed:\n" << output.toStdString();
        return passed;
    }

    std::unique_ptr<PenmoorProgram> program;
    Window* window = nullptr;
};

// A phase some flow runs in a child process; skipped anywhere else.
// Every core kept busy with other work for as long as it lives.
class BusyCores {
public:
    BusyCores() {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~BusyCores() {
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

class ChildPhase : public AppFlow {
protected:
    void SetUp() override {
        if (!inChildPhase()) GTEST_SKIP() << "runs only as a phase of its flow";
        AppFlow::SetUp();
    }
};

}  // namespace appflow
