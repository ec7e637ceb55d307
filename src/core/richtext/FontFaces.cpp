/*
 * Translates between face names such as "Arial-BoldMT" and a family with bold and italic flags.
 * traits() takes a face name apart, face() puts one together, and withTraits() chains the two to
 * add a style. Families in the table use their listed names; others are handled by the
 * "Family-Bold" pattern. This is work on names alone and does not tell whether a font is
 * installed; only drawnFamily() asks Qt what it would really use.
 */
#include "core/richtext/FontFaces.h"

#include <QFont>
#include <QFontInfo>
#include <QStringList>

#include <array>

namespace FontFaces {

namespace {

// Every entry needs all four faces: face() may return any of them, and knownFamilyOfFace()
// compares against each.
struct KnownFamily {
    const char* family;
    const char* regular;
    const char* bold;
    const char* italic;
    const char* boldItalic;
};

// Families whose faces do not follow the "Family-Bold" pattern.
constexpr std::array<KnownFamily, 8> knownFamilies{{
    {"Arial", "Arial", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"},
    {"Helvetica", "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
    {"Helvetica Neue", "HelveticaNeue", "HelveticaNeue-Bold", "HelveticaNeue-Italic",
     "HelveticaNeue-BoldItalic"},
    {"Times", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
    {"Times New Roman", "TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT",
     "TimesNewRomanPS-BoldItalicMT"},
    {"Courier", "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
    {"Courier New", "CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT",
     "CourierNewPS-BoldItalicMT"},
    {"Menlo", "Menlo-Regular", "Menlo-Bold", "Menlo-Italic", "Menlo-BoldItalic"},
}};

// Matches the exact spelling, including case. The result points into the constant table, so it
// stays valid and nobody has to free it.
const KnownFamily* knownFamilyOfFace(const QString& faceName) {
    for (const KnownFamily& known : knownFamilies) {
        for (const char* name : {known.regular, known.bold, known.italic, known.boldItalic}) {
            if (faceName == QLatin1String(name))
                return &known;
        }
    }
    return nullptr;
}

// Tries the family name without regard to case, then the same without blanks, then the face names.
// "timesnewroman" is found by the second test, and "TimesNewRomanPSMT" only by the last.
const KnownFamily* knownFamily(const QString& family) {
    const QString squeezed = QString(family).remove(QLatin1Char(' '));
    for (const KnownFamily& known : knownFamilies) {
        if (family.compare(QLatin1String(known.family), Qt::CaseInsensitive) == 0 ||
            squeezed.compare(QString::fromLatin1(known.family).remove(QLatin1Char(' ')),
                             Qt::CaseInsensitive) == 0)
            return &known;
    }
    // "ArialMT" and the like name the regular face of a known family.
    return knownFamilyOfFace(family);
}

}  // namespace

// Looks for the word anywhere in the name, so "SemiBold" counts as bold too.
bool isBoldFace(const QString& faceName) {
    const QString lower = faceName.toLower();
    return lower.contains(QLatin1String("bold")) || lower.contains(QLatin1String("black")) ||
           lower.contains(QLatin1String("heavy"));
}

bool isItalicFace(const QString& faceName) {
    const QString lower = faceName.toLower();
    return lower.contains(QLatin1String("italic")) || lower.contains(QLatin1String("oblique"));
}

FaceTraits traits(const QString& faceName) {
    if (const KnownFamily* known = knownFamilyOfFace(faceName))
        return {QString::fromLatin1(known->family), isBoldFace(faceName), isItalicFace(faceName)};
    // The whole name serves as the family unless a style suffix is recognised below.
    FaceTraits result{faceName, isBoldFace(faceName), isItalicFace(faceName)};
    // "Georgia-BoldItalic" → Georgia; a family name with blanks stays whole.
    const qsizetype dash = faceName.lastIndexOf(QLatin1Char('-'));
    // Leaves out both a missing dash (-1) and a leading one (0), which would give an empty family.
    if (dash > 0) {
        const QString suffix = faceName.mid(dash + 1).toLower();
        static const QStringList styleWords{QStringLiteral("regular"), QStringLiteral("roman"),
                                            QStringLiteral("bold"),    QStringLiteral("italic"),
                                            QStringLiteral("oblique"), QStringLiteral("bolditalic"),
                                            QStringLiteral("boldoblique"), QStringLiteral("book"),
                                            QStringLiteral("medium"),  QStringLiteral("black"),
                                            QStringLiteral("heavy")};
        // The contains() tests catch joined forms such as "semibolditalic". An unlisted suffix
        // stays part of the family: "Foo-Light" remains "Foo-Light".
        if (styleWords.contains(suffix) || suffix.contains(QLatin1String("bold")) ||
            suffix.contains(QLatin1String("italic")) || suffix.contains(QLatin1String("oblique")))
            result.family = faceName.left(dash);
    }
    return result;
}

// For a family outside the table, the plain face is the name unchanged, while a styled face loses
// its blanks: "Open Sans" stays as it is, but in bold becomes "OpenSans-Bold".
QString face(const QString& family, bool bold, bool italic) {
    if (const KnownFamily* known = knownFamily(family)) {
        const char* name = bold ? (italic ? known->boldItalic : known->bold)
                                : (italic ? known->italic : known->regular);
        return QString::fromLatin1(name);
    }
    if (!bold && !italic)
        return family;
    const QString base = QString(family).remove(QLatin1Char(' '));
    return base + (bold ? (italic ? QStringLiteral("-BoldItalic") : QStringLiteral("-Bold"))
                        : QStringLiteral("-Italic"));
}

// Only adds styles: false means leave as is, not remove. "Georgia-Bold" with italic asked for
// splits into Georgia and bold, then comes back as "Georgia-BoldItalic".
QString withTraits(const QString& faceName, bool bold, bool italic) {
    const bool hasBold = isBoldFace(faceName);
    const bool hasItalic = isItalicFace(faceName);
    // Returning early keeps names that a rebuild would alter: "Foo-Black" already counts as bold
    // and does not become "Foo-Bold".
    if ((!bold || hasBold) && (!italic || hasItalic))
        return faceName;
    const FaceTraits t = traits(faceName);
    return face(t.family, bold || hasBold, italic || hasItalic);
}

// The order of the tests matters: monospace comes first so that "DejaVu Sans Mono" is not taken
// for sans-serif.
QString genericFamily(const QString& family) {
    const QString name = family.toLower();
    for (const char* mono : {"mono", "courier", "menlo", "monaco", "consolas", "typewriter"})
        if (name.contains(QLatin1String(mono))) return QStringLiteral("monospace");
    // Has to precede the serif words, because "sans-serif" itself contains "serif". Names that
    // match nothing also end up as sans-serif.
    if (name.contains(QLatin1String("sans"))) return QStringLiteral("sans-serif");
    for (const char* serif : {"times", "serif", "roman", "georgia", "palatino", "garamond", "baskerville",
                              "cambria", "didot", "charter", "hoefler", "book antiqua", "constantia"})
        if (name.contains(QLatin1String(serif))) return QStringLiteral("serif");
    return QStringLiteral("sans-serif");
}

// Gives the family Qt picks for this request, which is a substitute when the asked one is not
// available. QFont needs the QGuiApplication to exist by then.
QString drawnFamily(const QString& family) {
    // As the text view asks for it: the family alone, no style hint.
    QFont font;
    font.setFamilies({family});
    QString drawn = QFontInfo(font).family();
    // "Nimbus Sans [urw]": the foundry is no part of the family's name.
    if (const qsizetype foundry = drawn.indexOf(QLatin1String(" [")); foundry > 0 && drawn.endsWith(QLatin1Char(']')))
        drawn.truncate(foundry);
    return drawn;
}

}  // namespace FontFaces
