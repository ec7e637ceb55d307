// A window showing the scrolling entry pager made from the storyboard, over
// the open journal's model.

#pragma once

#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "timeline/ModelTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace pagerwindowtest {

class PagerWindowTest : public modeltest::ModelTest {
public:
    void SetUp() override {
        ModelTest::SetUp();
        UserDefaults::standard().removeAll();
        // The pager is used as it is once the diary is open.
        VCManager::setAppLocked(false);
        EntryPagesStoryboard::registerScreens();
        window = std::make_unique<Window>();
        window->resize(windowSize);
    }
    void TearDown() override {
        window.reset();
        modeltest::drain();
        ModelTest::TearDown();
    }
    // The pager in its navigation controller, shown in the active window.
    void putPagerOnScreen() {
        navigation = qobject_cast<MyNavigationController*>(
            Storyboard(EntryPagesStoryboard::kStoryboardName)
                .instantiateViewController(EntryPageViewControllerV3::kScrollNavigationIdentifier));
        ASSERT_NE(navigation, nullptr);
        pager = qobject_cast<EntryPageViewControllerV3*>(navigation->topViewController());
        ASSERT_NE(pager, nullptr);
        window->setRootViewController(navigation);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        modeltest::drain();
    }

    QSize windowSize{900, 760};
    std::unique_ptr<Window> window;
    MyNavigationController* navigation = nullptr;
    EntryPageViewControllerV3* pager = nullptr;
};

}  // namespace pagerwindowtest
