// The metadata editor in light and dark, written to test-artifacts/ for people
// to look at; the weather and mood emoji must be in colour.

#include "EntryMetadataEditorTestSupport.h"

#include "platform/ScreenshotHelpers.h"

#include <QDir>

using namespace metadatatest;

namespace {

// Pixels of yellow to orange (hue 20–60°, saturation above 0.4): a colour sun
// or smiley has many, a monochrome one none.
int yellowPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int hue = c.hsvHue();
            if (hue >= 20 && hue <= 60 && c.hsvSaturationF() > 0.4f && c.valueF() > 0.3f) ++count;
        }
    return count;
}

QImage cellImage(EntryMetadataCollectionView* view, int row) {
    const QModelIndex index = view->itemModel()->index(row);
    view->scrollTo(index);
    QTest::qWait(150);  // past any selection fade
    return view->viewport()->grab(view->visualRect(index)).toImage();
}

TEST_F(MetadataEditorTest, ScreenshotsInLightAndDarkWithColourEmoji) {
    open();
    entry->updateTrackedValue(EntryV3::TrackedField::mood, QStringLiteral("\U0001F60A"), true);
    entry->updateTrackedValue(EntryV3::TrackedField::weather, QStringLiteral("\u26C5\uFE0F"), true);
    entry->setTags(QStringList{"travel", "family", "a rather long tag", "lake", "winter"});
    entry->setDate(Date::now());
    ASSERT_TRUE(entry->save(true, false));
    editor->refreshUI(false);
    drain();
    QTest::qWait(150);

    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/entrypages");
    ASSERT_TRUE(QDir().mkpath(dir));
    const struct {
        const char* name;
        UserInterfaceStyle style;
    } cases[] = {{"light", UserInterfaceStyle::Light}, {"dark", UserInterfaceStyle::Dark}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->setOverrideUserInterfaceStyle(c.style);
        drain();
        editor->moodCollectionView()->scrollTo(editor->moodCollectionView()->itemModel()->index(1),
                                               QAbstractItemView::PositionAtCenter);
        QTest::qWait(150);
        QWidget* dialog = editor->window();
        const QImage alone = dialog->grab().toImage();
        ASSERT_TRUE(alone.save(dir + QStringLiteral("/metadata-editor-%1.png").arg(QLatin1String(c.name))));
        ASSERT_TRUE(windowWithSheet(*window, dialog)
                        .save(dir + QStringLiteral("/metadata-editor-over-page-%1.png").arg(QLatin1String(c.name))));
        // The sun and the first smiley, both unselected.
        EXPECT_GT(yellowPixels(cellImage(editor->weatherCollectionView(), 0)), 40);
        EXPECT_GT(yellowPixels(cellImage(editor->moodCollectionView(), 0)), 40);
        EXPECT_NE(editor->weatherCollectionView()->selectedRow(), 0);
        EXPECT_NE(editor->moodCollectionView()->selectedRow(), 0);
        // The selected cell: the tint behind the emoji, at its edge.
        const QImage selected = cellImage(editor->moodCollectionView(), editor->moodCollectionView()->selectedRow());
        const QColor edge = selected.pixelColor(6, selected.height() / 2);
        EXPECT_LE(std::abs(edge.red() - 0), 12) << edge.name().toStdString();
        EXPECT_LE(std::abs(edge.green() - 128), 12) << edge.name().toStdString();
        EXPECT_LE(std::abs(edge.blue() - 255), 12) << edge.name().toStdString();
    }
}

}  // namespace
