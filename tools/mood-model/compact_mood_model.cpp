// Turns the mood model's JSON into the compact form the program reads at
// start: compact_mood_model MODEL.json OUTPUT.
#include "entrystore/TextMoodModel.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

// Returns 2 for a wrong number of arguments and 1 when reading, parsing, converting or writing
// fails. The model is converted in full before the output is opened, so a bad model leaves an
// existing output as it was.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODEL.json OUTPUT\n", argv[0]);
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(input.errorString()));
        return 1;
    }
    QString error;
    const std::optional<TextMoodModel> model = TextMoodModel::fromJson(input.readAll(), &error);
    if (!model) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    const QByteArray compact = model->compactForm();
    // An empty result stands for a model that has no compact form.
    if (compact.isEmpty()) {
        std::fprintf(stderr, "%s: only a linear model has a compact form\n", argv[1]);
        return 1;
    }
    QSaveFile output(QString::fromLocal8Bit(argv[2]));
    // The order matters: QSaveFile replaces the target only on commit, which is reached only after
    // a complete write.
    if (!output.open(QIODevice::WriteOnly) || output.write(compact) != compact.size() || !output.commit()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], qPrintable(output.errorString()));
        return 1;
    }
    return 0;
}
