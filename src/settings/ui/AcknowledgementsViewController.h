#pragma once

#include "platform/ui/ViewController.h"

class QTextBrowser;

// The components and services Penmoor is built on, with their licences: the
// same text the About box shows. Opens at its first line every time it appears.
class AcknowledgementsViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("AcknowledgementsVC");

    explicit AcknowledgementsViewController(QWidget* parent = nullptr);

    QTextBrowser* textView() const { return m_textView; }

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void changeEvent(QEvent* event) override;

private:
    QTextBrowser* m_textView = nullptr;
};
