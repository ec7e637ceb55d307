// The editor form of a text: left alone when it holds, else reformatted whole.

#include "entrypages/EditorForm.h"

#include <gtest/gtest.h>

namespace {

// A run that is in form for the size 17 and the black that the calls below pass. Only the face can
// be chosen.
TextAttributes editorRun(const QString& face = QStringLiteral("Arial")) {
    TextAttributes a;
    a.font = FontDescriptor{face, 17};
    a.foregroundColor = QColor(Qt::black);
    return a;
}

TEST(EditorForm, TextInFormStaysAsItIsOtherwiseEveryRunIsReformatted) {
    const QColor black(Qt::black);
    TextAttributes times = editorRun(QStringLiteral("TimesNewRomanPS-BoldMT"));
    AttributedString inForm(QStringLiteral("one "), editorRun());
    inForm.append(QStringLiteral("two"), times);
    EXPECT_EQ(EditorForm::of(inForm, 17, black), inForm);  // faces are not part of the form

    const struct {
        const char* name;
        // Spoils one attribute of a fresh run, so each case shows that this attribute alone breaks
        // the form.
        std::function<void(TextAttributes&)> change;
    } breaks[] = {
        {"background", [](TextAttributes& a) { a.backgroundColor = QColor(Qt::yellow); }},
        {"shadow", [](TextAttributes& a) { a.shadow = TextShadow{1, 1, 2, std::nullopt}; }},
        {"obliqueness", [](TextAttributes& a) { a.obliqueness = 0.2f; }},
        {"size", [](TextAttributes& a) { a.font->pointSize = 12; }},
        {"no font", [](TextAttributes& a) { a.font.reset(); }},
        {"colour", [](TextAttributes& a) { a.foregroundColor = QColor(Qt::red); }},
        {"no colour", [](TextAttributes& a) { a.foregroundColor.reset(); }},
    };
    for (const auto& b : breaks) {
        SCOPED_TRACE(b.name);
        TextAttributes broken = editorRun();
        b.change(broken);
        // Two good runs, one of them in Times, and a spoiled third.
        AttributedString text = inForm;
        text.append(QStringLiteral(" three"), broken);
        const AttributedString form = EditorForm::of(text, 17, black);
        EXPECT_EQ(form.string(), text.string());
        for (const AttributeRun& run : form.runs()) {
            EXPECT_TRUE(EditorForm::holds(run.attributes, 17, black));
            // One spoiled run costs the whole text its faces: the Times run, left alone above,
            // becomes Arial too. Only the start of the name is compared, which leaves room for a
            // bold face.
            EXPECT_TRUE(run.attributes->font->faceName.startsWith(QStringLiteral("Arial")));
            // The string is unchanged, so a run's location still finds the source attributes at
            // the same place.
            EXPECT_EQ(run.attributes, EditorForm::reformatted(text.attributesAt(run.location), 17, black));
        }
    }
    // A slant of zero counts as no slant, while 0.2 above breaks the form.
    TextAttributes zeroSlant = editorRun();
    zeroSlant.obliqueness = 0.0f;
    EXPECT_TRUE(EditorForm::holds(zeroSlant, 17, black));
    EXPECT_EQ(EditorForm::of(AttributedString(), 17, black), AttributedString());
}

}  // namespace
