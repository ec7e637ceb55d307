// Find from the middle of writing: Ctrl+F while typing an entry goes to the
// search field and never into the entry; and an entry in many scripts shows
// real letters, not boxes, in its page and its row.

#include "AppFlowSupport.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QMap>
#include <QRawFont>
#include <QTextLayout>

namespace {

using namespace appflow;

const QString kFerry = QStringLiteral("Took the ferry to the island at dawn");
const QString kScripts = QStringLiteral("漢字 かな 한글 שלום مرحبا नमस्ते");

// Every file of the journal's entry folders, by path, with its bytes.
QMap<QString, QByteArray> journalFiles(const QString& journal) {
    QMap<QString, QByteArray> files;
    for (const QString& folder : entryFolders(journal)) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, testsupport::readFile(path));
        }
    }
    return files;
}

// Whether an entry of the journal holds the text, as its autosave wrote it.
bool someEntryHolds(const QString& text) {
    for (const QString& folder : entryFolders(QStringLiteral("Default")))
        if (QString::fromUtf8(testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt"))) == text) return true;
    return false;
}

// The characters of the text that the font, with the system's fallback, draws
// as a box: laid out as Qt lays it out, each character's glyphs must be real
// and the font Qt picked for its run must hold the character.
QStringList charactersWithoutGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    QStringList missing;
    for (int i = 0; i < text.size();) {
        const char32_t ucs4 = text.at(i).isHighSurrogate() && i + 1 < text.size()
                                  ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                  : text.at(i).unicode();
        const int length = ucs4 > 0xFFFF ? 2 : 1;
        if (!QChar::isSpace(ucs4)) {
            const QList<QGlyphRun> runs = layout.glyphRuns(i, length);
            bool drawn = !runs.isEmpty();
            for (const QGlyphRun& run : runs) {
                const QRawFont raw = run.rawFont();
                QFont resolved(raw.familyName());
                resolved.setStyleName(raw.styleName());
                resolved.setPixelSize(qMax(1, qRound(raw.pixelSize())));
                for (quint32 glyph : run.glyphIndexes()) drawn = drawn && glyph != 0;
                drawn = drawn && QFontMetrics(resolved).inFontUcs4(ucs4);
            }
            if (!drawn) missing << QString::fromUcs4(&ucs4, 1);
        }
        i += length;
    }
    return missing;
}

class FindFlowTest : public AppFlow {};

TEST_F(FindFlowTest, CtrlFWhileWritingSearchesAndLeavesTheEntryAsItWas) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    QTextEdit* editor = startNewEntry();
    ASSERT_NE(editor, nullptr);
    type(kFerry);
    ASSERT_TRUE(waitUntil([] { return someEntryHolds(kFerry); }, 10000)) << "the autosave never wrote the text";
    // The files as the autosave leaves them: the same in two looks a moment
    // apart, so a save still writing its temporary file is not taken for them.
    QMap<QString, QByteArray> before = journalFiles(QStringLiteral("Default"));
    QElapsedTimer settled;
    settled.start();
    ASSERT_TRUE(waitUntil([&] {
        if (settled.elapsed() < 500) return false;
        const QMap<QString, QByteArray> now = journalFiles(QStringLiteral("Default"));
        const bool same = now == before;
        before = now;
        settled.restart();
        return same;
    }, 20000)) << "the entry's files never held still";
    ASSERT_FALSE(before.isEmpty());

    // Still typing: Ctrl+F goes to the search, the next word into it.
    ASSERT_TRUE(editor->hasFocus());
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    auto* search = visibleNamed<QLineEdit>(QStringLiteral("Search Entries"));
    ASSERT_NE(search, nullptr) << "no search field shows after Ctrl+F";
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); })) << "the search field has no keyboard focus";
    type(QStringLiteral("ferry"));
    press(QKeySequence(Qt::Key_Return));
    EXPECT_EQ(search->text(), QStringLiteral("ferry"));
    EXPECT_TRUE(waitUntil([&] {
        return VCEntryDataSource::shared().filterQuery() == std::optional<QString>(QStringLiteral("ferry")) &&
               timelineRows().size() == 1 && timelineRows().first().contains(QStringLiteral("ferry"));
    })) << timelineRows().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(editor->toPlainText(), kFerry) << "a key of the search reached the entry";
    screenshots(QStringLiteral("find-while-writing"));
    // Ctrl+F again and Escape end the search.
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus() && search->selectedText() == QStringLiteral("ferry"); }));
    press(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(waitUntil([] { return !VCEntryDataSource::shared().filterQuery(); }));
    EXPECT_TRUE(search->text().isEmpty());

    // Whatever the program still had to save is saved by the time it ends.
    quit();
    const QMap<QString, QByteArray> after = journalFiles(QStringLiteral("Default"));
    EXPECT_EQ(after.keys(), before.keys()) << "the entry's files changed after Ctrl+F";
    EXPECT_EQ(after, before) << "the entry's files changed after Ctrl+F";
}

TEST_F(FindFlowTest, AnEntryInManyScriptsShowsRealLettersInItsPageAndRow) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    QTextEdit* editor = startNewEntry();
    ASSERT_NE(editor, nullptr);
    editor->insertPlainText(kScripts);
    ASSERT_TRUE(waitUntil([] { return someEntryHolds(kScripts); }, 10000)) << "the autosave never wrote the text";
    ASSERT_TRUE(waitUntil([&] { return timelineRows().filter(kScripts).size() == 1; }))
        << timelineRows().join(QLatin1Char('|')).toStdString();
    screenshots(QStringLiteral("entry-in-many-scripts"));

    const struct {
        const char* where;
        QFont font;
    } places[] = {
        {"editor", editor->currentFont()},
        // The rows draw their preview in the program's font.
        {"row", QFont()},
    };
    for (const auto& place : places) {
        EXPECT_EQ(charactersWithoutGlyphs(kScripts, place.font), QStringList())
            << place.where << " in " << place.font.family().toStdString();
    }
    // The check sees boxes where there are some: a Latin font without the fallback has no Han.
    QFont latinOnly(QStringLiteral("DejaVu Sans"));
    latinOnly.setStyleStrategy(QFont::NoFontMerging);
    EXPECT_TRUE(charactersWithoutGlyphs(kScripts, latinOnly).contains(QStringLiteral("漢")));
}

}  // namespace
