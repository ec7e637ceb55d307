#pragma once

#include "platform/ui/NavigationController.h"

// The navigation stack of every screen flow: paints its bars in the current
// theme, follows the light or dark style of its window (or of its visible
// screen, when that one insists), and keeps the set of stacks on screen so
// the shell can re-style all of them after a theme or dark-mode change.
class MyNavigationController : public NavigationController {
    Q_OBJECT
public:
    explicit MyNavigationController(ViewController* rootViewController = nullptr, QWidget* parent = nullptr);
    ~MyNavigationController() override;

    // Opaque bars even when the theme gives no bar colour.
    bool prefersOpaqueBars() const { return m_prefersOpaqueBars; }
    void setPrefersOpaqueBars(bool prefers) { m_prefersOpaqueBars = prefers; }

    // The stacks between their viewDidAppear and viewDidDisappear, in the
    // order they appeared.
    static QList<MyNavigationController*> visibleInstances();

    // Takes the interface style, then paints the bars with the theme for it.
    virtual void updateAppearance(bool animated);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void traitCollectionDidChange(const std::optional<TraitCollection>& previous) override;

private:
    bool m_prefersOpaqueBars = false;
    bool m_updating = false;
};
