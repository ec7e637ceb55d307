#include "core/richtext/RtfWriter.h"

#include "core/richtext/FontFaces.h"
#include "core/richtext/ScriptClass.h"

#include <QHash>

#include <cmath>

namespace {

// The cp1252 byte of a character, or 0 when the code page has none.
unsigned char cp1252Byte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    switch (c) {
    case 0x20AC: return 0x80;
    case 0x201A: return 0x82;
    case 0x0192: return 0x83;
    case 0x201E: return 0x84;
    case 0x2026: return 0x85;
    case 0x2020: return 0x86;
    case 0x2021: return 0x87;
    case 0x02C6: return 0x88;
    case 0x2030: return 0x89;
    case 0x0160: return 0x8A;
    case 0x2039: return 0x8B;
    case 0x0152: return 0x8C;
    case 0x017D: return 0x8E;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2022: return 0x95;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x02DC: return 0x98;
    case 0x2122: return 0x99;
    case 0x0161: return 0x9A;
    case 0x203A: return 0x9B;
    case 0x0153: return 0x9C;
    case 0x017E: return 0x9E;
    case 0x0178: return 0x9F;
    default: return 0;
    }
}

void appendHexByte(QByteArray& out, unsigned char b) {
    static const char digits[] = "0123456789abcdef";
    out += "\\'";
    out += digits[b >> 4];
    out += digits[b & 0x0F];
}

// One UTF-16 unit as RTF text: ASCII as is, cp1252 as \'hh, the rest as a
// signed 16-bit \uN (with \uc0 in force, no fallback follows).
void appendUnit(QByteArray& out, char16_t c) {
    switch (c) {
    case '\\': out += "\\\\"; return;
    case '{': out += "\\{"; return;
    case '}': out += "\\}"; return;
    case '\t': out += "\\tab "; return;
    case 0x2028: out += "\\line "; return;
    case 0x00AD: out += "\\-"; return;  // soft hyphen
    default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
        return;
    }
    const unsigned char b = c >= 0x80 ? cp1252Byte(c) : 0;
    if (b) {
        appendHexByte(out, b);
        return;
    }
    out += "\\u";
    out += QByteArray::number(static_cast<int>(static_cast<int16_t>(c)));
    out += ' ';
}

void appendText(QByteArray& out, QStringView text) {
    for (const QChar ch : text)
        appendUnit(out, ch.unicode());
}

QByteArray lineStyleControls(int style, bool strike) {
    if (strike) {
        if (style == LineStyle::Single)
            return "\\strike";
        if (style == LineStyle::Double)
            return "\\striked1";
        return "\\strike\\strikestyle" + QByteArray::number(style);
    }
    switch (style) {
    case LineStyle::Single: return "\\ul";
    case LineStyle::Thick: return "\\ulth";
    case LineStyle::Double: return "\\uldb";
    case LineStyle::Single | LineStyle::PatternDot: return "\\uld";
    case LineStyle::Single | LineStyle::PatternDash: return "\\uldash";
    case LineStyle::Single | LineStyle::PatternDashDot: return "\\uldashd";
    case LineStyle::Single | LineStyle::PatternDashDotDot: return "\\uldashdd";
    case LineStyle::Thick | LineStyle::PatternDot: return "\\ulthd";
    case LineStyle::Thick | LineStyle::PatternDash: return "\\ulthdash";
    case LineStyle::Thick | LineStyle::PatternDashDot: return "\\ulthdashd";
    case LineStyle::Thick | LineStyle::PatternDashDotDot: return "\\ulthdashdd";
    case LineStyle::Single | LineStyle::ByWord: return "\\ulw";
    default: return "\\ul\\ulstyle" + QByteArray::number(style);
    }
}

QByteArray alignmentControls(const std::optional<ParagraphAlignment>& alignment) {
    if (!alignment)
        return "\\pard ";
    switch (*alignment) {
    case ParagraphAlignment::Natural: return "\\pard\\ql\\qnatural ";
    case ParagraphAlignment::Left: return "\\pard\\ql ";
    case ParagraphAlignment::Center: return "\\pard\\qc ";
    case ParagraphAlignment::Right: return "\\pard\\qr ";
    case ParagraphAlignment::Justified: return "\\pard\\qj ";
    }
    return "\\pard ";
}

// A link target inside HYPERLINK "…": a quote would end the argument early.
QByteArray fieldArgument(const QString& link) {
    QByteArray out;
    QString target = link;
    target.replace(QLatin1Char('"'), QLatin1String("%22"));
    appendText(out, target);
    return out;
}

// The name a face is written under, and whether \b and \i go with it. A bold
// or italic face goes out as its family ("Arial" with \b, not "Arial-BoldMT"),
// which other programs map onto an installed font, whenever reading the
// family with those controls gives the face back.
struct WrittenFace {
    QString name;
    bool bold = false;
    bool italic = false;
};

WrittenFace writtenFace(const QString& faceName) {
    WrittenFace out{faceName, FontFaces::isBoldFace(faceName), FontFaces::isItalicFace(faceName)};
    if (out.bold || out.italic) {
        const QString family = FontFaces::traits(faceName).family;
        if (!family.isEmpty() && family != faceName &&
            FontFaces::withTraits(family, out.bold, out.italic) == faceName)
            out.name = family;
    }
    return out;
}

class Tables {
public:
    int fontIndex(const QString& name) {
        const auto it = m_fontIndex.constFind(name);
        if (it != m_fontIndex.constEnd())
            return *it;
        m_fonts.append(name);
        m_fontIndex.insert(name, static_cast<int>(m_fonts.size() - 1));
        return static_cast<int>(m_fonts.size() - 1);
    }

    int colorIndex(const QColor& color) {
        const QRgb rgb = color.rgb();
        const auto it = m_colorIndex.constFind(rgb);
        if (it != m_colorIndex.constEnd())
            return *it;
        m_colors.append(rgb);
        // Index 0 is the "automatic" colour.
        m_colorIndex.insert(rgb, static_cast<int>(m_colors.size()));
        return static_cast<int>(m_colors.size());
    }

    QByteArray header() {
        if (m_fonts.isEmpty())
            fontIndex(QStringLiteral("Helvetica"));
        QByteArray out = "{\\fonttbl";
        for (int i = 0; i < m_fonts.size(); ++i) {
            out += "\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
            QString name = m_fonts[i];
            name.replace(QLatin1Char(';'), QLatin1Char('_'));
            appendText(out, name);
            out += ';';
        }
        out += "}\n{\\colortbl;";
        for (const QRgb rgb : m_colors) {
            out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) +
                   "\\blue" + QByteArray::number(qBlue(rgb)) + ';';
        }
        out += "}\n";
        return out;
    }

private:
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
};

// The character controls of a run. Runs holding East Asian or complex-script
// text carry the font also as associated controls, which word processors
// read for those characters in place of the plain ones.
QByteArray characterControls(const TextAttributes& a, ScriptClass::Presence scripts, Tables& tables) {
    QByteArray out = "\\plain";
    QByteArray associated;
    QByteArray plainFont;
    if (a.font) {
        const WrittenFace face = writtenFace(a.font->faceName);
        const QByteArray index = QByteArray::number(tables.fontIndex(face.name));
        const QByteArray halfPoints = QByteArray::number(std::max<qint64>(1, std::llround(a.font->pointSize * 2.0)));
        plainFont = "\\f" + index + "\\fs" + halfPoints;
        associated = "\\af" + index + "\\afs" + halfPoints;
        if (face.bold) {
            plainFont += "\\b";
            associated += "\\ab";
        }
        if (face.italic) {
            plainFont += "\\i";
            associated += "\\ai";
        }
    }
    if (scripts.complex && !associated.isEmpty())
        out += "\\rtlch" + associated + "\\ltrch";
    out += plainFont;
    if (scripts.asian && !associated.isEmpty())
        out += "\\dbch" + associated + "\\loch";
    if (a.foregroundColor)
        out += "\\cf" + QByteArray::number(tables.colorIndex(*a.foregroundColor));
    if (a.backgroundColor)
        out += "\\cb" + QByteArray::number(tables.colorIndex(*a.backgroundColor));
    if (a.underlineStyle && *a.underlineStyle != 0) {
        out += lineStyleControls(*a.underlineStyle, false);
        if (a.underlineColor)
            out += "\\ulc" + QByteArray::number(tables.colorIndex(*a.underlineColor));
    }
    if (a.strikethroughStyle && *a.strikethroughStyle != 0) {
        out += lineStyleControls(*a.strikethroughStyle, true);
        if (a.strikethroughColor)
            out += "\\strikec" + QByteArray::number(tables.colorIndex(*a.strikethroughColor));
    }
    if (a.obliqueness && *a.obliqueness != 0.0f)
        out += "\\obliqueness" + QByteArray::number(std::lround(*a.obliqueness * 1000.0));
    if (a.shadow) {
        out += "\\shad\\shadx" + QByteArray::number(std::lround(a.shadow->offsetX * 20.0)) + "\\shady" +
               QByteArray::number(std::lround(a.shadow->offsetY * 20.0)) + "\\shadr" +
               QByteArray::number(std::lround(a.shadow->blurRadius * 20.0));
        if (a.shadow->color)
            out += "\\shadc" + QByteArray::number(tables.colorIndex(*a.shadow->color));
    }
    out += ' ';
    return out;
}

// The controls of each attribute object, made once: a long text switches
// between a few formats over and over.
class ControlsCache {
public:
    explicit ControlsCache(Tables& tables) : m_tables(tables) {}

    const QByteArray& of(const SharedAttributes& attributes, ScriptClass::Presence scripts) {
        const Key key{attributes.identity(), scripts.asian, scripts.complex};
        auto it = m_controls.constFind(key);
        if (it == m_controls.constEnd())
            it = m_controls.insert(key, characterControls(attributes.get(), scripts, m_tables));
        return *it;
    }

private:
    struct Key {
        const void* attributes;
        bool asian;
        bool complex;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) {
        return qHashMulti(seed, key.attributes, key.asian, key.complex);
    }

    Tables& m_tables;
    QHash<Key, QByteArray> m_controls;
};

}  // namespace

QByteArray RtfWriter::write(const AttributedString& text) {
    Tables tables;
    ControlsCache controls(tables);
    QByteArray body;
    body.reserve(text.length() * 2 + 256);
    const QString& chars = text.string();
    const QList<AttributeRun>& runs = text.runs();

    std::optional<QString> openLink;
    bool linkHadBreak = false;
    std::optional<ParagraphAlignment> paragraphAlignment =
        runs.isEmpty() ? std::nullopt : runs.first().attributes->alignment;
    body += alignmentControls(paragraphAlignment);

    for (qsizetype r = 0; r < runs.size(); ++r) {
        const AttributeRun& run = runs[r];
        const TextAttributes& a = run.attributes.get();
        if (openLink != a.link) {
            if (openLink) {
                body += "}}";
                if (linkHadBreak)  // the paragraph settings were made inside the field
                    body += alignmentControls(paragraphAlignment);
            }
            openLink = a.link;
            linkHadBreak = false;
            if (openLink)
                body += "{\\field{\\*\\fldinst{HYPERLINK \"" + fieldArgument(*openLink) + "\"}}{\\fldrslt ";
        }
        const QStringView runText = QStringView(chars).sliced(run.location, run.length);
        body += controls.of(run.attributes, ScriptClass::presentIn(runText));
        // Each line break is looked for within the run only: the cost of a
        // paragraph stays in proportion to its length however many runs it has.
        qsizetype from = 0;
        while (from < runText.size()) {
            const qsizetype newline = runText.indexOf(QLatin1Char('\n'), from);
            if (newline < 0) {
                appendText(body, runText.sliced(from));
                break;
            }
            appendText(body, runText.sliced(from, newline - from));
            body += "\\par\n";
            from = newline + 1;
            if (openLink)
                linkHadBreak = true;
            const bool inThisRun = from < runText.size();
            if (inThisRun || r + 1 < runs.size()) {
                paragraphAlignment = inThisRun ? a.alignment : runs[r + 1].attributes->alignment;
                body += alignmentControls(paragraphAlignment);
            }
        }
    }
    if (openLink)
        body += "}}";

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc0\n";
    out += tables.header();
    out += body;
    out += "}\n";
    return out;
}
