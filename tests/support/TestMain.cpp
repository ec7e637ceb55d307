#include <QApplication>

#include <gtest/gtest.h>

namespace testsupport {
void prepareSandbox();
void removeSandbox();
}  // namespace testsupport

int main(int argc, char** argv) {
    testsupport::prepareSandbox();
    // Death tests re-run this binary rather than fork a process that has Qt threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        // Qt WebEngine needs shared contexts, set before the application exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Penmoor"));
        result = RUN_ALL_TESTS();
    }
    testsupport::removeSandbox();
    return result;
}
