#include "entrystore/EmojiChoices.h"

const QStringList& moodEmojiChoices() {
    static const QStringList choices = {
        QStringLiteral("\U0001F603"), QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F61C"),
        QStringLiteral("\U0001F602"), QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F618"),
        QStringLiteral("\U0001F911"), QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F60F"),
        QStringLiteral("\U0001F914"), QStringLiteral("\U0001F642"), QStringLiteral("\U0001F610"),
        QStringLiteral("\U0001F611"), QStringLiteral("\U0001F636"), QStringLiteral("\U0001F612"),
        QStringLiteral("\U0001F644"), QStringLiteral("\U0001F615"), QStringLiteral("\u2639\uFE0F"),
        QStringLiteral("\U0001F614"), QStringLiteral("\U0001F61E"), QStringLiteral("\U0001F622"),
        QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F634"), QStringLiteral("\U0001F912"),
        QStringLiteral("\U0001F927"), QStringLiteral("\U0001F624"), QStringLiteral("\U0001F620"),
        QStringLiteral("\U0001F621"), QStringLiteral("\U0001F613"), QStringLiteral("\U0001F625"),
        QStringLiteral("\U0001F627"), QStringLiteral("\U0001F630"), QStringLiteral("\U0001F628"),
        QStringLiteral("\U0001F631"), QStringLiteral("\U0001F6AB"),
    };
    return choices;
}

const QStringList& weatherEmojiChoices() {
    static const QStringList choices = {
        QStringLiteral("\u2600\uFE0F"), QStringLiteral("\u26C5\uFE0F"), QStringLiteral("\u2601\uFE0F"),
        QStringLiteral("\u26A1\uFE0F"), QStringLiteral("\u2614\uFE0F"), QStringLiteral("\U0001F308"),
        QStringLiteral("\U0001F525"),   QStringLiteral("\U0001F343"),   QStringLiteral("\u2744\uFE0F"),
        QStringLiteral("\U0001F319"),   QStringLiteral("\U0001F6AB"),
    };
    return choices;
}
