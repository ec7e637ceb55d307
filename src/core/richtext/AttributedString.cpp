/*
 * Holds a text as one string plus a list of runs that point to shared attribute objects. Text
 * built piece by piece goes through appendRun(), which joins or shares formats on the way in.
 * Changes to existing runs go through SharedChange, so sharing survives, and end in
 * normalizeRuns(), which joins neighbours that have become alike. Equality compares the run lists
 * directly, so two equal texts match only while both keep their runs in this joined form. Reading
 * and writing RTF and HTML is left to the reader and writer classes.
 */
#include "core/richtext/AttributedString.h"

#include "core/richtext/FontFaces.h"
#include "core/richtext/HtmlWriter.h"
#include "core/richtext/RtfReader.h"
#include "core/richtext/RtfWriter.h"

#include <QHash>

#include <algorithm>

// Empty attributes leave d null, so all empty values share the identity nullptr and SharedChange
// handles them as one object.
SharedAttributes::SharedAttributes(const TextAttributes& attributes) {
    if (!attributes.isEmpty())
        d = new Data(attributes);
}

SharedAttributes::SharedAttributes(TextAttributes&& attributes) {
    if (!attributes.isEmpty())
        d = new Data(std::move(attributes));
}

// get() returns a reference even when there is no Data object, so one lasting empty value has to
// exist for it.
const TextAttributes& SharedAttributes::empty() {
    static const TextAttributes none;
    return none;
}

namespace {

// Applies a change to each distinct attribute object once, so runs that
// shared an object before share its changed form after.
class SharedChange {
public:
    // Returns the changed form of an attribute object, computed at the first request and looked up
    // afterwards. The reference points to m_lastTo and the next call overwrites what it shows, so
    // callers copy it into a run at once.
    template <typename Change>
    const SharedAttributes& operator()(const SharedAttributes& from, Change&& change) {
        // Neighbouring calls with the same object skip the hash lookup. m_hasLast is needed
        // because nullptr is a real identity, that of empty attributes, and also the starting
        // value of m_lastFrom.
        if (m_lastFrom == from.identity() && m_hasLast)
            return m_lastTo;
        auto it = m_done.constFind(from.identity());
        if (it == m_done.constEnd()) {
            // Works on a copy, since other runs and other texts may still hold the original
            // object.
            TextAttributes changed = from.get();
            change(changed);
            it = m_done.insert(from.identity(), SharedAttributes(std::move(changed)));
        }
        m_lastFrom = from.identity();
        m_lastTo = *it;
        m_hasLast = true;
        return m_lastTo;
    }

private:
    // Keyed by bare addresses that keep no object alive, and filled for one kind of change. Use a
    // new instance for each pass: a freed object's address may be taken by a later one, and
    // another change would get the old results.
    QHash<const void*, SharedAttributes> m_done;
    const void* m_lastFrom = nullptr;
    SharedAttributes m_lastTo;
    bool m_hasLast = false;
};

}  // namespace

AttributedString::AttributedString(const QString& text, const TextAttributes& attributes)
    : m_text(text) {
    // An empty text has no runs and drops the attributes given, so all empty texts compare equal.
    if (!m_text.isEmpty())
        m_runs.append({0, m_text.size(), attributes});
}

TextAttributes AttributedString::attributesAt(qsizetype index) const {
    if (index < 0 || index >= m_text.size())
        return {};
    // Finds the first run that starts after the index; the one before it holds the index. With
    // runs at 0, 5 and 9, index 6 finds the run at 9 and steps back to the one at 5.
    const auto it = std::upper_bound(m_runs.cbegin(), m_runs.cend(), index,
                                     [](qsizetype i, const AttributeRun& run) { return i < run.location; });
    return it == m_runs.cbegin() ? TextAttributes{} : std::prev(it)->attributes.get();
}

void AttributedString::append(const QString& text, const TextAttributes& attributes) {
    if (text.isEmpty())
        return;
    // Must come before the text grows: a new run takes the current text length as its location.
    appendRun(text.size(), attributes);
    m_text += text;  // shares the buffer when this text is still empty
}

void AttributedString::append(QStringView text, const TextAttributes& attributes) {
    if (text.isEmpty())
        return;
    appendRun(text.size(), attributes);
    m_text += text;
}

void AttributedString::append(QStringView text, const SharedAttributes& attributes) {
    if (text.isEmpty())
        return;
    appendRun(text.size(), attributes);
    m_text += text;
}

void AttributedString::reserve(qsizetype length, qsizetype runs) {
    m_text.reserve(length);
    m_runs.reserve(runs);
}

// Tries three ways in turn: extend the last run, reuse the object of a run shortly before it, or
// make a new object.
void AttributedString::appendRun(qsizetype length, const TextAttributes& attributes) {
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes) {
        m_runs.last().length += length;
        return;
    }
    // A text built run by run mostly comes back to a format just used (plain,
    // bold, plain): the run holds that object rather than a copy of it.
    for (qsizetype back = 2; back <= 3 && back <= m_runs.size(); ++back) {
        const SharedAttributes& earlier = m_runs[m_runs.size() - back].attributes;
        if (earlier == attributes) {
            m_runs.append({m_text.size(), length, earlier});
            return;
        }
    }
    m_runs.append({m_text.size(), length, SharedAttributes(attributes)});
}

// Does not look back at earlier runs, since the caller already passes an object that can be
// shared.
void AttributedString::appendRun(qsizetype length, const SharedAttributes& attributes) {
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes)
        m_runs.last().length += length;
    else
        m_runs.append({m_text.size(), length, attributes});
}

// Goes run by run through append(), so the new locations follow from this text's length, the first
// run joins the last one here when alike, and the attribute objects are shared with the other
// text.
void AttributedString::append(const AttributedString& other) {
    for (const AttributeRun& run : other.m_runs)
        append(QStringView(other.m_text).mid(run.location, run.length), run.attributes);
}

AttributedString AttributedString::fromRuns(QString text, QList<AttributeRun> runs) {
    AttributedString result;
    result.m_text = std::move(text);
    result.m_runs = std::move(runs);
    // Only drops empty runs and joins like neighbours. Locations are taken as given, so the runs
    // passed in must already be in order and cover the text without gaps.
    result.normalizeRuns();
    return result;
}

void AttributedString::setAttributes(qsizetype location, qsizetype length, const TextAttributes& attributes) {
    // Every run in the range ends up with the same attributes, so the joining step turns the range
    // into a single run, or part of a neighbour that already had them.
    modifyAttributes(location, length, [&](TextAttributes& a) { a = attributes; });
}

// Rebuilds the run list, cutting runs at the edges of the range. One run of 10 units changed at
// location 3 for length 4 becomes pieces at 0, 3 and 7 with lengths 3, 4 and 3. The callback runs
// once for each distinct attribute object, not for each run, so it must depend on nothing but the
// attributes it is given.
void AttributedString::modifyAttributes(qsizetype location, qsizetype length,
                                        const std::function<void(TextAttributes&)>& change) {
    const qsizetype start = std::clamp<qsizetype>(location, 0, m_text.size());
    // The end is computed from the location as given: location -2 with length 5 covers units 0 to
    // 2. A negative length counts as 0.
    const qsizetype end = std::clamp<qsizetype>(location + std::max<qsizetype>(length, 0), start, m_text.size());
    if (start == end)
        return;
    QList<AttributeRun> result;
    // The range has two edges and each can split one run, so at most two runs are added before
    // joining.
    result.reserve(m_runs.size() + 2);
    SharedChange changeOnce;
    for (const AttributeRun& run : std::as_const(m_runs)) {
        const qsizetype runEnd = run.location + run.length;
        if (runEnd <= start || run.location >= end) {
            result.append(run);
            continue;
        }
        if (run.location < start)
            result.append({run.location, start - run.location, run.attributes});
        const qsizetype inStart = std::max(run.location, start);
        const qsizetype inEnd = std::min(runEnd, end);
        result.append({inStart, inEnd - inStart, changeOnce(run.attributes, change)});
        if (runEnd > end)
            result.append({end, runEnd - end, run.attributes});
    }
    m_runs = std::move(result);
    normalizeRuns();
}

AttributedString AttributedString::substring(qsizetype location, qsizetype length) const {
    const qsizetype start = std::clamp<qsizetype>(location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(location + std::max<qsizetype>(length, 0), start, m_text.size());
    AttributedString result;
    for (const AttributeRun& run : m_runs) {
        const qsizetype s = std::max(run.location, start);
        const qsizetype e = std::min(run.location + run.length, end);
        // Runs outside the range give s >= e and are skipped. append() counts locations from the
        // start of the result, so they need no shifting here.
        if (s < e)
            result.append(QStringView(m_text).mid(s, e - s), run.attributes);
    }
    return result;
}

// kept counts the finished runs at the front of the list. Each later run is dropped when empty,
// joined to run kept - 1 when alike, or moved to slot kept. Lengths 3, 2 and 4 with formats A, A
// and B become 5 and 4: the second run is joined, the third moves to slot 1, and the list shrinks
// to two.
void AttributedString::normalizeRuns() {
    // In place: a text of a million runs is not copied to drop a few.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].length <= 0)
            continue;
        if (kept > 0 && m_runs[kept - 1].attributes == m_runs[i].attributes)
            m_runs[kept - 1].length += m_runs[i].length;
        else if (kept++ != i)
            m_runs[kept - 1] = std::move(m_runs[i]);
    }
    m_runs.resize(kept);
}

AttributedString AttributedString::reformatted(std::optional<double> fontSize,
                                               const std::optional<QColor>& textColor,
                                               bool arialFonts) const& {
    AttributedString result = *this;
    result.reformat(fontSize, textColor, arialFonts);
    return result;
}

AttributedString AttributedString::reformatted(std::optional<double> fontSize,
                                               const std::optional<QColor>& textColor,
                                               bool arialFonts) && {
    reformat(fontSize, textColor, arialFonts);
    return std::move(*this);
}

void AttributedString::reformat(std::optional<double> fontSize, const std::optional<QColor>& textColor,
                                bool arialFonts) {
    SharedChange changeOnce;
    // A run without a font stays without one unless arialFonts is set, even when a size is given.
    const auto reformat = [&](TextAttributes& attributes) {
        const std::optional<FontDescriptor> font = attributes.font;
        const double size = fontSize ? *fontSize : font ? font->pointSize : systemFontSize;
        std::optional<FontDescriptor> newFont;
        if (!arialFonts) {
            if (font)
                newFont = FontDescriptor{font->faceName, size};
        } else if (!font) {
            newFont = FontDescriptor{FontFaces::arial, size};
        } else if (font->faceName.contains(QLatin1String("Arial"))) {
            newFont = FontDescriptor{font->faceName, size};
        } else {
            const QString lower = font->faceName.toLower();
            // Bold is tested before italic, so "Helvetica-BoldOblique" takes arialBold.
            if (lower.contains(QLatin1String("bold")))
                newFont = FontDescriptor{FontFaces::arialBold, size};
            else if (lower.contains(QLatin1String("italic")) || lower.contains(QLatin1String("oblique")))
                newFont = FontDescriptor{FontFaces::arialItalic, size};
            else
                newFont = FontDescriptor{FontFaces::arial, size};
        }
        attributes.font = newFont;
        if (textColor)
            attributes.foregroundColor = *textColor;
    };
    for (AttributeRun& run : m_runs)
        run.attributes = changeOnce(run.attributes, reformat);
    // Runs that differed only in size, face or colour may now be equal and have to be joined.
    normalizeRuns();
}

AttributedString AttributedString::removingUnsupportedAttributes() const& {
    AttributedString result = *this;
    result.removeUnsupportedAttributes();
    return result;
}

AttributedString AttributedString::removingUnsupportedAttributes() && {
    removeUnsupportedAttributes();
    return std::move(*this);
}

void AttributedString::removeUnsupportedAttributes() {
    const auto unsupported = [](const TextAttributes& a) {
        // Being set is enough here: an obliqueness of 0 is removed as well.
        return a.underlineColor || a.strikethroughColor || a.backgroundColor || a.obliqueness || a.shadow;
    };
    // Most texts have none: they keep their runs unshared and uncopied.
    if (std::none_of(m_runs.cbegin(), m_runs.cend(),
                     [&](const AttributeRun& run) { return unsupported(run.attributes.get()); }))
        return;
    SharedChange changeOnce;
    const auto strip = [](TextAttributes& attributes) {
        attributes.underlineColor.reset();
        attributes.strikethroughColor.reset();
        attributes.backgroundColor.reset();
        attributes.obliqueness.reset();
        attributes.shadow.reset();
    };
    for (AttributeRun& run : m_runs)
        run.attributes = changeOnce(run.attributes, strip);
    normalizeRuns();
}

// Visits every run even after rich is set, because runCount has to be complete for
// needsRichStorage().
RichFormattingScan AttributedString::containsRichFormatting() const {
    RichFormattingScan scan;
    for (const AttributeRun& run : m_runs) {
        ++scan.runCount;
        const TextAttributes& a = run.attributes.get();
        if (a.font) {
            const QString lower = a.font->faceName.toLower();
            if (lower.contains(QLatin1String("bold")) || lower.contains(QLatin1String("italic")))
                scan.rich = true;
        }
        // The size check also guards first(). A list holding just 0 does not count as formatting,
        // while an empty or longer list does.
        if (a.writingDirection && !(a.writingDirection->size() == 1 && a.writingDirection->first() == 0))
            scan.rich = true;
        if (a.underlineStyle || a.strikethroughStyle || a.link)
            scan.rich = true;
    }
    return scan;
}

// Narrower than the test in removeUnsupportedAttributes(): underline and strikethrough colours and
// an obliqueness of 0 do not count, so a text that gives false here may still be changed by the
// removal.
bool AttributedString::containsUnsupportedAttributes() const {
    bool found = false;
    for (const AttributeRun& run : m_runs) {
        const TextAttributes& a = run.attributes.get();
        if (a.backgroundColor || (a.obliqueness && *a.obliqueness != 0.0f) || a.shadow)
            found = true;
    }
    return found;
}

// The first run with a font sets the reference. Runs without a font before it are ignored, but
// after it they count as different: none, 12 is uniform, while none, 12, none is not.
UniformFontSize AttributedString::usesUniformFontSize() const {
    UniformFontSize result;
    for (const AttributeRun& run : m_runs) {
        const std::optional<FontDescriptor>& font = run.attributes->font;
        if (!result.reference) {
            if (font)
                result.reference = font->pointSize;
        } else if (!font || font->pointSize != *result.reference) {
            result.differs = true;
        }
    }
    return result;
}

UniformColor AttributedString::usesUniformColor() const {
    UniformColor result;
    for (const AttributeRun& run : m_runs) {
        const std::optional<QColor>& color = run.attributes->foregroundColor;
        // Copying an unset colour leaves the reference unset, so leading runs without a colour are
        // passed over, as with font sizes.
        if (!result.reference)
            result.reference = color;
        else if (!color || *color != *result.reference)
            result.differs = true;
    }
    return result;
}

QByteArray AttributedString::rtfData() const {
    return RtfWriter::write(*this);
}

std::optional<QString> AttributedString::rtfString() const {
    return QString::fromUtf8(rtfData());
}

std::optional<QString> AttributedString::htmlString() const {
    return HtmlWriter::write(*this);
}

std::optional<QString> AttributedString::htmlFragmentWithUniqueClasses() const {
    const std::optional<QString> html = htmlString();
    // Without a document there are no classes to rename, so none is passed on.
    if (!html)
        return std::nullopt;
    return HtmlWriter::fragmentWithUniqueClasses(*html);
}

std::optional<AttributedString> attributedString(const QString& fromRTF) {
    return RtfReader::read(fromRTF.toUtf8());
}

std::optional<AttributedString> attributedStringFromRTFData(const QByteArray& rtf) {
    return RtfReader::read(rtf);
}
