// Mood, weather and a tag chosen in the metadata editor are stored in the
// entry's Diary_INFO.json and shown again after a restart.

#include "AppFlowSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

namespace {

using namespace appflow;

const QString kCool = QStringLiteral("\U0001F60E");
const QString kRainbow = QStringLiteral("\U0001F308");
const QString kTag = QStringLiteral("family");

QJsonObject storedInfo() {
    const QStringList folders = entryFolders(QStringLiteral("Default"));
    if (folders.size() != 1) return {};
    return QJsonDocument::fromJson(testsupport::readFile(folders.first() + QStringLiteral("/Diary_INFO.json"))).object();
}

class MetadataChildPhase : public ChildPhase {
protected:
    // Clicks the item a screen reader calls `item` in the visible list `list`.
    void clickItem(const QString& list, const QString& item) {
        auto* view = waitForVisible<QAbstractItemView>(list);
        ASSERT_NE(view, nullptr) << "no list " << list.toStdString();
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(Qt::AccessibleTextRole).toString() != item) continue;
            view->scrollTo(index);
            pumpEvents();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
            pumpEvents();
            return;
        }
        FAIL() << "no item " << item.toStdString() << " in " << list.toStdString();
    }
    // Clicks the control that opens a menu and picks the menu's entry; the
    // menu runs an event loop of its own until it closes.
    void clickAndChoose(const QString& control, const QString& entry) {
        struct Pick {
            QString entry;
            int triesLeft = 250;
            bool chosen = false;
        };
        auto pick = std::make_shared<Pick>(Pick{entry});
        auto step = std::make_shared<std::function<void()>>();
        *step = [pick, step] {
            if (QMenu* menu = visibleWidgets<QMenu>().value(0)) {
                for (QAction* action : menu->actions())
                    if (action->text() == pick->entry) {
                        pick->chosen = true;
                        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                        return;
                    }
                menu->close();
                return;
            }
            if (--pick->triesLeft > 0) QTimer::singleShot(20, qApp, *step);
        };
        QTimer::singleShot(20, qApp, *step);
        click(control);
        EXPECT_TRUE(waitUntil([&] { return pick->chosen; })) << "no menu entry " << entry.toStdString();
        pick->triesLeft = 0;
        pumpEvents();
    }
};

TEST_F(MetadataChildPhase, ChooseMoodWeatherAndATag) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_NE(startNewEntry(), nullptr);
    type(QStringLiteral("Dinner with Sam"));
    // Done typing; the entry's menu has the metadata editor.
    click(QStringLiteral("Finish Editing Entry"));
    clickAndChoose(QStringLiteral("Edit Entry"), QStringLiteral("Edit Entry Metadata"));
    ASSERT_NE(waitForVisible(QStringLiteral("Entry Metadata")), nullptr) << "no metadata editor";

    // A screen reader reads the choices by their words.
    clickItem(QStringLiteral("Mood"), QStringLiteral("Cool"));
    clickItem(QStringLiteral("Weather"), QStringLiteral("Rainbow"));
    clickItem(QStringLiteral("Tags"), QStringLiteral("Add Tag"));
    auto* field = waitForVisible<QLineEdit>(QStringLiteral("Tag"));
    ASSERT_NE(field, nullptr) << "no field for the tag";
    QTest::keyClicks(field, kTag);
    click(QStringLiteral("Add"));
    screenshots(QStringLiteral("metadata-editor"));

    EXPECT_TRUE(waitUntil(
        [] {
            const QJsonObject info = storedInfo();
            return info.value(QStringLiteral("mood")).toString() == kCool &&
                   info.value(QStringLiteral("weather")).toString() == kRainbow &&
                   info.value(QStringLiteral("tags")).toArray() == QJsonArray{kTag};
        },
        10000))
        << QJsonDocument(storedInfo()).toJson().toStdString();
    click(QStringLiteral("Close"));
    quit();
}

class MetadataFlowTest : public AppFlow {};

TEST_F(MetadataFlowTest, MoodWeatherAndTagAreStoredAndShownAfterARestart) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("MetadataChildPhase.ChooseMoodWeatherAndATag")));
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_EQ(timelineRows().size(), 1);
    clickRow(0);
    ASSERT_NE(waitForVisible<QTextEdit>(QStringLiteral("Entry Text")), nullptr);
    // The page's header and tag line say them.
    EXPECT_TRUE(waitUntil([] {
        return anyVisibleTextContains(kCool) && anyVisibleTextContains(kRainbow) && anyVisibleTextContains(kTag);
    })) << visibleTexts().join(QLatin1Char('|')).toStdString();
    // The row says them to a screen reader too.
    const QString row = timelineRows().value(0);
    EXPECT_TRUE(row.contains(kCool) && row.contains(kRainbow)) << row.toStdString();
    screenshots(QStringLiteral("metadata-next-start"));
}

}  // namespace
