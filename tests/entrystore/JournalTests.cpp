/*
 * Pins down which journal names the entry store accepts, what its two journal errors say and log,
 * and how journal folders under "Penmoor" are listed and created. The name and error tests are
 * tables that need no folders, while the folder tests derive from the entry store fixture and work
 * on real directories below its root. Several tests compare the complete captured log with an
 * expected list, so one extra or missing log line in the code under test fails them even when the
 * folders come out right.
 */
#include "EntryTestSupport.h"
#include "support/LogMessages.h"

#include "core/Log.h"

#include <QFile>
#include <QFileInfo>

using namespace entrytest;

namespace {

using testsupport::logMessages;

// Takes UTF-32 so that characters above U+FFFF can be written as one escape; fromUcs4 turns them
// into surrogate pairs. It reads up to the first zero, which is why the "nul" row of the name
// table appends its QChar separately.
QString u(const char32_t* text) { return QString::fromUcs4(text); }

}  // namespace

TEST(JournalNames, ValidNameTable) {
    struct Case {
        QString name;
        bool valid;
    };
    // Validity depends on the code points and not on how the name looks. A flag passes because it
    // is just two regional indicators, but the family emoji fails because U+200D, which joins its
    // parts, is a format character like the soft hyphen. Outer spaces are accepted as they are,
    // and a dot is refused anywhere in the name, which also rules out "." and "..".
    const Case cases[] = {
        {QStringLiteral("Default"), true},
        {QStringLiteral("Travel Notes"), true},
        {QStringLiteral("  padded  "), true},
        {QStringLiteral("dash-and_underscore 42"), true},
        {u(U"日記"), true},
        {u(U"Дневник"), true},
        {u(U"مذكرات"), true},
        // Emoji of every age: Unicode 6 up to 15 (newer than the old 3.2 tables).
        {u(U"\U0001F600"), true},
        {u(U"Party \U0001F973"), true},       // Unicode 11
        {u(U"\U0001FAE0 melting"), true},     // Unicode 14
        {u(U"\U0001FAE8"), true},             // Unicode 15
        {u(U"\u2600\uFE0F sunny"), true},     // with a variation selector
        {u(U"\U0001F44D\U0001F3FD"), true},   // with a skin-tone modifier
        {u(U"\U0001F1E9\U0001F1EA"), true},   // a flag
        {QString(), false},
        {QStringLiteral("a.b"), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("../escape"), false},
        {QStringLiteral("a:b"), false},
        {QStringLiteral("it's"), false},
        {QStringLiteral("say \"hi\""), false},
        {QStringLiteral("back\\slash"), false},
        {QStringLiteral("two\nlines"), false},
        {QStringLiteral("cr\r"), false},
        {QStringLiteral("tab\there"), false},
        {u(U"next\u0085line"), false},
        {u(U"line\u2028sep"), false},
        {u(U"para\u2029sep"), false},
        {QString(QStringLiteral("nul")) + QChar(u'\0'), false},
        {u(U"bell\u0007"), false},
        {u(U"soft\u00ADhyphen"), false},                              // format
        {u(U"\U0001F468\u200D\U0001F469\u200D\U0001F467"), false},     // joined family
        {u(U"\u0378"), false},                                         // unassigned
        {u(U"non\uFFFFchar"), false},                                  // noncharacter
        {u(U"\U0010FFFF"), false},                                     // noncharacter
        {QString(QChar(0xD83D)) + QStringLiteral("lone"), false},       // lone surrogate
    };
    // The name is printed on a mismatch because the loop continues after a failure and the row
    // would otherwise be unknown.
    for (const Case& c : cases)
        EXPECT_EQ(EntryV3::isValidGroupName(c.name), c.valid) << "\"" << c.name.toStdString() << "\"";
}

TEST(JournalErrors, DescriptionsAndLogLine) {
    struct Case {
        std::optional<QString> message;
        std::optional<QString> original;
        QString description;
        QString logLine;
    };
    // The rows are the four combinations of a present or absent message and original error. The
    // original error appears only in the log line, never in the description. When only the
    // original is given, the description ends after the colon; the "Unknown Error Occured." text,
    // spelled as here, needs both to be absent.
    const Case cases[] = {
        {QStringLiteral("Failed to obtain entries in group"), QStringLiteral("No such file or directory"),
         QStringLiteral("GroupActionError: Failed to obtain entries in group"),
         QStringLiteral("Throwing GroupActionError: Failed to obtain entries in group - No such file or directory")},
        {QStringLiteral("Just a message"), std::nullopt, QStringLiteral("GroupActionError: Just a message"),
         QStringLiteral("Throwing GroupActionError: Just a message")},
        {std::nullopt, std::nullopt, QStringLiteral("GroupActionError: Unknown Error Occured."),
         QStringLiteral("Throwing GroupActionError: nil")},
        {std::nullopt, QStringLiteral("Disk full"), QStringLiteral("GroupActionError: "),
         QStringLiteral("Throwing GroupActionError: nil - Disk full")},
    };
    for (const Case& c : cases) {
        // Constructing the error is what writes the log line, without any throw. Four rows
        // therefore leave four lines in table order, which the comparison after the loop relies
        // on.
        const EntryV3::GroupActionError error(c.message, c.original);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(error.localizedDescription(), c.description);
        EXPECT_EQ(QString::fromUtf8(error.what()), c.description);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.originalError(), c.original);
    }
    QStringList expected;
    for (const Case& c : cases) expected << c.logLine;
    EXPECT_EQ(logMessages(), expected);

    // Copies (as a throw makes) log nothing more.
    try {
        // Catching by std::exception also checks that the class derives from it and that what()
        // gives the full description through the base type.
        throw EntryV3::GroupActionError(QStringLiteral("once"));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "GroupActionError: once");
    }
    EXPECT_EQ(logMessages().count(QStringLiteral("Throwing GroupActionError: once")), 1);

    // The slash makes the name illegal, and the emoji shows that what() carries the name as UTF-8
    // without loss.
    const QString name = u(U"a/b \U0001F600");
    const EntryV3::IllegalGroupNameError illegal(name);
    const QString text = QStringLiteral("IllegalGroupNameError: '") + name +
                         QStringLiteral("' contains characters which are not allowed. Try limiting the name to "
                                        "within a-z, A-Z, 0-9, dashes, spaces and underscores.");
    EXPECT_EQ(illegal.group(), name);
    EXPECT_EQ(illegal.description(), text);
    EXPECT_EQ(illegal.localizedDescription(), text);
    EXPECT_EQ(QString::fromUtf8(illegal.what()), text);
}

// The inherited root already holds the journal kGroup, so a test that expects an exact listing has
// to count it in or remove it first.
class JournalFolders : public EntryStoreTest {
protected:
    QString base() const { return root + QStringLiteral("/Penmoor"); }
};

TEST_F(JournalFolders, ListingMakesTheBaseFolderAndSortsPlainly) {
    // Neither "not" nor "yet" exists, so listing has to make the whole chain of parents and not
    // just the last folder.
    const QString fresh = testsupport::makeTempDir(QStringLiteral("fresh")) + QStringLiteral("/not/yet");
    EXPECT_EQ(EntryV3::listGroups(fresh), QStringList());
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/Penmoor")).isDir());

    // Removes the fixture's own journal, which the expected list below does not contain. rmdir
    // succeeds only on an empty folder.
    QDir().rmdir(groupFolder());
    const QStringList names = {QStringLiteral("zulu"), u(U"e\u0301clair"), QStringLiteral("eve"),
                               QStringLiteral("Zeta"), QStringLiteral("Default"), QStringLiteral("alpha"),
                               u(U"\U0001F600 smile"), u(U"\uFF21wide"), QStringLiteral(".hidden")};
    for (const QString& name : names) ASSERT_TRUE(QDir().mkpath(base() + '/' + name));
    // Neither the plain file nor the symbolic link to a folder may show up as a journal, while the
    // real folder ".hidden" must.
    testsupport::writeFile(base() + QStringLiteral("/plain file"), "x");
    testsupport::writeFile(root + QStringLiteral("/elsewhere/ENTRY_X/Diary_TEXT.txt"), "x");
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere"), base() + QStringLiteral("/linked")));

    // Code points of the composed text: uppercase first, "é" after "z", and a
    // character above the surrogate range before an emoji.
    const QStringList expected = {QStringLiteral(".hidden"), QStringLiteral("Default"), QStringLiteral("Zeta"),
                                  QStringLiteral("alpha"), QStringLiteral("eve"), QStringLiteral("zulu"),
                                  u(U"e\u0301clair"), u(U"\uFF21wide"), u(U"\U0001F600 smile")};
    // The order differs from a plain QString comparison in two places. The emoji starts with the
    // UTF-16 unit 0xD83D, which is below 0xFF21, yet it sorts last since U+1F600 is above U+FF21.
    // "e" plus U+0301 would sort before "zulu" as stored, but composed to U+00E9 it comes after
    // "z" (U+007A). The returned name keeps its decomposed spelling.
    EXPECT_EQ(EntryV3::listGroups(root), expected);
}

// A base that cannot be a folder gives an empty list instead of an exception, which would end this
// test as a failure.
TEST_F(JournalFolders, ListingABaseThatIsAFileGivesNothing) {
    const QString other = testsupport::makeTempDir(QStringLiteral("other"));
    testsupport::writeFile(other + QStringLiteral("/Penmoor"), "not a folder");
    EXPECT_EQ(EntryV3::listGroups(other), QStringList());
}

TEST_F(JournalFolders, ListingUsesTheDefaultRootWithoutOne) {
    ASSERT_TRUE(QDir().mkpath(EntryV3::diaryBaseURL() + QStringLiteral("/Mine")));
    EXPECT_EQ(EntryV3::listGroups(), QStringList{QStringLiteral("Mine")});
}

TEST_F(JournalFolders, CreateMakesMissingFoldersAndLogsOnce) {
    const QString name = u(U"Trips \U0001F973");
    const QString nested = testsupport::makeTempDir(QStringLiteral("nested")) + QStringLiteral("/a/b");
    EntryV3::createGroup(name, nested);
    EXPECT_TRUE(QFileInfo(nested + QStringLiteral("/Penmoor/") + name).isDir());
    EntryV3::createGroup(name, nested);  // exists: no log, no error
    // Comparing the whole log proves that the first call logged once and the repeated call
    // nothing.
    EXPECT_EQ(logMessages(), QStringList{QStringLiteral("Diary group '") + name + QStringLiteral("' created")});
    EXPECT_EQ(EntryV3::listGroups(nested), QStringList{name});
}

TEST_F(JournalFolders, CreateRefusesInvalidNamesBeforeAnyPath) {
    for (const QString& name : {QStringLiteral("../outside"), QStringLiteral(".."), QString(),
                                QStringLiteral("a.b"), QStringLiteral("x/y")}) {
        // An error of another type is not caught here and fails the test, so the name check has to
        // come before any file system error could arise.
        try {
            EntryV3::createGroup(name, root);
            ADD_FAILURE() << "no error for " << name.toStdString();
        } catch (const EntryV3::IllegalGroupNameError& e) {
            EXPECT_EQ(e.group(), name);
        }
    }
    // From the base folder, "../outside" would land beside it in the root, and "x/y" would leave
    // at least "x" behind. Neither trace may exist.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/outside")));
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/x")));
    EXPECT_EQ(EntryV3::listGroups(root), QStringList{kGroup});
    // Unlike GroupActionError, the illegal name error writes no log line when it is made.
    EXPECT_EQ(logMessages(), QStringList());
}

TEST_F(JournalFolders, CreateOverAPlainFileFailsWithTheExternalError) {
    testsupport::writeFile(base() + QStringLiteral("/Taken"), "a file");
    try {
        EntryV3::createGroup(QStringLiteral("Taken"), root);
        ADD_FAILURE() << "no error";
    } catch (const EntryV3::GroupActionError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Diary group 'Taken' cannot be created due to an external error"));
        // The text comes from the system and varies, so it is only required to be present and is
        // then reused to build the expected log line. The assertion guards the dereferences that
        // follow.
        ASSERT_TRUE(e.originalError().has_value());
        EXPECT_FALSE(e.originalError()->isEmpty());
        const QStringList log = logMessages();
        // Two lines in a fixed order: the failed creation is logged first, then the line the error
        // writes on construction. The size is asserted because both are read by index.
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log[0], QStringLiteral("Diary group creation unexpectedly failed! ") + *e.originalError());
        EXPECT_TRUE(log[1].startsWith(QStringLiteral("Throwing GroupActionError: Diary group 'Taken' cannot be")));
    }
    EXPECT_TRUE(QFileInfo(base() + QStringLiteral("/Taken")).isFile());
}
