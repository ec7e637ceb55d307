#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// A font named by its face (PostScript-style names such as "Arial-BoldMT" or
// "Helvetica-Oblique") and a size in points. Faces are handled by name only:
// whether the face is installed does not matter here.
struct FontDescriptor {
    QString faceName;
    double pointSize = 12.0;

    bool operator==(const FontDescriptor&) const = default;
};

struct TextShadow {
    double offsetX = 0.0;
    double offsetY = 0.0;
    double blurRadius = 0.0;
    std::optional<QColor> color;

    bool operator==(const TextShadow&) const = default;
};

enum class ParagraphAlignment { Natural, Left, Center, Right, Justified };

// Underline and strikethrough style values (an integer, as stored in RTF
// documents written by Cocoa): the line kind ORed with a pattern and an
// optional by-word flag.
namespace LineStyle {
constexpr int None = 0x00;
constexpr int Single = 0x01;
constexpr int Thick = 0x02;
constexpr int Double = 0x09;
constexpr int PatternDot = 0x0100;
constexpr int PatternDash = 0x0200;
constexpr int PatternDashDot = 0x0300;
constexpr int PatternDashDotDot = 0x0400;
constexpr int ByWord = 0x8000;
}  // namespace LineStyle

// The attributes of one run of an attributed string. An absent value means
// the attribute is not set on the run (which differs from a set value of 0).
struct TextAttributes {
    std::optional<FontDescriptor> font;
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    std::optional<int> underlineStyle;
    std::optional<QColor> underlineColor;
    std::optional<int> strikethroughStyle;
    std::optional<QColor> strikethroughColor;
    std::optional<float> obliqueness;
    std::optional<TextShadow> shadow;
    std::optional<QString> link;
    // Embedding and override values, as a list of integers.
    std::optional<QList<int>> writingDirection;
    // Paragraph alignment; by convention the same over a whole paragraph.
    std::optional<ParagraphAlignment> alignment;

    bool operator==(const TextAttributes&) const = default;
    bool isEmpty() const { return *this == TextAttributes{}; }
};
