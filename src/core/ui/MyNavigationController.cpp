/*
 * Keeps a navigation stack's bars in step with the theme and with the light or dark style.
 * Loading, appearing and a change of style all lead to updateAppearance, which first settles the
 * style and then derives colours and bar backgrounds from it. The appearance callbacks also
 * maintain a list, shared by all stacks, of those on screen. The shell's style hook runs before
 * each repaint in the load and appear callbacks, so a style it sets on the window is already in
 * place when the bars are painted.
 */
#include "core/ui/MyNavigationController.h"

#include "core/ThemesV3.h"
#include "core/ui/ShellServices.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace {
// Main thread only.
QList<MyNavigationController*>& visible() {
    static QList<MyNavigationController*> stacks;
    return stacks;
}
}  // namespace

MyNavigationController::MyNavigationController(ViewController* rootViewController, QWidget* parent)
    : NavigationController(rootViewController, parent) {}

// A stack destroyed without a viewDidDisappear would otherwise leave a dangling pointer in the
// list.
MyNavigationController::~MyNavigationController() { visible().removeAll(this); }

// Returns a copy, so a caller can loop over it while stacks appear or disappear.
QList<MyNavigationController*> MyNavigationController::visibleInstances() { return visible(); }

void MyNavigationController::viewDidLoad() {
    NavigationController::viewDidLoad();
    ShellServices::applyInterfaceStyle();
    updateAppearance(false);
}

void MyNavigationController::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    ShellServices::applyInterfaceStyle();
    updateAppearance(false);
}

void MyNavigationController::viewDidAppear(bool animated) {
    NavigationController::viewDidAppear(animated);
    ShellServices::applyInterfaceStyle();
    updateAppearance(false);
    // The check keeps one entry per stack if this is called again without a disappearance; the
    // stack then keeps its earlier place.
    if (!visible().contains(this)) visible().append(this);
}

void MyNavigationController::viewDidDisappear(bool animated) {
    NavigationController::viewDidDisappear(animated);
    visible().removeAll(this);
}

void MyNavigationController::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    NavigationController::traitCollectionDidChange(previous);
    // Other trait changes do not affect the colours, so they cause no repaint. Without a previous
    // value there is nothing to compare, and the bars are painted.
    if (!previous || previous->userInterfaceStyle != traitCollection().userInterfaceStyle) updateAppearance(false);
}

void MyNavigationController::updateAppearance(bool animated) {
    // Bars change colour at once; a desktop bar has nothing to animate.
    Q_UNUSED(animated);
    // Setting the style below may lead back here through traitCollectionDidChange; the flag makes
    // that inner call return at once. An early return added further down must clear the flag, or
    // later updates would all be skipped.
    if (m_updating) return;
    m_updating = true;

    // The window decides the style, unless the visible screen insists on one.
    const Window* window = Window::of(this);
    // A stack that is not in a window yet follows the key window; with no window at all it keeps
    // its own override.
    if (!window) window = Window::keyWindow();
    UserInterfaceStyle style = window ? window->overrideUserInterfaceStyle() : overrideUserInterfaceStyle();
    if (ViewController* shown = visibleViewController();
        shown && shown->overrideUserInterfaceStyle() != UserInterfaceStyle::Unspecified)
        style = shown->overrideUserInterfaceStyle();
    setOverrideUserInterfaceStyle(style);

    // Read after the override is set, so that the theme is picked for the style just chosen.
    const UserInterfaceStyle appearance = traitCollection().userInterfaceStyle;
    const ThemesV3::Theme theme =
        appearance == UserInterfaceStyle::Dark ? ThemesV3::getDarkTheme() : ThemesV3::getLightTheme();
    const ThemesV3::ColorProperties colors = ThemesV3::obtainColorProperties(theme, appearance);

    BarAppearance standard = BarAppearance::withDefaultBackground();
    BarAppearance scrollEdge = BarAppearance::withTransparentBackground();
    // A theme's bar colour comes first and applies to both states, so the bar looks the same at
    // the scroll edge. Without one, the opaque preference decides; failing both, the bar is
    // transparent at the edge.
    if (colors.barColor) {
        standard = scrollEdge = BarAppearance::withOpaqueBackground();
        standard.backgroundColor = scrollEdge.backgroundColor = *colors.barColor;
    } else if (m_prefersOpaqueBars) {
        standard = scrollEdge = BarAppearance::withOpaqueBackground();
    }
    // Must follow the branches above, since they replace the whole appearance and would discard
    // title colours set earlier.
    for (BarAppearance* a : {&standard, &scrollEdge}) a->titleColor = a->largeTitleColor = colors.barTextColor;

    NavigationBar* bar = navigationBar();
    // Falls back from the tint to the bar's text colour, then to an invalid QColor. The toolbar
    // below has no text colour step.
    bar->setTintColor(colors.tintColor ? *colors.tintColor : colors.barTextColor.value_or(QColor()));
    bar->setStandardAppearance(standard);
    bar->setScrollEdgeAppearance(scrollEdge);
    bar->setCompactAppearance(std::nullopt);

    Toolbar* tools = toolbar();
    tools->setStandardAppearance(m_prefersOpaqueBars ? BarAppearance::withOpaqueBackground()
                                                     : BarAppearance::withDefaultBackground());
    tools->setScrollEdgeAppearance(m_prefersOpaqueBars ? BarAppearance::withOpaqueBackground()
                                                       : BarAppearance::withTransparentBackground());
    tools->setTintColor(colors.tintColor.value_or(QColor()));
    m_updating = false;
}
