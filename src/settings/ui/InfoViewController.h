#pragma once

#include "platform/ui/ViewController.h"

#include <QString>

class QPushButton;
class QTextBrowser;

// About Penmoor: a short greeting from us and the links to our web site, the
// terms and the privacy policy (off when the build has no address). While a
// screen reader runs, blank lines are collapsed and "~" is read as "about".
// Pushed on the information screen's stack. Main thread.
class InfoViewController : public ViewController {
    Q_OBJECT
public:
    explicit InfoViewController(QWidget* parent = nullptr);

    static QString aboutText();
    // The text as a screen reader should hear it.
    static QString spokenText(const QString& text);

    QTextBrowser* information() const { return m_information; }

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    QPushButton* linkButton(const QString& title, const QUrl& url, const QString& toolTip);

    QTextBrowser* m_information = nullptr;
};
