// The support console's words and its settings editor: which word runs what,
// which keys are taken, and the type each value's text is stored as.

#include "passcode/AdvancedConsole.h"
#include "platform/UserDefaults.h"

#include <QMetaType>

#include <gtest/gtest.h>

namespace {

using AdvancedConsole::Operation;

// Runs the support console's two entry points against tables of inputs. A typed word goes through
// operationFor, which picks an operation from the lower-cased text and the developer flag. A key
// and a value go through editSettings, whose effect is then read back from the standard
// UserDefaults. That store is shared by the whole process, so the settings tests clear it before
// they begin.
TEST(AdvancedConsoleWords, AreLowerCasedButNeverTrimmed) {
    struct Case {
        const char* word;
        bool developerMode;
        Operation operation;
    };
    // A space on either side gives none, even in developer mode, while case makes no difference.
    // The word generate_dummy appears twice because its answer depends on the flag alone.
    const Case cases[] = {
        {"SETTINGS_EDIT", false, Operation::settingsEdit},     {"Generate_Snapshot", false, Operation::generateSnapshot},
        {" settings_edit", false, Operation::none},            {"settings_edit ", true, Operation::none},
        {"generate_dummy", false, Operation::none},            {"generate_dummy", true, Operation::generateDummy},
        {"", true, Operation::none},                           {"something", true, Operation::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdvancedConsole::operationFor(QString::fromUtf8(c.word), c.developerMode), c.operation) << c.word;
}

TEST(AdvancedConsoleSettings, StoresEachValueWithTheTypeItsTextNames) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeAll();
    struct Case {
        const char* value;
        QMetaType::Type type;  // UnknownType: the key is removed
        QVariant stored;
    };
    // Capitals matter here: "true" becomes a bool but "TRUE" stays text. 9223372036854775808 is
    // one more than a qint64 can hold, so it is stored as a double, and 1e999 is too large even
    // for a double, so it stays text.
    const Case cases[] = {
        {"false", QMetaType::Bool, false},
        {"true", QMetaType::Bool, true},
        {"TRUE", QMetaType::QString, QStringLiteral("TRUE")},
        {"NULL", QMetaType::UnknownType, {}},
        {"nil", QMetaType::UnknownType, {}},
        {"Nil", QMetaType::QString, QStringLiteral("Nil")},
        {"42", QMetaType::LongLong, qint64(42)},
        {"-7", QMetaType::LongLong, qint64(-7)},
        {"+7", QMetaType::LongLong, qint64(7)},
        {"1700000000.25", QMetaType::Double, 1700000000.25},
        {"1e3", QMetaType::Double, 1000.0},
        {"9223372036854775808", QMetaType::Double, 9223372036854775808.0},
        {" 42", QMetaType::QString, QStringLiteral(" 42")},
        {"42 ", QMetaType::QString, QStringLiteral("42 ")},
        {"nan", QMetaType::QString, QStringLiteral("nan")},
        {"inf", QMetaType::QString, QStringLiteral("inf")},
        {"1e999", QMetaType::QString, QStringLiteral("1e999")},
        {"4,5", QMetaType::QString, QStringLiteral("4,5")},
    };
    for (const Case& c : cases) {
        // The old value gives NULL and nil something to remove, and makes a call that stores
        // nothing fail the checks below.
        defaults.set(QStringLiteral("x"), QStringLiteral("before"));
        const std::optional<QString> report =
            AdvancedConsole::editSettings(QStringLiteral("$x$"), QString::fromUtf8(c.value));
        ASSERT_TRUE(report) << c.value;
        // The report repeats the text as typed, not the value as stored: "+7" is stored as 7 but
        // reported as x=+7.
        EXPECT_EQ(*report, QStringLiteral("x=") + QString::fromUtf8(c.value));
        const QVariant stored = defaults.object(QStringLiteral("x"));
        if (c.type == QMetaType::UnknownType) {
            EXPECT_FALSE(stored.isValid()) << c.value;
            continue;
        }
        // The type needs its own check, since QVariant treats a qint64 42 and a double 42.0 as
        // equal.
        EXPECT_EQ(stored.typeId(), int(c.type)) << c.value;
        EXPECT_EQ(stored, c.stored) << c.value;
    }
}

TEST(AdvancedConsoleSettings, RefusesKeysOutsideDollarSignsAndEmptyValues) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeAll();
    defaults.set(QStringLiteral("prefersSplitView"), true);
    // A key needs a name between two dollar signs, so "$$" fails for having no name and "$"
    // because one sign can't both open and close.
    for (const char* key : {"prefersSplitView", "$$", "$", "$prefersSplitView", ""})
        EXPECT_FALSE(AdvancedConsole::editSettings(QString::fromUtf8(key), QStringLiteral("false"))) << key;
    EXPECT_FALSE(AdvancedConsole::editSettings(QStringLiteral("$prefersSplitView$"), QString()));
    // The value is still true, so none of the refused calls wrote anything before giving up.
    EXPECT_EQ(defaults.object(QStringLiteral("prefersSplitView")), QVariant(true));

    EXPECT_EQ(AdvancedConsole::editSettings(QStringLiteral("$prefersSplitView$"), QStringLiteral("false")),
              QStringLiteral("prefersSplitView=false"));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("prefersSplitView")), false);
}

}  // namespace
