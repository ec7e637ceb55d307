// The entry page in light and dark, written to test-artifacts/ for people to look at.

#include "EntryEditorTestSupport.h"
#include "platform/EmojiTestHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QTextCursor>

using namespace entrypagetest;

namespace {

// Stores an entry with weather and mood, shows its page, and then for each style switches the
// window, lets events run and grabs the picture. The pictures are for people, while the assertions
// measure what can be measured: coloured pixels in the header, the editor's text, and the header's
// size on a narrow window. The entry is saved before showPage() in both tests, so the page is
// built from finished content. The Kolkata time zone is there for the subtitle, which must mention
// a difference in hours.
TEST_F(EntryPageTest, ScreenshotsInLightAndDarkWithColouredEmoji) {
    entry->setTimezone(TimeZone::withIdentifier(QStringLiteral("Asia/Kolkata")));
    entry->setTags(QStringList{QStringLiteral("travel"), QStringLiteral("family")});
    entry->setWeather(QStringLiteral("❄️"));
    entry->setMood(QStringLiteral("😀"));
    AttributedString text(QStringLiteral("A cold morning by the lake. "));
    TextAttributes bold;
    bold.font = FontDescriptor{QStringLiteral("Arial-BoldMT"), 14};
    text.append(QStringLiteral("Snow everywhere"), bold);
    text.append(QStringLiteral(" and the ferry was late.\nNotes: "));
    TextAttributes link;
    link.link = QStringLiteral("https://example.org/ferry");
    text.append(QStringLiteral("timetable"), link);
    TextAttributes struck;
    struck.strikethroughStyle = 1;
    text.append(QStringLiteral(", "));
    text.append(QStringLiteral("call Anna"), struck);
    text.append(QStringLiteral(" 😀 ☀️ ☁️"));
    entry->setAttributedText(text);
    ASSERT_TRUE(entry->save(true, false));
    showPage();

    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    const struct {
        const char* file;
        UserInterfaceStyle style;
    } cases[] = {{"entry-page-light.png", UserInterfaceStyle::Light}, {"entry-page-dark.png", UserInterfaceStyle::Dark}};
    for (const auto& c : cases) {
        window->setOverrideUserInterfaceStyle(c.style);
        // The new style has to reach the widgets before the grab, or the picture would still show
        // the previous one.
        pumpEvents();
        const QImage shot = window->grab().toImage();
        ASSERT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(c.file)));
        const QImage header = page->topTextLabel()->grab().toImage();
        EXPECT_GT(colourfulPixels(header), 30) << c.file << ": the weather and mood emoji draw in colour";
        // Switching the style recolours the page but must not alter the text itself.
        EXPECT_EQ(editorText(), text.string());
    }
    EXPECT_TRUE(page->topSubtextLabel()->text().contains(QStringLiteral("hours"))) << page->topSubtextLabel()->text().toStdString();
}

TEST_F(EntryPageTest, OnANarrowPageTheHeaderWrapsWithItsEmojiInColour) {
    // A date of its own: the header's length must not hang on the day the test runs.
    entry->setDate(Date(double(QDateTime(QDate(2026, 9, 30), QTime(22, 45), Qt::UTC).toSecsSinceEpoch())));
    entry->setWeather(QStringLiteral("❄️"));
    entry->setMood(QStringLiteral("😀"));
    entry->setPlainText(QStringLiteral("A short note on a narrow page."));
    ASSERT_TRUE(entry->save(true, false));
    // Resized before the page is shown, so the header is laid out for the narrow width from the
    // start.
    window->resize(220, 400);
    showPage();
    QLabel* header = page->topTextLabel();
    // Yardstick for the wrapping check: with a spacing of 20 the header must be taller than 20 +
    // 10 = 30, which one line does not reach and two lines do, even at a little under 20 each.
    const int oneLine = header->fontMetrics().lineSpacing();

    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    const struct {
        const char* file;
        UserInterfaceStyle style;
    } cases[] = {{"entry-page-narrow-light.png", UserInterfaceStyle::Light},
                 {"entry-page-narrow-dark.png", UserInterfaceStyle::Dark}};
    for (const auto& c : cases) {
        window->setOverrideUserInterfaceStyle(c.style);
        pumpEvents();
        ASSERT_TRUE(window->grab().toImage().save(dir + QLatin1Char('/') + QLatin1String(c.file)));
        // Lines laid out without their leading are a little under a line's spacing each.
        EXPECT_GT(header->height(), oneLine + oneLine / 2) << c.file << ": the header wraps onto a second line";
        // Wrapping must also keep the header inside the window; a label that grew in width would
        // be cut off.
        EXPECT_LE(header->width(), window->width()) << c.file;
        // Checked for each style, because the text colour changes with it and the emoji must not
        // follow.
        EXPECT_GT(colourfulPixels(header->grab().toImage()), 30) << c.file << ": the emoji draw in colour";
    }
}

}  // namespace
