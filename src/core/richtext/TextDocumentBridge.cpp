/*
 * Turns an attributed string into the blocks and character formats of a QTextDocument and reads
 * them back. setContent splits the text at line feeds and gives each piece the format charFormat
 * makes from its run; attributedString walks the blocks and lets attributesOf undo that. Exact
 * values are stored as user properties beside the nearest thing Qt can draw, and a stored face or
 * line style counts only while it agrees with what Qt now shows, so changes made in the editor
 * win. Alignment travels apart, in the block formats. The same paletteText must be given in both
 * directions, or runs of that colour come back without it.
 */
#include "core/richtext/TextDocumentBridge.h"

#include "core/richtext/FontFaces.h"

#include <QFont>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Values Qt has no place for travel in user properties of the formats.
constexpr int FaceNameProperty = TextDocumentBridge::FaceNameProperty;
constexpr int UnderlineValueProperty = TextDocumentBridge::UnderlineValueProperty;
constexpr int StrikethroughValueProperty = TextDocumentBridge::StrikethroughValueProperty;
constexpr int StrikethroughColorProperty = TextDocumentBridge::StrikethroughColorProperty;
constexpr int ObliquenessProperty = TextDocumentBridge::ObliquenessProperty;
constexpr int ShadowProperty = TextDocumentBridge::ShadowProperty;
constexpr int WritingDirectionProperty = TextDocumentBridge::WritingDirectionProperty;

// Only the pattern bits choose the style, so Thick and Double draw as a single line: 0x0109 gives
// DotLine, 0x0009 gives SingleUnderline. The full value survives in UnderlineValueProperty.
QTextCharFormat::UnderlineStyle qtUnderline(int style) {
    // Tested first, because 0 has no pattern bits and would fall to the default, which draws a
    // line.
    if (style == 0)
        return QTextCharFormat::NoUnderline;
    switch (style & 0x0F00) {
    case LineStyle::PatternDot: return QTextCharFormat::DotLine;
    case LineStyle::PatternDash: return QTextCharFormat::DashUnderline;
    case LineStyle::PatternDashDot: return QTextCharFormat::DashDotLine;
    case LineStyle::PatternDashDotDot: return QTextCharFormat::DashDotDotLine;
    default: return QTextCharFormat::SingleUnderline;
    }
}

// The value for an underline whose stored one is missing or no longer fits. Styles without a
// pattern of their own here, such as a wave, become Single; so would NoUnderline, which the caller
// has to sort out first.
int underlineValue(QTextCharFormat::UnderlineStyle style) {
    switch (style) {
    case QTextCharFormat::DotLine: return LineStyle::Single | LineStyle::PatternDot;
    case QTextCharFormat::DashUnderline: return LineStyle::Single | LineStyle::PatternDash;
    case QTextCharFormat::DashDotLine: return LineStyle::Single | LineStyle::PatternDashDot;
    case QTextCharFormat::DashDotDotLine: return LineStyle::Single | LineStyle::PatternDashDotDot;
    default: return LineStyle::Single;
    }
}

// AlignLeading has the same value as AlignLeft, and Qt mirrors both in right-to-left text.
// AlignAbsolute holds a chosen side in place and is also what lets alignmentOf tell Left from
// Natural.
Qt::Alignment qtAlignment(ParagraphAlignment alignment) {
    switch (alignment) {
    case ParagraphAlignment::Natural: return Qt::AlignLeading;
    case ParagraphAlignment::Left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case ParagraphAlignment::Center: return Qt::AlignHCenter;
    case ParagraphAlignment::Right: return Qt::AlignRight | Qt::AlignAbsolute;
    case ParagraphAlignment::Justified: return Qt::AlignJustify;
    }
    // Reached only by a value outside the enumeration.
    return Qt::AlignLeading;
}

std::optional<ParagraphAlignment> alignmentOf(const QTextBlockFormat& format) {
    // A block whose alignment was never set has to read as absent; alignment() would report left
    // for it, which would then pass for Natural.
    if (!format.hasProperty(QTextFormat::BlockAlignment))
        return std::nullopt;
    // The mask keeps AlignAbsolute along with the horizontal flags; the test for Left below
    // depends on it.
    const Qt::Alignment a = format.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
        return ParagraphAlignment::Center;
    if (a & Qt::AlignJustify)
        return ParagraphAlignment::Justified;
    if (a & Qt::AlignRight)  // AlignTrailing is AlignRight
        return ParagraphAlignment::Right;
    // With centre, justified and right ruled out, the flag alone separates a fixed left from the
    // leading side.
    if (a & Qt::AlignAbsolute)
        return ParagraphAlignment::Left;
    return ParagraphAlignment::Natural;
}

// Without an alignment the property stays off, which alignmentOf reads back as absent.
QTextBlockFormat blockFormat(const std::optional<ParagraphAlignment>& alignment) {
    QTextBlockFormat format;
    if (alignment)
        format.setAlignment(qtAlignment(*alignment));
    return format;
}

// An invalid QVariant stands for no colour, so a shadow without one still fills all four places of
// its list. colorFrom turns it back into an absent value.
QVariant colorVariant(const std::optional<QColor>& color) {
    return color ? QVariant(*color) : QVariant();
}

std::optional<QColor> colorFrom(const QVariant& value) {
    if (!value.isValid() || !value.canConvert<QColor>())
        return std::nullopt;
    return value.value<QColor>();
}

// Sets only what the run has, since attributesOf takes a missing property for an attribute that is
// not set. Alignment is not carried: it belongs to the block format.
QTextCharFormat charFormat(const TextAttributes& a, const QColor& paletteText = {}) {
    QTextCharFormat f;
    if (a.font) {
        const FontFaces::FaceTraits traits = FontFaces::traits(a.font->faceName);
        f.setFontFamilies(QStringList{traits.family});
        f.setFontPointSize(a.font->pointSize);
        f.setFontWeight(traits.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(traits.italic);
        // Family, weight and slant cannot tell apart two faces that share them; the stored name
        // lets fontOf return the very one given.
        f.setProperty(FaceNameProperty, a.font->faceName);
    }
    // Text in the palette colour gets no brush, so the view's own colour applies to it. An invalid
    // paletteText equals no valid colour, and then each valid colour is written out.
    if (a.foregroundColor && *a.foregroundColor != paletteText)
        f.setForeground(QBrush(*a.foregroundColor));
    if (a.backgroundColor)
        f.setBackground(QBrush(*a.backgroundColor));
    if (a.underlineStyle) {
        f.setUnderlineStyle(qtUnderline(*a.underlineStyle));
        f.setProperty(UnderlineValueProperty, *a.underlineStyle);
    }
    if (a.underlineColor)
        f.setUnderlineColor(*a.underlineColor);
    // An explicit 0 draws no line but is still recorded, so it comes back as 0 and not as absent.
    if (a.strikethroughStyle) {
        f.setFontStrikeOut(*a.strikethroughStyle != 0);
        f.setProperty(StrikethroughValueProperty, *a.strikethroughStyle);
    }
    if (a.strikethroughColor)
        f.setProperty(StrikethroughColorProperty, *a.strikethroughColor);
    if (a.obliqueness)
        f.setProperty(ObliquenessProperty, *a.obliqueness);
    // attributesOf reads these by position and expects exactly four: x, y, blur, colour.
    if (a.shadow)
        f.setProperty(ShadowProperty, QVariantList{a.shadow->offsetX, a.shadow->offsetY, a.shadow->blurRadius,
                                                   colorVariant(a.shadow->color)});
    // An empty list is stored too, and comes back as an empty list instead of an absent one.
    if (a.writingDirection) {
        QVariantList values;
        for (const int v : *a.writingDirection)
            values << v;
        f.setProperty(WritingDirectionProperty, values);
    }
    if (a.link) {
        f.setAnchor(true);
        f.setAnchorHref(*a.link);
    }
    return f;
}

// Rebuilds the descriptor from what the format shows now, preferring the stored face name where it
// still fits. Neither a family nor a stored name means the run has no font.
std::optional<FontDescriptor> fontOf(const QTextCharFormat& f) {
    const QStringList families = f.fontFamilies().toStringList();
    const QString stored = f.property(FaceNameProperty).toString();
    if (families.isEmpty() && stored.isEmpty())
        return std::nullopt;
    // A missing or zero point size falls back to the system font size.
    const double size = f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0
                            ? f.fontPointSize()
                            : AttributedString::systemFontSize;
    const bool bold = f.fontWeight() >= QFont::DemiBold;
    const bool italic = f.fontItalic();
    const QString family = families.isEmpty() ? FontFaces::traits(stored).family : families.first();
    if (!stored.isEmpty()) {
        // The stored face stands as long as the editor left family and style alone.
        const FontFaces::FaceTraits traits = FontFaces::traits(stored);
        // If a stored bold face now has normal weight, the bold flags differ and a face is made
        // from the family and the current style instead.
        if (traits.family.compare(family, Qt::CaseInsensitive) == 0 && traits.bold == bold && traits.italic == italic)
            return FontDescriptor{stored, size};
    }
    return FontDescriptor{FontFaces::face(family, bold, italic), size};
}

// The reverse of charFormat, except that alignment stays unset; attributedString fills it in from
// the block.
TextAttributes attributesOf(const QTextCharFormat& f, const QColor& paletteText = {}) {
    TextAttributes a;
    a.font = fontOf(f);
    // Any format without a brush of its own reads as the palette colour when one is given, which
    // undoes the omission in charFormat.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        a.foregroundColor = f.foreground().color();
    else if (paletteText.isValid())
        a.foregroundColor = paletteText;
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        a.backgroundColor = f.background().color();

    const QVariant underline = f.property(UnderlineValueProperty);
    const QTextCharFormat::UnderlineStyle qtStyle = f.underlineStyle();
    // No line drawn: a stored 0 is an explicit none, while any other stored value means the editor
    // took the underline away, so the attribute is dropped.
    if (qtStyle == QTextCharFormat::NoUnderline) {
        if (underline.isValid() && underline.toInt() == 0)
            a.underlineStyle = 0;
    } else {
        // The stored value holds while it would still draw the current style. Stored 0x0009 under
        // SingleUnderline stays 0x0009; if the editor switched to DotLine, the result is 0x0101.
        a.underlineStyle = underline.isValid() && qtUnderline(underline.toInt()) == qtStyle ? underline.toInt()
                                                                                            : underlineValue(qtStyle);
    }
    if (f.hasProperty(QTextFormat::TextUnderlineColor))
        a.underlineColor = f.underlineColor();

    const QVariant strike = f.property(StrikethroughValueProperty);
    // Qt knows only on and off here: a struck run keeps its stored non-zero value or becomes
    // Single, and a run no longer struck loses a non-zero one.
    if (f.fontStrikeOut())
        a.strikethroughStyle = strike.isValid() && strike.toInt() != 0 ? strike.toInt() : LineStyle::Single;
    else if (strike.isValid() && strike.toInt() == 0)
        a.strikethroughStyle = 0;
    a.strikethroughColor = colorFrom(f.property(StrikethroughColorProperty));

    if (f.hasProperty(ObliquenessProperty))
        a.obliqueness = f.property(ObliquenessProperty).toFloat();
    const QVariantList shadow = f.property(ShadowProperty).toList();
    // A format without the property yields an empty list, so the shadow stays absent.
    if (shadow.size() == 4)
        a.shadow = TextShadow{shadow[0].toDouble(), shadow[1].toDouble(), shadow[2].toDouble(), colorFrom(shadow[3])};
    if (f.hasProperty(WritingDirectionProperty)) {
        QList<int> values;
        for (const QVariant& v : f.property(WritingDirectionProperty).toList())
            values << v.toInt();
        a.writingDirection = values;
    }
    if (f.isAnchor() && !f.anchorHref().isEmpty())
        a.link = f.anchorHref();
    return a;
}

}  // namespace

void TextDocumentBridge::setContent(QTextDocument& document, const AttributedString& text, const QColor& paletteText) {
    document.clear();
    QTextCursor cursor(&document);
    // Groups all the insertions into one edit, so the document reports and lays out the change
    // once, at endEditBlock.
    cursor.beginEditBlock();
    const QString& chars = text.string();
    const QList<AttributeRun>& runs = text.runs();
    qsizetype runIndex = 0;
    qsizetype start = 0;

    // The first block's own formats: typing into an empty paragraph uses them.
    const TextAttributes first = text.attributesAt(0);
    cursor.setBlockFormat(blockFormat(first.alignment));
    cursor.setBlockCharFormat(charFormat(first, paletteText));

    // Each pass handles one paragraph. For "ab\ncd" the first covers 0 to 2 and the second 3 to 5;
    // a text ending in a line feed gets a last pass that adds nothing to its empty block.
    while (start <= chars.size()) {
        qsizetype end = chars.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = chars.size();
        // Runs that end at or before this paragraph are done with for good, which relies on the
        // runs being in ascending order.
        while (runIndex < runs.size() && runs[runIndex].location + runs[runIndex].length <= start)
            ++runIndex;
        // Uses an index of its own because a run may reach into later paragraphs. With "ab\ncd", a
        // run over 1 to 4 gives "b" in this pass and "c" in the next.
        for (qsizetype r = runIndex; r < runs.size() && runs[r].location < end; ++r) {
            const qsizetype s = std::max(runs[r].location, start);
            const qsizetype e = std::min(runs[r].location + runs[r].length, end);
            if (s < e)
                cursor.insertText(chars.mid(s, e - s), charFormat(runs[r].attributes, paletteText));
        }
        if (end >= chars.size())
            break;
        // The paragraph mark's format is the next block's character format.
        const std::optional<ParagraphAlignment> next =
            end + 1 < chars.size() ? text.attributesAt(end + 1).alignment : text.attributesAt(end).alignment;
        // The new block takes the alignment of its first character; an empty last paragraph has
        // none, so it takes that of the line feed before it.
        cursor.insertBlock(blockFormat(next), charFormat(text.attributesAt(end), paletteText));
        start = end + 1;
    }
    cursor.endEditBlock();
}

AttributedString TextDocumentBridge::attributedString(const QTextDocument& document, const QColor& paletteText) {
    AttributedString result;
    // Long texts use few distinct formats: each is read once, by its index in the document.
    QHash<int, TextAttributes> byFormatIndex;
    // The reference points into the hash and holds only until the next insertion, so callers copy
    // the value.
    auto attributesAt = [&byFormatIndex, &paletteText](const QTextFragment& fragment) -> const TextAttributes& {
        const int index = fragment.charFormatIndex();
        auto it = byFormatIndex.constFind(index);
        if (it == byFormatIndex.constEnd())
            it = byFormatIndex.insert(index, attributesOf(fragment.charFormat(), paletteText));
        return *it;
    };
    std::optional<ParagraphAlignment> previousAlignment;
    bool firstBlock = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const std::optional<ParagraphAlignment> alignment = alignmentOf(block.blockFormat());
        if (!firstBlock) {
            // The line feed is written when the following block is reached, as that block's
            // character format holds its attributes. Its alignment is the previous block's,
            // because it ends that paragraph.
            TextAttributes mark = attributesOf(block.charFormat(), paletteText);
            mark.alignment = previousAlignment;
            result.append(QStringLiteral("\n"), mark);
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Pasted images and other objects are not text; attachments hold files.
            if (!fragment.isValid() || fragment.charFormat().objectType() != QTextFormat::NoObject)
                continue;
            // A copy, since paragraphs of different alignment can share one cached format.
            TextAttributes attributes = attributesAt(fragment);
            attributes.alignment = alignment;
            result.append(fragment.text(), attributes);
        }
        previousAlignment = alignment;
        firstBlock = false;
    }
    return result;
}

// The leading :: is needed here and in blockFormat below: inside the class the plain name finds
// the member itself, which would call itself without end.
QTextCharFormat TextDocumentBridge::charFormat(const TextAttributes& attributes, const QColor& paletteText) {
    return ::charFormat(attributes, paletteText);
}

TextAttributes TextDocumentBridge::attributes(const QTextCharFormat& format, const QColor& paletteText) {
    return attributesOf(format, paletteText);
}

QTextBlockFormat TextDocumentBridge::blockFormat(const std::optional<ParagraphAlignment>& alignment) {
    return ::blockFormat(alignment);
}
