// Mood, weather and a tag chosen in the metadata editor are stored in the
// entry's Diary_INFO.json and shown again after a restart; automatic weather
// says what it lacks.

#include "AppFlowSupport.h"

#include "core/SettingsV3.h"
#include "entrystore/OpenWeatherAPI.h"
#include "entrystore/WeatherServiceCredentials.h"
#include "support/LogMessages.h"
#include "support/LookupServer.h"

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

// The metadata editor's controls, used as a person uses them.
template <class Base>
class MetadataSteps : public Base {
protected:
    using Base::click;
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
    // A new entry with a word typed, its metadata editor open.
    void openMetadataOfANewEntry() {
        ASSERT_NE(this->startNewEntry(), nullptr);
        this->type(QStringLiteral("Dinner with Sam"));
        // Done typing; the entry's menu has the metadata editor.
        click(QStringLiteral("Finish Editing Entry"));
        clickAndChoose(QStringLiteral("Edit Entry"), QStringLiteral("Edit Entry Metadata"));
        ASSERT_NE(waitForVisible(QStringLiteral("Entry Metadata")), nullptr) << "no metadata editor";
    }
};

class MetadataChildPhase : public MetadataSteps<ChildPhase> {};

TEST_F(MetadataChildPhase, ChooseMoodWeatherAndATag) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    openMetadataOfANewEntry();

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

// Automatic weather, on by default, through the running program: without the
// service's key, the editor's weather Auto-Select says the key is missing and
// the log never calls the update successful; with the key and an answering
// service, the weather comes in, the log says so after it, and Auto-Select
// takes it.
class AutoWeatherFlowTest : public MetadataSteps<AppFlow> {
protected:
    void TearDown() override {
        MetadataSteps<AppFlow>::TearDown();
        forgetWeather();
    }
    static void forgetWeather() {
        for (const QString& service :
             {WeatherServiceCredentials::weatherAPIKeyService(), WeatherServiceCredentials::ipGeolocationTokenService()})
            WeatherServiceCredentials::remove(service);
        WeatherServiceCredentials::forget();
        for (const QString& key : {OpenWeatherAPI::currentWeatherKey, OpenWeatherAPI::lastAPICallKey,
                                   OpenWeatherAPI::weatherServiceURLKey, OpenWeatherAPI::ipGeolocationServiceURLKey})
            UserDefaults::standard().remove(key);
    }
    // The log's lines from `from` on.
    static QStringList logSince(qsizetype from) { return testsupport::logMessages().mid(from); }
};

TEST_F(AutoWeatherFlowTest, AutoSelectSaysWhatIsMissingAndTheLogCallsOnlyAnUpdateThatHappenedSuccessful) {
    // Both services in one: each reads only its own key of the answer.
    LookupServer service(200, R"({"loc": "51.5074,-0.1278", "weather": [{"id": 800, "icon": "01n"}]})");
    const QString moon = QStringLiteral("\U0001F319");
    const struct {
        const char* name;
        bool keys;
        const char* updateEnd;  // the log line that ends the update at the start
        const char* alert;      // what Auto-Select says; none when it takes the weather
    } cases[] = {
        {"no keys", false, "Weather service is not configured, weather not updated.", "no API key for the weather service"},
        {"keys and a service", true, "Weather updated", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeAllJournals();
        forgetWeather();
        SettingsV3::reset(SettingsV3::Key::autoWeatherSelection);
        ASSERT_TRUE(SettingsV3::boolValue(SettingsV3::Key::autoWeatherSelection)) << "automatic weather is off by default";
        if (c.keys) {
            ASSERT_TRUE(WeatherServiceCredentials::save(WeatherServiceCredentials::weatherAPIKeyService(),
                                                        QStringLiteral("0123456789abcdef0123456789abcdef")));
            ASSERT_TRUE(WeatherServiceCredentials::save(WeatherServiceCredentials::ipGeolocationTokenService(),
                                                        QStringLiteral("a1b2c3d4e5f6a7")));
            UserDefaults::standard().set(OpenWeatherAPI::weatherServiceURLKey, service.baseURL());
            UserDefaults::standard().set(OpenWeatherAPI::ipGeolocationServiceURLKey, service.baseURL());
        }
        const qsizetype logStart = testsupport::logMessages().size();
        start();
        ASSERT_NE(waitForTimeline(), nullptr);
        const QString updateEnd = QString::fromUtf8(c.updateEnd);
        ASSERT_TRUE(waitUntil([&] { return logSince(logStart).contains(updateEnd); }, 30000))
            << logSince(logStart).join(QLatin1Char('\n')).toStdString();
        const QStringList log = logSince(logStart);
        const qsizetype successful = log.indexOf(QStringLiteral("Weather update successful"));
        if (c.keys)
            EXPECT_GT(successful, log.indexOf(updateEnd)) << "not said once the weather was in";
        else
            EXPECT_EQ(successful, -1) << "an update that did not happen was called successful";

        openMetadataOfANewEntry();
        // Another weather first, so Auto-Select has something to change.
        clickItem(QStringLiteral("Weather"), QStringLiteral("Rainbow"));
        click(QStringLiteral("Auto-Select Weather"));
        if (c.alert) {
            AlertController* alert = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (alert = visibleAlert(QStringLiteral("Auto-Select Error"))) != nullptr; }))
                << "no alert";
            EXPECT_TRUE(alert->message().contains(QString::fromUtf8(c.alert))) << alert->message().toStdString();
            EXPECT_TRUE(alert->message().contains(QStringLiteral("Settings > Automation & AI")))
                << alert->message().toStdString();
            screenshots(QStringLiteral("metadata-weather-without-key"));
            answerAlert(QStringLiteral("Auto-Select Error"), QStringLiteral("OK"));
            EXPECT_EQ(storedInfo().value(QStringLiteral("weather")).toString(), kRainbow);
        } else {
            EXPECT_TRUE(waitUntil([&] { return storedInfo().value(QStringLiteral("weather")).toString() == moon; }))
                << QJsonDocument(storedInfo()).toJson().toStdString();
        }
        click(QStringLiteral("Close"));
        quit();
    }
}

}  // namespace
