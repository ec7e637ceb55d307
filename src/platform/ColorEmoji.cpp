#include "platform/ColorEmoji.h"

#include <QObject>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>

#include <unicode/uchar.h>

#include <algorithm>

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kTextStyle = 0xFE0E;
constexpr char32_t kEmojiStyle = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;
// The lowest character shown as emoji without U+FE0F: a text with nothing
// at or above it (U+FE0F and the other planes lie higher) has no emoji.
constexpr char16_t kFirstEmojiUnit = 0x231A;

bool has(char32_t c, UProperty property) { return u_hasBinaryProperty(UChar32(c), property); }

// Parts of an emoji that never stand alone: they belong to the emoji before them.
bool continuesEmoji(char32_t c) {
    return c == kZeroWidthJoiner || c == kEmojiStyle || c == kKeycap || has(c, UCHAR_EMOJI_MODIFIER) ||
           (c >= 0xE0020 && c <= 0xE007F);  // tags of subdivision flags
}

const char* const kFollowerName = "penmoorColorEmojiFollower";

}  // namespace

QString ColorEmoji::fontFamily() { return QStringLiteral("Noto Color Emoji"); }

QTextCharFormat ColorEmoji::format() {
    QTextCharFormat format;
    // Both keys: the text's own format may name its face by either.
    format.setFontFamilies(QStringList{fontFamily()});
    format.setProperty(QTextFormat::FontFamily, fontFamily());
    return format;
}

QList<ColorEmoji::Run> ColorEmoji::runs(const QString& text) {
    QList<Run> found;
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= kFirstEmojiUnit; }))
        return found;
    // The code point at a UTF-16 offset and its length in units (0 past the end).
    const auto pointAt = [&text](qsizetype at) -> std::pair<char32_t, int> {
        if (at >= text.size()) return {0, 0};
        const QChar unit = text.at(at);
        if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
            return {QChar::surrogateToUcs4(unit, text.at(at + 1)), 2};
        return {unit.unicode(), 1};
    };
    bool previousInRun = false;
    char32_t previous = 0;
    for (qsizetype at = 0; at < text.size();) {
        const auto [c, units] = pointAt(at);
        const char32_t next = pointAt(at + units).first;
        const bool styledNext = next == kEmojiStyle || (next >= 0x1F3FB && next <= 0x1F3FF);  // U+FE0F, skin tones
        bool inRun = false;
        if (previousInRun && continuesEmoji(c))
            inRun = true;
        else if (previousInRun && previous == kZeroWidthJoiner && has(c, UCHAR_EMOJI))
            inRun = true;  // the next part of a joined emoji (🏃‍♀️)
        else if (next == kTextStyle)
            inRun = false;  // asked for as text
        else if (c >= kFirstEmojiUnit && has(c, UCHAR_EMOJI_PRESENTATION))
            inRun = true;
        else if (styledNext && has(c, UCHAR_EMOJI))
            inRun = true;  // ☀️, 1️⃣, ☝🏽
        if (inRun) {
            if (previousInRun)
                found.last().length += units;
            else
                found.append(Run{int(at), units});
        }
        previousInRun = inRun;
        previous = c;
        at += units;
    }
    return found;
}

QList<QTextLayout::FormatRange> ColorEmoji::formats(const QString& text) {
    QList<QTextLayout::FormatRange> ranges;
    const QList<Run> found = runs(text);
    if (found.isEmpty()) return ranges;
    const QTextCharFormat emoji = format();
    for (const Run& run : found) ranges.append(QTextLayout::FormatRange{run.start, run.length, emoji});
    return ranges;
}

void ColorEmoji::applyToBlocks(QTextDocument& document, int from, int to) {
    if (to < 0) to = document.characterCount();
    // A document not yet laid out gets its layout now, so that the change
    // below is handed to it rather than left pending for the next edit.
    document.documentLayout();
    for (QTextBlock block = document.findBlock(std::max(0, from)); block.isValid() && block.position() <= to;
         block = block.next()) {
        QTextLayout* layout = block.layout();
        if (!layout) continue;
        const QList<QTextLayout::FormatRange> wanted = formats(block.text());
        if (wanted == layout->formats()) continue;
        layout->setFormats(wanted);
        // Lays the block out again. Outside an edit this reaches only the
        // layout; inside one (a contentsChange being told) it joins that change.
        document.markContentsDirty(block.position(), block.length());
    }
}

void ColorEmoji::follow(QTextDocument* document) {
    if (!document || document->findChild<QObject*>(QLatin1String(kFollowerName), Qt::FindDirectChildrenOnly)) return;
    auto* follower = new QObject(document);
    follower->setObjectName(QLatin1String(kFollowerName));
    QPointer<QTextDocument> watched(document);
    QObject::connect(document, &QTextDocument::contentsChange, follower, [watched](int position, int, int added) {
        if (watched) applyToBlocks(*watched, position, position + added);
    });
    applyToBlocks(*document);
}
