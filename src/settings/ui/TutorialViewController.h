#pragma once

#include "platform/ui/ViewController.h"

#include <QString>

class QLabel;
class QPushButton;

// One page of the tutorial, in its own stack ("TutorialNVC", presented as a
// sheet). Next, Right or Page Down go on to the next page; Back, Left or
// Page Up go back; Done or Esc close the whole tutorial.
class TutorialViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kPageCount = 4;
    static QString storyboardIdentifier(int page);  // page counted from 0
    static inline const QString kNavigationIdentifier = QStringLiteral("TutorialNVC");

    explicit TutorialViewController(int page, QWidget* parent = nullptr);

    int page() const { return m_page; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* doneButton() const { return m_done; }

    // Registers the pages, the stack and their segues in "MainV3".
    static void registerScreens();

public slots:
    void TapDone();
    void SwipeBack();
    void SwipeFoward();

protected:
    void viewWillAppear(bool animated) override;

private:
    void build();

    int m_page;
    QLabel* m_title = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_done = nullptr;
};
