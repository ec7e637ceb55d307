/*
 * Gives the rich text tests readable failure messages and short ways to build their input.
 * GoogleTest finds the PrintTo overloads by argument type when it prints a compared value. Both go
 * through describe, which writes an attributed string as one entry per run.
 */
#pragma once

#include "core/richtext/AttributedString.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QString>

#include <ostream>

// Readable dumps of attributed strings for assertion messages.
inline QString describe(const TextAttributes& a) {
    // An attribute that is not set adds nothing, so a run without attributes shows as {}.
    QStringList parts;
    if (a.font)
        parts << QStringLiteral("font=%1@%2").arg(a.font->faceName).arg(a.font->pointSize);
    if (a.foregroundColor)
        parts << QStringLiteral("fg=") + a.foregroundColor->name();
    if (a.backgroundColor)
        parts << QStringLiteral("bg=") + a.backgroundColor->name();
    if (a.underlineStyle)
        parts << QStringLiteral("ul=%1").arg(*a.underlineStyle);
    if (a.underlineColor)
        parts << QStringLiteral("ulc=") + a.underlineColor->name();
    if (a.strikethroughStyle)
        parts << QStringLiteral("st=%1").arg(*a.strikethroughStyle);
    if (a.strikethroughColor)
        parts << QStringLiteral("stc=") + a.strikethroughColor->name();
    if (a.obliqueness)
        parts << QStringLiteral("obl=%1").arg(*a.obliqueness);
    // Shadow and writing direction are shown as present, without their value, so two strings that
    // differ just there print alike.
    if (a.shadow)
        parts << QStringLiteral("shadow");
    if (a.link)
        parts << QStringLiteral("link=") + *a.link;
    if (a.writingDirection)
        parts << QStringLiteral("dir");
    if (a.alignment)
        parts << QStringLiteral("align=%1").arg(static_cast<int>(*a.alignment));
    return parts.join(QLatin1Char(' '));
}

inline QString describe(const AttributedString& s) {
    QString out;
    // Both texts go into one arg() call, which fills the places in a single pass: a %1 inside the
    // run's own text stays as it is.
    for (const AttributeRun& run : s.runs())
        out += QStringLiteral("[%1] {%2}\n").arg(s.string().mid(run.location, run.length), describe(run.attributes));
    return out;
}

inline void PrintTo(const AttributedString& s, std::ostream* os) {
    *os << "\n" << describe(s).toStdString();
}

inline void PrintTo(const TextAttributes& a, std::ostream* os) {
    *os << "{" << describe(a).toStdString() << "}";
}


// A file that cannot be opened gives an empty array, the same result as an empty file.
inline QByteArray readFixture(const QString& name) {
    QFile file(QStringLiteral(PENMOOR_TEST_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline TextAttributes fontAttributes(const QString& face, double size) {
    TextAttributes a;
    a.font = FontDescriptor{face, size};
    return a;
}
