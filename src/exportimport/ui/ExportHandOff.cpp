/*
 * Takes a finished export file to a save dialog and a background copy, or to the web module's
 * printing. Both entry points hop to the main queue and hold the screen by a QPointer, so a screen
 * destroyed meanwhile ends the job instead of being used. A save lives in a shared ExportSave,
 * kept alive by the picker's handler and then by the closures of the copy. The export preparations
 * are discarded before completion runs; a failed copy leaves them in place and calls kept.
 */
#include "exportimport/ui/ExportHandOff.h"

#include "core/Log.h"
#include "exportimport/DataExporter.h"
#include "exportimport/ui/FilePicker.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "platform/WebModule.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <memory>

namespace {

// Returns a reference to the one stored preset, so setPrinterPreset can assign through it. It is
// an empty function until then.
std::function<void(QPrinter&)>& handOffPrinterPreset() {
    static std::function<void(QPrinter&)> preset;
    return preset;
}

// canonicalFilePath gives an empty string for a file that does not exist, which is usual for a
// save target. With /a/link pointing to /b, a new /a/link/x.pdf becomes /b/x.pdf. If the folder is
// missing too, the absolute path is returned with its links unresolved.
QString handOffCanonical(const QString& path) {
    QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) return canonical;
    // A file not made yet: its folder, resolved, and its name.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

// The copy of the export at the chosen place; empty when it worked, else why not.
QString handOffCopy(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    // QSaveFile writes to a temporary file and replaces the target only in commit, so an existing
    // file survives every earlier return.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    QByteArray chunk;
    // Copies in pieces of 1 MiB to keep memory use flat: 2.5 MiB arrives as 1, 1 and 0.5, then an
    // empty read. A read error also gives an empty piece, so the error check after the loop is
    // what tells a full copy from a broken one.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return out.errorString();
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return in.errorString();
    }
    if (!out.commit()) return out.errorString();
    return {};
}

// Runs then after OK, or at once when there is no screen to show the alert on, so a caller waiting
// for it is not left hanging.
void handOffAlert(ViewController* over, const QString& title, const QString& message, std::function<void()> then) {
    auto* alert = new AlertController(title, message);
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel, [then](const AlertAction&) {
        if (then) then();
    }));
    if (over) over->present(alert, true);
    else {
        delete alert;
        if (then) then();
    }
}

// One save, from the dialog to its end.
struct ExportSave : std::enable_shared_from_this<ExportSave> {
    QString url;
    QPointer<ViewController> over;
    std::function<void()> completion;
    std::function<void()> kept;
    std::unique_ptr<FilePicker> picker;

    // The picker goes later: this may run inside its own answer.
    void dropPicker() {
        // The picker's handler owns this save and this save owns the picker. Letting go of the
        // picker here breaks that cycle; otherwise neither would be freed.
        if (picker) picker.release()->deleteLater();
    }

    void finish() {
        DataExporter::discardExportPreparations();
        dropPicker();
        if (completion) completion();
    }

    // An empty list is a cancelled dialog, which ends like a completed save: the preparations are
    // discarded and completion runs.
    void picked(const QStringList& urls) {
        if (urls.isEmpty()) {
            finish();
            return;
        }
        const QString target = urls.first();
        auto self = shared_from_this();
        if (ExportHandOff::isInsideDataFolder(target)) {
            writeLog(QStringLiteral("Refused to save an export inside the data folder."));
            // The picker is kept on this path, unlike the others, because the same one is
            // presented again after OK.
            handOffAlert(over, QStringLiteral("Choose Another Folder"), ExportHandOff::kRefusedFolderMessage,
                         [self] {
                             if (self->picker) self->picker->present();
                         });
            return;
        }
        // The closures hold self, so the save outlives the copy even if the screen closes. The
        // result returns to the main queue because copied shows alerts and runs the caller's
        // callbacks.
        GlobalQueue::async(QualityOfService::userInitiated, [self, target] {
            const QString failure = handOffCopy(self->url, target);
            GlobalQueue::mainAsync([self, target, failure] { self->copied(target, failure); });
        });
    }

    void copied(const QString& target, const QString& failure) {
        if (failure.isEmpty()) {
            writeLog(QStringLiteral("Export saved."));
            finish();
            return;
        }
        writeLog(QStringLiteral("Export not saved: ") + failure);
        // The file stays for another try; the screen keeps its button.
        dropPicker();
        handOffAlert(over, QStringLiteral("Export Not Saved"),
                     QStringLiteral("The file could not be saved to %1: %2. Your export is kept; choose another place.")
                         .arg(QDir::toNativeSeparators(target), failure),
                     {});
        // Runs without waiting for the alert's OK, and completion is not called for this save.
        if (kept) kept();
    }
};

}  // namespace

namespace ExportHandOff {

// Both paths are resolved first, so a link leading into the data folder is still caught. The added
// slash keeps a sibling apart: with data at /d/data, /d/data/x.pdf is inside but /d/data2/x.pdf is
// not.
bool isInsideDataFolder(const QString& path) {
    const QString data = handOffCanonical(Paths::documentsDirectory());
    const QString target = handOffCanonical(path);
    return target == data || target.startsWith(data + QLatin1Char('/'));
}

void setPrinterPreset(std::function<void(QPrinter&)> preset) { handOffPrinterPreset() = std::move(preset); }

void manageExportFileURL(const QString& url, ViewController* over, std::function<void()> completion,
                         std::function<void()> kept) {
    QPointer<ViewController> guard(over);
    GlobalQueue::mainAsync([url, guard, completion = std::move(completion), kept = std::move(kept)] {
        DataExporter::setLastExportURL(url);
        auto save = std::make_shared<ExportSave>();
        save->url = url;
        save->over = guard;
        save->completion = completion;
        save->kept = kept;
        if (!guard) {
            save->finish();
            return;
        }
        save->picker = std::make_unique<FilePicker>(url, guard->window());
        // The picker's handler keeps the save alive until it answered.
        save->picker->completionHandler = [save](const QStringList& urls) { save->picked(urls); };
        print(QStringLiteral("Presenting Document Picker for exporting file."));
        save->picker->present();
    });
}

void managePrintFileURL(const QString& url, ViewController* over, std::function<void(const QString&)> progress,
                        std::function<void(bool completed)> completion) {
    QPointer<ViewController> guard(over);
    GlobalQueue::mainAsync([url, guard, progress = std::move(progress), completion = std::move(completion)] {
        DataExporter::setLastExportURL(url);
        // The single end of a print job. A failure text delays completion(false) until the alert
        // is answered; without one, completion runs at once with the given result, so a job can
        // end as not completed and show no alert.
        const auto end = [guard, completion](bool completed, const QString& failure, const QString& title) {
            DataExporter::discardExportPreparations();
            print(QStringLiteral("Print Job complete? ") + (completed ? QStringLiteral("true") : QStringLiteral("false")));
            if (!failure.isEmpty()) {
                NSLog(QStringLiteral("An error occured with regards to printing: ") + failure);
                handOffAlert(guard, title, failure, [completion] {
                    if (completion) completion(false);
                });
                return;
            }
            if (completion) completion(completed);
        };
        if (!guard) {
            // With the screen gone there is nothing to show an alert on, so no failure text is
            // passed.
            end(false, {}, {});
            return;
        }
        QString reason;
        const WebModule::Functions* module = WebModule::load(&reason);
        if (!module) {
            end(false,
                QStringLiteral("Nothing can be printed. %1")
                    .arg(reason),
                QStringLiteral("Printing Unavailable"));
            return;
        }
        // Pages are drawn on a worker, so the text is sent to the main queue before progress sees
        // it. Page 2 of 5 reads "Printing page 2 of 5...".
        const auto report = [progress](int page, int count) {
            if (!progress) return;
            const QString text = QStringLiteral("Printing page %1 of %2...").arg(page).arg(count);
            GlobalQueue::mainAsync([progress, text] { progress(text); });
        };
        module->printPdf(url, guard->window(), handOffPrinterPreset(), report,
                         [end](bool completed, const QString& failure) {
                             end(completed, failure, QStringLiteral("Printing Failed"));
                         });
    });
}

}  // namespace ExportHandOff
