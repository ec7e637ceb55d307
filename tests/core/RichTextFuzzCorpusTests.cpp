#include "core/fuzz/RtfRoundTrip.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Replays the fuzzer's seed corpus, and the inputs it once failed on, through
// the same checks the fuzz target makes.
TEST(RichTextFuzzCorpus, EveryInputPassesTheReaderChecks) {
    const QDir corpus(QStringLiteral(PENMOOR_TEST_DATA_DIR "/rtf-corpus"));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(rtfcheck::checkInput(file.readAll()).toStdString(), std::string()) << name.toStdString();
    }
}

}  // namespace
