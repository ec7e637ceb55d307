#pragma once

#include "platform/TraitCollection.h"

#include <QMainWindow>
#include <QPointer>

class PresentationStack;
class ViewController;

// A top-level window showing one root screen (and, on its presentation stack,
// the screens presented full screen over it). Showing and hiding the window
// makes the root screen appear and disappear.
class Window : public QMainWindow {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    ViewController* rootViewController() const { return m_root; }
    // The window takes ownership; a previous root is let go of.
    void setRootViewController(ViewController* controller);

    // Light or dark for everything in the window; Unspecified follows the desktop.
    UserInterfaceStyle overrideUserInterfaceStyle() const { return m_overrideStyle; }
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style);

    PresentationStack* presentationStack() const { return m_stack; }

    // The window the user works in: the active one, else the one active last,
    // else the last one shown; sheets count as their window.
    static Window* keyWindow();
    // The window a widget is in, through the sheets it may be shown in.
    static Window* of(const QWidget* widget);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<ViewController> m_root;
    PresentationStack* m_stack = nullptr;
    UserInterfaceStyle m_overrideStyle = UserInterfaceStyle::Unspecified;
};
