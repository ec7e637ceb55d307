// A theme change while an entry is being written recolours the text without
// touching the document: undo and redo see only the user's edits, and
// nothing is saved because of the change.

#include "EntryEditorTestSupport.h"
#include "platform/ui/SystemColors.h"

#include <QSignalSpy>
#include <QTextBlock>

using namespace entrypagetest;

namespace {

// Pixels of the editor drawn in (nearly) that colour.
int pixelsNear(QWidget* viewport, const QColor& colour) {
    const QImage image = viewport->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The differences of the three channels are added up. Against white, a pixel of 245,
            // 245, 245 is 30 away and counts; one of 240, 240, 240 is 45 away and does not, which
            // leaves out the paler edges of smoothed letters.
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                40)
                ++count;
        }
    return count;
}

// Every run of the document is drawn in the view's text colour.
bool drawnInPaletteColour(const QTextDocument& document) {
    // A run with no foreground of its own is painted in the palette's text colour, so one run that
    // carries a brush is enough to fail. Empty blocks have no runs and pass.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush)) return false;
    return true;
}

struct ThemeChange {
    const char* name;
    UserInterfaceStyle from;
    UserInterfaceStyle to;
};

// Both directions are tried, so a colour fixed for either theme would be noticed.
const ThemeChange kThemeChanges[] = {
    {"light to dark", UserInterfaceStyle::Light, UserInterfaceStyle::Dark},
    {"dark to light", UserInterfaceStyle::Dark, UserInterfaceStyle::Light},
};

TEST_F(EntryPageTest, ThemeChangeIsNoEditAndUndoKeepsTheNewColours) {
    for (const ThemeChange& change : kThemeChanges) {
        SCOPED_TRACE(change.name);
        TearDown();
        SetUp();
        testsupport::writeFile(plainFile(), QByteArrayLiteral("Morning walk"));
        ASSERT_TRUE(entry->queryData(true, true));
        // Set before the page is shown, so the later switch is the only theme change the page goes
        // through while on screen.
        window->setOverrideUserInterfaceStyle(change.from);
        showPage();
        // Moves the caret behind "walk", so the typing is appended to the loaded text.
        QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral(" by the sea"));
        // Selects "Morning". Making it bold comes after the typing, so it is the first thing undo
        // takes back, and it makes the entry save as RTF.
        select(0, 7);
        QTest::keyClick(view(), Qt::Key_B, Qt::ControlModifier);
        const QString typed = QStringLiteral("Morning walk by the sea");
        ASSERT_EQ(editorText(), typed);
        ASSERT_TRUE(editorString().attributesAt(0).font->faceName.contains(QStringLiteral("Bold")));

        const int savesBefore = logCount(QStringLiteral("Autosave success"));
        page->flushPendingAutosave();
        ASSERT_TRUE(waitUntil([&] { return logCount(QStringLiteral("Autosave success")) > savesBefore; }, 10000));
        const QByteArray savedRtf = testsupport::readFile(richFile());
        ASSERT_FALSE(savedRtf.isEmpty());
        // Read again after the first save: this is the count that must stand still through the
        // theme change and grow once the redone text is flushed.
        const int saves = logCount(QStringLiteral("Autosave success"));
        QTextDocument& document = *view()->document();
        const int undoSteps = document.availableUndoSteps();

        // Attached after the typing, the bold and the save, so whatever it records comes from the
        // theme change.
        QSignalSpy changes(&document, &QTextDocument::contentsChanged);
        window->setOverrideUserInterfaceStyle(change.to);
        pumpEvents();
        const QColor label = SystemColors::label(change.to);
        EXPECT_TRUE(changes.isEmpty()) << "the theme change edited the document";
        EXPECT_EQ(document.availableUndoSteps(), undoSteps);
        EXPECT_FALSE(document.isRedoAvailable());
        EXPECT_EQ(view()->palette().color(QPalette::Text), label);
        // Position 10 is the "l" of "walk", in loaded text that was neither typed nor made bold.
        EXPECT_EQ(editorString().attributesAt(10).foregroundColor, std::optional<QColor>(label));
        EXPECT_FALSE(page->autosaveTimer()->isActive());
        EXPECT_FALSE(entry->hasModifications());
        // The timer is idle already; the wait also catches a save started by some other delayed
        // route.
        QTest::qWait(1300);
        EXPECT_EQ(logCount(QStringLiteral("Autosave success")), saves) << "the theme change saved the entry";
        EXPECT_EQ(testsupport::readFile(richFile()), savedRtf);

        // The first undo takes back the bold word, and only that.
        QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editorText(), typed);
        EXPECT_FALSE(editorString().attributesAt(0).font->faceName.contains(QStringLiteral("Bold")));
        // Undo restores earlier character formats. Had the old theme's colour been stored in them,
        // it would come back here and stay wrong in the new theme.
        EXPECT_TRUE(drawnInPaletteColour(document)) << "undo brought back a colour of its own";
        EXPECT_GT(pixelsNear(view()->viewport(), label), 60) << "the text is not drawn in the theme's colour";
        // The typed " by the sea" has to go in one step, leaving the text that was loaded from the
        // file.
        QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editorText(), QStringLiteral("Morning walk"));
        EXPECT_TRUE(drawnInPaletteColour(document));

        // Redo gives back both edits; the file is then what it was before the theme change.
        QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Redo runs in the order of the edits: the first brings back the typed words, this one the
        // bold.
        QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(editorText(), typed);
        EXPECT_TRUE(editorString().attributesAt(0).font->faceName.contains(QStringLiteral("Bold")));
        EXPECT_TRUE(drawnInPaletteColour(document));
        page->flushPendingAutosave();
        EXPECT_TRUE(waitUntil([&] { return logCount(QStringLiteral("Autosave success")) > saves; }, 10000));
        // Equal bytes after a save made under the new theme show that its colour did not get into
        // the file.
        EXPECT_EQ(testsupport::readFile(richFile()), savedRtf);
    }
}

}  // namespace
