#pragma once

#include <QStackedWidget>

// The content area of a window or a sheet: its root screen, with the screens
// presented full screen over it stacked on top (only the top one is shown).
class PresentationStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PresentationStack(QWidget* parent = nullptr);
    ~PresentationStack() override;

    // The stack a widget is shown in, or none.
    static PresentationStack* enclosing(const QWidget* widget);
};
