// The installed program started as a child: --version and --help answer
// without a display and touch nothing, Qt's options and unknown options keep
// their landed road, and a plain start writes its banner and ends on SIGTERM.

#include "ReleaseTestSupport.h"

#include "platform/UiTestHelpers.h"

#include <QFile>

namespace {

using namespace release;

// No display of any kind and an empty private home; nothing of the test
// session's folders.
QProcessEnvironment homeOnly(const QString& home, const QString& runtime) {
    // The copy starts from the caller's whole environment, so PATH, locale and the like still
    // reach the child. With the XDG folders taken out the program falls back to paths under HOME,
    // which is why the banner test finds its log below .local/share.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    // An empty runtime leaves XDG_RUNTIME_DIR unset, which is not the same as setting it to an
    // empty string.
    if (!runtime.isEmpty()) environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

// The installed program and an empty home and runtime folder for it.
template <class Base>
class StagedProgramFixture : public Base {
protected:
    // The first test to get here pays for the install, since stagedPrefix() runs it once per test
    // program. A failed ASSERT in SetUp keeps the test body from running, so no test starts a
    // program that was not installed.
    void SetUp() override {
        const QString prefix = stagedPrefix();
        ASSERT_FALSE(prefix.isEmpty());
        program = prefix + QStringLiteral("/bin/penmoor");
        ASSERT_TRUE(home.isValid() && runtime.isValid());
        environment = homeOnly(home.path(), runtime.path());
    }
    QString program;
    // GoogleTest builds a new fixture object for each test, so both folders start empty and are
    // removed with it.
    QTemporaryDir home;
    QTemporaryDir runtime;
    QProcessEnvironment environment;
};

struct EarlyAnswerCase {
    const char* name;
    const char* argument;
    // True expects the exact version line, false the usage text.
    bool version;
};

using StagedProgramEarlyAnswer = StagedProgramFixture<::testing::TestWithParam<EarlyAnswerCase>>;
using StagedProgram = StagedProgramFixture<::testing::Test>;

TEST_P(StagedProgramEarlyAnswer, NeedsNoDisplayAndLeavesHomeEmpty) {
    // run() kills a program that outlasts the 30 seconds, so finished is checked before the exit
    // code and output are given any meaning.
    const ProgramRun answered = run(program, {QString::fromLatin1(GetParam().argument)}, environment, 30000);
    ASSERT_TRUE(answered.finished);
    EXPECT_EQ(answered.exitCode, 0) << answered.err.toStdString();
    const QString out = QString::fromUtf8(answered.out);
    if (GetParam().version) {
        EXPECT_EQ(out, QStringLiteral("Penmoor " PENMOOR_PROJECT_VERSION " (build " PENMOOR_PROJECT_BUILD ")\n"));
    } else {
        EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: penmoor"))) << out.toStdString();
        for (const char* option : {"--new-entry", "--version", "--help"})
            EXPECT_TRUE(out.contains(QLatin1String(option))) << option;
    }
    EXPECT_EQ(answered.err, QByteArray());
    // Hidden is needed to catch folders such as .local or .config, which a plain listing would
    // miss.
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(QDir(runtime.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

INSTANTIATE_TEST_SUITE_P(Arguments, StagedProgramEarlyAnswer,
                         ::testing::Values(EarlyAnswerCase{"LongVersion", "--version", true},
                                           EarlyAnswerCase{"ShortVersion", "-v", true},
                                           EarlyAnswerCase{"LongHelp", "--help", false},
                                           EarlyAnswerCase{"ShortHelp", "-h", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StagedProgram, UnknownOptionGetsQtsMessage) {
    // The offscreen platform lets Qt start without a display, so the run gets as far as parsing
    // --bogus.
    const ProgramRun refused = run(program, {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--bogus")},
                            environment, 60000);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("Unknown option 'bogus'.")) << refused.err.toStdString();
}

TEST_F(StagedProgram, WritesItsLaunchBannerAndEndsOnSigterm) {
    QProcess penmoor;
    penmoor.setProcessEnvironment(environment);
    penmoor.setProcessChannelMode(QProcess::MergedChannels);
    penmoor.start(program, {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    ASSERT_TRUE(penmoor.waitForStarted(10000));
    const QString log = home.path() + QStringLiteral("/.local/share/Penmoor/diagnostics.log");
    // The file is opened anew at each poll, and a log that does not exist yet just counts as no
    // banner.
    const auto logHasBanner = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("APP LAUNCH " PENMOOR_PROJECT_VERSION " (");
    };
    // This is an EXPECT so that a missing banner still leads on to terminate() and the wait below.
    EXPECT_TRUE(waitUntil(logHasBanner, 60000)) << "no launch banner in " << log.toStdString();
    penmoor.terminate();
    ASSERT_TRUE(penmoor.waitForFinished(60000)) << "SIGTERM did not end Penmoor";
    // A process that SIGTERM killed by its default action would be reported as CrashExit, so these
    // two checks show that the program ended itself.
    EXPECT_EQ(penmoor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(penmoor.exitCode(), 0) << penmoor.readAll().toStdString();
}

}  // namespace
