#include "shell/fuzz/WatchFrameCheck.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Replays the fuzzer's seeds, and the inputs it once failed on, through the
// same checks the fuzz target makes.
TEST(WatchFrameFuzzCorpus, EveryInputPassesTheFrameChecks) {
    const QDir corpus(QStringLiteral(PENMOOR_TEST_DATA_DIR "/watch-frames"));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(watchframecheck::checkInput(file.readAll()).toStdString(), std::string()) << name.toStdString();
    }
}
