// The line under the text at the narrowest window: the status is read whole,
// the journal name beside it gives way, cut short with "…", and tells its
// whole name on hover. Screenshots in light and dark.

#include "EntryEditorTestSupport.h"

#include "platform/ui/ElidedLabel.h"

#include <QDir>
#include <QHelpEvent>
#include <QToolTip>

using namespace entrypagetest;

namespace {

// Saves an entry in a journal whose name is far too long for the window, shows its page, and
// measures the two labels in window coordinates once per style. The entry has to be saved and the
// window sized before showPage(), and the status must have its text before anything is measured.
TEST_F(EntryPageTest, StatusLineCutsALongJournalNameShortBesideTheWholeStatusAt360Pixels) {
    const QString journal = QStringLiteral("Letters to my grandmother about the summer house by the sea");
    EntryV3::createGroup(journal, root);
    entry = EntryV3::newEntry(journal, root);
    ASSERT_TRUE(entry && entry->available());
    entry->setAttributedText(AttributedString(QStringLiteral("Three small words")));
    ASSERT_TRUE(entry->save(true, false));
    window->resize(360, 640);
    showPage();
    ASSERT_TRUE(waitUntil([&] { return !page->bottomRightStatusLabel()->text().isEmpty(); }));

    auto* info = qobject_cast<ElidedLabel*>(page->bottomLeftInfoLabel());
    ASSERT_NE(info, nullptr);
    QLabel* status = page->bottomRightStatusLabel();
    // text() keeps the full name even when the label is too narrow; shownText() below is the cut
    // form.
    EXPECT_EQ(info->text(), journal);
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("3 words"))) << status->text().toStdString();

    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    const struct {
        const char* file;
        UserInterfaceStyle style;
    } cases[] = {{"entry-page-360-long-journal-light.png", UserInterfaceStyle::Light},
                 {"entry-page-360-long-journal-dark.png", UserInterfaceStyle::Dark}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        window->setOverrideUserInterfaceStyle(c.style);
        // The new style has to be laid out and painted before the picture and the measurements are
        // taken.
        pumpEvents();
        ASSERT_TRUE(window->grab().toImage().save(dir + QLatin1Char('/') + QLatin1String(c.file)));

        // Both on the page, side by side with a gap, the status whole.
        const QRect infoBox(info->mapTo(window.get(), QPoint()), info->size());
        const QRect statusBox(status->mapTo(window.get(), QPoint()), status->size());
        EXPECT_TRUE(window->rect().contains(infoBox));
        EXPECT_TRUE(window->rect().contains(statusBox));
        // QRect::right() is the last pixel inside the box, so a right edge of 99 and a left edge
        // of 105 give 6, with five free pixels between.
        EXPECT_GE(statusBox.left() - infoBox.right(), 6);
        EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text()));

        const QString shown = info->shownText();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without the "…" the rest must be the start of the name, so the cut is at its end.
        EXPECT_TRUE(journal.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(info->fontMetrics().horizontalAdvance(shown), info->contentsRect().width());
    }

    // The tooltip event is sent directly, so no real pointer has to rest on the label.
    QHelpEvent hover(QEvent::ToolTip, info->rect().center(), info->mapToGlobal(info->rect().center()));
    QApplication::sendEvent(info, &hover);
    EXPECT_EQ(QToolTip::text(), journal);
    QToolTip::hideText();
}

}  // namespace
