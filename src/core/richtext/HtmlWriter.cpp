/*
 * Turns an attributed string into a complete HTML document, and cuts such a document down to a
 * fragment whose class names will not clash with others. Writing walks the text paragraph by
 * paragraph: the format of a paragraph's first character goes into the paragraph's rule, and runs
 * that read differently get a span. Two class tables collect the rules as the body grows, so the
 * style block is put together after the body and placed before it. The fragment step is a plain
 * text search: it renames the rules first and then uses the resulting name maps on the class
 * attributes of the body.
 */
#include "core/richtext/HtmlWriter.h"

#include "core/richtext/FontFaces.h"

#include <QHash>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace {

// Escapes character by character, so an ampersand it writes is not escaped again. Both quote marks
// are covered, which lets the result stand in a quoted attribute as well as between tags. A line
// separator (0x2028) becomes a line break element and a null character is dropped.
void appendEscaped(QString& out, QStringView text) {
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case 0x2028: out += QLatin1String("<br>"); break;
        case 0: break;
        default: out += ch;
        }
    }
}

// The 16 spare characters hold a few escapes before the string has to grow.
QString escaped(QStringView text) {
    QString out;
    out.reserve(text.size() + 16);
    appendEscaped(out, text);
    return out;
}

// Font family names go into CSS inside a style element: keep only characters
// that cannot end a string, a rule or the element.
QString cssFamily(const QString& family) {
    QString out;
    for (const QChar ch : family) {
        // Letters of any script pass; quotes, backslashes, semicolons, braces and angle brackets
        // do not. "Foo's; Bar" comes out as "Foos Bar".
        if (ch.isLetterOrNumber() || ch == QLatin1Char(' ') || ch == QLatin1Char('-') ||
            ch == QLatin1Char('_') || ch == QLatin1Char('.'))
            out += ch;
    }
    // A name made up of dropped characters alone ends up empty, and characterDeclarations then
    // writes the generic family without a quoted name.
    return out.trimmed();
}

// Opaque colours become "#rrggbb"; others keep their alpha with two decimals, so an alpha of 128
// is 128 / 255 and reads 0.50.
QString cssColor(const QColor& color) {
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 2));
}

// The number has one decimal and a point whatever the locale, as CSS needs: 12 gives "12.0px".
QString px(double value) {
    return QString::number(value, 'f', 1) + QLatin1String("px");
}

// Lists declarations for the attributes that are set, in a fixed order. The order matters twice: a
// later declaration of the same property wins, and write compares these lists to decide whether a
// run needs a span.
QStringList characterDeclarations(const TextAttributes& a) {
    QStringList d;
    if (a.font) {
        const FontFaces::FaceTraits traits = FontFaces::traits(a.font->faceName);
        const QString family = cssFamily(traits.family);
        // A generic family after the named one: a web engine that refuses the
        // stand-in the system offers for a missing family takes the generic
        // one, not its default serif face.
        d << QStringLiteral("font-family: %1")
                 .arg(family.isEmpty() ? QStringLiteral("sans-serif")
                                       : QLatin1Char('\'') + family + QStringLiteral("', ") +
                                             FontFaces::genericFamily(family));
        // The point size is written as the pixel number without conversion.
        d << QStringLiteral("font-size: ") + px(a.font->pointSize);
        d << QStringLiteral("font-weight: ") + (traits.bold ? QLatin1String("bold") : QLatin1String("normal"));
        d << QStringLiteral("font-style: ") + (traits.italic ? QLatin1String("italic") : QLatin1String("normal"));
    }
    // Stands after the font's own font-style so that it overrides the italic or normal written
    // there.
    if (a.obliqueness && *a.obliqueness != 0.0f)
        d << QStringLiteral("font-style: oblique");
    if (a.foregroundColor)
        d << QStringLiteral("color: ") + cssColor(*a.foregroundColor);
    if (a.backgroundColor)
        d << QStringLiteral("background-color: ") + cssColor(*a.backgroundColor);
    // Both lines share one CSS property, so their names are gathered first: underline and
    // strikethrough together give "underline line-through". Two declarations would leave just the
    // second in force.
    QStringList lines;
    if (a.underlineStyle && *a.underlineStyle != 0)
        lines << QStringLiteral("underline");
    if (a.strikethroughStyle && *a.strikethroughStyle != 0)
        lines << QStringLiteral("line-through");
    if (!lines.isEmpty()) {
        d << QStringLiteral("text-decoration: ") + lines.join(QLatin1Char(' '));
        // One colour serves both lines. An underline decides it, even when it has no colour of its
        // own; the strikethrough colour counts when there is no underline.
        const std::optional<QColor>& lineColor =
            a.underlineStyle && *a.underlineStyle != 0 ? a.underlineColor : a.strikethroughColor;
        // Must follow text-decoration, a shorthand that resets a colour given before it.
        if (lineColor)
            d << QStringLiteral("text-decoration-color: ") + cssColor(*lineColor);
    }
    if (a.shadow) {
        d << QStringLiteral("text-shadow: %1 %2 %3 %4")
                 .arg(px(a.shadow->offsetX), px(a.shadow->offsetY), px(a.shadow->blurRadius),
                      a.shadow->color ? cssColor(*a.shadow->color) : QStringLiteral("rgba(0, 0, 0, 0.33)"));
    }
    // The first value alone is used. Its lowest bit picks right-to-left and the next bit picks
    // override over embedding: 3 gives rtl with bidi-override, 0 gives ltr with embed.
    if (a.writingDirection && !a.writingDirection->isEmpty()) {
        const int value = a.writingDirection->first();
        d << QStringLiteral("direction: ") + ((value & 1) ? QLatin1String("rtl") : QLatin1String("ltr"));
        d << QStringLiteral("unicode-bidi: ") + ((value & 2) ? QLatin1String("bidi-override") : QLatin1String("embed"));
    }
    return d;
}

// Texts use few distinct styles; remembering the last ones saves rebuilding
// the same declarations for every run.
class DeclarationCache {
public:
    // The reference points into the list, and a later call that adds an entry can invalidate it,
    // so callers copy the result before they ask again.
    const QStringList& of(const TextAttributes& attributes) {
        for (const auto& [key, value] : m_entries) {
            if (key == attributes)
                return value;
        }
        // The oldest entry goes first; a hit does not move an entry back.
        if (m_entries.size() >= 16)
            m_entries.removeFirst();
        m_entries.append({attributes, characterDeclarations(attributes)});
        return m_entries.last().second;
    }

private:
    QList<std::pair<TextAttributes, QStringList>> m_entries;
};

// An empty result means that no alignment was set, and write then adds no declaration. Natural
// becomes "start", which follows the writing direction.
QString alignmentDeclaration(const std::optional<ParagraphAlignment>& alignment) {
    if (!alignment)
        return {};
    switch (*alignment) {
    case ParagraphAlignment::Natural: return QStringLiteral("text-align: start");
    case ParagraphAlignment::Left: return QStringLiteral("text-align: left");
    case ParagraphAlignment::Center: return QStringLiteral("text-align: center");
    case ParagraphAlignment::Right: return QStringLiteral("text-align: right");
    case ParagraphAlignment::Justified: return QStringLiteral("text-align: justify");
    }
    return {};
}

// Only links a reader may safely follow from a printed page become anchors.
std::optional<QString> safeHref(const QString& link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // A link without a scheme, such as "page.html" or "#top", fails the test below and stays plain
    // text.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return std::nullopt;
    // The fully encoded form is pure ASCII, so Latin-1 loses nothing. It can still hold an
    // ampersand, hence the escaping in write.
    return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

// Hands out one numbered class per distinct declaration text, in order of first use. Numbers run
// from 1 without gaps, which renameRules depends on because it stops at the first missing one.
class ClassTable {
public:
    explicit ClassTable(QString prefix) : m_prefix(std::move(prefix)) {}

    QString nameFor(const QString& declarations) {
        const auto it = m_names.constFind(declarations);
        if (it != m_names.constEnd())
            return *it;
        // Taken before the text is appended: with an empty table the size is 0 and the name ends
        // in 1.
        const QString name = m_prefix + QString::number(m_order.size() + 1);
        m_names.insert(declarations, name);
        m_order.append(declarations);
        return name;
    }

    // Names are rebuilt from the position in m_order and must match those of nameFor. The blank
    // before the brace is part of what renameRules looks for.
    QString rules(const QString& element) const {
        QString out;
        for (int i = 0; i < m_order.size(); ++i)
            out += element + QLatin1Char('.') + m_prefix + QString::number(i + 1) + QLatin1String(" {") +
                   m_order[i] + QLatin1String("}\n");
        return out;
    }

private:
    QString m_prefix;
    QHash<QString, QString> m_names;
    QStringList m_order;
};

}  // namespace

// A newline ends a paragraph and does not open another by itself: "a\nb\n" gives two paragraphs,
// "a\n\nb" gives three with an empty one in the middle, and an empty text gives an empty body.
QString HtmlWriter::write(const AttributedString& text) {
    const QString& chars = text.string();
    ClassTable paragraphClasses(QStringLiteral("p"));
    ClassTable spanClasses(QStringLiteral("s"));
    QString body;

    DeclarationCache declarationsOf;
    // What each attribute object becomes, worked out once: a long text has
    // many runs in a few formats.
    struct RunStyle {
        bool made = false;
        QStringList declarations;
        std::optional<QString> href;
        // Filled when a run first needs a span, so a format that only serves as a paragraph's base
        // adds no span rule.
        QString spanClass;
        // Needed beside comparedWith, whose null could not tell "not compared yet" from a base
        // without identity.
        bool compared = false;
        const void* comparedWith = nullptr;
        bool differsFromBase = false;
    };
    // Keyed by the identity of the attribute object. The runs of text do not change during the
    // call, so one identity stands for the same attributes throughout.
    QHash<const void*, RunStyle> runStyles;
    qsizetype start = 0;
    qsizetype runIndex = 0;
    while (start < chars.size()) {
        qsizetype end = chars.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = chars.size();
        // For an empty paragraph this is the format of its newline; start lies inside the text by
        // the loop condition.
        const TextAttributes base = text.attributesAt(start);
        const QStringList baseDeclarations = declarationsOf.of(base);
        QStringList paragraphDeclarations{QStringLiteral("margin: 0.0px 0.0px 0.0px 0.0px"),
                                          QStringLiteral("white-space: pre-wrap")};
        if (const QString align = alignmentDeclaration(base.alignment); !align.isEmpty())
            paragraphDeclarations << align;
        paragraphDeclarations << baseDeclarations;
        // An empty paragraph gets a minimum height from its font: 12 points give 13.8px.
        if (end == start && base.font)
            paragraphDeclarations << QStringLiteral("min-height: ") + px(base.font->pointSize * 1.15);
        const QString paragraphClass = paragraphClasses.nameFor(paragraphDeclarations.join(QLatin1String("; ")));

        body += QLatin1String("<p class=\"") + paragraphClass + QLatin1String("\">");
        if (end == start)
            body += QLatin1String("<br>");
        const QList<AttributeRun>& runs = text.runs();
        // Moves forward only, as paragraphs come in order. A run that reaches past the paragraph's
        // newline is kept, since the next paragraph needs it too.
        while (runIndex < runs.size() && runs[runIndex].location + runs[runIndex].length <= start)
            ++runIndex;
        const void* baseIdentity = runIndex < runs.size() ? runs[runIndex].attributes.identity() : nullptr;
        for (qsizetype r = runIndex; r < runs.size() && runs[r].location < end; ++r) {
            const AttributeRun& run = runs[r];
            // Clips the run to the paragraph: a run over 3 to 10 in a paragraph over 5 to 8 gives
            // 5 to 8.
            const qsizetype s = std::max(run.location, start);
            const qsizetype e = std::min(run.location + run.length, end);
            if (s >= e)
                continue;
            // The reference holds until the next insertion into the hash, which comes no earlier
            // than the next turn of the loop.
            RunStyle& style = runStyles[run.attributes.identity()];
            if (!style.made) {
                style.declarations = declarationsOf.of(run.attributes);
                if (run.attributes->link)
                    style.href = safeHref(*run.attributes->link);
                style.made = true;
            }
            // The answer depends on the base as well as on the run, so it is worked out again when
            // the base changes. Declarations are compared, not attributes: a difference in link or
            // alignment alone makes no span.
            if (style.comparedWith != baseIdentity || !style.compared) {
                style.differsFromBase = style.declarations != baseDeclarations;
                style.comparedWith = baseIdentity;
                style.compared = true;
            }
            // The anchor encloses the span, and the closing order below mirrors that. A link over
            // several runs becomes several anchors side by side.
            if (style.href)
                body += QLatin1String("<a href=\"") + escaped(*style.href) + QLatin1String("\">");
            if (style.differsFromBase) {
                if (style.spanClass.isEmpty())
                    style.spanClass = spanClasses.nameFor(style.declarations.join(QLatin1String("; ")));
                body += QLatin1String("<span class=\"");
                body += style.spanClass;
                body += QLatin1String("\">");
            }
            appendEscaped(body, QStringView(chars).mid(s, e - s));
            if (style.differsFromBase)
                body += QLatin1String("</span>");
            if (style.href)
                body += QLatin1String("</a>");
        }
        body += QLatin1String("</p>\n");
        start = end + 1;
    }

    QString html = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
        "<html>\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
        "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\">\n"
        "<title></title>\n"
        "<style type=\"text/css\">\n");
    // The tables are complete only now that the body has been walked.
    html += paragraphClasses.rules(QStringLiteral("p"));
    html += spanClasses.rules(QStringLiteral("span"));
    html += QLatin1String("</style>\n</head>\n<body>\n");
    html += body;
    html += QLatin1String("</body>\n</html>\n");
    return html;
}

namespace {

// The leading letters keep the name valid CSS, where a class may not begin with a digit as a UUID
// can. The length, 3 + 36, is counted on when fragmentWithUniqueClasses reserves room.
QString newClassName() {
    return QStringLiteral("pn-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Renames "<selector><prefix>N {" for N = 1, 2, … in the style block,
// stopping at the first N that is missing. Returns the new name of each old
// one. Two passes over the block, however many rules it has.
QHash<QString, QString> renameRules(QString& style, const QString& selector, const QString& classPrefix) {
    const QString lead = selector + classPrefix;
    // Visits a rule when ASCII digits and then " {" follow the lead: "p.p12 {" counts, "p.p12x {"
    // does not. Numbers with a leading zero or too large to read are passed over.
    const auto forEachRule = [&](auto&& visit) {
        for (qsizetype at = style.indexOf(lead); at >= 0; at = style.indexOf(lead, at + 1)) {
            qsizetype digitsEnd = at + lead.size();
            while (digitsEnd < style.size() && style[digitsEnd].isDigit() && style[digitsEnd].unicode() < 128)
                ++digitsEnd;
            if (digitsEnd == at + lead.size() || !QStringView(style).mid(digitsEnd).startsWith(QLatin1String(" {")))
                continue;
            bool ok = false;
            const qsizetype n = QStringView(style).mid(at + lead.size(), digitsEnd - at - lead.size()).toLongLong(&ok);
            if (ok && QStringView(style).mid(at + lead.size(), digitsEnd - at - lead.size()).front() != QLatin1Char('0'))
                visit(at, digitsEnd, n);
        }
    };
    QSet<qsizetype> present;
    forEachRule([&](qsizetype, qsizetype, qsizetype n) { present.insert(n); });
    QHash<QString, QString> pairs;
    QHash<qsizetype, QString> byNumber;
    // With rules 1, 2 and 4 present, 1 and 2 get new names and 4 keeps its old one.
    for (qsizetype n = 1; present.contains(n); ++n) {
        const QString name = newClassName();
        pairs.insert(classPrefix + QString::number(n), name);
        byNumber.insert(n, name);
    }
    if (byNumber.isEmpty())
        return pairs;
    // The second pass builds a new string while it searches the old one, so the positions found
    // stay right until style is replaced at the end.
    QString out;
    qsizetype from = 0;
    forEachRule([&](qsizetype at, qsizetype digitsEnd, qsizetype n) {
        const auto it = byNumber.constFind(n);
        if (it == byNumber.constEnd())
            return;
        out += QStringView(style).mid(from, at - from);
        out += selector + *it;
        // Copying resumes behind the old number, so the rule's brace and declarations follow the
        // new name unchanged.
        from = digitsEnd;
    });
    out += QStringView(style).mid(from);
    style = out;
    return pairs;
}

// Replaces the class of every <p class="…"> and <span class="…"> tag whose
// name has a new one, in one pass: a long text has many tags.
void appendRenamingClasses(QString& out, QStringView text, const QHash<QString, QString>& paragraphs,
                           const QHash<QString, QString>& spans) {
    static const QString pTag = QStringLiteral("<p class=\"");
    static const QString spanTag = QStringLiteral("<span class=\"");
    qsizetype from = 0;
    for (;;) {
        const qsizetype tag = text.indexOf(QLatin1Char('<'), from);
        if (tag < 0)
            break;
        const QString* prefix = nullptr;
        const QHash<QString, QString>* names = nullptr;
        if (text.mid(tag).startsWith(pTag))
            prefix = &pTag, names = &paragraphs;
        else if (text.mid(tag).startsWith(spanTag))
            prefix = &spanTag, names = &spans;
        // Some other tag: copy up to and including its bracket and search on.
        if (!prefix) {
            out += text.mid(from, tag + 1 - from);
            from = tag + 1;
            continue;
        }
        const qsizetype nameStart = tag + prefix->size();
        const qsizetype nameEnd = text.indexOf(QLatin1String("\">"), nameStart);
        const auto it = nameEnd < 0 ? names->constEnd()
                                    : names->constFind(text.mid(nameStart, nameEnd - nameStart).toString());
        out += text.mid(from, nameStart - from);
        // An unknown name is left for the next copy, which starts at it; a renamed one is stepped
        // over to its closing quote.
        from = nameStart;
        if (it != names->constEnd()) {
            out += *it;
            from = nameEnd;
        }
    }
    out += text.mid(from);
}

}  // namespace

std::optional<QString> HtmlWriter::fragmentWithUniqueClasses(const QString& html) {
    // Plain searches: a regular expression over a long text costs far more.
    const qsizetype bodyStart = html.indexOf(QLatin1String("<body>"));
    if (bodyStart < 0)
        return std::nullopt;
    const qsizetype bodyEnd = html.lastIndexOf(QLatin1String("</body>"));
    if (bodyEnd < bodyStart + 6)
        return std::nullopt;

    QString style;
    const qsizetype styleStart = html.indexOf(QLatin1String("<style"));
    const qsizetype styleEnd = html.lastIndexOf(QLatin1String("</style>"));
    // Covers everything from the first style tag to the last closing one (8 is the length of that
    // closing tag). Without a usable block the name maps stay empty and the body keeps its
    // classes.
    if (styleStart >= 0 && styleEnd > styleStart && html.indexOf(QLatin1Char('>'), styleStart) < styleEnd)
        style = html.mid(styleStart, styleEnd + 8 - styleStart) + QLatin1Char('\n');

    const QHash<QString, QString> paragraphs = renameRules(style, QStringLiteral("p."), QStringLiteral("p"));
    const QHash<QString, QString> spans = renameRules(style, QStringLiteral("span."), QStringLiteral("s"));
    const QStringView body = QStringView(html).mid(bodyStart, bodyEnd + 7 - bodyStart);
    QString result;
    // Room up front for the body with every class name grown to its new length.
    const qsizetype tags = body.count(QLatin1Char('<'));
    constexpr qsizetype newNameLength = 3 + 36;  // "pn-" and a UUID
    result.reserve(style.size() + body.size() + tags * newNameLength);
    result += style;
    appendRenamingClasses(result, body, paragraphs, spans);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}
