#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

namespace testsupport {
void prepareSandbox();
void removeSandbox();
void startPrivateSession();
void waitForPrivateSession();
// What a test program must do before its application object exists, as the
// program's own main() does; none unless the test program defines it.
[[gnu::weak]] void beforeApplication();
}  // namespace testsupport

int main(int argc, char** argv) {
    testsupport::prepareSandbox();
    // Listing the tests (at build time) reaches no keyring.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) testsupport::startPrivateSession();
    // Death tests re-run this binary rather than fork a process that has Qt threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        // Qt WebEngine needs shared contexts, set before the application exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        if (testsupport::beforeApplication) testsupport::beforeApplication();
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Penmoor"));
        testsupport::waitForPrivateSession();
        result = RUN_ALL_TESTS();
    }
    testsupport::removeSandbox();
    return result;
}
