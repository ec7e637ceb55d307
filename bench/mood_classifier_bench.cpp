// How long the mood model takes on long entries, as a multiple of simply
// lower-casing and splitting the same text into words. Mood detection runs
// synchronously on the main thread after each pause in typing, so it must
// stay within a small multiple of that baseline.
#include "entrystore/TextMoodClassifier.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace {

QString makeText(int words) {
    const QStringList vocabulary = {
        QStringLiteral("today"),    QStringLiteral("I"),        QStringLiteral("walked"),  QStringLiteral("to"),
        QStringLiteral("the"),      QStringLiteral("station"),  QStringLiteral("and"),     QStringLiteral("was"),
        QStringLiteral("not"),      QStringLiteral("very"),     QStringLiteral("happy,"),  QStringLiteral("but"),
        QStringLiteral("later"),    QStringLiteral("we"),       QStringLiteral("laughed"), QStringLiteral("a"),
        QStringLiteral("lot."),     QStringLiteral("worried"),  QStringLiteral("about"),   QStringLiteral("work"),
        QStringLiteral("can't"),    QStringLiteral("wait"),     QStringLiteral("for"),     QStringLiteral("tomorrow!"),
    };
    QString text;
    for (int i = 0; i < words; ++i) {
        text += vocabulary.at((i * 7 + i / 3) % vocabulary.size());
        text += QLatin1Char(' ');
    }
    return text;
}

template <typename F>
double bestOf(int runs, F&& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()));
    }
    return best;
}

}  // namespace

int main() {
    const auto model = TextMoodClassifier().model;
    static const QRegularExpression words(QStringLiteral("[\\p{L}\\p{N}']+"));
    volatile qsizetype sink = 0;
    for (int count : {200, 5000, 50000}) {
        const QString text = makeText(count);
        const double baseline = bestOf(5, [&] {
            qsizetype n = 0;
            auto it = words.globalMatch(text.toLower());
            while (it.hasNext()) n += it.next().capturedLength();
            sink = sink + n;
        });
        const double classify = bestOf(5, [&] { sink = sink + model->predictedLabelHypotheses(text, 10).size(); });
        std::printf("%6d words: classify / tokenize = %.2f (classify %.2f ms)\n", count, classify / baseline,
                    classify / 1e6);
    }
    return 0;
}
