#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

// A row of joined buttons of which one is chosen. One focus stop: Left and
// Right choose the neighbouring segment. valueChanged reports the user's
// choices only, never a change made in code. Too narrow for its titles, it
// gives every segment an equal share and shortens the shown titles ("…"),
// each whole in its tooltip and accessible name.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int noSegment = -1;

    explicit SegmentedControl(QWidget* parent = nullptr);

    int numberOfSegments() const { return static_cast<int>(m_buttons.size()); }
    void insertSegment(const QString& title, int index);
    void removeAllSegments();
    QString titleForSegment(int index) const;
    // The button of a segment, for tests and tooltips.
    QToolButton* segmentButton(int index) const { return m_buttons.value(index); }

    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);

signals:
    void valueChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitTitles();
    void choose(int index);
    void updateAccessibility();
    void updateSegmentLook();

    QHBoxLayout* m_layout = nullptr;
    QList<QToolButton*> m_buttons;
    QStringList m_titles;
    int m_selected = noSegment;
    bool m_restyling = false;
};
