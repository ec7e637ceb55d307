// Rich text: reading and writing RTF, the HTML fragment of the PDF export and
// the word count of the entry page, for entries of growing size. Each time is
// printed as a multiple of decoding the same bytes as UTF-8 in the same run.
//
// Usage: richtext_bench [--sizes 10000,100000,1000000] [--runs 5]
#include "core/StringHelpers.h"
#include "core/richtext/AttributedString.h"
#include "core/richtext/RtfReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

// A diary-like text: paragraphs of words with a bold word, a coloured word
// and a link now and then.
AttributedString makeText(qsizetype characters) {
    TextAttributes plain;
    plain.font = FontDescriptor{QStringLiteral("Arial"), 14};
    plain.foregroundColor = QColor(Qt::black);
    TextAttributes bold = plain;
    bold.font->faceName = QStringLiteral("Arial-BoldMT");
    TextAttributes red = plain;
    red.foregroundColor = QColor(200, 0, 0);
    TextAttributes link = plain;
    link.link = QStringLiteral("https://example.com/page");
    link.underlineStyle = 1;

    AttributedString text;
    int i = 0;
    while (text.length() < characters) {
        text.append(QStringLiteral("Today I walked to the caf\u00e9 by the river and wrote a few lines "), plain);
        switch (i++ % 4) {
        case 0: text.append(QStringLiteral("important"), bold); break;
        case 1: text.append(QStringLiteral("red"), red); break;
        case 2: text.append(QStringLiteral("a link"), link); break;
        default: text.append(QStringLiteral("\U0001F600"), plain); break;
        }
        text.append(i % 3 == 0 ? QStringLiteral(".\n") : QStringLiteral(". "), plain);
    }
    return text;
}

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<qsizetype> sizes{10'000, 100'000, 1'000'000};
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString& s : args[i + 1].split(QLatin1Char(',')))
                sizes << s.toLongLong();
        } else if (args[i] == QLatin1String("--runs")) {
            runs = std::max(1, args[i + 1].toInt());
        }
    }

    std::printf("%10s %10s %12s %12s %12s %12s\n", "chars", "rtf bytes", "rtf read", "rtf write", "html", "words");
    for (const qsizetype size : sizes) {
        const AttributedString text = makeText(size);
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
    return 0;
}
