#include "platform/HandWrittenJson.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// Strict JSON, as Penmoor writes it; UTF-8 is checked so that a damaged
// text is caught at its place.
constexpr unsigned kStrict = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
constexpr unsigned kLenient = kStrict | rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;

// More slips than this are not looked for one by one: the lenient reading
// still reads past them.
constexpr int kSlipsTold = 50;

struct Position {
    int line = 1;
    int column = 1;
};

Position positionAt(const QByteArray& text, qsizetype offset) {
    Position p;
    for (qsizetype i = 0; i < offset && i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++p.column;  // the first byte of a character
        }
    }
    return p;
}

// Spaces over a slip, line breaks kept, so later offsets keep their lines.
void blank(QByteArray& text, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i)
        if (text.at(i) != '\n') text[i] = ' ';
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a strict reading stops, the slip that stands there, blanked out of
// the text; none when what stands there is no slip.
std::optional<HandWrittenJson::Slip> takeSlip(QByteArray& text, qsizetype at) {
    if (text.mid(at, 2) == "//") {
        const qsizetype end = text.indexOf('\n', at);
        blank(text, at, end < 0 ? text.size() : end);
        return HandWrittenJson::Slip{positionAt(text, at).line, HandWrittenJson::Slip::comment};
    }
    if (text.mid(at, 2) == "/*") {
        const qsizetype end = text.indexOf("*/", at + 2);
        if (end < 0) return std::nullopt;
        const int line = positionAt(text, at).line;
        blank(text, at, end + 2);
        return HandWrittenJson::Slip{line, HandWrittenJson::Slip::comment};
    }
    if (at < text.size() && (text.at(at) == '}' || text.at(at) == ']')) {
        qsizetype comma = at - 1;
        while (comma >= 0 && isJsonSpace(text.at(comma))) --comma;
        if (comma < 0 || text.at(comma) != ',') return std::nullopt;
        blank(text, comma, comma + 1);
        return HandWrittenJson::Slip{positionAt(text, comma).line, HandWrittenJson::Slip::trailingComma};
    }
    return std::nullopt;
}

}  // namespace

HandWrittenJson::Result HandWrittenJson::read(const QByteArray& written) {
    // A byte order mark, as some editors write one, is no character of the text.
    const QByteArray text = written.startsWith("\xEF\xBB\xBF") ? written.mid(3) : written;
    Result result;
    rapidjson::Document lenient;
    lenient.Parse<kLenient>(text.constData(), size_t(text.size()));
    if (lenient.HasParseError()) {
        const Position p = positionAt(text, qsizetype(lenient.GetErrorOffset()));
        result.line = p.line;
        result.column = p.column;
        result.reason = QString::fromLatin1(rapidjson::GetParseError_En(lenient.GetParseError()));
        return result;
    }
    // The slips, one strict reading each: each stops at the next one.
    QByteArray rest = text;
    while (result.slips.size() < kSlipsTold) {
        rapidjson::Document strict;
        strict.Parse<kStrict>(rest.constData(), size_t(rest.size()));
        if (!strict.HasParseError()) break;
        const std::optional<Slip> slip = takeSlip(rest, qsizetype(strict.GetErrorOffset()));
        if (!slip) break;
        result.slips.append(*slip);
    }
    rapidjson::StringBuffer plain;
    rapidjson::Writer<rapidjson::StringBuffer> writer(plain);
    lenient.Accept(writer);
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray(plain.GetString(), qsizetype(plain.GetSize())), &error);
    if (error.error != QJsonParseError::NoError) {
        result.line = 1;
        result.column = 1;
        result.reason = error.errorString();
        return result;
    }
    result.document = std::move(document);
    return result;
}
