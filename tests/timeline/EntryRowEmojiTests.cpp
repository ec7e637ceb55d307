// The timeline row's preview draws emoji of the entry's text in colour, as
// the entry page does.

#include "ModelTestSupport.h"

#include "platform/ColorEmoji.h"
#include "platform/EmojiTestHelpers.h"
#include "timeline/ui/EntryTableViewCellV3.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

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
    const QTextDocument* preview = cell.entryTextDocument();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->toPlainText(), text);
    EXPECT_EQ(facesAt(*preview, int(text.indexOf(QStringLiteral("😀"))), 2), QStringList{ColorEmoji::fontFamily()});
    EXPECT_EQ(facesAt(*preview, int(text.indexOf(QStringLiteral("☀️"))), 1), QStringList{ColorEmoji::fontFamily()});
    EXPECT_FALSE(facesAt(*preview, 0, 6).contains(ColorEmoji::fontFamily()));
}

}  // namespace
