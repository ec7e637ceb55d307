#pragma once

#include <QString>

#include <functional>

class QPrinter;
class ViewController;

// Hands a finished export file to the user: saved where the user chooses, or
// printed. Both move to the main queue and return at once; both record the
// file as the last export. Main thread.
namespace ExportHandOff {

inline const QString kRefusedFolderMessage =
    QStringLiteral("Choose a folder outside Penmoor's data folder; files there are cleaned up.");
inline const QString kPrintJobName = QStringLiteral("Penmoor Print Job");

// A save dialog over the screen's window; the copy runs on a worker into the
// chosen file, replaced only by a complete copy. A place inside Penmoor's data
// folder is refused and the dialog opens again. After a save, or a cancel,
// the export files are discarded and then completion runs. A failed save
// says so ("Export Not Saved"), keeps the file and runs kept instead: the
// user may try another place.
void manageExportFileURL(const QString& url, ViewController* over, std::function<void()> completion,
                         std::function<void()> kept = {});

// The print dialog over the screen's window, then each page of the PDF drawn
// onto the chosen printer on a worker, a page at a time; progress gets
// "Printing page i of n...". However it ends the export files are discarded;
// a failure is told in "Printing Failed" first. completion gets whether the
// job completed.
void managePrintFileURL(const QString& url, ViewController* over, std::function<void(const QString&)> progress,
                        std::function<void(bool completed)> completion);

// Sets up each new printer before its dialog opens (tests print to a file).
void setPrinterPreset(std::function<void(QPrinter&)> preset);

// Where a save may not go: inside Penmoor's data folder (links resolved).
bool isInsideDataFolder(const QString& path);

}  // namespace ExportHandOff
