// Rich text: reading and writing RTF, the HTML fragment of the PDF export and
// the word count of the entry page, for entries of growing size. Each time is
// printed as a multiple of decoding the same bytes as UTF-8 in the same run.
// Then two worst cases: writing one paragraph of many short runs, against
// writing the same text as one run, and the peak memory of reading a file of
// tiny alternating runs, against the file's size.
//
// Usage: richtext_bench [--sizes 10000,100000,1000000] [--runs 5]
//                       [--run-counts 100000,1000000] [--memory-mb 5]
#include "DiaryTextGenerator.h"
#include "core/StringHelpers.h"
#include "core/richtext/AttributedString.h"
#include "core/richtext/RtfReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

double bestOf(int runs, const std::function<void()>& work) {
    double best = std::numeric_limits<double>::max();
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()));
    }
    return best;
}

// One paragraph of words, every other one bold.
AttributedString alternatingRuns(qsizetype runs, bool asOneRun) {
    TextAttributes plain;
    plain.font = FontDescriptor{QStringLiteral("Arial"), 14};
    plain.foregroundColor = QColor(Qt::black);
    TextAttributes bold = plain;
    bold.font->faceName = QStringLiteral("Arial-BoldMT");
    const SharedAttributes sharedPlain(plain);
    const SharedAttributes sharedBold(bold);
    AttributedString text;
    text.reserve(runs * 6, asOneRun ? 1 : runs);
    const QString word = QStringLiteral("diary ");
    for (qsizetype i = 0; i < runs; ++i)
        text.append(word, asOneRun || i % 2 == 0 ? sharedPlain : sharedBold);
    return text;
}

// A kilobyte figure of /proc/self/status ("VmRSS", "VmHWM").
long statusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The peak resident memory that work adds, in bytes, measured in a child
// process so that nothing earlier in this one hides or adds to it.
long peakBytesOf(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        long result = -1;
        if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) {  // resets the peak to the current size
            clear.close();
            const long before = statusKilobytes("VmRSS");
            work();
            result = (statusKilobytes("VmHWM") - before) * 1024;
        }
        [[maybe_unused]] const auto written = write(fds[1], &result, sizeof result);
        _exit(0);
    }
    close(fds[1]);
    long result = -1;
    if (read(fds[0], &result, sizeof result) != sizeof result)
        result = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return result;
}

void writerRuns(const QList<qsizetype>& runCounts, int runs) {
    std::printf("\nWriting one paragraph of alternating plain and bold words (goal: at most 3x one run of the same text)\n");
    std::printf("%10s %14s %14s %10s %14s\n", "runs", "one run ms", "alternating ms", "ratio", "ns per run");
    for (const qsizetype count : runCounts) {
        const AttributedString single = alternatingRuns(count, true);
        const AttributedString alternating = alternatingRuns(count, false);
        volatile qsizetype sink = 0;
        // Taken in turns, so that a busy moment of the machine falls on both.
        double one = std::numeric_limits<double>::max();
        double many = std::numeric_limits<double>::max();
        for (int r = 0; r < std::max(runs, 15); ++r) {
            one = std::min(one, bestOf(1, [&] { sink = single.rtfData().size(); }));
            many = std::min(many, bestOf(1, [&] { sink = alternating.rtfData().size(); }));
        }
        std::printf("%10lld %14.1f %14.1f %9.2fx %14.1f%s\n", static_cast<long long>(count), one / 1e6, many / 1e6,
                    many / one, many / double(count), many / one <= 3.0 ? "" : "  (above the goal)");
    }
}

void readerMemory(qsizetype megabytes) {
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 ";
    const qsizetype size = megabytes * 1024 * 1024;
    rtf.reserve(size + 16);
    while (rtf.size() < size)
        rtf += "\\b x\\b0x";
    rtf += "}";
    std::printf("\nPeak memory over a %lld MB file of \\b x\\b0x (goal for reading: at most 10x the file)\n",
                static_cast<long long>(megabytes));
    const auto report = [&](const char* what, const std::function<void()>& work) {
        const long peak = peakBytesOf(work);
        std::printf("%-44s %8.1f MB %6.1fx\n", what, peak / 1048576.0, double(peak) / double(rtf.size()));
    };
    volatile qsizetype sink = 0;
    report("read", [&] { sink = RtfReader::read(rtf)->runs().size(); });
    report("read, normalise as an entry, write RTF", [&] {
        const AttributedString text = RtfReader::read(rtf)->reformatted(14, QColor(Qt::black), true)
                                          .removingUnsupportedAttributes();
        sink = text.rtfData().size();
    });
    report("read, normalise, write RTF and HTML", [&] {
        const AttributedString text = RtfReader::read(rtf)->reformatted(14, QColor(Qt::black), true)
                                          .removingUnsupportedAttributes();
        sink = text.rtfData().size();
        sink = text.htmlFragmentWithUniqueClasses()->size();
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<qsizetype> sizes{10'000, 100'000, 1'000'000};
    int runs = 5;
    QList<qsizetype> runCounts{100'000, 1'000'000};
    qsizetype memoryMegabytes = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString& s : args[i + 1].split(QLatin1Char(',')))
                sizes << s.toLongLong();
        } else if (args[i] == QLatin1String("--runs")) {
            runs = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--run-counts")) {
            runCounts.clear();
            for (const QString& s : args[i + 1].split(QLatin1Char(',')))
                runCounts << s.toLongLong();
        } else if (args[i] == QLatin1String("--memory-mb")) {
            memoryMegabytes = std::max<qsizetype>(1, args[i + 1].toLongLong());
        }
    }

    std::printf("%10s %10s %12s %12s %12s %12s\n", "chars", "rtf bytes", "rtf read", "rtf write", "html", "words");
    for (const qsizetype size : sizes) {
        const AttributedString text = benchtext::makeText(size);
        const QByteArray rtf = text.rtfData();
        volatile qsizetype sink = 0;
        const double baseline = bestOf(runs, [&] { sink = QString::fromUtf8(rtf).size(); });
        const double read = bestOf(runs, [&] { sink = RtfReader::read(rtf)->length(); });
        const double write = bestOf(runs, [&] { sink = text.rtfData().size(); });
        const double html = bestOf(runs, [&] { sink = text.htmlFragmentWithUniqueClasses()->size(); });
        const double words = bestOf(runs, [&] { sink = wordCount(text.string()); });
        std::printf("%10lld %10lld %11.1fx %11.1fx %11.1fx %11.1fx\n", static_cast<long long>(text.length()),
                    static_cast<long long>(rtf.size()), read / baseline, write / baseline, html / baseline,
                    words / baseline);
    }
    std::printf("(times as multiples of decoding the RTF bytes as UTF-8)\n");
    writerRuns(runCounts, runs);
    readerMemory(memoryMegabytes);
    return 0;
}
