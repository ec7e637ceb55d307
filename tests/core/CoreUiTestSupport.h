#pragma once

// What the core screen tests need of the shell: the topmost screen (walked from
// the key window, as the shell does), a count of interface-style requests and
// an optional launch screen. Installed per test, removed afterwards.

#include "core/ui/ShellServices.h"
#include "platform/UiTestHelpers.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QPointer>

#include <functional>

struct TestShell {
    int interfaceStyleRequests = 0;
    QPointer<ViewController> launch;

    void install() {
        ShellServices::install({[](bool) -> ViewController* {
                                    Window* window = Window::keyWindow();
                                    ViewController* top = window ? window->rootViewController() : nullptr;
                                    while (top && top->presentedViewController()) top = top->presentedViewController();
                                    return top;
                                },
                                [this] { ++interfaceStyleRequests; }, [this] { return launch.data(); }});
    }
    ~TestShell() { ShellServices::uninstall(); }
};
