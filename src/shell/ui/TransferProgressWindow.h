#pragma once

#include "platform/TraitCollection.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The window a start shows while it finishes a move of journals between the
// storage locations that an earlier run could not complete: a line saying
// so, a busy bar and the count of entries moved so far. It has nothing to
// press; the program goes on by itself when the move is done. A move that
// stops with work left (a storage location went again) is told here, with
// an OK that closes the window. Main thread.
class TransferProgressWindow : public QWidget {
    Q_OBJECT
public:
    static QString titleText() { return QStringLiteral("Finishing the move of your journals…"); }
    static QString unfinishedTitleText() { return QStringLiteral("The move of your journals is not finished"); }

    explicit TransferProgressWindow(UserInterfaceStyle style, QWidget* parent = nullptr);

    void setEntriesMoved(int count);
    // The move stopped with work left; the window stays until OK.
    void showUnfinished(int moved);
    bool isUnfinished() const { return m_unfinished; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* okButton() const { return m_ok; }

protected:
    // Closing cannot stop the move, and would end the start half way.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_unfinished = false;
};
