#pragma once
// The timeline screen as the program shows it: alone in its navigation stack,
// in a shown window, over the open journal.

#include "core/ui/MyNavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QApplication>
#include <QFont>
#include <QSize>

#include <memory>

namespace timelinetest {

struct TimelineWindow {
    std::unique_ptr<Window> window;
    MyNavigationController* navigation = nullptr;
    TimelineViewControllerV3* timeline = nullptr;  // none when the storyboard did not give one
};

inline TimelineWindow openTimelineWindow(QSize size) {
    TimelineWindow shown;
    shown.window = std::make_unique<Window>();
    // The room-left cases were measured with DejaVu Sans; with Noto Sans as the
    // system's sans font (installed for the other scripts) lines are taller and
    // the smallest windows could not get as small.
    QFont measured = QApplication::font();
    measured.setFamilies({QStringLiteral("DejaVu Sans")});
    shown.window->setFont(measured);
    ViewController* stack = Storyboard(QStringLiteral("MainV3")).instantiateViewController("TimelineNavigationController");
    shown.navigation = qobject_cast<MyNavigationController*>(stack);
    if (!shown.navigation) return shown;
    shown.timeline = qobject_cast<TimelineViewControllerV3*>(shown.navigation->topViewController());
    shown.window->setRootViewController(shown.navigation);
    shown.window->resize(size);
    shown.window->show();
    VCManager::setLaunchViewController(shown.navigation);
    return shown;
}

}  // namespace timelinetest
