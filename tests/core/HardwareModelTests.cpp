// The machine model read from the firmware table, with its fallback.

#include "core/HardwareModel.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(HardwareModel, ReadsTheProductNameTrimmedOfControlCharacters) {
    const struct {
        const char* name;
        std::optional<QByteArray> productName;  // none: no such file
        QString expected;
    } cases[] = {
        {"newline", QByteArray("ThinkPad X1 Carbon Gen 9\n"), QStringLiteral("ThinkPad X1 Carbon Gen 9")},
        {"zero byte", QByteArray("MacBookPro18,3\0", 15), QStringLiteral("MacBookPro18,3")},
        {"control characters both ends", QByteArray("\t\x01Model 7\r\n\0", 12), QStringLiteral("Model 7")},
        {"inner spaces stay", QByteArray(" XPS 13 \n"), QStringLiteral(" XPS 13 ")},
        {"not UTF-8", QByteArray("Model \xff\xfe\n"), QStringLiteral("Mac")},
        {"empty", QByteArray("\n"), QStringLiteral("Mac")},
        {"missing", std::nullopt, QStringLiteral("Mac")},
    };
    for (const auto& c : cases) {
        const QString dir = testsupport::makeTempDir(QStringLiteral("dmi"));
        if (c.productName) testsupport::writeFile(dir + QStringLiteral("/product_name"), *c.productName);
        EXPECT_EQ(hardwareModelIdentifier(dir).toStdString(), c.expected.toStdString()) << c.name;
    }
    EXPECT_FALSE(hardwareModelIdentifier().isEmpty());
}

}  // namespace
