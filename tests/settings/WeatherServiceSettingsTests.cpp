// The weather service's key and token in the settings, over the session's
// keyring (the items are shared: "Weather" tests run one at a time), and the
// location question at the first weather update.

#include "settings/SettingsTestSupport.h"

#include "core/KeychainService.h"
#include "entrystore/OpenWeatherAPI.h"
#include "entrystore/WeatherServiceCredentials.h"
#include "settings/ui/WeatherLocationPrompt.h"
#include "settings/ui/WeatherServiceSection.h"
#include "support/LogMessages.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>

namespace {

// Drives the weather rows of the settings sheet through their real cells and alerts, then compares
// the shown state with the keyring, the defaults file and the log. The first fixture clears both
// keyring items around a test, finds its section by header and types keys into the alert that a
// row opens. The row helpers need a pushed page, so a test opens the settings and the page first.
// The location fixture builds on the same one, but starts a weather update directly and looks for
// the question above the launch screen. Results arrive through the event loop, so the tests poll
// for them.
class WeatherServiceSettings : public SettingsSheetTest {
protected:
    // Clearing here as well as in TearDown covers a run that was cut short and left its items in
    // the shared keyring.
    void SetUp() override {
        SettingsSheetTest::SetUp();
        forgetCredentials();
    }
    void TearDown() override {
        forgetCredentials();
        SettingsSheetTest::TearDown();
    }
    // The items go first and forget() comes last, so a later read through
    // WeatherServiceCredentials finds them already gone from the keyring.
    static void forgetCredentials() {
        KeychainService::remove(OpenWeatherAPI::weatherAPIKeyKey);
        KeychainService::remove(OpenWeatherAPI::ipGeolocationTokenKey);
        WeatherServiceCredentials::forget();
    }
    // Finds the section by its header, so sections added or moved above it do not matter. Gives -1
    // when no page is shown, the page has no section list or no header matches.
    int weatherSection() const {
        const QList<SettingsSection>* sections = shownPage() ? shownPage()->page() : nullptr;
        if (!sections) return -1;
        for (int i = 0; i < sections->size(); ++i)
            if ((*sections)[i].header == WeatherServiceSection::kSectionHeader) return i;
        return -1;
    }
    // Call this with a page shown. The cell is looked up anew on every call, so no pointer is kept
    // across a change of the table; the result is null if there is no cell of this type.
    SettingTableViewCellV3* row(int index) const {
        return qobject_cast<SettingTableViewCellV3*>(shownPage()->tableView()->cellForRow({weatherSection(), index}));
    }
    // A missing row reads as empty text, which equals neither "Set" nor "Not Set", so a waiting
    // test keeps polling.
    QString state(int index) const { return row(index) ? row(index)->secondaryLabel()->text() : QString(); }
    // Null means the alert is not up yet; the callers use that as their waiting condition.
    AlertController* alertTitled(const QString& title) const {
        for (AlertController* alert : alerts())
            if (alert->title() == title) return alert;
        return nullptr;
    }
    // The alert carries the row's main label as its title, so the same helper serves both rows.
    // ASSERT needs a void function, and a failed one leaves this helper but not the calling test.
    void typeKey(int index, const QString& text) {
        QTest::mouseClick(row(index), Qt::LeftButton);
        const QString title = row(index)->mainLabel()->text();
        ASSERT_TRUE(waitUntil([&] { return alertTitled(title) != nullptr; }, 5000));
        AlertController* alert = alertTitled(title);
        ASSERT_EQ(alert->textFields().size(), 1);
        QLineEdit* field = alert->textFields().first();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, text);
        pressAlertButton(alert, QStringLiteral("Save"));
    }
};

TEST_F(WeatherServiceSettings, ATypedKeyIsKeptInTheKeyringAndNeverShown) {
    openSettings();
    pushPage(QStringLiteral("Settings_SubmenuCell_AutomationAndAI"), QStringLiteral("Automation & AI"));
    // An index of -1 would send the row lookups below to a section that does not exist, so the
    // test stops here.
    ASSERT_GE(weatherSection(), 0);
    // The states may be filled in after the page appears, so both rows must have settled before
    // the first click.
    ASSERT_TRUE(waitUntil([&] { return state(0) == QStringLiteral("Not Set") && state(1) == QStringLiteral("Not Set"); },
                          15000));
    EXPECT_EQ(row(0)->mainLabel()->text(), QStringLiteral("Weather Service Key"));
    EXPECT_EQ(row(1)->mainLabel()->text(), QStringLiteral("IP Location Token"));
    // A screen reader says the names as they are written.
    for (const auto& [index, spoken] : {std::pair(0, "Set or remove the Weather Service Key"),
                                        std::pair(1, "Set or remove the IP Location Token")}) {
        QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(row(index));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Description), QString::fromLatin1(spoken));
    }

    // A key with a blank inside is refused and nothing is kept.
    typeKey(0, QStringLiteral("half key"));
    // The refusal is a second alert with its own title, apart from the one the key was typed into.
    ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Invalid Key")) != nullptr; }, 5000));
    pressAlertButton(alertTitled(QStringLiteral("Invalid Key")), QStringLiteral("OK"));
    // Asks the keyring itself, since the row's text alone would not show that nothing was stored.
    EXPECT_TRUE(KeychainService::load(OpenWeatherAPI::weatherAPIKeyKey).notFound());

    const QString secret = QStringLiteral("s3cretWeatherKey");
    // Blanks at the front are trimmed, not refused: "  s3cretWeatherKey" is typed and
    // "s3cretWeatherKey" is expected back. A blank in the middle, as in "half key" above, is an
    // error.
    typeKey(0, QStringLiteral("  ") + secret);
    // The change of the row to "Set" marks the end of the save, so the keyring is read after it.
    ASSERT_TRUE(waitUntil([&] { return state(0) == QStringLiteral("Set"); }, 15000));
    EXPECT_EQ(KeychainService::load(OpenWeatherAPI::weatherAPIKeyKey).text, secret);
    EXPECT_EQ(WeatherServiceCredentials::weatherAPIKey(), secret);
    // Storing the first item must leave the second row as it was.
    EXPECT_EQ(state(1), QStringLiteral("Not Set"));
    // Brings the defaults file up to date first; otherwise a key still held in memory would be
    // missed by the read of the file.
    UserDefaults::standard().synchronize();
    EXPECT_FALSE(testsupport::readFile(UserDefaults::standard().filePath()).contains(secret.toUtf8()));
    for (const QString& line : testsupport::logMessages()) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    saveScreenshots(QStringLiteral("weather-service"), sheet());

    // Set: it can be removed.
    QTest::mouseClick(row(0), Qt::LeftButton);
    // The same row and alert title now offer "Remove", because a key is stored.
    ASSERT_TRUE(waitUntil([&] { return alertTitled(QStringLiteral("Weather Service Key")) != nullptr; }, 5000));
    pressAlertButton(alertTitled(QStringLiteral("Weather Service Key")), QStringLiteral("Remove"));
    ASSERT_TRUE(waitUntil([&] { return state(0) == QStringLiteral("Not Set"); }, 15000));
    EXPECT_TRUE(KeychainService::load(OpenWeatherAPI::weatherAPIKeyKey).notFound());
}

struct LocationPromptCase {
    const char* name;
    // No value leaves the question unanswered, which differs from a stored false, a refusal.
    std::optional<bool> stored;
    bool prompted;
};

class WeatherLocationQuestion : public WeatherServiceSettings,
                                public ::testing::WithParamInterface<LocationPromptCase> {};

TEST_P(WeatherLocationQuestion, IsPutOnlyWhileUnanswered) {
    const LocationPromptCase& c = GetParam();
    // The factory gives no position source, so the update cannot read the real position of the
    // machine.
    OpenWeatherAPI api(nullptr, [](QObject*) -> QGeoPositionInfoSource* { return nullptr; });
    // The stored answer must be in place before the update begins, as it decides whether the
    // question is put.
    if (c.stored) api.setLocationAccessAllowed(*c.stored);
    // Made after the api it refers to, so it is destroyed first, and before the update that raises
    // the question.
    WeatherLocationPrompt prompt(api);
    api.beginWeatherUpdate(false);
    const QString title = QStringLiteral("Use Your Location for the Weather?");
    // Walks the whole chain of presented controllers, since the alert may lie above another screen
    // and not directly on the launch screen.
    const auto shown = [&] {
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (auto* alert = qobject_cast<AlertController*>(p); alert && alert->title() == title) return alert;
        // The cast gives both returns the type AlertController*, which the deduced return type of
        // the lambda requires.
        return static_cast<AlertController*>(nullptr);
    };
    if (!c.prompted) {
        // An alert that must not come cannot be waited for, so a fixed pause gives a late one time
        // to show.
        QTest::qWait(300);
        EXPECT_EQ(shown(), nullptr);
        // Both cases that reach this line have a stored answer, so the access must count as
        // determined, for a refusal as well.
        EXPECT_EQ(api.locationAccessNotDetermined(), !c.stored.has_value());
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return shown() != nullptr; }, 5000));
    AlertController* alert = shown();
    ASSERT_EQ(alert->actions().size(), 2);
    EXPECT_EQ(alert->actions()[0].title(), QStringLiteral("Don't Allow"));
    // Action 0 is "Don't Allow"; action 1 is the other one and must store the permission.
    alert->triggerAction(1);
    pumpEvents(6);
    EXPECT_TRUE(api.locationAccessAllowed());
    // Once per run.
    api.setLocationAccessAllowed(false);
    // With the stored answer gone, a refusal is not what holds the question back; the alert must
    // stay away because it was already put in this run.
    UserDefaults::standard().remove(OpenWeatherAPI::locationAccessKey);
    api.requestLocationAccessIfNeeded();
    QTest::qWait(200);
    EXPECT_EQ(shown(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, WeatherLocationQuestion,
                         ::testing::Values(LocationPromptCase{"undetermined", std::nullopt, true},
                                           LocationPromptCase{"refused", false, false},
                                           LocationPromptCase{"allowed", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
