// The confetti over the tip jar. A seeded burst on an offscreen 800 x 600 tip
// jar is simulated frame by frame (60 a second); each frame is one step of the
// particles and one paint of the whole window. The baseline is a paint of the
// same window without the overlay, taken before each frame.
//   - the tip jar's own burst, 5 s: mean frame / baseline (goal <= 2);
//   - the default values, 10 s: mean frame / baseline and the live particles
//     at the end.
//
// Usage: confetti_bench
#include "BenchSupport.h"

#include "settings/ui/CheerView.h"
#include "settings/ui/TipJarViewController.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <random>

using namespace bench;

namespace {

constexpr double kFrame = 1.0 / 60;

double paintOnce(QWidget& window, QImage& canvas) {
    return milliseconds([&] { window.render(&canvas); });
}

struct Run {
    double meanFrameMs = 0;
    double meanBaselineMs = 0;
    qsizetype liveAtEnd = 0;
    double ratio() const { return meanFrameMs / meanBaselineMs; }
};

Run simulate(QWidget& window, CheerView& confetti, double seconds, QImage& canvas) {
    std::mt19937 engine(2026);
    confetti.setRandomSource([&engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); });
    confetti.start();
    const int frames = static_cast<int>(seconds / kFrame + 0.5);
    double total = 0;
    double baseline = 0;
    // The baseline paint alternates with the frames, so both see the same machine.
    for (int i = 0; i < frames; ++i) {
        confetti.hide();
        baseline += paintOnce(window, canvas);
        confetti.show();
        total += milliseconds([&] {
            confetti.advance(kFrame);
            window.render(&canvas);
        });
    }
    Run run{total / frames, baseline / frames, confetti.particles().size()};
    confetti.stop();
    // Let the burst fall out of the window before the next one.
    for (int i = 0; i < 60 * 30 && !confetti.particles().isEmpty(); ++i) confetti.advance(kFrame);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (!optionsOrUsage(argc, argv, 1)) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    usePrivateFolders(scratch.path());
    routeLibraryOutputAway();
    QApplication app(argc, argv);

    TipJarViewController jar;
    jar.resize(800, 600);
    jar.loadViewIfNeeded();
    jar.show();
    QCoreApplication::processEvents();
    CheerView* confetti = jar.confettiView();
    QImage canvas(jar.size() * jar.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(jar.devicePixelRatioF());

    for (int i = 0; i < 10; ++i) paintOnce(jar, canvas);  // warm caches

    const Run tipJar = simulate(jar, *confetti, 5.0, canvas);
    confetti->config = Config();
    const Run defaults = simulate(jar, *confetti, 10.0, canvas);

    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    report("confetti over an 800 x 600 tip jar, 60 frames a second, seeded\n");
    report("  paint without the overlay (baseline)   %8.3f ms\n", tipJar.meanBaselineMs);
    report("  tip jar's burst, 5 s: mean frame       %8.3f ms   %.2fx (goal <= 2: %s)\n", tipJar.meanFrameMs,
           tipJar.ratio(), verdict(tipJar.ratio() <= 2));
    report("  default values, 10 s: mean frame       %8.3f ms   %.2fx, %lld live particles at the end\n",
           defaults.meanFrameMs, defaults.ratio(), static_cast<long long>(defaults.liveAtEnd));
    return 0;
}
