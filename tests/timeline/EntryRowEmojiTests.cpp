// The timeline row's preview draws emoji of the entry's text in colour, as
// the entry page does.

#include "ModelTestSupport.h"

#include "platform/ColorEmoji.h"
#include "timeline/ui/EntryTableViewCellV3.h"
#include "timeline/ui/PreviewTextLayout.h"

#include <QGlyphRun>
#include <QRawFont>

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

class RowEmojiTest : public ModelTest {};

TEST_F(RowEmojiTest, ThePreviewDrawsEmojiInColour) {
    const QString group = uniqueGroup();
    EntryV3::createGroup(group);
    const EntryV3::Ptr entry = EntryV3::newEntry(group);
    const QString text = QStringLiteral("Picnic 😀 by the lake ☀️");
    entry->setPlainText(text);
    EntryTableViewCellV3 cell;
    cell.setTextWidth(320);
    cell.configure(entry, nullptr, nullptr);
    const PreviewTextLayout* preview = cell.entryTextLayout();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->text(), text);
    // The faces the characters from `start` (`length` long) are drawn with.
    const auto facesAt = [&](qsizetype start, qsizetype length) {
        QStringList faces;
        for (const QGlyphRun& run : preview->glyphRuns(start, length)) faces.append(run.rawFont().familyName());
        faces.removeDuplicates();
        return faces;
    };
    EXPECT_EQ(facesAt(text.indexOf(QStringLiteral("😀")), 2), QStringList{ColorEmoji::fontFamily()});
    EXPECT_EQ(facesAt(text.indexOf(QStringLiteral("☀️")), 1), QStringList{ColorEmoji::fontFamily()});
    EXPECT_FALSE(facesAt(0, 6).contains(ColorEmoji::fontFamily()));
}

}  // namespace
