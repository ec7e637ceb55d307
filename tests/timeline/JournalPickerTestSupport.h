#pragma once

// The journal picker over real journal folders: the local root and the test
// cloud drive as the other root, a window with a stand-in launch screen, and
// helpers that drive the sheet the way a user does.

#include "core/ui/ShellServices.h"
#include "entrystore/JournalTestSupport.h"
#include "shell/LockServiceTestSupport.h"
#include "platform/UiTestHelpers.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/VCManager.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"
#include "timeline/ui/TimelineStoryboard.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>

namespace pickertest {

// Where a worker thread waits until the test opens it. Shared, so a thread
// still inside wait() keeps it alive.
class Gate {
public:
    void wait() {
        m_held = true;
        m_open.acquire();
    }
    bool held() const { return m_held.load(); }
    void open() {
        if (!m_opened.exchange(true)) m_open.release();
    }

private:
    std::binary_semaphore m_open{0};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_opened{false};
};


class PickerTest : public journaltest::TwoRootsTest {
protected:
    void SetUp() override {
        TwoRootsTest::SetUp();
        // The local root is active unless a test makes the cloud root the default.
        useLocalDefault();
        VCManager::registerServices();
        TimelineStoryboard::registerScreens();
        delegate = std::make_unique<AppDelegate>();
        window = std::make_unique<Window>();
        launch = new StandInLaunch;
        launch->setStoryboardIdentity(TimelineStoryboard::name, QStringLiteral("LaunchViewController"));
        window->setRootViewController(launch);
        window->resize(720, 700);
        window->move(200, 100);
        window->show();
        pumpEvents();
        VCManager::setLaunchViewController(launch);
        VCManager::setAppLocked(false);
    }
    void TearDown() override {
        for (const auto& gate : gates) gate->open();
        JournalPickerTableViewControllerV3::setCountHook(nullptr);
        EntryV3::setJournalTransferObserver(nullptr);
        VCManager::setLaunchViewController(nullptr);
        window.reset();
        delegate.reset();
        ShellServices::uninstall();
        pumpEvents();
        TwoRootsTest::TearDown();
    }

    // Counting waits on the pool until the gate opens (at the latest in TearDown).
    std::shared_ptr<Gate> holdCounting() {
        auto gate = gates.emplace_back(std::make_shared<Gate>());
        JournalPickerTableViewControllerV3::setCountHook([gate] { gate->wait(); });
        return gate;
    }
    // Every migration waits at its first step until the gate opens.
    std::shared_ptr<Gate> holdMigrations() {
        auto gate = gates.emplace_back(std::make_shared<Gate>());
        EntryV3::setJournalTransferObserver([gate](EntryV3::JournalTransferStep step) {
            if (step == EntryV3::JournalTransferStep::recorded) gate->wait();
        });
        return gate;
    }

    void useCloudDefault() {
        SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
        EntryV3::refreshDefaultRootURL();
    }
    void withoutCloud() {
        drive->setIdentityToken(std::nullopt);
        EntryV3::resetProcessState();
    }
    // A journal with this many complete entries.
    static void makeJournal(const QString& root, const QString& name, int entries) {
        ASSERT_TRUE(QDir().mkpath(groupFolder(root, name)));
        for (int i = 0; i < entries; ++i) writeEntry(root, name, name + QString::number(i), 1700000000.0 + i);
    }

    // Opens the picker the way the launch screen does, and waits for its counts.
    JournalPickerTableViewControllerV3* openPicker(
        const std::function<void(JournalPickerTableViewControllerV3*)>& configure = {}, bool waitForCounts = true) {
        std::optional<StoryboardSegue> segue =
            Storyboard(TimelineStoryboard::name).makeSegue(TimelineStoryboard::showJournals, launch);
        EXPECT_TRUE(segue.has_value());
        if (!segue) return nullptr;
        stack = segue->destination();
        picker = JournalPickerTableViewControllerV3::of(stack);
        EXPECT_NE(picker, nullptr);
        if (configure) configure(picker);
        segue->perform();
        pumpEvents();
        if (picker) activate(picker);
        if (waitForCounts) {
            EXPECT_TRUE(waitUntil([this] { return !picker || !picker->isCounting(); }));
        }
        pumpEvents();
        return picker;
    }
    // Offscreen nothing activates a window by itself, and a sheet asked before
    // it is on screen stays inactive: ask again until it is, as slow as that may be.
    static void activate(QWidget* widget) {
        QWidget* window = widget->window();
        EXPECT_TRUE(waitUntil([window] {
            if (window->isVisible() && !window->isActiveWindow()) QApplication::setActiveWindow(window);
            return window->isActiveWindow();
        })) << "the window never became active";
        pumpEvents();
    }
    bool pickerShown() const { return stack && launch->presentedViewController() == stack; }

    TableView* table() const { return picker->tableView(); }
    TableViewCell* cell(int section, int row) const { return table()->cellForRow({section, row}); }
    // "text detail" of every row of a section.
    QStringList rows(int section) const {
        QStringList texts;
        for (int r = 0; r < table()->numberOfRows(section); ++r)
            texts << cell(section, r)->textLabel()->text() + QLatin1Char(' ') + cell(section, r)->detailTextLabel()->text();
        return texts;
    }
    QString header(int section) const { return picker->titleForHeader(table(), section); }

    // The alert on top of the presented chain, if the top is one.
    AlertController* topAlert() const {
        ViewController* top = launch;
        while (top->presentedViewController()) top = top->presentedViewController();
        return qobject_cast<AlertController*>(top);
    }
    AlertController* waitForAlert(const QString& title = QString()) {
        waitUntil([&] { return topAlert() && (title.isEmpty() || topAlert()->title() == title); }, 3000);
        return topAlert();
    }
    void press(AlertController* alert, const QString& button) {
        ASSERT_NE(alert, nullptr);
        for (QPushButton* b : alert->buttons()) {
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                pumpEvents();
                return;
            }
        }
        FAIL() << "no button " << button.toStdString();
    }
    // What a screen reader says of the button after its name.
    static QString spokenDescription(AlertController* alert, const QString& button) {
        for (QPushButton* b : alert->buttons()) {
            if (b->text() != button) continue;
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(b);
            return spoken ? spoken->text(QAccessible::Description) : QString();
        }
        return {};
    }
    // Types into the prompt's field and presses Return.
    void answerPrompt(const QString& text) {
        AlertController* prompt = waitForAlert();
        ASSERT_NE(prompt, nullptr);
        ASSERT_EQ(prompt->textFields().size(), 1);
        QLineEdit* field = prompt->textFields().first();
        activate(field);
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        pumpEvents();
    }
    // Opens the row's menu with the keyboard (Shift+F10) and picks an item.
    void chooseFromMenu(int row, const QString& item) {
        TableViewCell* target = cell(0, row);
        ASSERT_NE(target, nullptr);
        activate(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = picker->contextMenu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == item) {
                action->trigger();
                menu->close();
                pumpEvents();
                return;
            }
        }
        FAIL() << "no menu item " << item.toStdString();
    }
    int rowOf(const QString& text) const {
        for (int r = 0; r < table()->numberOfRows(0); ++r)
            if (cell(0, r)->textLabel()->text() == text) return r;
        return -1;
    }
    void waitForLists() {
        EXPECT_TRUE(waitUntil([this] { return !picker->isCounting() && !picker->isBusy(); }));
        pumpEvents();
    }
    // Escape where the focus is in the sheet.
    void pressEscape() {
        QWidget* target = QApplication::focusWidget();
        if (!target || !stack->isAncestorOf(target)) target = table();
        // The sheet's keys work only while its window is the active one; a
        // sheet that closed a moment ago may hand activation back late.
        activate(target);
        QTest::keyClick(target, Qt::Key_Escape);
        pumpEvents();
    }

    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<Window> window;
    StandInLaunch* launch = nullptr;
    QPointer<ViewController> stack;
    QPointer<JournalPickerTableViewControllerV3> picker;
    std::vector<std::shared_ptr<Gate>> gates;
};

}  // namespace pickertest
