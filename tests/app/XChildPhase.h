#pragma once

// The child phase of a flow on the private X display: the program runs on
// Qt's xcb platform and a person's keys and clicks come from the X server.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XTestKeyboard.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace appflow {

// Runs the child test `filter` (one case of a table, named in the
// environment variable) on a private X display until it ends and checks that
// it passed; the lines of its output that begin with `figures` are printed.
// With `windowManager`, openbox manages the display's windows meanwhile.
inline void runCaseOnPrivateDisplay(const QString& phase, const char* caseVariable, const char* caseName,
                                    const QString& filter, const char* figures, bool windowManager = false) {
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    if (windowManager) {
        ASSERT_TRUE(display.startWindowManager(&whyNot)) << whyNot;
    }
    QProcessEnvironment environment = childPhaseEnvironment(phase, display.name());
    // For a child that holds the window manager up, as a busy machine does.
    if (windowManager)
        environment.insert(QStringLiteral("PENMOOR_WINDOW_MANAGER_PID"), QString::number(display.windowManagerPid()));
    environment.insert(QString::fromLatin1(caseVariable), QString::fromLatin1(caseName));
    const QByteArray output = runChildTest(environment, filter, 240000);
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(figures)) std::cout << line.toStdString() << std::endl;
}

class XChildPhase : public ChildPhase {
protected:
    void SetUp() override {
        ChildPhase::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on the private X display only";
        std::string whyNot;
        keyboard = XTestKeyboard::open(&whyNot);
        ASSERT_NE(keyboard, nullptr) << whyNot;
    }

    // Sends the steps from a thread of their own while the program runs on.
    void play(const std::vector<XTestKeyboard::Step>& steps) {
        std::atomic<bool> done{false};
        bool played = false;
        std::thread sender([&] {
            played = keyboard->play(steps);
            done = true;
        });
        waitUntil([&] { return done.load(); }, 120000);
        sender.join();
        ASSERT_TRUE(played) << "a character has no key in the display's keymap";
    }

    // Clicks the middle of the widget through the X server, as a person does.
    void clickAt(QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        play({XTestKeyboard::Step{XTestKeyboard::Step::Kind::click, 0, centre.x(), centre.y(), 0}});
    }

    std::unique_ptr<XTestKeyboard> keyboard;
};

}  // namespace appflow
