#pragma once

#include <QLabel>

// A label whose text keeps a margin from its edges (8 points left and right
// unless set otherwise). The insets are properties so screen code can set them
// by name.
class PaddingLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int topInset READ topInset WRITE setTopInset)
    Q_PROPERTY(int bottomInset READ bottomInset WRITE setBottomInset)
    Q_PROPERTY(int leftInset READ leftInset WRITE setLeftInset)
    Q_PROPERTY(int rightInset READ rightInset WRITE setRightInset)
public:
    explicit PaddingLabel(QWidget* parent = nullptr);
    explicit PaddingLabel(const QString& text, QWidget* parent = nullptr);

    int topInset() const { return m_top; }
    void setTopInset(int inset);
    int bottomInset() const { return m_bottom; }
    void setBottomInset(int inset);
    int leftInset() const { return m_left; }
    void setLeftInset(int inset);
    int rightInset() const { return m_right; }
    void setRightInset(int inset);

private:
    void applyInsets();

    int m_top = 0;
    int m_bottom = 0;
    int m_left = 8;
    int m_right = 8;
};
