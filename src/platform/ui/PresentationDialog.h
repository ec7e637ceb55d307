#pragma once

#include <QDialog>
#include <QPointer>

class PresentationStack;
class ViewController;

// The window of a screen presented as a sheet: window-modal over the
// presenting screen's window, opened near the screen's popover source when it
// has one, else centred. Escape and the close button ask the screen whether
// it may go (ViewController::dismissRequestedByUser).
class PresentationDialog : public QDialog {
    Q_OBJECT
public:
    PresentationDialog(ViewController* presenter, ViewController* presented);

    ViewController* presentedViewController() const { return m_presented; }
    PresentationStack* stack() const { return m_stack; }

    void reject() override;

private:
    void placeNearSource();

    QPointer<ViewController> m_presented;
    PresentationStack* m_stack = nullptr;
};
