/*
 * Asks for an operation word and runs what it names: a settings editor, a system snapshot with a
 * viewer, or the making of a test journal. Each step starts only when the alert before it has
 * closed or appeared, so control passes through completions and queued calls. Screens can vanish
 * between steps, so they are held in guarded pointers and tested again before use. Typed text
 * lives in a shared list that the field handlers and the button actions both hold.
 */
#include "passcode/ui/AdvancedOperations.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/AlertView.h"
#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/FileWebViewViewController.h"
#include "entrystore/EntryV3.h"
#include "passcode/AdvancedConsole.h"
#include "passcode/SystemSnapshot.h"
#include "platform/GlobalQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationItem.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/VCManager.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>

#include <exception>
#include <memory>

namespace {

using TypedTexts = std::shared_ptr<QStringList>;

// The alert is gone by the time its button's action runs; what was typed is kept here.
void plainField(QLineEdit* field, const QString& placeholder, const TypedTexts& typed, int index) {
    // The index must exist in the list the caller made: one entry for the console, two for the
    // settings editor. A field left untouched keeps the empty string put there at the start.
    QObject::connect(field, &QLineEdit::textChanged, field, [typed, index](const QString& text) { (*typed)[index] = text; });
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    // Words and keys should arrive as typed, without a capital letter or a completion added by an
    // input method.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
}

// The alert gets no button, so whoever presents it has to dismiss it on every outcome, failures
// included.
AlertController* progressAlert(const QString& title, const QString& message) {
    auto* alert = new AlertController(title, message);
    alert->setObjectName(QStringLiteral("consoleProgress"));
    alert->setModalInPresentation(true);
    return alert;
}

void presentSettingsEditor(ViewController* over) {
    auto* editor = new AlertController(QStringLiteral("Dev Settings Editor"), QString());
    editor->setObjectName(QStringLiteral("devSettingsEditor"));
    const TypedTexts typed = std::make_shared<QStringList>(QStringList{QString(), QString()});
    editor->addTextField([typed](QLineEdit* field) { plainField(field, QStringLiteral("KEY"), typed, 0); });
    editor->addTextField([typed](QLineEdit* field) { plainField(field, QStringLiteral("VALUE"), typed, 1); });
    editor->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    editor->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Default, [typed](const AlertAction&) {
        // Without a report from editSettings the editor closes and nothing more is shown.
        const std::optional<QString> report = AdvancedConsole::editSettings(typed->at(0), typed->at(1));
        if (!report) return;
        auto* done = new AlertView(QStringLiteral("Key-Value Pair Set!"), *report, QStringLiteral("OK"));
        done->show();
    }));
    over->present(editor, true);
}

void presentSnapshot(ViewController* over) {
    auto* alert = progressAlert(QStringLiteral("App Snapshot"), QStringLiteral("Creating snapshot..."));
    QPointer<ViewController> screen(over);
    QPointer<AlertController> progress(alert);
    // The work starts in the completion of present, so the progress alert is already up when the
    // result comes to dismiss it.
    over->present(alert, true, [screen, progress] {
        processSystemInfoSnapshot([screen, progress](bool success, std::optional<QString> url) {
            auto showReport = [screen, success, url] {
                // When the snapshot failed or the screen has gone, the progress alert still closes
                // but no viewer opens.
                if (!screen || !success || !url) return;
                auto* viewer = new FileWebViewViewController;
                viewer->setObjectName(QStringLiteral("snapshotViewer"));
                viewer->setTitle(QStringLiteral("System Snapshot"));
                viewer->setRequestUrl(QUrl::fromLocalFile(*url));
                viewer->setTransparent(false);
                auto* stack = new MyNavigationController(viewer);
                stack->setObjectName(QStringLiteral("snapshotViewerStack"));
                // A report of many lines: room to read it, within the window.
                stack->setPreferredContentSize(QSize(760, 640));
                auto* close = new QAction(QObject::tr("Close"), stack);
                close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
                close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
                close->setToolTip(QObject::tr("Close the snapshot (Esc)"));
                // A shortcut works only for an action added to a widget. With the stack as that
                // widget, the keys also act while the focus is in the viewer inside it.
                stack->addAction(close);
                QPointer<MyNavigationController> target(stack);
                QObject::connect(close, &QAction::triggered, stack, [target] {
                    if (target) target->dismiss(true);
                });
                viewer->navigationItem()->setRightBarButtonItems({close});
                screen->present(stack, true);
            };
            // The viewer is presented from the dismissal's completion because the progress alert
            // occupies the same screen until then. If the alert has already gone, there is nothing
            // to wait for.
            if (progress) progress->dismiss(false, showReport);
            else showReport();
        });
    });
}

// The given screen only carries the progress alert. The last step goes through VCManager and does
// not touch that screen, since the current journal is closed on the way.
void presentDummyJournal(ViewController* over) {
    auto* alert = progressAlert(QStringLiteral("Generating..."), QStringLiteral("Will take a while..."));
    QPointer<AlertController> progress(alert);
    over->present(alert, true, [progress] {
        GlobalQueue::async(QualityOfService::userInitiated, [progress] {
            // Exceptions stop here so that the main-queue step below is always reached; otherwise
            // the progress alert, which has no button, would stay up. After a failure the journal
            // picker is shown all the same.
            try {
                EntryV3::generateLocalDebugGroupWithEntries();
            } catch (const std::exception& error) {
                writeLog(QStringLiteral("Generating a test journal failed: ") + QString::fromUtf8(error.what()));
            } catch (...) {
                writeLog(QStringLiteral("Generating a test journal failed."));
            }
            GlobalQueue::mainAsync([progress] {
                auto showPicker = [] {
                    ViewController* launch = VCManager::launchViewController();
                    if (!launch) return;
                    auto then = [] {
                        VCManager::closeCurrentJournal([](LaunchScreen& screen) { screen.showJournalPicker(); });
                    };
                    // Whatever the launch screen still presents is dismissed first, and the
                    // journal is closed only after that.
                    if (launch->presentedViewController()) launch->dismiss(true, then);
                    else then();
                };
                if (progress) progress->dismiss(false, showPicker);
                else showPicker();
            });
        });
    });
}

}  // namespace

void presentAdvancedOperations(ViewController* over) {
    if (!over) return;
    auto* console = new AlertController(QStringLiteral("Advanced Operations"),
                                        QStringLiteral("This is for use in app testing and customer support only!"));
    console->setObjectName(QStringLiteral("advancedOperations"));
    const TypedTexts typed = std::make_shared<QStringList>(QStringList{QString()});
    console->addTextField([typed](QLineEdit* field) { plainField(field, QStringLiteral("OPERATION"), typed, 0); });
    QPointer<ViewController> screen(over);
    console->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    console->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Default, [typed, screen](const AlertAction&) {
        // Read when OK is pressed, so a change of the setting while the console is open counts.
        const bool developerMode = SettingsV3::boolValue(SettingsV3::Key::allowDebuggingViaInterface);
        if (!screen) return;
        const QString word = typed->at(0);
        // The console has gone once this runs on the next turn.
        QMetaObject::invokeMethod(screen, [screen, word, developerMode] {
            // Tested a second time because the screen may have been destroyed between the button
            // press and this turn.
            if (!screen) return;
            // A word that is unknown or not allowed in this mode should come back as none and ends
            // quietly. There is no default case, so a compiler can point out an operation added to
            // the enum but not handled here.
            switch (AdvancedConsole::operationFor(word, developerMode)) {
            case AdvancedConsole::Operation::none: return;
            case AdvancedConsole::Operation::settingsEdit: presentSettingsEditor(screen); return;
            case AdvancedConsole::Operation::generateSnapshot: presentSnapshot(screen); return;
            case AdvancedConsole::Operation::generateDummy: presentDummyJournal(screen); return;
            }
        }, Qt::QueuedConnection);
    }));
    over->present(console, true);
}
