#pragma once

#include <QString>

// Face names handled by name, as PostScript-style names ("Arial-BoldMT").
namespace FontFaces {

struct FaceTraits {
    QString family;  // "Arial", "Helvetica", "Times New Roman", …
    bool bold = false;
    bool italic = false;
};

// Whether a face name means a bold, or an italic or oblique, face.
bool isBoldFace(const QString& faceName);
bool isItalicFace(const QString& faceName);

// The family and traits a face name stands for ("Arial-BoldMT" → Arial, bold).
FaceTraits traits(const QString& faceName);

// The face of a family with the given traits ("Arial", bold → "Arial-BoldMT").
// Known families get their usual names; others "Family-Bold", "-Italic",
// "-BoldItalic" with blanks removed; the regular face is the family name.
QString face(const QString& family, bool bold, bool italic);

// The face named faceName with bold and italic added when asked for and the
// face does not have them already.
QString withTraits(const QString& faceName, bool bold, bool italic);

// The generic CSS family that stands in for a family where it is missing:
// "serif", "monospace" or "sans-serif".
QString genericFamily(const QString& family);

// The installed family the program draws for a family name ("Arial" →
// "Nimbus Sans" where URW's fonts stand in for it), without its foundry.
// Needs a GUI application.
QString drawnFamily(const QString& family);

// Arial faces used by the normalisation.
inline const QString arial = QStringLiteral("Arial");
inline const QString arialBold = QStringLiteral("Arial-BoldMT");
inline const QString arialItalic = QStringLiteral("Arial-ItalicMT");

}  // namespace FontFaces
