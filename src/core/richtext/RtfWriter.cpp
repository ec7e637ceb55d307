#include "core/richtext/RtfWriter.h"

#include "core/richtext/FontFaces.h"
#include "core/richtext/ScriptClass.h"

#include <QHash>

#include <array>
#include <string>
#include <charconv>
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

// The document body as it is written: a plain byte buffer, which takes the
// many short pieces of a long text faster than a QByteArray.
class Output {
public:
    void reserve(qsizetype size) { m_bytes.reserve(size_t(size)); }
    qsizetype size() const { return qsizetype(m_bytes.size()); }
    Output& operator+=(char c) {
        m_bytes.push_back(c);
        return *this;
    }
    Output& operator+=(const char* text) {
        m_bytes.append(text);
        return *this;
    }
    Output& operator+=(const QByteArray& bytes) {
        m_bytes.append(bytes.constData(), size_t(bytes.size()));
        return *this;
    }
    void append(const char* bytes, qsizetype length) { m_bytes.append(bytes, size_t(length)); }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

template <typename Out>
void appendNumber(Out& out, qint64 value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr - digits);
}

template <typename Out>
void appendHexByte(Out& out, unsigned char b) {
    static const char digits[] = "0123456789abcdef";
    out += "\\'";
    out += digits[b >> 4];
    out += digits[b & 0x0F];
}

// One UTF-16 unit as RTF text: ASCII as is, cp1252 as \'hh, the rest as a
// signed 16-bit \uN (with \uc0 in force, no fallback follows).
template <typename Out>
void appendUnit(Out& out, char16_t c) {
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
    appendNumber(out, static_cast<int16_t>(c));
    out += ' ';
}

bool isPlainByte(char16_t c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '{' && c != '}'; }

template <typename Out>
void appendText(Out& out, QStringView text) {
    // Plain ASCII, most of any text, goes out a stretch at a time.
    char stretch[256];
    qsizetype held = 0;
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (isPlainByte(units[i])) {
            stretch[held++] = static_cast<char>(units[i]);
            if (held == qsizetype(sizeof stretch)) {
                out.append(stretch, held);
                held = 0;
            }
            continue;
        }
        if (held > 0) {
            out.append(stretch, held);
            held = 0;
        }
        appendUnit(out, units[i]);
    }
    if (held > 0)
        out.append(stretch, held);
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

// What a run's character controls leave set in a reader. Runs that set only
// face, size, weight, slant and colour follow each other with the controls
// that change (as Cocoa writes them); any other run starts from \plain.
struct Format {
    bool simple = false;
    int font = 0;
    qint64 halfPoints = 0;
    bool bold = false;
    bool italic = false;
    int foreground = 0;  // 0: the automatic colour
};

struct RunControls {
    QByteArray full;  // from \plain
    Format format;
};

// The character controls of a run. Runs holding East Asian or complex-script
// text carry the font also as associated controls, which word processors
// read for those characters in place of the plain ones.
RunControls characterControls(const TextAttributes& a, ScriptClass::Presence scripts, Tables& tables) {
    RunControls result;
    Format& format = result.format;
    QByteArray& out = result.full;
    out = "\\plain";
    QByteArray associated;
    QByteArray plainFont;
    if (a.font) {
        const WrittenFace face = writtenFace(a.font->faceName);
        format.font = tables.fontIndex(face.name);
        format.halfPoints = std::max<qint64>(1, std::llround(a.font->pointSize * 2.0));
        format.bold = face.bold;
        format.italic = face.italic;
        const QByteArray index = QByteArray::number(format.font);
        const QByteArray halfPoints = QByteArray::number(format.halfPoints);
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
    const bool writesAssociated = (scripts.complex || scripts.asian) && !associated.isEmpty();
    if (scripts.complex && !associated.isEmpty())
        out += "\\rtlch" + associated + "\\ltrch";
    out += plainFont;
    if (scripts.asian && !associated.isEmpty())
        out += "\\dbch" + associated + "\\loch";
    if (a.foregroundColor) {
        format.foreground = tables.colorIndex(*a.foregroundColor);
        out += "\\cf" + QByteArray::number(format.foreground);
    }
    const bool underline = a.underlineStyle && *a.underlineStyle != 0;
    const bool strike = a.strikethroughStyle && *a.strikethroughStyle != 0;
    const bool oblique = a.obliqueness && *a.obliqueness != 0.0f;
    format.simple = a.font && !writesAssociated && !a.backgroundColor && !underline && !strike && !oblique && !a.shadow;
    if (a.backgroundColor)
        out += "\\cb" + QByteArray::number(tables.colorIndex(*a.backgroundColor));
    if (underline) {
        out += lineStyleControls(*a.underlineStyle, false);
        if (a.underlineColor)
            out += "\\ulc" + QByteArray::number(tables.colorIndex(*a.underlineColor));
    }
    if (strike) {
        out += lineStyleControls(*a.strikethroughStyle, true);
        if (a.strikethroughColor)
            out += "\\strikec" + QByteArray::number(tables.colorIndex(*a.strikethroughColor));
    }
    if (oblique)
        out += "\\obliqueness" + QByteArray::number(std::lround(*a.obliqueness * 1000.0));
    if (a.shadow) {
        out += "\\shad\\shadx" + QByteArray::number(std::lround(a.shadow->offsetX * 20.0)) + "\\shady" +
               QByteArray::number(std::lround(a.shadow->offsetY * 20.0)) + "\\shadr" +
               QByteArray::number(std::lround(a.shadow->blurRadius * 20.0));
        if (a.shadow->color)
            out += "\\shadc" + QByteArray::number(tables.colorIndex(*a.shadow->color));
    }
    out += ' ';
    return result;
}

// The controls of each attribute object, made once: a long text switches
// between a few formats over and over.
class ControlsCache {
public:
    explicit ControlsCache(Tables& tables) : m_tables(tables) {}

    const RunControls& of(const SharedAttributes& attributes, ScriptClass::Presence scripts) {
        const Key key{attributes.identity(), scripts.asian, scripts.complex};
        // Neighbouring runs mostly take turns between two formats.
        for (const Recent& recent : m_recent) {
            if (recent.controls && recent.key == key)
                return *recent.controls;
        }
        auto it = m_controls.constFind(key);
        if (it == m_controls.constEnd()) {
            it = m_controls.insert(key, characterControls(attributes.get(), scripts, m_tables));
            m_recent = {};  // an insertion may move the other values
        }
        m_recent[1] = m_recent[0];
        m_recent[0] = {key, &*it};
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

    struct Recent {
        Key key{};
        const RunControls* controls = nullptr;
    };

    Tables& m_tables;
    QHash<Key, RunControls> m_controls;
    std::array<Recent, 2> m_recent{};
};

// The controls that take a reader from one simple format to another.
void appendChange(Output& out, const Format& from, const Format& to) {
    const qsizetype start = out.size();
    if (to.font != from.font) {
        out += "\\f";
        appendNumber(out, to.font);
    }
    if (to.halfPoints != from.halfPoints) {
        out += "\\fs";
        appendNumber(out, to.halfPoints);
    }
    if (to.bold != from.bold)
        out += to.bold ? "\\b" : "\\b0";
    if (to.italic != from.italic)
        out += to.italic ? "\\i" : "\\i0";
    if (to.foreground != from.foreground) {
        out += "\\cf";
        appendNumber(out, to.foreground);
    }
    if (out.size() > start)
        out += ' ';
}

qsizetype indexOfNewline(QStringView text, qsizetype from) {
    const char16_t* units = text.utf16();
    for (qsizetype i = from; i < text.size(); ++i) {
        if (units[i] == u'\n')
            return i;
    }
    return -1;
}

}  // namespace

QByteArray RtfWriter::write(const AttributedString& text) {
    Tables tables;
    ControlsCache controls(tables);
    Output body;
    body.reserve(text.length() + text.length() / 2 + 256);
    const QString& chars = text.string();
    const QList<AttributeRun>& runs = text.runs();

    std::optional<QString> openLink;
    bool linkHadBreak = false;
    // The simple format in force in the reader, if any; a link's group ends
    // with the format from before it.
    std::optional<Format> current;
    std::optional<Format> beforeLink;
    std::optional<ParagraphAlignment> paragraphAlignment =
        runs.isEmpty() ? std::nullopt : runs.first().attributes->alignment;
    body += alignmentControls(paragraphAlignment);

    for (qsizetype r = 0; r < runs.size(); ++r) {
        const AttributeRun& run = runs[r];
        const TextAttributes& a = run.attributes.get();
        if (openLink != a.link) {
            if (openLink) {
                body += "}}";
                current = beforeLink;
                if (linkHadBreak)  // the paragraph settings were made inside the field
                    body += alignmentControls(paragraphAlignment);
            }
            openLink = a.link;
            linkHadBreak = false;
            if (openLink) {
                body += "{\\field{\\*\\fldinst{HYPERLINK \"" + fieldArgument(*openLink) + "\"}}{\\fldrslt ";
                beforeLink = current;
            }
        }
        const QStringView runText = QStringView(chars).sliced(run.location, run.length);
        const RunControls& runControls = controls.of(run.attributes, ScriptClass::presentIn(runText));
        if (current && runControls.format.simple)
            appendChange(body, *current, runControls.format);
        else
            body += runControls.full;
        current = runControls.format.simple ? std::optional<Format>(runControls.format) : std::nullopt;
        // Each line break is looked for within the run only: the cost of a
        // paragraph stays in proportion to its length however many runs it has.
        qsizetype from = 0;
        while (from < runText.size()) {
            const qsizetype newline = indexOfNewline(runText, from);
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
    out.append(body.bytes().data(), qsizetype(body.bytes().size()));
    out += "}\n";
    return out;
}
