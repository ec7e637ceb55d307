/*
 * Decides run by run whether a text already has the editor's look and rebuilds it only when some
 * run does not. of() stops at the first run that fails holds(), then puts the whole text through
 * the two steps that reformatted() applies to one run's attributes.
 */
#include "entrypages/EditorForm.h"

namespace EditorForm {

bool holds(const TextAttributes& a, double fontSize, const QColor& textColor) {
    if (a.backgroundColor || (a.obliqueness && *a.obliqueness != 0) || a.shadow) return false;
    if (!a.font || a.font->pointSize != fontSize) return false;
    return a.foregroundColor && *a.foregroundColor == textColor;
}

TextAttributes reformatted(const TextAttributes& attributes, double fontSize, const QColor& textColor) {
    // The steps work on whole texts, so a one-space text carries the attributes through them.
    const AttributedString one = AttributedString(QStringLiteral(" "), attributes)
                                     .removingUnsupportedAttributes()
                                     .reformatted(fontSize, textColor, true);
    return one.runs().isEmpty() ? attributes : one.runs().first().attributes.get();
}

AttributedString of(const AttributedString& text, double fontSize, const QColor& textColor) {
    bool all = true;
    for (const AttributeRun& run : text.runs())
        if (!holds(run.attributes, fontSize, textColor)) {
            all = false;
            break;
        }
    if (all) return text;
    return text.removingUnsupportedAttributes().reformatted(fontSize, textColor, true);
}

}  // namespace EditorForm
