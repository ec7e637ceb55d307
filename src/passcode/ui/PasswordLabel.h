#pragma once

#include <QColor>
#include <QLabel>

// The entry display of the passcode screen: a rounded field showing one "•"
// per digit typed, or "incorrect" after a wrong passcode. More digits than
// fit are cut off on the left, so the newest stay in view.
class PasswordLabel : public QLabel {
    Q_OBJECT
public:
    static inline const QString kIncorrectText = QStringLiteral("incorrect");

    explicit PasswordLabel(QWidget* parent = nullptr);

    void setAccentColor(const QColor& color);
    void setWarningColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent;
    QColor m_warning;
};
