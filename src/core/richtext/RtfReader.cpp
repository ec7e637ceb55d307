/*
 * Reads RTF bytes into an attributed string in a single forward pass. The parser splits the bytes
 * into groups, controls and text, and keeps one state per open group on a stack, so formatting
 * ends with its group. Text bytes wait in a buffer until they can be decoded, then go unit by unit
 * to the destination of the current group: the document text, the font or colour table, or a field
 * instruction. Pending bytes must therefore be flushed before the font, destination or group
 * changes. Runs start as text arrives and get their length and alignment when the paragraph
 * closes. A separate scan walks the same bytes with the same helpers but builds nothing.
 */
#include "core/richtext/RtfReader.h"

#include "core/richtext/FontFaces.h"
#include "core/richtext/ScriptClass.h"

#include <QHash>

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Character sets

// Windows-1252 bytes 0x80-0x9F; the rest of the code page equals Latin-1.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// A charset that is not listed gives 0, which currentCodePage passes over in favour of the
// document's own page.
int codePageOfCharset(int charset) {
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;  // the document's code page
    }
}

// For these pages byteText has to consider that an ASCII byte may complete a pending character.
bool isDoubleByteCodePage(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

// Meant for the double-byte pages above. Page 932 has single-byte characters between its two lead
// ranges, so 0xB1 is a whole character there and a lead byte in the others.
bool isLeadByte(int codePage, unsigned char b) {
    if (codePage == 932)
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

// Opens ICU converters on demand and keeps them for one document.
class Decoder {
public:
    // Pages that could not be opened are remembered as null, hence the test.
    ~Decoder() {
        for (auto& [page, converter] : m_converters) {
            if (converter)
                ucnv_close(converter);
        }
    }

    // Bytes give text whatever happens: a page of 0 or less, a page without a converter and a
    // failed conversion fall back to Windows-1252.
    QString decode(const QByteArray& bytes, int codePage) {
        if (codePage == 1252 || codePage <= 0)
            return decode1252(bytes);
        UConverter* converter = converterFor(codePage);
        if (!converter)
            return decode1252(bytes);
        // The converter is reused between calls; state from an earlier byte sequence must not
        // carry over into this one.
        ucnv_reset(converter);
        // Two units for each byte and a few spare ones. Were that too little, the status would
        // report it and the fallback below would apply.
        std::vector<UChar> buffer(static_cast<size_t>(bytes.size()) * 2 + 4);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(converter, buffer.data(), static_cast<int32_t>(buffer.size()),
                                             bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
        if (U_FAILURE(status))
            return decode1252(bytes);
        return QString(reinterpret_cast<const QChar*>(buffer.data()), length);
    }

private:
    static QString decode1252(const QByteArray& bytes) {
        QString result;
        result.reserve(bytes.size());
        for (const char c : bytes) {
            // char may be signed; without the cast a byte from 0x80 up would be negative and miss
            // the table range.
            const auto b = static_cast<unsigned char>(c);
            result += (b >= 0x80 && b < 0xA0) ? QChar(cp1252High[b - 0x80]) : QChar(b);
        }
        return result;
    }

    // The outcome is stored under the page, a failure as null, so the names below are tried once
    // per page.
    UConverter* converterFor(int codePage) {
        auto it = m_converters.find(codePage);
        if (it != m_converters.end())
            return it->second;
        UConverter* converter = nullptr;
        // The spellings are tried in this order until one opens: for page 850 they are
        // "windows-850", "cp850" and "ibm-850".
        const QByteArray names[] = {
            codePage == 10000 ? QByteArray("macintosh") : "windows-" + QByteArray::number(codePage),
            "cp" + QByteArray::number(codePage), "ibm-" + QByteArray::number(codePage)};
        for (const QByteArray& name : names) {
            UErrorCode status = U_ZERO_ERROR;
            converter = ucnv_open(name.constData(), &status);
            if (U_SUCCESS(status) && converter)
                break;
            converter = nullptr;
        }
        if (converter) {
            UErrorCode status = U_ZERO_ERROR;
            // Bytes that stand for no character become substitutes instead of stopping the
            // conversion.
            ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
        }
        m_converters.emplace(codePage, converter);
        return converter;
    }

    std::map<int, UConverter*> m_converters;
};

// Reads the length of a sequence from its first byte and checks the bytes that follow: C3 A9
// passes, while C3 followed by a letter fails. Pure ASCII passes as well.
bool isValidUtf8(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        if (b < 0x80)
            extra = 0;
        else if (b >= 0xC2 && b <= 0xDF)
            extra = 1;
        else if (b >= 0xE0 && b <= 0xEF)
            extra = 2;
        else if (b >= 0xF0 && b <= 0xF4)
            extra = 3;
        else
            return false;
        // A sequence cut off by the end of the bytes is not valid: with E2 82 alone, 0 + 2 reaches
        // the size of 2.
        if (i + extra >= n && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// Bytes that are text as they stand: printable ASCII other than the three
// that RTF reserves.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The word is a view into the document's bytes and is good only as long as they are.
struct ControlWord {
    QByteArrayView word;
    bool hasParam = false;
    int param = 0;  // clamped to int
};

// The control word whose first letter is at pos, with its parameter and the
// one space that ends it; pos ends past them.
ControlWord readControlWord(const QByteArray& data, qsizetype& pos) {
    // Reads "fs24 Hello" as the word "fs" with parameter 24 and leaves pos at the H. The parser
    // and the scan both use this, so they agree on where a control word ends.
    const qsizetype n = data.size();
    const qsizetype start = pos;
    while (pos < n && isLetter(data[pos]))
        ++pos;
    ControlWord control;
    control.word = QByteArrayView(data.constData() + start, pos - start);
    bool negative = false;
    // A minus sign belongs to the parameter only when a digit follows; otherwise it stays in the
    // data as text.
    if (pos + 1 < n && data[pos] == '-' && isDigit(data[pos + 1])) {
        negative = true;
        ++pos;
    }
    int64_t value = 0;
    while (pos < n && isDigit(data[pos])) {
        control.hasParam = true;
        // Stops growing well past the range of int and well within 64 bits, so a long row of
        // digits cannot overflow. The remaining digits are still consumed.
        if (value < 10'000'000'000LL)
            value = value * 10 + (data[pos] - '0');
        ++pos;
    }
    // One space ends the word; a second one is text.
    if (pos < n && data[pos] == ' ')
        ++pos;
    control.param = static_cast<int>(std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
    return control;
}

// How many bytes of data follow \binN, at most `left`.
qsizetype binaryLength(const ControlWord& control, qsizetype left) {
    // A missing, zero or negative parameter means no data, and the limit keeps the caller's
    // position inside the document.
    return control.hasParam && control.param > 0 ? std::min<qsizetype>(control.param, left) : 0;
}

// Where the document's "{\\rtf" begins, past a byte-order mark or blanks
// that may come before it; -1 when the bytes hold no RTF document.
qsizetype documentStart(const QByteArray& data) {
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < data.size() && QChar::isSpace(static_cast<unsigned char>(data[pos])))
        ++pos;
    // The version digit is not checked, so "{\\rtf1" and a bare "{\\rtf" pass alike.
    return QByteArrayView(data).sliced(pos).startsWith("{\\rtf") ? pos : -1;
}

// The bounds hold whether char is signed or not: a byte from 0x80 up is either negative or above
// 0x7F.
bool isPlainTextByte(char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '{' && c != '}'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---------------------------------------------------------------------------
// Keywords

enum class Kw {
    Unknown,
    // destinations
    Rtf, FontTable, ColorTable, FieldInstruction, FieldResult, Field, SkipDestination, Attachment,
    // document
    Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont,
    // font table entries
    Font, FontCharset, FontCodePage,
    // colour table
    Red, Green, Blue,
    // character formatting
    Plain, FontSize, Bold, Italic, Underline, UnderlineNone, UnderlineDotted, UnderlineDash,
    UnderlineDashDot, UnderlineDashDotDot, UnderlineDouble, UnderlineThick, UnderlineThickDotted,
    UnderlineThickDash, UnderlineThickDashDot, UnderlineThickDashDotDot, UnderlineWords,
    UnderlineWave, UnderlineStyle, UnderlineColor, Strike, StrikeDouble, StrikeStyle, StrikeColor,
    ForegroundColor, BackgroundColor, Highlight, Obliqueness, Shadow, ShadowX, ShadowY, ShadowRadius,
    ShadowColor, UnicodeSkip, Unicode, Binary,
    // associated character properties and the text kind they go to
    AssociatedFont, AssociatedFontSize, AssociatedBold, AssociatedItalic, RightToLeftText, LeftToRightText,
    LowText, HighText, DoubleByteText,
    // paragraphs
    ParagraphDefault, AlignLeft, AlignCenter, AlignRight, AlignJustified, AlignNatural,
    // characters
    Par, Line, Tab, Cell, Row, EmDash, EnDash, EmSpace, EnSpace, QmSpace, Bullet, LQuote, RQuote,
    LDblQuote, RDblQuote, Zwj, Zwnj, LtrMark, RtlMark, Page,
};

// Control words by name, looked up by a view into the document: a reader meets
// one every few characters, so no copy of the name and no QHash.
class KeywordTable {
public:
    // Keeps a view of the name, which therefore has to outlive the table; the string literals
    // passed in do. A word inserted twice keeps the later keyword.
    void insert(const char* name, Kw kw) {
        const QByteArrayView word(name);
        Slot& slot = m_slots[indexOf(word)];
        slot.name = word;
        slot.kw = kw;
    }
    Kw value(QByteArrayView word) const {
        const Slot& slot = m_slots[indexOf(word)];
        return slot.name.isNull() ? Kw::Unknown : slot.kw;
    }

private:
    struct Slot {
        QByteArrayView name;
        Kw kw = Kw::Unknown;
    };
    // The masks in indexOf work for a power of two only, and empty slots are what ends a search
    // for a word that is not there.
    static constexpr size_t size = 1024;  // a power of two, far above the number of words

    // The slot holding the word, else the empty slot where it would go.
    size_t indexOf(QByteArrayView word) const {
        uint32_t hash = 2166136261u;  // FNV-1a
        for (const char c : word)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        // Starts at the slot the hash names and steps on while other words are in the way,
        // wrapping at the end: (1023 + 1) & 1023 is 0.
        for (size_t i = hash & (size - 1);; i = (i + 1) & (size - 1)) {
            const QByteArrayView name = m_slots[i].name;
            if (name.isNull())
                return i;
            // Sizes are compared first, so the byte comparison stays inside both words.
            if (name.size() == word.size() && std::memcmp(name.data(), word.data(), size_t(word.size())) == 0)
                return i;
        }
    }

    std::array<Slot, size> m_slots{};
};

// Built at the first call and shared by later parsers; nothing changes it afterwards.
const KeywordTable& keywords() {
    static const KeywordTable table = [] {
        KeywordTable t;
        t.insert("rtf", Kw::Rtf);
        t.insert("fonttbl", Kw::FontTable);
        t.insert("colortbl", Kw::ColorTable);
        t.insert("fldinst", Kw::FieldInstruction);
        t.insert("fldrslt", Kw::FieldResult);
        t.insert("field", Kw::Field);
        t.insert("NeXTGraphic", Kw::Attachment);
        // Destinations whose text is not part of the document's text.
        for (const char* name :
             {"stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
              "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "atnid",
              "atnauthor", "xe", "tc", "txe", "rxe", "bkmkstart", "bkmkend", "themedata",
              "colorschememapping", "datastore", "latentstyles", "rsidtbl", "generator", "listtable",
              "listoverridetable", "revtbl", "filetbl", "pgdsctbl", "nonshppict", "shp", "shpinst",
              "shptxt", "do", "template", "userprops", "private", "xmlopen", "xmlclose", "mmathPr",
              "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "picprop", "blipuid", "expandedcolortbl",
              "fname", "falt", "panose", "author", "operator", "title", "subject", "keywords",
              "comment", "doccomm", "company", "category", "creatim", "revtim", "printim",
              "buptim", "objdata", "objclass", "result", "datafield", "formfield", "fldtype",
              "pn", "pntxta", "pntxtb", "wgrffmtfilter", "xmlnstbl", "passwordhash",
              "protusertbl", "oleclsid", "mhtmltag", "htmltag", "hyphenationzone", "bliptag",
              "leveltext", "levelnumbers", "listname", "liststylename", "background", "sp", "sn",
              "sv", "fchars", "lchars", "docvar", "ud", "upr", "nesttableprops"})
            t.insert(name, Kw::SkipDestination);
        t.insert("ansi", Kw::Ansi);
        t.insert("mac", Kw::Mac);
        t.insert("pc", Kw::Pc);
        t.insert("pca", Kw::Pca);
        t.insert("ansicpg", Kw::AnsiCodePage);
        t.insert("deff", Kw::DefaultFont);
        t.insert("f", Kw::Font);
        t.insert("fcharset", Kw::FontCharset);
        t.insert("cpg", Kw::FontCodePage);
        t.insert("red", Kw::Red);
        t.insert("green", Kw::Green);
        t.insert("blue", Kw::Blue);
        t.insert("plain", Kw::Plain);
        t.insert("fs", Kw::FontSize);
        t.insert("b", Kw::Bold);
        t.insert("i", Kw::Italic);
        t.insert("ul", Kw::Underline);
        t.insert("ulnone", Kw::UnderlineNone);
        t.insert("uld", Kw::UnderlineDotted);
        t.insert("uldash", Kw::UnderlineDash);
        // Long dashes share the keyword of the short ones, so both give the same style.
        t.insert("ulldash", Kw::UnderlineDash);
        t.insert("uldashd", Kw::UnderlineDashDot);
        t.insert("uldashdd", Kw::UnderlineDashDotDot);
        t.insert("uldb", Kw::UnderlineDouble);
        t.insert("ulth", Kw::UnderlineThick);
        t.insert("ulthd", Kw::UnderlineThickDotted);
        t.insert("ulthdash", Kw::UnderlineThickDash);
        t.insert("ulthldash", Kw::UnderlineThickDash);
        t.insert("ulthdashd", Kw::UnderlineThickDashDot);
        t.insert("ulthdashdd", Kw::UnderlineThickDashDotDot);
        t.insert("ulw", Kw::UnderlineWords);
        // The three waves share one keyword, which controlWord turns into a single line.
        t.insert("ulwave", Kw::UnderlineWave);
        t.insert("ulhwave", Kw::UnderlineWave);
        t.insert("ululdbwave", Kw::UnderlineWave);
        t.insert("ulstyle", Kw::UnderlineStyle);
        t.insert("ulc", Kw::UnderlineColor);
        t.insert("strike", Kw::Strike);
        t.insert("striked", Kw::StrikeDouble);
        t.insert("strikestyle", Kw::StrikeStyle);
        t.insert("strikec", Kw::StrikeColor);
        t.insert("cf", Kw::ForegroundColor);
        t.insert("cb", Kw::BackgroundColor);
        t.insert("chcbpat", Kw::BackgroundColor);
        t.insert("highlight", Kw::Highlight);
        t.insert("obliqueness", Kw::Obliqueness);
        t.insert("shad", Kw::Shadow);
        t.insert("shadx", Kw::ShadowX);
        t.insert("shady", Kw::ShadowY);
        t.insert("shadr", Kw::ShadowRadius);
        t.insert("shadc", Kw::ShadowColor);
        t.insert("af", Kw::AssociatedFont);
        t.insert("afs", Kw::AssociatedFontSize);
        t.insert("ab", Kw::AssociatedBold);
        t.insert("ai", Kw::AssociatedItalic);
        t.insert("rtlch", Kw::RightToLeftText);
        t.insert("ltrch", Kw::LeftToRightText);
        t.insert("loch", Kw::LowText);
        t.insert("hich", Kw::HighText);
        t.insert("dbch", Kw::DoubleByteText);
        t.insert("uc", Kw::UnicodeSkip);
        t.insert("u", Kw::Unicode);
        t.insert("bin", Kw::Binary);
        t.insert("pard", Kw::ParagraphDefault);
        t.insert("ql", Kw::AlignLeft);
        t.insert("qc", Kw::AlignCenter);
        t.insert("qr", Kw::AlignRight);
        t.insert("qj", Kw::AlignJustified);
        // Distributed text is treated as justified.
        t.insert("qd", Kw::AlignJustified);
        t.insert("qnatural", Kw::AlignNatural);
        t.insert("par", Kw::Par);
        // A section break ends the paragraph like \par.
        t.insert("sect", Kw::Par);
        t.insert("line", Kw::Line);
        t.insert("tab", Kw::Tab);
        t.insert("cell", Kw::Cell);
        // Cells and rows of nested tables are read like those of outer ones.
        t.insert("nestcell", Kw::Cell);
        t.insert("row", Kw::Row);
        t.insert("nestrow", Kw::Row);
        t.insert("emdash", Kw::EmDash);
        t.insert("endash", Kw::EnDash);
        t.insert("emspace", Kw::EmSpace);
        t.insert("enspace", Kw::EnSpace);
        t.insert("qmspace", Kw::QmSpace);
        t.insert("bullet", Kw::Bullet);
        t.insert("lquote", Kw::LQuote);
        t.insert("rquote", Kw::RQuote);
        t.insert("ldblquote", Kw::LDblQuote);
        t.insert("rdblquote", Kw::RDblQuote);
        t.insert("zwj", Kw::Zwj);
        t.insert("zwnj", Kw::Zwnj);
        t.insert("ltrmark", Kw::LtrMark);
        t.insert("rtlmark", Kw::RtlMark);
        t.insert("page", Kw::Page);
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------------------
// State

enum class Destination { Text, Skip, FontTable, ColorTable, FieldInstruction };

// Face, size, weight and slant that East Asian or complex-script text takes in
// place of the plain ones; a value not given falls back to the plain one.
struct AssociatedFormat {
    // -1 and, for the size, 0 mean "not given". Bold and italic need three states: \ab0 must be
    // able to switch off a bold that the plain format has, which "not given" would let through.
    int font = -1;
    int halfPoints = 0;
    signed char bold = -1;
    signed char italic = -1;

    // A given size is at least 1, because controlWord clamps it, so 0 is free to mean none.
    bool isSet() const { return font >= 0 || halfPoints > 0 || bold >= 0 || italic >= 0; }
    bool operator==(const AssociatedFormat&) const = default;
};

// The character formatting that \plain resets. Colours are stored as indices into the colour
// table, with -1 for none, and looked up when attributes are made. Equality over the fields
// decides whether two stretches of text share one attribute object.
struct CharState {
    int font = -1;  // -1: the default font
    // 24 half-points are 12 points.
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    int underline = 0;
    int underlineColor = -1;
    int strike = 0;
    int strikeColor = -1;
    int foreground = -1;
    int background = -1;
    int obliqueness = 0;  // thousandths
    bool shadow = false;
    // Offsets and radius are in twentieths of a point; attributesOf divides them by 20.
    int shadowX = 0;
    int shadowY = 0;
    int shadowRadius = 0;
    int shadowColor = -1;
    QString link;
    AssociatedFormat asian;
    AssociatedFormat complex;

    bool operator==(const CharState&) const = default;
};

size_t qHash(const AssociatedFormat& f, size_t seed = 0) {
    return qHashMulti(seed, f.font, f.halfPoints, f.bold, f.italic);
}

// Takes in the same fields that equality compares. A field added to CharState should be added here
// too, or formats that differ in it alone will collide.
size_t qHash(const CharState& s, size_t seed = 0) {
    seed = qHashMulti(seed, s.font, s.halfPoints, s.bold, s.italic, s.underline, s.underlineColor, s.strike,
                      s.strikeColor, s.foreground, s.background, s.obliqueness);
    return qHashMulti(seed, s.shadow, s.shadowX, s.shadowY, s.shadowRadius, s.shadowColor, s.link, s.asian,
                      s.complex);
}

// Copied when a group opens and dropped when it closes, so a change made inside a group does not
// reach the text after it.
struct GroupState {
    CharState chr;
    std::optional<ParagraphAlignment> alignment;
    Destination destination = Destination::Text;
    int unicodeSkip = 1;
    int field = -1;  // the field whose instruction this group's text belongs to
    // The text kind that \af, \afs, \ab and \ai set: \dbch East Asian,
    // \rtlch complex script; after \loch, \hich or \ltrch they change nothing.
    ScriptClass::Kind associatedTarget = ScriptClass::Latin;
};

struct FontEntry {
    QString name;
    // 0 means that the font names no page of its own.
    int codePage = 0;
};

struct ColorEntry {
    int red = 0, green = 0, blue = 0;
    // Tells an empty entry, which has no components, from a black one, whose components are given
    // as 0.
    bool set = false;
};

constexpr qsizetype maxFontNameLength = 256;
// Tested before each append, so a surrogate pair can carry an instruction one unit past it.
constexpr qsizetype maxFieldInstructionLength = 8192;

// Pulls the target out of a field instruction such as
// HYPERLINK "https://example.com" \o "tip" or HYPERLINK \l "anchor".
QString hyperlinkTarget(const QString& instruction) {
    // Gives an empty string for an instruction that is not a hyperlink or has no target; the field
    // result then stays unlinked.
    const QString text = instruction.trimmed();
    if (!text.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return {};
    // The length of HYPERLINK.
    qsizetype i = 9;
    bool anchor = false;
    const auto skipBlanks = [&] {
        while (i < text.size() && text[i].isSpace())
            ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= text.size())
            return {};
        if (text[i] == QLatin1Char('\\')) {
            const QChar sw = i + 1 < text.size() ? text[i + 1] : QChar();
            // May step past the end after a lone backslash; the code below compares i with the
            // size before it reads.
            i += 2;
            if (sw == QLatin1Char('l')) {
                // The next word is a place inside a document, so it is returned with "#" in front:
                // \l "intro" gives "#intro".
                anchor = true;
                continue;
            }
            // Other switches carry an argument that is not the target.
            skipBlanks();
            if (i < text.size() && text[i] == QLatin1Char('"')) {
                const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
                // An argument without a closing quote takes up the rest of the instruction.
                i = close < 0 ? text.size() : close + 1;
            } else {
                while (i < text.size() && !text[i].isSpace())
                    ++i;
            }
            continue;
        }
        QString target;
        if (text[i] == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the target runs to the end, as a length of -1 means for mid.
            target = text.mid(i + 1, close < 0 ? -1 : close - i - 1);
        } else {
            qsizetype end = i;
            while (end < text.size() && !text[end].isSpace() && text[end] != QLatin1Char('"'))
                ++end;
            target = text.mid(i, end - i);
        }
        target = target.trimmed();
        if (target.isEmpty())
            return {};
        return anchor ? QStringLiteral("#") + target : target;
    }
}

// Reads one document: the members start in the state of an empty one and are not reset after run.
// The bytes are held by reference and must outlive the parser.
class Parser {
public:
    explicit Parser(const QByteArray& data) : m_data(data) {}

    std::optional<AttributedString> run();
    void reserveRuns();

private:
    // input
    bool parseControl();
    void controlWord(Kw kw, bool hasParam, int param);
    void controlSymbol(char c);
    bool pushGroup();
    bool popGroup();

    // output
    void byteText(unsigned char b, bool raw);
    void flushBytes();
    void character(char32_t c);
    void unicodeUnit(int value);
    void appendUnit(char16_t unit);
    void appendPlainText(const char* bytes, qsizetype length);
    void appendTextUnits(const char16_t* units, int count);
    void startRunFor(ScriptClass::Kind kind);
    void closeParagraph(std::optional<ParagraphAlignment> alignment);
    void paragraphBreak();
    void commitFontEntry();
    void commitColorEntry();

    TextAttributes attributesOf(const CharState& s, ScriptClass::Kind kind) const;
    // Documents switch between few formats: every run in one format holds the
    // same attribute object.
    const SharedAttributes& sharedAttributesOf(const CharState& s, ScriptClass::Kind kind);
    const SharedAttributes& withAlignment(const SharedAttributes& attributes, ParagraphAlignment alignment);
    std::optional<QColor> color(int index) const;
    int currentCodePage() const;
    AttributedString result();

    GroupState& state() { return m_stack.back(); }

    const QByteArray& m_data;
    qsizetype m_pos = 0;
    // The innermost open group is at the back. state() needs at least one group, which is why code
    // that may run outside the document's group tests for an empty stack first.
    std::vector<GroupState> m_stack;
    // Set by \* and used up by the next control word; a brace clears it too.
    bool m_ignorableNext = false;
    // True from an opening brace until the first control word or text; \* leaves it set, so
    // {\*\word still counts as the start of the group.
    bool m_groupStart = false;
    int m_skipFallback = 0;
    bool m_done = false;
    // Set whenever character formatting may have changed since the last text.
    bool m_stateMayHaveChanged = true;

    // document
    int m_codePage = 1252;
    int m_defaultFont = 0;
    QHash<int, FontEntry> m_fonts;
    // -1 until \f names the entry; an entry without a number is not stored.
    int m_fontEntryIndex = -1;
    int m_fontEntryCodePage = 0;
    QString m_fontName;
    std::vector<ColorEntry> m_colors;
    ColorEntry m_colorEntry;
    // Indexed by GroupState::field. They live outside the stack because the instruction's group is
    // closed by the time the result's group needs its text.
    std::vector<QString> m_fieldInstructions;

    // text
    QByteArray m_bytes;
    // Whether the pending bytes from 0x80 up stood in the file as themselves and not as \'hh.
    bool m_bytesAllRaw = true;
    // The first half of a surrogate pair that waits for its second half; 0 when none waits.
    char16_t m_highSurrogate = 0;
    // Lets result() tell whether an unfinished pair at the end was meant for the text.
    bool m_highSurrogateInText = false;
    // Kept apart from the group state, which may be gone from the stack when the last paragraph is
    // closed.
    std::optional<ParagraphAlignment> m_lastTextAlignment;
    QString m_text;
    // The runs of the result, made as the text comes. Those of the open
    // paragraph (from m_paragraphFirstRun on) have no alignment and no length
    // yet: both are known when the paragraph ends.
    QList<AttributeRun> m_runs;
    qsizetype m_paragraphFirstRun = 0;
    ScriptClass::Kind m_runKind = ScriptClass::Latin;  // the attribute kind of the last run
    SharedAttributes m_lastRunAttributes;               // before alignment
    // The kind of the last East Asian, complex or other letter in the
    // paragraph: spaces and punctuation go with it.
    ScriptClass::Kind m_lastStrongKind = ScriptClass::Latin;
    Decoder m_decoder;

    struct AttributesKey {
        CharState state;
        ScriptClass::Kind kind;
        bool operator==(const AttributesKey&) const = default;
        friend size_t qHash(const AttributesKey& key, size_t seed) {
            return qHashMulti(seed, key.state, int(key.kind));
        }
    };
    QHash<AttributesKey, SharedAttributes> m_attributes;
    // The latest lookup, so that text in an unchanged format needs no hashing.
    std::optional<AttributesKey> m_lastKey;
    // A copy of its own, so the reference that sharedAttributesOf returns does not depend on
    // m_attributes, which may be cleared.
    SharedAttributes m_lastAttributes;
    // The aligned form of each attribute object; the source is kept so that its
    // address stays its own.
    QHash<std::pair<const void*, int>, std::pair<SharedAttributes, SharedAttributes>> m_aligned;
};

// Gives nothing when the header is missing or groups nest too deeply. A document that breaks off
// with groups still open gives the text read so far.
std::optional<AttributedString> Parser::run() {
    m_pos = documentStart(m_data);
    if (m_pos < 0)
        return std::nullopt;
    reserveRuns();

    const qsizetype n = m_data.size();
    while (m_pos < n && !m_done) {
        const char c = m_data[m_pos];
        switch (c) {
        case '{':
            ++m_pos;
            m_skipFallback = 0;
            if (!pushGroup())
                return std::nullopt;
            break;
        case '}':
            ++m_pos;
            m_skipFallback = 0;
            // The document's own group has closed; bytes after it are not read.
            if (!popGroup())
                m_done = true;
            break;
        case '\\':
            ++m_pos;
            if (!parseControl())
                return std::nullopt;
            break;
        // Line ends in the file only lay out the source. They are no text and use up no fallback
        // character.
        case '\r':
        case '\n':
            ++m_pos;
            break;
        default:
            ++m_pos;
            if (m_stack.empty())
                break;
            if (m_skipFallback > 0) {
                --m_skipFallback;
                break;
            }
            m_groupStart = false;
            // Most of a document is plain words: take them whole, not byte by byte.
            if (isPlainTextByte(c) && m_bytes.isEmpty() && m_highSurrogate == 0 &&
                state().destination == Destination::Text) {
                // m_pos is already past the first byte. The whole-word path needs an empty byte
                // buffer and no waiting surrogate, since an ASCII byte might complete a
                // double-byte character, and a lone surrogate has to be replaced in appendUnit.
                const qsizetype start = m_pos - 1;
                while (m_pos < n && isPlainTextByte(m_data[m_pos]))
                    ++m_pos;
                appendPlainText(m_data.constData() + start, m_pos - start);
                break;
            }
            byteText(static_cast<unsigned char>(c), true);
            break;
        }
    }
    if (m_stack.empty() && !m_done)
        return std::nullopt;
    return result();
}

// A run starts only at a control, a group or a character outside ASCII: room
// for that many up front means the list is never copied to grow, which for a
// document of a million tiny runs would briefly need twice its memory. Room
// that stays unused is never touched.
void Parser::reserveRuns() {
    // "{\\b a}" counts an opening brace, a backslash and a closing brace, which makes 4 with the
    // initial 1.
    qsizetype bound = 1;
    for (const char c : m_data) {
        if (c == '\\' || c == '{' || c == '}' || static_cast<unsigned char>(c) >= 0x80)
            ++bound;
    }
    m_runs.reserve(bound);
}

bool Parser::pushGroup() {
    if (m_stack.empty()) {
        m_stack.emplace_back();
    } else {
        // Refuses the whole document. The scan makes the same comparison with its depth, so both
        // refuse at the same brace.
        if (static_cast<int>(m_stack.size()) >= RtfReader::maxGroupDepth)
            return false;
        // Pending bytes belong to the outer group and have to be decoded with its font before the
        // copy is made.
        flushBytes();
        GroupState copy = m_stack.back();
        m_stack.push_back(std::move(copy));
    }
    m_groupStart = true;
    m_ignorableNext = false;
    m_stateMayHaveChanged = true;
    return true;
}

bool Parser::popGroup() {
    if (m_stack.empty())
        return false;
    // Before the pop, because the bytes need this group's font and destination.
    flushBytes();
    // A font entry in its own group ends with the group when ';' is missing.
    if (state().destination == Destination::FontTable)
        commitFontEntry();
    m_stack.pop_back();
    m_groupStart = false;
    m_ignorableNext = false;
    // The outer group's format is back in force, so the next text may need a new run.
    m_stateMayHaveChanged = true;
    // False when the outermost group has closed, which ends the run loop.
    return !m_stack.empty();
}

// Called with m_pos just behind the backslash. A backslash as the last byte is ignored.
bool Parser::parseControl() {
    const qsizetype n = m_data.size();
    if (m_pos >= n)
        return true;
    const char c = m_data[m_pos];
    if (isLetter(c)) {
        const ControlWord control = readControlWord(m_data, m_pos);
        const bool hasParam = control.hasParam;
        const int param = control.param;
        // The words in the table are shorter than 32 letters, so the cut affects no match and
        // keeps the hashing of a very long word short.
        const QByteArrayView word = control.word.first(std::min<qsizetype>(control.word.size(), 32));

        const Kw kw = keywords().value(word);
        if (kw == Kw::Binary) {
            // Binary data is never text; skip it whatever the state.
            m_pos += binaryLength(control, n - m_pos);
            return true;
        }
        if (m_stack.empty())
            return true;
        // A control word counts as one fallback character, and its effect is dropped with it.
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return true;
        }
        controlWord(kw, hasParam, param);
        return true;
    }
    if (c == '\'') {
        ++m_pos;
        int value = 0;
        int digits = 0;
        // Takes at most two hexadecimal digits; with fewer than two nothing is added to the text.
        // \'e9 gives 0xE9.
        while (digits < 2 && m_pos < n && hexValue(m_data[m_pos]) >= 0) {
            value = value * 16 + hexValue(m_data[m_pos]);
            ++digits;
            ++m_pos;
        }
        if (m_stack.empty())
            return true;
        // The whole \'hh is one fallback character, so this is tested after its digits have been
        // consumed.
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return true;
        }
        m_groupStart = false;
        if (digits == 2)
            byteText(static_cast<unsigned char>(value), false);
        return true;
    }
    ++m_pos;
    if (m_stack.empty())
        return true;
    if (m_skipFallback > 0) {
        --m_skipFallback;
        return true;
    }
    controlSymbol(c);
    return true;
}

void Parser::controlSymbol(char c) {
    switch (c) {
    case '*':
        m_ignorableNext = true;
        return;
    case '\\':
    case '{':
    case '}':
        // Sent on as a byte and not as a character: a backslash or brace can also be the second
        // byte of a pending double-byte character, which byteText sorts out.
        m_groupStart = false;
        byteText(static_cast<unsigned char>(c), true);
        return;
    case '~':
        character(0x00A0);
        return;
    case '_':
        character(0x2011);
        return;
    case '\n':
    case '\r':
        // A backslash before a line end means the same as \par.
        paragraphBreak();
        return;
    case '\t':
        character('\t');
        return;
    case '-':
        character(0x00AD);  // soft hyphen
        return;
    default:
        // \: and \| index marks: nothing to show.
        return;
    }
}

void Parser::controlWord(Kw kw, bool hasParam, int param) {
    // Bytes of \'hh before a change of format are text of the format before it.
    flushBytes();
    // Both flags concern this word alone, so they are copied and cleared before anything returns.
    const bool ignorable = m_ignorableNext;
    const bool atGroupStart = m_groupStart;
    m_stateMayHaveChanged = true;
    m_ignorableNext = false;
    m_groupStart = false;
    GroupState& s = state();
    CharState& chr = s.chr;
    // \b and \b1 switch on, \b0 switches off.
    const bool on = !hasParam || param != 0;

    if (ignorable && kw != Kw::FieldInstruction) {
        // At the start of a group \* marks a destination that readers may skip, so even a known
        // word sends the group to Skip. Further inside, a known formatting word after \* still
        // takes effect. The field instruction is exempt above because {\*\fldinst is its usual
        // form.
        if (atGroupStart || kw == Kw::Unknown || kw == Kw::SkipDestination) {
            flushBytes();
            s.destination = Destination::Skip;
            return;
        }
    }

    switch (kw) {
    // The word itself has no effect, and text after it stays in the document.
    case Kw::Unknown:
    case Kw::Rtf:
        return;
    case Kw::SkipDestination:
        flushBytes();
        s.destination = Destination::Skip;
        return;
    case Kw::Attachment:
        // Cocoa writes {{\NeXTGraphic name …}\'ac}: a file name and a stand-in
        // character; the file itself is not in the RTF, so neither is kept.
        flushBytes();
        s.destination = Destination::Skip;
        // With three groups open the parent is the wrapper around the attachment. With two it
        // would be the document's own group, and skipping that would lose the remaining text.
        if (m_stack.size() > 2)
            m_stack[m_stack.size() - 2].destination = Destination::Skip;
        return;
    case Kw::FontTable:
        flushBytes();
        // A table inside a skipped group stays skipped.
        if (s.destination != Destination::Skip)
            s.destination = Destination::FontTable;
        return;
    case Kw::ColorTable:
        flushBytes();
        if (s.destination != Destination::Skip) {
            s.destination = Destination::ColorTable;
            m_colorEntry = {};
        }
        return;
    case Kw::Field:
        flushBytes();
        // Opens an empty instruction; the groups inside the field inherit its index when the state
        // is copied.
        if (m_fieldInstructions.size() < 1'000'000) {
            m_fieldInstructions.emplace_back();
            s.field = static_cast<int>(m_fieldInstructions.size()) - 1;
        }
        return;
    case Kw::FieldInstruction:
        flushBytes();
        // An instruction outside a field has nowhere to go and is skipped.
        if (s.destination != Destination::Skip)
            s.destination = s.field >= 0 ? Destination::FieldInstruction : Destination::Skip;
        return;
    case Kw::UnicodeSkip:
        s.unicodeSkip = std::clamp(param, 0, 10);
        return;
    case Kw::Unicode:
        if (!hasParam)
            return;
        // In a skipped group the character is not written, but its fallback still has to be
        // stepped over.
        if (s.destination != Destination::Skip)
            unicodeUnit(param);
        m_skipFallback = s.unicodeSkip;
        return;
    case Kw::FieldResult:
        flushBytes();
        // The link goes into this group's state and ends with the group. Clearing the index
        // afterwards detaches the result's text from the instruction.
        if (s.field >= 0) {
            const QString target = hyperlinkTarget(m_fieldInstructions[static_cast<size_t>(s.field)]);
            if (!target.isEmpty())
                chr.link = target;
        }
        s.field = -1;
        return;
    default:
        break;
    }

    // The words handled above can change a destination; those below are formatting or characters,
    // which have no effect in a skipped group.
    if (s.destination == Destination::Skip)
        return;

    if (s.destination == Destination::ColorTable) {
        // One given component is enough to make the entry a real colour; the others stay 0.
        const int component = std::clamp(param, 0, 255);
        if (kw == Kw::Red)
            m_colorEntry.red = component, m_colorEntry.set = true;
        else if (kw == Kw::Green)
            m_colorEntry.green = component, m_colorEntry.set = true;
        else if (kw == Kw::Blue)
            m_colorEntry.blue = component, m_colorEntry.set = true;
        return;
    }
    if (s.destination == Destination::FontTable) {
        if (kw == Kw::Font) {
            // A new \f also ends an entry whose ';' is missing. After a ';' there is nothing left
            // to store, and the call just resets the fields.
            commitFontEntry();
            m_fontEntryIndex = hasParam ? param : 0;
        } else if (kw == Kw::FontCharset) {
            // \fcharset and \cpg set the same value, so the later of the two wins.
            m_fontEntryCodePage = codePageOfCharset(param);
        } else if (kw == Kw::FontCodePage) {
            m_fontEntryCodePage = std::max(param, 0);
        }
        return;
    }

    switch (kw) {
    case Kw::Ansi: m_codePage = 1252; return;
    case Kw::Mac: m_codePage = 10000; return;
    case Kw::Pc: m_codePage = 437; return;
    case Kw::Pca: m_codePage = 850; return;
    case Kw::AnsiCodePage:
        // Usually follows \ansi and replaces the page set there; a number out of range leaves it
        // as it was.
        if (hasParam && param > 0 && param < 100000)
            m_codePage = param;
        return;
    case Kw::DefaultFont: m_defaultFont = param; return;
    case Kw::Font: flushBytes(); chr.font = hasParam ? param : 0; return;
    // Resets the associated formats too, as they are part of CharState. Alignment belongs to the
    // paragraph and is kept.
    case Kw::Plain: {
        flushBytes();
        const QString link = chr.link;
        chr = CharState{};
        chr.link = link;  // the field result keeps its link
        return;
    }
    case Kw::FontSize: chr.halfPoints = hasParam ? std::clamp(param, 1, 3276) : 24; return;
    case Kw::RightToLeftText: s.associatedTarget = ScriptClass::Complex; return;
    case Kw::DoubleByteText: s.associatedTarget = ScriptClass::Asian; return;
    case Kw::LeftToRightText:
    case Kw::LowText:
    case Kw::HighText: s.associatedTarget = ScriptClass::Latin; return;
    case Kw::AssociatedFont:
    case Kw::AssociatedFontSize:
    case Kw::AssociatedBold:
    case Kw::AssociatedItalic: {
        // Null for Latin text, where the associated words are ignored.
        AssociatedFormat* format = s.associatedTarget == ScriptClass::Asian     ? &chr.asian
                                   : s.associatedTarget == ScriptClass::Complex ? &chr.complex
                                                                                : nullptr;
        if (!format)
            return;
        if (kw == Kw::AssociatedFont)
            format->font = hasParam ? std::max(param, 0) : 0;
        else if (kw == Kw::AssociatedFontSize)
            format->halfPoints = hasParam ? std::clamp(param, 1, 3276) : 24;
        else if (kw == Kw::AssociatedBold)
            format->bold = on ? 1 : 0;
        else
            format->italic = on ? 1 : 0;
        return;
    }
    case Kw::Bold: chr.bold = on; return;
    case Kw::Italic: chr.italic = on; return;
    case Kw::Underline: chr.underline = on ? LineStyle::Single : 0; return;
    case Kw::UnderlineNone: chr.underline = 0; return;
    case Kw::UnderlineDotted: chr.underline = on ? LineStyle::Single | LineStyle::PatternDot : 0; return;
    case Kw::UnderlineDash: chr.underline = on ? LineStyle::Single | LineStyle::PatternDash : 0; return;
    case Kw::UnderlineDashDot: chr.underline = on ? LineStyle::Single | LineStyle::PatternDashDot : 0; return;
    case Kw::UnderlineDashDotDot:
        chr.underline = on ? LineStyle::Single | LineStyle::PatternDashDotDot : 0;
        return;
    case Kw::UnderlineDouble: chr.underline = on ? LineStyle::Double : 0; return;
    case Kw::UnderlineThick: chr.underline = on ? LineStyle::Thick : 0; return;
    case Kw::UnderlineThickDotted: chr.underline = on ? LineStyle::Thick | LineStyle::PatternDot : 0; return;
    case Kw::UnderlineThickDash: chr.underline = on ? LineStyle::Thick | LineStyle::PatternDash : 0; return;
    case Kw::UnderlineThickDashDot:
        chr.underline = on ? LineStyle::Thick | LineStyle::PatternDashDot : 0;
        return;
    case Kw::UnderlineThickDashDotDot:
        chr.underline = on ? LineStyle::Thick | LineStyle::PatternDashDotDot : 0;
        return;
    case Kw::UnderlineWords: chr.underline = on ? LineStyle::Single | LineStyle::ByWord : 0; return;
    case Kw::UnderlineWave: chr.underline = on ? LineStyle::Single : 0; return;
    // The number is stored unchanged as the line style.
    case Kw::UnderlineStyle: chr.underline = hasParam ? param : 0; return;
    case Kw::UnderlineColor: chr.underlineColor = hasParam ? param : -1; return;
    case Kw::Strike: chr.strike = on ? LineStyle::Single : 0; return;
    case Kw::StrikeDouble: chr.strike = on ? LineStyle::Double : 0; return;
    case Kw::StrikeStyle: chr.strike = hasParam ? param : 0; return;
    case Kw::StrikeColor: chr.strikeColor = hasParam ? param : -1; return;
    case Kw::ForegroundColor: chr.foreground = hasParam ? param : -1; return;
    case Kw::BackgroundColor: chr.background = hasParam ? param : -1; return;
    // \highlight0 means no highlight, so index 0 is not looked up.
    case Kw::Highlight: chr.background = hasParam && param > 0 ? param : -1; return;
    case Kw::Obliqueness: chr.obliqueness = hasParam ? std::clamp(param, -10000, 10000) : 0; return;
    case Kw::Shadow: chr.shadow = on; return;
    case Kw::ShadowX: chr.shadowX = std::clamp(param, -100000, 100000); return;
    case Kw::ShadowY: chr.shadowY = std::clamp(param, -100000, 100000); return;
    case Kw::ShadowRadius: chr.shadowRadius = std::clamp(param, 0, 100000); return;
    case Kw::ShadowColor: chr.shadowColor = hasParam ? param : -1; return;
    // Resets the alignment alone; character formatting stays until \plain.
    case Kw::ParagraphDefault: s.alignment.reset(); return;
    case Kw::AlignLeft: s.alignment = ParagraphAlignment::Left; return;
    case Kw::AlignCenter: s.alignment = ParagraphAlignment::Center; return;
    case Kw::AlignRight: s.alignment = ParagraphAlignment::Right; return;
    case Kw::AlignJustified: s.alignment = ParagraphAlignment::Justified; return;
    case Kw::AlignNatural: s.alignment = ParagraphAlignment::Natural; return;
    case Kw::Par: paragraphBreak(); return;
    // The line separator keeps the paragraph open; HtmlWriter turns it into a line break.
    case Kw::Line: character(0x2028); return;
    case Kw::Tab: character('\t'); return;
    // Cells end in a tab, and \row replaces the last one: "a\cell b\cell\row" first gives "a\tb\t"
    // and then "a\tb\n".
    case Kw::Cell: character('\t'); return;
    case Kw::Row:
        flushBytes();
        if (s.destination == Destination::Text) {
            // The last cell of a row ends the line instead of adding a tab.
            if (!m_text.isEmpty() && m_text.back() == QLatin1Char('\t') && m_highSurrogate == 0) {
                // The tab is in the open paragraph: a paragraph mark would follow it otherwise.
                m_text.chop(1);
                // A run that began at the removed tab now starts at the end of the text and would
                // be empty.
                if (m_runs.size() > m_paragraphFirstRun && m_runs.back().location >= m_text.size())
                    m_runs.pop_back();
                // The last run may be gone, so the quick exit in startRunFor must not be taken.
                m_stateMayHaveChanged = true;
            }
            paragraphBreak();
        }
        return;
    case Kw::Page: paragraphBreak(); return;
    case Kw::EmDash: character(0x2014); return;
    case Kw::EnDash: character(0x2013); return;
    case Kw::EmSpace: character(0x2003); return;
    case Kw::EnSpace: character(0x2002); return;
    case Kw::QmSpace: character(0x2005); return;
    case Kw::Bullet: character(0x2022); return;
    case Kw::LQuote: character(0x2018); return;
    case Kw::RQuote: character(0x2019); return;
    case Kw::LDblQuote: character(0x201C); return;
    case Kw::RDblQuote: character(0x201D); return;
    case Kw::Zwj: character(0x200D); return;
    case Kw::Zwnj: character(0x200C); return;
    case Kw::LtrMark: character(0x200E); return;
    case Kw::RtlMark: character(0x200F); return;
    default: return;
    }
}

int Parser::currentCodePage() const {
    if (m_stack.empty())
        return m_codePage;
    // A group without a font of its own uses the default font. If that entry is missing or has no
    // page, the document's page applies.
    const int index = m_stack.back().chr.font >= 0 ? m_stack.back().chr.font : m_defaultFont;
    const auto it = m_fonts.constFind(index);
    if (it != m_fonts.constEnd() && it->codePage > 0)
        return it->codePage;
    return m_codePage;
}

// raw tells a byte that stands in the file as itself from one written as \'hh, which flushBytes
// needs to recognise UTF-8. ASCII with nothing pending goes straight on as a character; control
// bytes other than the tab are dropped.
void Parser::byteText(unsigned char b, bool raw) {
    const Destination d = state().destination;
    if (d == Destination::Skip)
        return;
    if (b < 0x80 && m_bytes.isEmpty()) {
        if (b == '\t')
            character('\t');
        else if (b >= 0x20 && b != 0x7F)
            character(b);
        return;
    }
    if (b < 0x80) {
        // An ASCII byte may be the trail byte of a double-byte character.
        const int page = currentCodePage();
        bool incomplete = false;
        if (isDoubleByteCodePage(page)) {
            // Steps over the pending bytes by whole characters. Overshooting the end means that
            // the last byte is a lead byte without its partner: with 0x83 alone in page 932, i
            // goes from 0 to 2, past the size of 1, and a following 0x5C completes the character.
            qsizetype i = 0;
            while (i < m_bytes.size())
                i += isLeadByte(page, static_cast<unsigned char>(m_bytes[i])) ? 2 : 1;
            incomplete = i > m_bytes.size();
        }
        if (incomplete && b >= 0x40) {
            m_bytes.append(static_cast<char>(b));
            return;
        }
        flushBytes();
        // The buffer is empty now, so this second call takes the ASCII branch at the top.
        byteText(b, raw);
        return;
    }
    // Keeps the buffer, and with it the walk above, short.
    if (m_bytes.size() >= 4096)
        flushBytes();
    if (m_bytes.isEmpty())
        m_bytesAllRaw = true;
    // One \'hh among the bytes is enough to rule out UTF-8.
    m_bytesAllRaw = m_bytesAllRaw && raw;
    m_bytes.append(static_cast<char>(b));
}

void Parser::flushBytes() {
    if (m_bytes.isEmpty())
        return;
    // Decoding uses the font in force now, which is why callers flush before they change it.
    const QByteArray bytes = std::exchange(m_bytes, {});
    // Raw 8-bit text that is valid UTF-8 was written as UTF-8; \'hh never is.
    const QString decoded = m_bytesAllRaw && isValidUtf8(bytes) ? QString::fromUtf8(bytes)
                                                                : m_decoder.decode(bytes, currentCodePage());
    for (const QChar ch : decoded)
        appendUnit(ch.unicode());
}

// The flush keeps the order: bytes that came earlier reach the text before this character.
void Parser::character(char32_t c) {
    flushBytes();
    if (c > 0xFFFF) {
        appendUnit(QChar::highSurrogate(c));
        appendUnit(QChar::lowSurrogate(c));
    } else {
        appendUnit(static_cast<char16_t>(c));
    }
}

void Parser::unicodeUnit(int value) {
    flushBytes();
    // Beyond what a 16-bit unit can hold in signed or unsigned form: a replacement character marks
    // the place.
    if (value < -32768 || value > 65535) {
        appendUnit(0xFFFD);
        return;
    }
    if (value < 0)
        value += 65536;
    if (value == 0)
        return;
    appendUnit(static_cast<char16_t>(value));
}

// What appendUnit does for each of the bytes, at once: printable ASCII in the
// document's text, with no byte or surrogate pending.
void Parser::appendPlainText(const char* bytes, qsizetype length) {
    if (m_lastStrongKind != ScriptClass::Latin) {
        // Blanks and punctuation before the first letter go with the East
        // Asian or complex text before them.
        qsizetype letter = 0;
        while (letter < length && ScriptClass::of(static_cast<unsigned char>(bytes[letter])) != ScriptClass::Latin)
            ++letter;
        if (letter > 0) {
            startRunFor(m_lastStrongKind);
            m_text.append(QLatin1String(bytes, letter));
        }
        bytes += letter;
        length -= letter;
        // When the bytes held no Latin letter, the earlier kind stays in force for the text that
        // follows.
        if (length > 0)
            m_lastStrongKind = ScriptClass::Latin;
    }
    if (length > 0) {
        // Comes before the append because the new run's start is the length of the text so far.
        startRunFor(ScriptClass::Latin);
        m_text.append(QLatin1String(bytes, length));
    }
    m_lastTextAlignment = state().alignment;
}

// The units of one character (two for a surrogate pair) into the text, in a
// run of the attributes for its kind of text.
void Parser::appendTextUnits(const char16_t* units, int count) {
    // A weak character takes the kind of the last strong one, and a strong one sets the kind for
    // those after it. The kind is remembered even if it makes no run of its own.
    const char32_t c = count == 2 ? QChar::surrogateToUcs4(units[0], units[1]) : units[0];
    ScriptClass::Kind kind = ScriptClass::of(c);
    if (kind == ScriptClass::Weak)
        kind = m_lastStrongKind;
    else
        m_lastStrongKind = kind;
    startRunFor(kind);
    m_text.append(reinterpret_cast<const QChar*>(units), count);
}

// Makes sure the last run holds the current format for text of this kind,
// starting a new run when it does not.
void Parser::startRunFor(ScriptClass::Kind kind) {
    const CharState& chr = state().chr;
    // Without associated values every kind reads as the plain one: one run.
    if ((kind == ScriptClass::Asian && !chr.asian.isSet()) || (kind == ScriptClass::Complex && !chr.complex.isSet()))
        kind = ScriptClass::Latin;
    const bool paragraphHasRun = m_runs.size() > m_paragraphFirstRun;
    // The common case: nothing has touched the format since the last text, and a run of this kind
    // is open.
    if (!m_stateMayHaveChanged && kind == m_runKind && paragraphHasRun)
        return;
    m_stateMayHaveChanged = false;
    m_runKind = kind;
    const SharedAttributes& attributes = sharedAttributesOf(chr, kind);
    // The state may have changed and changed back, as after an empty group. Runs of the open
    // paragraph have no alignment yet, so the comparison is between like forms.
    if (paragraphHasRun && m_runs.back().attributes == attributes)
        return;
    m_runs.push_back({m_text.size(), 0, attributes});
    m_lastRunAttributes = attributes;
}

// Gives the runs of the paragraph that ends here its alignment and their
// lengths, joining neighbours that turn out alike.
void Parser::closeParagraph(std::optional<ParagraphAlignment> alignment) {
    const qsizetype end = m_text.size();
    qsizetype kept = m_paragraphFirstRun;
    const qsizetype count = m_runs.size();
    for (qsizetype i = m_paragraphFirstRun; i < count; ++i) {
        AttributeRun& run = m_runs[i];
        // A run reaches to the start of the next or to the end of the text: starts at 0, 5 and 9
        // with the end at 12 give lengths 5, 4 and 3. The next run is still in its place, because
        // kept never gets ahead of i.
        run.length = (i + 1 < count ? m_runs[i + 1].location : end) - run.location;
        if (run.length <= 0)
            continue;
        if (alignment)
            run.attributes = withAlignment(run.attributes, *alignment);
        // The neighbour may be the last run of the paragraph before, so one run can span several
        // paragraphs of the same format.
        if (kept > 0 && m_runs[kept - 1].attributes == run.attributes) {
            m_runs[kept - 1].length += run.length;
        } else {
            // Runs move left over those that were dropped or joined; the resize below cuts off
            // what remains behind them.
            if (kept != i)
                m_runs[kept] = std::move(run);
            ++kept;
        }
    }
    m_runs.resize(kept);
    m_paragraphFirstRun = kept;
    // Blanks and punctuation at the start of the next paragraph do not take their kind from this
    // one.
    m_lastStrongKind = ScriptClass::Latin;
    m_stateMayHaveChanged = true;
}

// Every UTF-16 unit goes through here; surrogates that do not pair become
// U+FFFD so that no broken UTF-16 reaches the text.
void Parser::appendUnit(char16_t unit) {
    const Destination d = state().destination;
    if (d == Destination::Skip)
        return;
    // Holds a pair, a single unit, or a replacement character with the unit that followed it.
    char16_t out[2];
    int count = 0;
    if (m_highSurrogate) {
        if (QChar::isLowSurrogate(unit)) {
            out[count++] = m_highSurrogate;
            out[count++] = unit;
            m_highSurrogate = 0;
        } else {
            out[count++] = 0xFFFD;
            m_highSurrogate = 0;
            // Two first halves in a row: the earlier one is replaced and the new one waits in its
            // place.
            if (QChar::isHighSurrogate(unit)) {
                m_highSurrogate = unit;
                m_highSurrogateInText = d == Destination::Text;
            } else {
                out[count++] = unit;
            }
        }
    } else if (QChar::isHighSurrogate(unit)) {
        m_highSurrogate = unit;
        m_highSurrogateInText = d == Destination::Text;
        return;
    } else {
        out[count++] = QChar::isLowSurrogate(unit) ? char16_t(0xFFFD) : unit;
    }

    switch (d) {
    case Destination::Text: {
        // Two units that form no pair are two characters, and each gets its own kind.
        if (count == 2 && !QChar::isHighSurrogate(out[0])) {
            appendTextUnits(out, 1);
            appendTextUnits(out + 1, 1);
        } else {
            appendTextUnits(out, count);
        }
        m_lastTextAlignment = state().alignment;
        return;
    }
    case Destination::FontTable:
        for (int i = 0; i < count; ++i) {
            // The semicolon ends an entry. Name characters past the length limit are dropped, but
            // the semicolon is still seen.
            if (out[i] == u';')
                commitFontEntry();
            else if (m_fontName.size() < maxFontNameLength)
                m_fontName += QChar(out[i]);
        }
        return;
    case Destination::ColorTable:
        // Only semicolons count here; the components come through controlWord.
        for (int i = 0; i < count; ++i) {
            if (out[i] == u';')
                commitColorEntry();
        }
        return;
    case Destination::FieldInstruction: {
        const int field = state().field;
        if (field >= 0) {
            // The text may arrive in pieces from nested groups, which inherit the index and so add
            // to the same instruction.
            QString& instruction = m_fieldInstructions[static_cast<size_t>(field)];
            if (instruction.size() < maxFieldInstructionLength)
                instruction.append(reinterpret_cast<const QChar*>(out), count);
        }
        return;
    }
    case Destination::Skip:
        return;
    }
}

void Parser::paragraphBreak() {
    flushBytes();
    if (state().destination != Destination::Text)
        return;
    // The newline is written before the paragraph closes, so it belongs to the paragraph it ends,
    // and an empty paragraph still has a run.
    appendUnit('\n');
    // The alignment in force at the paragraph mark applies to the whole paragraph, even if it was
    // set after the text.
    closeParagraph(state().alignment);
}

// Called at a semicolon, at the next \f and when a group in the font table closes. It resets the
// entry each time, so a repeated call stores nothing.
void Parser::commitFontEntry() {
    // Face names hold no control characters; blanks collapse to one space.
    QString name;
    for (const QChar ch : std::as_const(m_fontName))
        name += ch.isSpace() ? QChar(' ') : ch.category() == QChar::Other_Control ? QChar() : ch;
    // Control characters were turned into null characters above and are taken out together here.
    name.remove(QChar());
    name = name.simplified();
    // A full table still accepts a new name for a number it already has.
    if (m_fontEntryIndex >= 0 && !name.isEmpty() &&
        (m_fonts.contains(m_fontEntryIndex) || m_fonts.size() < RtfReader::maxFontTableEntries))
        m_fonts.insert(m_fontEntryIndex, FontEntry{name, m_fontEntryCodePage});
    m_fontName.clear();
    m_fontEntryIndex = -1;
    m_fontEntryCodePage = 0;
}

void Parser::commitColorEntry() {
    // An entry without components is stored too, because \cfN counts it: after
    // {\colortbl;\red255;} index 0 is automatic and index 1 is red. Entries past the limit are
    // dropped, and color() finds nothing for their indices.
    if (m_colors.size() < static_cast<size_t>(RtfReader::maxColorTableEntries))
        m_colors.push_back(m_colorEntry);
    m_colorEntry = {};
}

std::optional<QColor> Parser::color(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_colors.size())
        return std::nullopt;
    const ColorEntry& entry = m_colors[static_cast<size_t>(index)];
    if (!entry.set)
        return std::nullopt;  // the "auto" entry
    return QColor::fromRgb(entry.red, entry.green, entry.blue);
}

// Turns table indices and RTF units into final values. It reads the font and colour tables as they
// are now, which is why those have to come before the text that uses them.
TextAttributes Parser::attributesOf(const CharState& s, ScriptClass::Kind kind) const {
    int font = s.font;
    int halfPoints = s.halfPoints;
    bool bold = s.bold;
    bool italic = s.italic;
    const AssociatedFormat* associated = kind == ScriptClass::Asian     ? &s.asian
                                         : kind == ScriptClass::Complex ? &s.complex
                                                                        : nullptr;
    // Values are replaced one by one, so an associated font can go with the plain size.
    if (associated) {
        if (associated->font >= 0)
            font = associated->font;
        if (associated->halfPoints > 0)
            halfPoints = associated->halfPoints;
        if (associated->bold >= 0)
            bold = associated->bold != 0;
        if (associated->italic >= 0)
            italic = associated->italic != 0;
    }
    TextAttributes a;
    QString face = QStringLiteral("Helvetica");
    const int index = font >= 0 ? font : m_defaultFont;
    auto it = m_fonts.constFind(index);
    // A number that is not in the table falls back to the default font, and to Helvetica if that
    // is missing as well.
    if (it == m_fonts.constEnd())
        it = m_fonts.constFind(m_defaultFont);
    if (it != m_fonts.constEnd())
        face = it->name;
    QString faceName = FontFaces::withTraits(face, bold, italic);
    // Cutting to 16 below the limit leaves room for the ending that withTraits may add.
    if (faceName.size() > maxFontNameLength)  // keep what the writer gives back readable in full
        faceName = FontFaces::withTraits(face.left(maxFontNameLength - 16), bold, italic);
    // An odd count is a half size: 25 gives 12.5 points.
    a.font = FontDescriptor{faceName, halfPoints / 2.0};
    a.foregroundColor = color(s.foreground);
    a.backgroundColor = color(s.background);
    // A line colour without a line is left out, so it does not set formats apart.
    if (s.underline != 0) {
        a.underlineStyle = s.underline;
        a.underlineColor = color(s.underlineColor);
    }
    if (s.strike != 0) {
        a.strikethroughStyle = s.strike;
        a.strikethroughColor = color(s.strikeColor);
    }
    if (s.obliqueness != 0)
        a.obliqueness = static_cast<float>(s.obliqueness / 1000.0);
    if (s.shadow)
        a.shadow = TextShadow{s.shadowX / 20.0, s.shadowY / 20.0, s.shadowRadius / 20.0, color(s.shadowColor)};
    if (!s.link.isEmpty())
        a.link = s.link;
    return a;
}

// Looks at the last format first and then in the cache. The reference stays good until the next
// call, so the caller copies what it keeps.
const SharedAttributes& Parser::sharedAttributesOf(const CharState& s, ScriptClass::Kind kind) {
    if (m_lastKey && m_lastKey->kind == kind && m_lastKey->state == s)
        return m_lastAttributes;
    AttributesKey key{s, kind};
    auto it = m_attributes.constFind(key);
    if (it == m_attributes.constEnd()) {
        // Formats seen once each (a hostile document) must not pile up here.
        if (m_attributes.size() >= 4096)
            m_attributes.clear();
        it = m_attributes.insert(key, SharedAttributes(attributesOf(s, kind)));
    }
    // The insertion above copied the key, so it can be moved here.
    m_lastKey = std::move(key);
    m_lastAttributes = *it;
    return m_lastAttributes;
}

// The same source and alignment give the same aligned object, so neighbouring runs that shared
// attributes before still share them. The reference holds until the cache next changes;
// closeParagraph copies it at once.
const SharedAttributes& Parser::withAlignment(const SharedAttributes& attributes, ParagraphAlignment alignment) {
    const std::pair<const void*, int> key{attributes.identity(), int(alignment)};
    auto it = m_aligned.constFind(key);
    if (it == m_aligned.constEnd()) {
        if (m_aligned.size() >= 4096)
            m_aligned.clear();
        TextAttributes aligned = attributes.get();
        aligned.alignment = alignment;
        it = m_aligned.insert(key, {attributes, SharedAttributes(std::move(aligned))});
    }
    return it->second;
}

AttributedString Parser::result() {
    // Matters for a document that breaks off inside a group. Otherwise popGroup has already
    // emptied the buffer, and the call returns before it needs a state.
    flushBytes();
    if (m_highSurrogate && m_highSurrogateInText) {
        // The unpaired surrogate at the end joins the last text's format.
        if (m_runs.size() == m_paragraphFirstRun)
            m_runs.push_back({m_text.size(), 0,
                              m_runs.empty() ? sharedAttributesOf(CharState{}, ScriptClass::Latin) : m_lastRunAttributes});
        m_text += QChar(0xFFFD);
    }
    m_highSurrogate = 0;
    // The last paragraph has no mark; it keeps the alignment its text had.
    if (m_runs.size() > m_paragraphFirstRun)
        closeParagraph(m_lastTextAlignment);
    return AttributedString::fromRuns(std::move(m_text), std::move(m_runs));
}

}  // namespace

// Gives nothing exactly when the parser refuses: no RTF header, or groups nested past the limit.
std::optional<AttributedString> RtfReader::read(const QByteArray& rtf) {
    Parser parser(rtf);
    return parser.run();
}

// The parser's own way through the bytes, with only what can make it refuse
// them: the header, and a group opened deeper than allowed before the
// document's group closes. \binN data, escaped braces and control symbols are
// stepped over exactly as the parser steps over them.
RtfReader::Scan RtfReader::scan(const QByteArray& rtf) {
    // An empty result means that the parser would refuse the bytes. Otherwise the first value is
    // true, and the second tells whether the document's group closes before the bytes end.
    qsizetype pos = documentStart(rtf);
    if (pos < 0)
        return {};
    const qsizetype n = rtf.size();
    const char* data = rtf.constData();
    int depth = 0;
    while (pos < n) {
        // Most bytes are text: skip to the next one that matters.
        while (pos < n && data[pos] != '{' && data[pos] != '}' && data[pos] != '\\')
            ++pos;
        if (pos >= n)
            break;
        const char c = data[pos++];
        if (c == '{') {
            // The depth here equals the size of the parser's stack at the same brace.
            if (depth >= maxGroupDepth)
                return {};
            ++depth;
        } else if (c == '}') {
            // documentStart leaves pos at an opening brace, so the depth is at least 1 before a
            // closing one is met. What follows the document's group is not looked at, as in the
            // parser.
            if (--depth == 0)
                return {true, true};
        } else {
            if (pos >= n)
                break;
            if (!isLetter(data[pos])) {
                ++pos;  // a control symbol; the digits of \'hh are plain bytes here
                continue;
            }
            const ControlWord control = readControlWord(rtf, pos);
            // Binary data may hold braces and backslashes, which would upset the depth if they
            // were read.
            if (control.word == "bin")
                pos += binaryLength(control, n - pos);
        }
    }
    return {true, false};
}
