#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

// The save dialog that hands an export file to the user: opened window-modal
// over a window, in the user's documents folder, with the export's name, its
// kind's filter and suffix. The completion runs once per opening: with the
// chosen path, or with nothing when the dialog was cancelled or closed.
class FilePicker : public QObject {
    Q_OBJECT
public:
    FilePicker(const QString& url, QWidget* window, QObject* parent = nullptr);
    ~FilePicker() override;

    // The dialog while it is open.
    QFileDialog* picker() const { return m_picker; }
    std::function<void(const QStringList& urls)> completionHandler;

    // Opens the dialog (again, after a refused place); nothing while it is open
    // or once the window went.
    void present();

    // "ZIP archive (*.zip)", "PDF document (*.pdf)", else every file.
    static QString nameFilterFor(const QString& url);
    // Where the dialog starts: the user's documents folder, else home.
    static QString startFolder();

private:
    void answered(const QStringList& urls);

    QString m_url;
    QPointer<QWidget> m_window;
    QPointer<QFileDialog> m_picker;
};
