#include "exportimport/ui/ExportHandOff.h"

#include "core/Log.h"
#include "exportimport/DataExporter.h"
#include "exportimport/ui/FilePicker.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>

#include <memory>

namespace {

std::function<void(QPrinter&)>& handOffPrinterPreset() {
    static std::function<void(QPrinter&)> preset;
    return preset;
}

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
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    QByteArray chunk;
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
        if (picker) picker.release()->deleteLater();
    }

    void finish() {
        DataExporter::discardExportPreparations();
        dropPicker();
        if (completion) completion();
    }

    void picked(const QStringList& urls) {
        if (urls.isEmpty()) {
            finish();
            return;
        }
        const QString target = urls.first();
        auto self = shared_from_this();
        if (ExportHandOff::isInsideDataFolder(target)) {
            writeLog(QStringLiteral("Refused to save an export inside the data folder."));
            handOffAlert(over, QStringLiteral("Choose Another Folder"), ExportHandOff::kRefusedFolderMessage,
                         [self] {
                             if (self->picker) self->picker->present();
                         });
            return;
        }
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
        if (kept) kept();
    }
};

struct PrintOutcome {
    bool completed = false;
    QString failure;
};

// Draws every page of the PDF onto the printer, each scaled to the page with
// its aspect kept, rendered at no more than 300 dpi. Worker thread.
PrintOutcome handOffPrintPages(const QString& url, QPrinter& printer,
                               const std::function<void(int page, int count)>& progress) {
    QPdfDocument document;
    if (document.load(url) != QPdfDocument::Error::None) return {false, QStringLiteral("The PDF could not be read.")};
    const int count = document.pageCount();
    if (count <= 0) return {false, QStringLiteral("The PDF has no pages.")};
    QPainter painter;
    if (!painter.begin(&printer)) return {false, QStringLiteral("The printer could not be started.")};
    const int dpi = qMin(300, qMax(72, printer.resolution()));
    for (int page = 0; page < count; ++page) {
        if (progress) progress(page + 1, count);
        if (page > 0 && !printer.newPage()) {
            painter.end();
            return {false, QStringLiteral("The printer refused a new page.")};
        }
        const QSizeF points = document.pagePointSize(page);
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = document.render(page, pixels);
        if (image.isNull()) {
            painter.end();
            return {false, QStringLiteral("Page %1 could not be drawn.").arg(page + 1)};
        }
        const QRect area = painter.viewport();
        QSize fitted = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                           fitted.width(), fitted.height());
        painter.drawImage(target, image);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return {false, QStringLiteral("The printer reported an error.")};
    return {true, {}};
}

}  // namespace

namespace ExportHandOff {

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
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(kPrintJobName);
        printer->setCreator(QStringLiteral("Penmoor"));
        if (handOffPrinterPreset()) handOffPrinterPreset()(*printer);
        const auto end = [guard, completion](const PrintOutcome& outcome) {
            DataExporter::discardExportPreparations();
            print(QStringLiteral("Print Job complete? ") +
                  (outcome.completed ? QStringLiteral("true") : QStringLiteral("false")));
            if (!outcome.failure.isEmpty()) {
                NSLog(QStringLiteral("An error occured with regards to printing: ") + outcome.failure);
                handOffAlert(guard, QStringLiteral("Printing Failed"), outcome.failure, [completion] {
                    if (completion) completion(false);
                });
                return;
            }
            if (completion) completion(outcome.completed);
        };
        if (!guard) {
            end({});
            return;
        }
        auto* dialog = new QPrintDialog(printer.get(), guard->window());
        dialog->setObjectName(QStringLiteral("exportPrintDialog"));
        dialog->setAccessibleName(QStringLiteral("Print"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog, &QDialog::finished, dialog, [printer, url, progress, end](int result) {
            if (result != QDialog::Accepted) {
                end({});
                return;
            }
            GlobalQueue::async(QualityOfService::userInitiated, [printer, url, progress, end] {
                const auto report = [progress](int page, int count) {
                    if (!progress) return;
                    const QString text = QStringLiteral("Printing page %1 of %2...").arg(page).arg(count);
                    GlobalQueue::mainAsync([progress, text] { progress(text); });
                };
                const PrintOutcome outcome = handOffPrintPages(url, *printer, report);
                GlobalQueue::mainAsync([printer, end, outcome] { end(outcome); });
            });
        });
        dialog->open();
    });
}

}  // namespace ExportHandOff
