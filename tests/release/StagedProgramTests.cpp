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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    if (!runtime.isEmpty()) environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

QString stagedProgram() {
    const QString prefix = stagedPrefix();
    return prefix.isEmpty() ? QString() : prefix + QStringLiteral("/bin/penmoor");
}

struct EarlyAnswerCase {
    const char* argument;
    bool version;
};

class StagedProgramEarlyAnswer : public ::testing::TestWithParam<EarlyAnswerCase> {};

TEST_P(StagedProgramEarlyAnswer, NeedsNoDisplayAndLeavesHomeEmpty) {
    const QString program = stagedProgram();
    ASSERT_FALSE(program.isEmpty());
    QTemporaryDir home;
    QTemporaryDir runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    const Run answered = run(program, {QString::fromLatin1(GetParam().argument)}, homeOnly(home.path(), runtime.path()), 30000);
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
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_TRUE(QDir(runtime.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

INSTANTIATE_TEST_SUITE_P(Arguments, StagedProgramEarlyAnswer,
                         ::testing::Values(EarlyAnswerCase{"--version", true}, EarlyAnswerCase{"-v", true},
                                           EarlyAnswerCase{"--help", false}, EarlyAnswerCase{"-h", false}));

TEST(StagedProgram, UnknownOptionGetsQtsMessage) {
    const QString program = stagedProgram();
    ASSERT_FALSE(program.isEmpty());
    QTemporaryDir home;
    QTemporaryDir runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    const Run refused = run(program, {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--bogus")},
                            homeOnly(home.path(), runtime.path()), 60000);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("Unknown option 'bogus'.")) << refused.err.toStdString();
}

TEST(StagedProgram, WritesItsLaunchBannerAndEndsOnSigterm) {
    const QString program = stagedProgram();
    ASSERT_FALSE(program.isEmpty());
    QTemporaryDir home;
    QTemporaryDir runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    QProcess penmoor;
    penmoor.setProcessEnvironment(homeOnly(home.path(), runtime.path()));
    penmoor.setProcessChannelMode(QProcess::MergedChannels);
    penmoor.start(program, {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    ASSERT_TRUE(penmoor.waitForStarted(10000));
    const QString log = home.path() + QStringLiteral("/.local/share/Penmoor/diagnostics.log");
    const auto logHasBanner = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("APP LAUNCH " PENMOOR_PROJECT_VERSION " (");
    };
    EXPECT_TRUE(waitUntil(logHasBanner, 60000)) << "no launch banner in " << log.toStdString();
    penmoor.terminate();
    ASSERT_TRUE(penmoor.waitForFinished(60000)) << "SIGTERM did not end Penmoor";
    EXPECT_EQ(penmoor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(penmoor.exitCode(), 0) << penmoor.readAll().toStdString();
}

}  // namespace
