// The machine model read from the firmware table, and the name of a machine
// whose firmware names none.

#include "core/HardwareModel.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Each row gets a folder of its own, and the lookup is told that folder, a system name and a
// machine, so the result doesn't depend on the computer running the test. The rows show that line
// ends, zero bytes and control characters are cut from both ends while spaces stay, and that a
// name that is blank or not UTF-8 counts as none.
TEST(HardwareModel, ReadsTheProductNameElseNamesTheKernelAndProcessor) {
    const struct {
        const char* name;
        std::optional<QByteArray> productName;  // none: no such file
        QString systemName;
        QString machine;
        QString expected;
    } cases[] = {
        {"newline", QByteArray("ThinkPad X1 Carbon Gen 9\n"), "Linux", "x86_64", "ThinkPad X1 Carbon Gen 9"},
        {"zero byte", QByteArray("MacBookPro18,3\0", 15), "Linux", "x86_64", "MacBookPro18,3"},
        {"control characters both ends", QByteArray("\t\x01Model 7\r\n\0", 12), "Linux", "x86_64", "Model 7"},
        {"inner spaces stay", QByteArray(" XPS 13 \n"), "Linux", "x86_64", " XPS 13 "},
        {"no firmware table", std::nullopt, "Linux", "x86_64", "Linux PC (x86_64)"},
        {"an ARM board", std::nullopt, "Linux", "aarch64", "Linux PC (aarch64)"},
        {"not UTF-8", QByteArray("Model \xff\xfe\n"), "Linux", "x86_64", "Linux PC (x86_64)"},
        {"empty", QByteArray("\n"), "Linux", "riscv64", "Linux PC (riscv64)"},
        {"blanks only", QByteArray("   \n"), "Linux", "x86_64", "Linux PC (x86_64)"},
        {"no uname either", std::nullopt, "", "", "Linux PC"},
    };
    for (const auto& c : cases) {
        const QString dir = testsupport::makeTempDir(QStringLiteral("dmi"));
        // Without a product name the folder stays empty, which is how a machine with no firmware
        // table looks to the lookup.
        if (c.productName) testsupport::writeFile(dir + QStringLiteral("/product_name"), *c.productName);
        EXPECT_EQ(hardwareModelIdentifier(dir, c.systemName, c.machine).toStdString(), c.expected.toStdString())
            << c.name;
    }
}

TEST(HardwareModel, ThisMachineIsNamedAndNeverAMac) {
    const QString model = hardwareModelIdentifier();
    // Trimmed first, so a name made only of blanks fails too.
    EXPECT_FALSE(model.trimmed().isEmpty());
    // Where the table exists its text can't be foretold; only the fallback has a fixed beginning.
    if (!QFile::exists(QStringLiteral("/sys/class/dmi/id/product_name"))) {
        EXPECT_TRUE(model.startsWith(QStringLiteral("Linux PC"))) << model.toStdString();
    }
}

}  // namespace
