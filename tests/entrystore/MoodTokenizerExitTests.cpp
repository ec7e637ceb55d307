// Entries are classified on the global queue, whose work may still run while
// the process exits: the mood tokenizer must not crash it then.

#include "entrystore/TextMoodClassifier.h"
#include "entrystore/TextMoodModel.h"
#include "platform/GlobalQueue.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

const char* const kTokenizeUntilExit = "PENMOOR_TOKENIZE_UNTIL_EXIT";

// In the child: workers tokenize without pause, and the process exits under them.
[[noreturn]] void tokenizeUntilExit() {
    // No more than the queue runs at once: on two cores a third would never start.
    static const int kWorkers = std::clamp(QThread::idealThreadCount(), 1, 4);
    static auto* started = new std::atomic<int>(0);
    static auto* model = new std::shared_ptr<const TextMoodModel>(TextMoodClassifier().model);
    for (int i = 0; i < kWorkers; ++i)
        GlobalQueue::async(QualityOfService::userInitiated, [] {
            started->fetch_add(1);
            const QString text = QStringLiteral("i don't know, but the dinner with sam was lovely! ").repeated(20);
            for (;;) (*model)->scores(text);
        });
    while (started->load() < kWorkers) QThread::msleep(1);
    QThread::msleep(20);
    std::exit(0);
}

TEST(MoodTokenizerAtExit, AProcessEndingWhileWorkersTokenizeEndsCleanly) {
    if (qEnvironmentVariableIsSet(kTokenizeUntilExit)) tokenizeUntilExit();
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kTokenizeUntilExit), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=MoodTokenizerAtExit.AProcessEndingWhileWorkersTokenizeEndsCleanly")});
        ASSERT_TRUE(child.waitForFinished(60000)) << "the child never ended";
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << " crashed at exit";
        EXPECT_EQ(child.exitCode(), 0);
        // Qt's word for a pattern used after its end, where it does not crash.
        const QByteArray output = child.readAll();
        EXPECT_FALSE(output.contains("invalid QRegularExpression")) << "run " << run << ": " << output.left(400).toStdString();
    }
}

}  // namespace
