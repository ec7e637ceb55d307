#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The keyring's own thread stops as the application goes, before the wait for
// background jobs: a job still waiting on it gives up at once instead of
// holding the end for the keyring's full two-minute wait.
TEST(SecretStoreExit, AJobWaitingOnTheKeyringGivesUpWhenTheApplicationEnds) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(PENMOOR_KEYRING_EXIT_CHILD), {});
    ASSERT_TRUE(child.waitForStarted(30000));
    // The child's own wait is a minute: a generous bound past it.
    ASSERT_TRUE(child.waitForFinished(240000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
              QStringLiteral("The program is ending; the keyring was not waited for."));
}

// GLib deadlocks when a thread registers a GDBus type while another, inside a
// class's initialisation, waits for it (the keyring's thread and the network
// monitor on the main thread met so): a process that has the keyring code has
// those types before its threads start.
TEST(SecretStoreThreads, GDBusTypesAskedFromTwoThreadsAtOnceNeverDeadlock) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(PENMOOR_GDBUS_TYPE_RACE_CHILD), {});
    ASSERT_TRUE(child.waitForStarted(30000));
    // A second is the child's own pause; the rest is a busy machine's margin.
    const bool finished = child.waitForFinished(120000);
    if (!finished) {
        child.kill();
        child.waitForFinished(30000);
    }
    ASSERT_TRUE(finished) << "the two threads deadlocked";
    EXPECT_TRUE(child.readAllStandardOutput().contains("done\n"));
}

}  // namespace
