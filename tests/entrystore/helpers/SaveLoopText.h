#pragma once

#include <QRegularExpression>
#include <QString>

// The texts the save-loop child writes: each one names its entry and
// generation, has a length that depends on both, and ends with a marker, so a
// cut-off or mixed text is recognised.
namespace saveloop {

inline qsizetype payloadLength(int entry, int generation) {
    return 2000 + (qint64(entry) * 7919 + qint64(generation) * 104729) % 60000;
}

inline QString text(int entry, int generation) {
    return QStringLiteral("entry %1 generation %2\n").arg(entry).arg(generation) +
           QString(payloadLength(entry, generation), QLatin1Char('x')) +
           QStringLiteral("\nend %1 %2").arg(entry).arg(generation);
}

// The generation of a well-formed text of the entry, or -1.
inline int generationOf(const QString& text, int entry) {
    static const QRegularExpression pattern(QStringLiteral("^entry (\\d+) generation (\\d+)\\n(x*)\\nend (\\d+) (\\d+)$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return -1;
    const int generation = m.captured(2).toInt();
    if (m.captured(1).toInt() != entry || m.captured(4).toInt() != entry || m.captured(5).toInt() != generation)
        return -1;
    if (m.capturedLength(3) != payloadLength(entry, generation)) return -1;
    return generation;
}

}  // namespace saveloop
