#pragma once

#include "core/richtext/AttributedString.h"

#include <QColor>

// The form a text takes in the entry editor: one font size (the editing
// size), one text colour (the label colour of the screen), no background,
// obliqueness or shadow. A text already in that form is left as it is;
// otherwise every run loses its unsupported attributes and is reformatted at
// the size and colour with Arial faces.
namespace EditorForm {

// Whether one run already meets the form.
bool holds(const TextAttributes& attributes, double fontSize, const QColor& textColor);
// The run's attributes once the text is reformatted.
TextAttributes reformatted(const TextAttributes& attributes, double fontSize, const QColor& textColor);
// The whole rule: the text itself when every run holds, else every run reformatted.
AttributedString of(const AttributedString& text, double fontSize, const QColor& textColor);

}  // namespace EditorForm
