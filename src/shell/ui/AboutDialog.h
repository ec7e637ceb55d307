#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTextBrowser;

// Help > About Penmoor: the icon, the name, the version and build, a line on
// what Penmoor is and the acknowledgements. Modal; Close (the default) and
// Escape end it. It shows no diary data, so it opens while locked too, and
// the acknowledgements start at the top each time it opens. It keeps within
// its window as that window changes size, and its links take the link colour
// of the light or dark scheme it is shown in. Main thread.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // "Version <v> (build <n>)", with " beta" as on the launch screen.
    static QString versionText();

    QLabel* versionLabel() const { return m_version; }
    QTextBrowser* acknowledgements() const { return m_acknowledgements; }
    QPushButton* closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openLink(const QUrl& url);
    // At most 480 x 560, at least 300 x 360, smaller than the window, centred on it.
    void fitToWindow();
    void colourLinks();

    QLabel* m_version = nullptr;
    QTextBrowser* m_acknowledgements = nullptr;
    QPushButton* m_close = nullptr;
};
