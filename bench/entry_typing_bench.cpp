// Typing into an entry page holding a 1 MB rich text, against a bare QTextEdit
// with the same document, and the main thread's share of an autosave against
// the RTF encoding and write that run on a worker.
//
// Usage: entry_typing_bench [--chars 1000000] [--keys 400]
#include "DiaryTextGenerator.h"
#include "core/richtext/TextDocumentBridge.h"
#include "entrypages/EditorForm.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Spread {
    double median = 0;
    double p99 = 0;
};

Spread spreadOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    Spread s;
    s.median = samples[samples.size() / 2];
    s.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    return s;
}

// Main-thread time of each key: the key event and everything it queues.
std::vector<double> typeKeys(QTextEdit* edit, int keys) {
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(edit->document()->characterCount() / 2);
    edit->setTextCursor(cursor);
    std::vector<double> samples;
    samples.reserve(keys);
    const QString letters = QStringLiteral("the quick brown fox jumps over the lazy dog ");
    for (int i = 0; i < keys; ++i) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(edit, letters[i % letters.size()].toLatin1());
        QCoreApplication::processEvents();
        samples.push_back(double(timer.nsecsElapsed()));
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    // The program's settings, log and journals stay in the private folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));

    qsizetype chars = 1'000'000;
    int keys = 400;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--chars")) chars = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--keys")) keys = std::max(10, args[i + 1].toInt());
    }

    const AttributedString text = benchtext::makeText(chars);
    const QString root = home.path() + QStringLiteral("/root");
    EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Bench"), root);
    entry->setAttributedText(text);
    entry->save(true, false);

    // The page, as the user has it.
    Window window;
    window.resize(1000, 800);
    auto* page = new EntryContentViewControllerV3;
    page->refEntry = entry;
    window.setRootViewController(page);
    window.show();
    QCoreApplication::processEvents();
    MyTextView* view = page->contentTextView();
    view->setFocus();

    // The baseline: a bare editor with the same document, in the same window size.
    QTextEdit bare;
    bare.resize(view->size());
    TextDocumentBridge::setContent(*bare.document(),
                                   EditorForm::of(text, 17, QColor(Qt::black)));
    bare.show();
    QCoreApplication::processEvents();
    bare.setFocus();

    const Spread pageKeys = spreadOf(typeKeys(view, keys));
    const Spread bareKeys = spreadOf(typeKeys(&bare, keys));
    page->autosaveTimer()->stop();

    // One autosave tick: what the main thread does, then what the worker does.
    std::vector<double> stall;
    std::vector<double> worker;
    for (int run = 0; run < 5; ++run) {
        QTest::keyClick(view, 'x');
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        page->flushPendingAutosave();
        stall.push_back(double(timer.nsecsElapsed()));
        // Let the queued save finish, then time the same encoding and write alone.
        QTest::qWait(1500);
        timer.restart();
        entry->save(false, false);
        worker.push_back(double(timer.nsecsElapsed()));
    }
    std::vector<double> bridge;
    std::vector<double> store;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const AttributedString shown = TextDocumentBridge::attributedString(*view->document());
        bridge.push_back(double(timer.nsecsElapsed()));
        timer.restart();
        entry->setAttributedText(shown);
        store.push_back(double(timer.nsecsElapsed()));
    }
    std::printf("  parts: document to attributed string %.1f ms, into the entry %.1f ms\n",
                spreadOf(bridge).median / 1e6, spreadOf(store).median / 1e6);
    const Spread stallSpread = spreadOf(stall);
    const Spread workerSpread = spreadOf(worker);

    std::printf("text: %lld characters, %d keys\n", static_cast<long long>(text.length()), keys);
    std::printf("key on the page vs bare QTextEdit: median %.2fx (goal <= 2x), p99 %.2fx (goal <= 4x)\n",
                pageKeys.median / bareKeys.median, pageKeys.p99 / bareKeys.p99);
    std::printf("  (bare median %.3f ms, p99 %.3f ms)\n", bareKeys.median / 1e6, bareKeys.p99 / 1e6);
    std::printf("autosave main-thread stall vs worker RTF encode + write: %.2fx (goal <= 0.5x)\n",
                stallSpread.median / workerSpread.median);
    std::printf("  (worker median %.1f ms)\n", workerSpread.median / 1e6);
    return 0;
}
