// How well and how fast the shipped mood model reads diary sentences, beside
// the earlier lexicon model (kept as tests/entrystore/data/mood_lexicon_model.json)
// in the same run.
//
// Accuracy is measured on the held-out part of the mood corpus, which the
// training never sees. Time is a multiple of simply lower-casing and splitting
// the same text into words: mood detection runs synchronously on the main
// thread after each pause in typing, so it must stay within a small multiple
// of that baseline.
#include "entrystore/MoodDetector.h"
#include "entrystore/TextMoodClassifier.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

struct Sentence {
    QString label;  // one of the six labels, or "none"
    QString text;
};

// The sentences of one split of the corpus ("split<TAB>label<TAB>sentence").
QList<Sentence> readSentences(const QString& path, const QString& split) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    QList<Sentence> sentences;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#'))) continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() == 3 && parts.at(0) == split) sentences.append({parts.at(1), parts.at(2)});
    }
    return sentences;
}

std::shared_ptr<const TextMoodModel> loadModel(const QString& path) {
    TextMoodClassifier::Configuration configuration;
    configuration.resourcePath = path;
    return TextMoodClassifier(configuration).model;
}

struct Tally {
    int sentences = 0;
    int top = 0;      // the label ranks first (for "none": no label counts)
    int counted = 0;  // ... and reaches the least probability at which it counts
};

// An emotional sentence is right at top-1 when its label ranks first, and counted
// right when that label also reaches its least probability. A neutral sentence
// is right (both ways) when no label reaches its least probability.
void judge(const TextMoodModel& model, const Sentence& sentence, Tally& tally) {
    const QList<MoodHypothesis> hypotheses =
        model.predictedLabelHypotheses(sentence.text, MoodDetector::maximumHypothesisCount);
    tally.sentences += 1;
    if (sentence.label == QStringLiteral("none")) {
        const bool quiet = std::none_of(hypotheses.begin(), hypotheses.end(), [](const MoodHypothesis& h) {
            return h.probability >= MoodDetector::moodLabelMinimumProbability(h.label);
        });
        tally.top += quiet;
        tally.counted += quiet;
        return;
    }
    if (hypotheses.isEmpty() || hypotheses.first().label != sentence.label) return;
    tally.top += 1;
    tally.counted += hypotheses.first().probability >= MoodDetector::moodLabelMinimumProbability(sentence.label);
}

double percent(int part, int whole) { return whole == 0 ? 0 : 100.0 * part / whole; }

constexpr int shortNoteWords = 8;

qsizetype wordCount(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+(?:'[\\p{L}]+)*"));
    qsizetype count = 0;
    for (auto it = word.globalMatch(text); it.hasNext(); it.next()) ++count;
    return count;
}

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

int main(int argc, char** argv) {
    QString corpus = QStringLiteral(PENMOOR_MOOD_DATA_DIR "/mood_corpus.tsv");
    QString split = QStringLiteral("heldout");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--corpus") == 0) corpus = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(argv[i], "--split") == 0) split = QString::fromLocal8Bit(argv[i + 1]);
    }
    const auto lexicon = loadModel(QStringLiteral(PENMOOR_MOOD_DATA_DIR "/mood_lexicon_model.json"));
    const auto trained = TextMoodClassifier().model;
    const std::array<std::pair<const char*, const TextMoodModel*>, 2> models = {
        std::pair{"lexicon", lexicon.get()}, std::pair{"trained", trained.get()}};

    const QList<Sentence> sentences = readSentences(corpus, split);
    QStringList labels;
    for (const QString& label : TextMoodModel::labels()) labels.append(label);
    labels.append(QStringLiteral("none"));

    std::printf("Accuracy on the %s part of %s (%lld sentences), in percent:\n", qPrintable(split),
                qPrintable(corpus), static_cast<long long>(sentences.size()));
    std::printf("%-9s %5s | %-17s | %-17s\n", "label", "n", "lexicon top/count", "trained top/count");
    std::array<Tally, 2> overall{};
    std::array<double, 2> lowestTop = {100, 100};
    for (const QString& label : labels) {
        std::array<Tally, 2> tallies{};
        for (const Sentence& sentence : sentences) {
            if (sentence.label != label) continue;
            for (size_t m = 0; m < models.size(); ++m) {
                judge(*models[m].second, sentence, tallies[m]);
                judge(*models[m].second, sentence, overall[m]);
            }
        }
        std::printf("%-9s %5d |", qPrintable(label), tallies[0].sentences);
        for (size_t m = 0; m < models.size(); ++m) {
            const double top = percent(tallies[m].top, tallies[m].sentences);
            lowestTop[m] = std::min(lowestTop[m], top);
            std::printf(" %7.1f / %6.1f |", top, percent(tallies[m].counted, tallies[m].sentences));
        }
        std::printf("\n");
    }
    std::printf("%-9s %5d |", "all", overall[0].sentences);
    for (const Tally& tally : overall)
        std::printf(" %7.1f / %6.1f |", percent(tally.top, tally.sentences), percent(tally.counted, tally.sentences));
    std::printf("\n");
    // Short notes, every label together: a line that names no feeling must
    // not get a mood from a word or two that happen to lean one way.
    std::array<Tally, 2> shortNotes{};
    for (const Sentence& sentence : sentences) {
        if (wordCount(sentence.text) > shortNoteWords) continue;
        for (size_t m = 0; m < models.size(); ++m) judge(*models[m].second, sentence, shortNotes[m]);
    }
    std::printf("%-9s %5d |", "1-8 words", shortNotes[0].sentences);
    for (const Tally& tally : shortNotes)
        std::printf(" %7.1f / %6.1f |", percent(tally.top, tally.sentences), percent(tally.counted, tally.sentences));
    std::printf("\n\n");

    std::printf("Time, as a multiple of tokenizing the same text:\n");
    static const QRegularExpression words(QStringLiteral("[\\p{L}\\p{N}']+"));
    volatile qsizetype sink = 0;
    double ratioAt5000 = 0;
    for (int count : {200, 5000, 50000}) {
        const QString text = makeText(count);
        const double baseline = bestOf(5, [&] {
            qsizetype n = 0;
            auto it = words.globalMatch(text.toLower());
            while (it.hasNext()) n += it.next().capturedLength();
            sink = sink + n;
        });
        std::array<double, 2> times{};
        for (size_t m = 0; m < models.size(); ++m) {
            times[m] = bestOf(5, [&] { sink = sink + models[m].second->predictedLabelHypotheses(text, 10).size(); });
            std::printf("%6d words, %s: classify / tokenize = %.2f (classify %.2f ms)\n", count, models[m].first,
                        times[m] / baseline, times[m] / 1e6);
        }
        if (count == 5000) ratioAt5000 = times[1] / times[0];
    }

    const double trainedTop = percent(overall[1].top, overall[1].sentences);
    const double lexiconTop = percent(overall[0].top, overall[0].sentences);
    std::printf("\nGoals for the trained model:\n");
    std::printf("  top-1 at least 85%%: %.1f%% %s\n", trainedTop, trainedTop >= 85 ? "met" : "NOT met");
    std::printf("  above the lexicon model (%.1f%%): %s\n", lexiconTop, trainedTop > lexiconTop ? "met" : "NOT met");
    std::printf("  no label below 75%%: lowest %.1f%% %s\n", lowestTop[1], lowestTop[1] >= 75 ? "met" : "NOT met");
    std::printf("  time per 5,000 words within 2x the lexicon model: %.2fx %s\n", ratioAt5000,
                ratioAt5000 <= 2 ? "met" : "NOT met");
    return 0;
}
