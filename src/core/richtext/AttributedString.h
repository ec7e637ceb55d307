#pragma once

#include "core/richtext/TextAttributes.h"

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <QString>

#include <functional>
#include <optional>

// Attributes that runs hold by reference: a text of a million runs in a few
// formats keeps a few attribute objects. Never changed once made; no object
// stands for empty attributes.
class SharedAttributes {
public:
    SharedAttributes() = default;
    SharedAttributes(const TextAttributes& attributes);  // NOLINT: converts like the value it holds
    SharedAttributes(TextAttributes&& attributes);       // NOLINT

    const TextAttributes& get() const { return d ? d->value : empty(); }
    const TextAttributes& operator*() const { return get(); }
    const TextAttributes* operator->() const { return &get(); }
    operator const TextAttributes&() const { return get(); }  // NOLINT

    // Stands for the object itself: equal for copies of one SharedAttributes.
    const void* identity() const { return d.data(); }

    bool operator==(const SharedAttributes& other) const { return d == other.d || get() == other.get(); }
    bool operator==(const TextAttributes& other) const { return get() == other; }

private:
    struct Data : QSharedData {
        explicit Data(TextAttributes v) : value(std::move(v)) {}
        TextAttributes value;
    };
    static const TextAttributes& empty();
    QExplicitlySharedDataPointer<Data> d;
};

// One run: a longest range of the text over which the attributes stay the same.
struct AttributeRun {
    qsizetype location = 0;
    qsizetype length = 0;
    SharedAttributes attributes;

    bool operator==(const AttributeRun&) const = default;
};
Q_DECLARE_TYPEINFO(AttributeRun, Q_RELOCATABLE_TYPE);

// The answer of containsRichFormatting(): how many attribute runs the text has
// and whether any of them carries formatting worth keeping.
struct RichFormattingScan {
    int runCount = 0;
    bool rich = false;

    // An entry keeps a text as rich text when a run is rich or when it has
    // two or more runs; otherwise it is stored as plain text.
    bool needsRichStorage() const { return rich || runCount >= 2; }
};

struct UniformFontSize {
    std::optional<double> reference;
    bool differs = false;
};

struct UniformColor {
    std::optional<QColor> reference;
    bool differs = false;
};

// Text plus attribute runs. Immutable in use: the helpers return new values.
// Runs always cover the whole text, in order, with neighbours that differ;
// indexes and lengths count UTF-16 code units, like QString.
class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(const QString& text, const TextAttributes& attributes = {});

    const QString& string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    const QList<AttributeRun>& runs() const { return m_runs; }
    // The attributes at an index (empty attributes outside the text).
    TextAttributes attributesAt(qsizetype index) const;

    // Building.
    void append(const QString& text, const TextAttributes& attributes = {});
    void append(QStringView text, const TextAttributes& attributes);
    void append(QStringView text, const SharedAttributes& attributes);
    void append(const QString& text, const SharedAttributes& attributes) { append(QStringView(text), attributes); }
    // Room for a text of this many units in this many runs, built by appending.
    void reserve(qsizetype length, qsizetype runs);
    void append(const AttributedString& other);
    // Replaces the attributes over a range (clamped to the text).
    void setAttributes(qsizetype location, qsizetype length, const TextAttributes& attributes);
    // Changes the attributes of every run over a range (clamped to the text).
    void modifyAttributes(qsizetype location, qsizetype length,
                          const std::function<void(TextAttributes&)>& change);
    AttributedString substring(qsizetype location, qsizetype length) const;
    // A text made of runs that cover it in order (neighbours that are alike
    // are joined); for readers that build the runs themselves.
    static AttributedString fromRuns(QString text, QList<AttributeRun> runs);

    // Equality: same characters and same attributes at every position.
    bool operator==(const AttributedString& other) const = default;

    // Every font run at one size (fontSize, else the run's own, else the
    // standard system size), optionally mapped onto Arial faces by name, and
    // the whole text in textColor when one is given.
    // (On a temporary, the runs are changed where they are, not copied.)
    AttributedString reformatted(std::optional<double> fontSize,
                                 const std::optional<QColor>& textColor,
                                 bool arialFonts) const&;
    AttributedString reformatted(std::optional<double> fontSize,
                                 const std::optional<QColor>& textColor,
                                 bool arialFonts) &&;
    // Without underline colour, strikethrough colour, background colour,
    // obliqueness and shadow. Underline and strikethrough styles stay.
    AttributedString removingUnsupportedAttributes() const&;
    AttributedString removingUnsupportedAttributes() &&;
    RichFormattingScan containsRichFormatting() const;
    // A background colour, a non-zero obliqueness or a shadow anywhere.
    bool containsUnsupportedAttributes() const;
    UniformFontSize usesUniformFontSize() const;
    UniformColor usesUniformColor() const;

    // The whole text as an RTF document (ASCII bytes).
    QByteArray rtfData() const;
    std::optional<QString> rtfString() const;
    // The whole text as an HTML document: a style block of p.pN and span.sN
    // rules and a body of paragraphs.
    std::optional<QString> htmlString() const;
    // The style block and the body of htmlString(), with every class renamed
    // to "pn-" + a fresh UUID, so fragments of several texts can share a page.
    std::optional<QString> htmlFragmentWithUniqueClasses() const;

    // The size that runs without a font take when no size is given.
    static constexpr double systemFontSize = 14.0;

private:
    void normalizeRuns();
    void reformat(std::optional<double> fontSize, const std::optional<QColor>& textColor, bool arialFonts);
    void removeUnsupportedAttributes();
    // The run for text about to be appended: the last one grows when alike.
    void appendRun(qsizetype length, const TextAttributes& attributes);
    void appendRun(qsizetype length, const SharedAttributes& attributes);

    QString m_text;
    QList<AttributeRun> m_runs;
};

// Reads an RTF document; none when the text is not RTF or cannot be read.
std::optional<AttributedString> attributedString(const QString& fromRTF);
// The same for the bytes of an RTF file.
std::optional<AttributedString> attributedStringFromRTFData(const QByteArray& rtf);
