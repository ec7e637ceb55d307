// The light and dark palettes: text and hints read on the colours they are
// painted on, and disabled text looks different from enabled text.

#include "ColorContrast.h"
#include "platform/ui/InterfaceStyle.h"

#include <gtest/gtest.h>

namespace {

TEST(InterfaceStyleContrast, TextAndHintsReadAndDisabledTextStandsApart) {
    const struct {
        const char* name;
        QPalette palette;
    } cases[] = {{"light", InterfaceStyle::lightPalette()}, {"dark", InterfaceStyle::darkPalette()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPalette& p = c.palette;
        for (const QPalette::ColorRole ground : {QPalette::Window, QPalette::Base}) {
            const QColor back = p.color(QPalette::Active, ground);
            SCOPED_TRACE(back.name().toStdString());
            EXPECT_GE(contrast(p.color(QPalette::Active, QPalette::Text), back), 7.0);
            EXPECT_GE(contrast(p.color(QPalette::Active, QPalette::WindowText), back), 7.0);
            // Hints such as "Press Ctrl+N to write your first entry." are read, not glanced at.
            EXPECT_GE(contrast(p.color(QPalette::Active, QPalette::PlaceholderText), back), 4.5);
            // Disabled text is seen, yet plainly fainter than enabled text.
            const QColor disabled = p.color(QPalette::Disabled, QPalette::Text);
            EXPECT_GE(contrast(disabled, back), 1.8);
            EXPECT_GE(contrast(disabled, p.color(QPalette::Active, QPalette::Text)), 2.5);
        }
        // A hint stays apart from the text the user wrote.
        EXPECT_GE(contrast(p.color(QPalette::PlaceholderText), p.color(QPalette::Text)), 2.5);
    }
}

}  // namespace
