// Symbol names give icons: from the icon theme or the bundled drawings.

#include "platform/SystemImage.h"

#include <QIcon>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Goes through the names the class itself lists, so a symbol added there without a drawing fails
// here.
TEST(SystemImage, EverySymbolHasADrawingAndUnknownNamesHaveNone) {
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(SystemImage::allNames().isEmpty());
    for (const QString& name : SystemImage::allNames()) {
        const QIcon bundled = SystemImage::bundled(name);
        EXPECT_FALSE(bundled.pixmap(QSize(24, 24)).isNull()) << name.toStdString();
        EXPECT_FALSE(SystemImage::named(name).isNull()) << name.toStdString();
    }
    // "Trash" is unknown while "trash" is known, so the lookup is case-sensitive.
    for (const char* unknown : {"", "no.such.symbol", "Trash"}) {
        EXPECT_FALSE(SystemImage::exists(QString::fromLatin1(unknown)));
        EXPECT_TRUE(SystemImage::named(QString::fromLatin1(unknown)).isNull()) << unknown;
    }
}

// Guards against a symbol being renamed or dropped: named gives a null icon for an unknown name.
TEST(SystemImage, TheNamesTheScreensUseAreKnown) {
    for (const char* name : {"book", "character.cursor.ibeam", "trash", "plus", "gear", "lock", "arrow.clockwise",
                             "books.vertical", "square.and.arrow.up", "magnifyingglass", "star", "star.slash",
                             "info.circle", "checkmark", "rectangle.stack", "minus.circle"})
        EXPECT_TRUE(SystemImage::exists(QString::fromLatin1(name))) << name;
}

}  // namespace
