#include "platform/fuzz/ZipExtractorCheck.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Replays the fuzzer's seeds, and the inputs it once failed on, through the
// same checks the fuzz target makes.
TEST(ZipFuzzCorpus, EveryInputPassesTheExtractorChecks) {
    const QDir corpus(QStringLiteral(PENMOOR_TEST_DATA_DIR "/zip-corpus"));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    const QString work = testsupport::makeTempDir(QStringLiteral("zipfuzz"));
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(zipcheck::checkInput(file.readAll(), work).toStdString(), std::string()) << name.toStdString();
    }
}

}  // namespace
