#include "platform/UiTestHelpers.h"
#include "platform/ui/FileDialogs.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// /proc/kmsg is a file whose read waits for the next kernel message: the
// dialog in /proc froze the whole window while it guessed kinds from contents.
TEST(FileDialogsTest, AFolderHoldingAFileThatNeverAnswersKeepsTheWindowResponsive) {
    const int probe = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    if (probe < 0) GTEST_SKIP() << "only root may open /proc/kmsg, the file that never answers";
    ::close(probe);

    // Were the window frozen, a kernel message releases its read and the
    // test fails instead of hanging.
    std::atomic<bool> finished{false};
    std::atomic<bool> rescued{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!finished) {
            rescued = true;
            if (const int kmsg = ::open("/dev/kmsg", O_WRONLY); kmsg >= 0) {
                const char line[] = "file dialog test: releasing a blocked read\n";
                [[maybe_unused]] const ssize_t written = ::write(kmsg, line, sizeof line - 1);
                ::close(kmsg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    {
        QFileDialog dialog(nullptr, QStringLiteral("Import from ZIP Backup"), QStringLiteral("/proc"),
                           QStringLiteral("ZIP archives (*.zip)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        FileDialogs::nameKindsByFileName(&dialog);
        EXPECT_TRUE(FileDialogs::namesKindsByFileName(&dialog));
        dialog.open();
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(waitUntil([&] { return model->rowCount(model->index(QStringLiteral("/proc"))) > 0; }, 10000));
        // Long enough for the view to ask every visible file's kind.
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 1500) pumpEvents(1);
        dialog.reject();
    }
    finished = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the window froze reading /proc/kmsg";
}

}  // namespace
