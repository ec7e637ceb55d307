#include "core/richtext/RtfWriter.h"

#include "core/richtext/FontFaces.h"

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

class Tables {
public:
    explicit Tables(const AttributedString& text) {
        for (const AttributeRun& run : text.runs()) {
            const TextAttributes& a = run.attributes;
            if (a.font)
                fontIndex(a.font->faceName);
            for (const auto* c : {&a.foregroundColor, &a.backgroundColor, &a.underlineColor,
                                  &a.strikethroughColor})
                if (*c)
                    colorIndex(**c);
            if (a.shadow && a.shadow->color)
                colorIndex(*a.shadow->color);
        }
        if (m_fonts.isEmpty())
            fontIndex(QStringLiteral("Helvetica"));
    }

    int fontIndex(const QString& face) {
        const auto it = m_fontIndex.constFind(face);
        if (it != m_fontIndex.constEnd())
            return *it;
        m_fonts.append(face);
        m_fontIndex.insert(face, static_cast<int>(m_fonts.size() - 1));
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

    QByteArray header() const {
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

QByteArray characterControls(const TextAttributes& a, Tables& tables) {
    QByteArray out = "\\plain";
    if (a.font) {
        out += "\\f" + QByteArray::number(tables.fontIndex(a.font->faceName));
        out += "\\fs" + QByteArray::number(std::max<qint64>(1, std::llround(a.font->pointSize * 2.0)));
        if (FontFaces::isBoldFace(a.font->faceName))
            out += "\\b";
        if (FontFaces::isItalicFace(a.font->faceName))
            out += "\\i";
    }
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

}  // namespace

QByteArray RtfWriter::write(const AttributedString& text) {
    Tables tables(text);
    QByteArray body;
    body.reserve(text.length() * 2 + 256);
    const QString& chars = text.string();

    std::optional<QString> openLink;
    bool linkHadBreak = false;
    std::optional<ParagraphAlignment> paragraphAlignment = text.attributesAt(0).alignment;
    body += alignmentControls(paragraphAlignment);

    for (const AttributeRun& run : text.runs()) {
        const TextAttributes& a = run.attributes;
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
        body += characterControls(a, tables);
        qsizetype from = run.location;
        const qsizetype end = run.location + run.length;
        while (from < end) {
            const qsizetype newline = chars.indexOf(QLatin1Char('\n'), from);
            if (newline < 0 || newline >= end) {
                appendText(body, QStringView(chars).mid(from, end - from));
                break;
            }
            appendText(body, QStringView(chars).mid(from, newline - from));
            body += "\\par\n";
            from = newline + 1;
            if (openLink)
                linkHadBreak = true;
            if (from < chars.size()) {
                paragraphAlignment = text.attributesAt(from).alignment;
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
