#pragma once

#include <QDialog>
#include <QPointer>

class PresentationStack;
class ViewController;

// The window of a screen presented as a sheet: window-modal over the
// presenting screen's window, opened near the screen's popover source when it
// has one, else centred. Escape and the close button ask the screen whether
// it may go (ViewController::dismissRequestedByUser).
//
// A sheet stays inside the window it belongs to: it takes the size its screen
// prefers, at most 95 % of that window, and follows the window as it is
// resized, shrinking with it and growing back.
class PresentationDialog : public QDialog {
    Q_OBJECT
public:
    PresentationDialog(ViewController* presenter, ViewController* presented);

    // An action of the window under a sheet with this property set true keeps
    // its shortcut while the sheet is in front (Quit, say).
    static constexpr const char* availableInSheetsProperty = "availableInSheets";

    ViewController* presentedViewController() const { return m_presented; }
    PresentationStack* stack() const { return m_stack; }
    // The window the sheet belongs to.
    QWidget* presenterWindow() const { return m_presenterWindow; }

    // The size the sheet has within its window now: the screen's preferred
    // content size (or what it needed when opened), bounded by the window.
    QSize fittedSize() const;
    // Resizes the sheet to fittedSize() and keeps it over its window.
    void fitToPresenterWindow();

    void reject() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void nameAfterScreen();
    void placeNearSource();
    void placeInsidePresenterWindow();

    QPointer<ViewController> m_presented;
    QPointer<QWidget> m_presenterWindow;
    PresentationStack* m_stack = nullptr;
    // What the screen needed when opened, for screens that name no preferred size.
    QSize m_openingSize;
};
