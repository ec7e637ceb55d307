#pragma once

#include <QWidget>

// The keypad panel of the passcode screen: a rounded card (corner radius 16)
// lifted off the window by a faint, wide shadow. Its margins leave room for
// the shadow; the keys go in its layout.
class CenterView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShadowRadius = 30;
    static constexpr qreal kCornerRadius = 16;

    explicit CenterView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
