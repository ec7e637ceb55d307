// The one-file previewer over the in-app preview: one item whatever is asked,
// files shown as text are never run, and the handler runs once per close.

#include "EntryPagesTestSupport.h"
#include "entrypages/ui/QuickLookPreviewer.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QToolBar>

#include "platform/ui/NavigationBar.h"

namespace {

using namespace entrypagestest;

TEST(QuickLookPreviewer, OffersTheOneFileForAnyIndex) {
    const QString folder = testsupport::makeTempDir();
    const QUrl url = QUrl::fromLocalFile(folder + QStringLiteral("/notes.txt"));
    QuickLookPreviewer previewer(url);
    ASSERT_NE(previewer.controller(), nullptr);
    // The previewer serves its own controller as data source and as delegate, which is why the
    // test can call both sets of callbacks on it directly.
    EXPECT_EQ(previewer.controller()->dataSource(), &previewer);
    EXPECT_EQ(previewer.controller()->delegate(), &previewer);
    EXPECT_EQ(previewer.numberOfPreviewItems(previewer.controller()), 1);
    // The index is ignored: 7 is past the single item and -3 is below zero, yet both give the same
    // URL. notes.txt is never written, so the answer does not depend on the file being there.
    for (int index : {0, 1, 7, -3}) EXPECT_EQ(previewer.previewItemAt(previewer.controller(), index), url) << index;
    // Closing without a handler does nothing further.
    previewer.previewControllerDidDismiss(previewer.controller());
}

TEST(QuickLookPreviewer, ScriptsAndDesktopFilesAreShownAsTextAndNeverRun) {
    const QString folder = testsupport::makeTempDir();
    // Both files would create this marker if they were run, so its absence is the evidence that
    // they were only shown.
    const QString marker = folder + QStringLiteral("/marker");
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"cleanup.sh", "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"},
        {"launcher.desktop", "[Desktop Entry]\nType=Application\nName=Launcher\nExec=touch " + marker.toUtf8() + "\n"},
    };
    Window window;
    window.resize(600, 400);
    window.setRootViewController(new ViewController);
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.name);
        testsupport::writeFile(path, c.content);
        // The owner's execute bit makes the file runnable. Without it a missing marker could
        // merely mean that the system had refused to start the script.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QuickLookPreviewer previewer(QUrl::fromLocalFile(path));
        previewer.present(window.rootViewController());
        pumpEvents();
        EXPECT_EQ(previewer.controller()->contentKind(), PreviewController::ContentKind::Text);
        auto* text = qobject_cast<QPlainTextEdit*>(previewer.controller()->contentView());
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        // The comparison covers the whole content, including the last newline, so text that was
        // trimmed or cut short fails.
        EXPECT_EQ(text->toPlainText().toUtf8(), c.content);
        EXPECT_EQ(previewer.controller()->navigationBar()->titleText(), QString::fromLatin1(c.name));
        // A started program would run in a process of its own and could write the marker a little
        // later, so it gets 200 ms before the check.
        QTest::qWait(200);
        EXPECT_FALSE(QFileInfo::exists(marker));
        previewer.controller()->close();
        pumpEvents();
    }
    // Checked once more after both previews have closed, which also catches a program started by
    // the closing or one slow to finish.
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(QuickLookPreviewer, HandlerRunsOncePerClose) {
    const QString folder = testsupport::makeTempDir();
    const QString path = folder + QStringLiteral("/harbour.png");
    testsupport::writeFile(path, imageBytes(Qt::red, "PNG"));
    Window window;
    window.resize(600, 400);
    window.setRootViewController(new ViewController);
    window.show();
    QApplication::setActiveWindow(&window);
    pumpEvents();

    QuickLookPreviewer previewer(QUrl::fromLocalFile(path));
    int closes = 0;
    previewer.setDismissHandler([&] { ++closes; });
    // Escape twice and the Close button: one close.
    previewer.present(window.rootViewController());
    pumpEvents();
    EXPECT_EQ(previewer.controller()->contentKind(), PreviewController::ContentKind::Image);
    // The bar makes a widget for the close action, and it is looked up while the preview is open
    // because the click on it comes only after the two Escapes.
    QWidget* closeButton =
        previewer.controller()->navigationBar()->rightItemsBar()->widgetForAction(previewer.controller()->closeAction());
    ASSERT_NE(closeButton, nullptr);
    EXPECT_EQ(closeButton->accessibleName(), QStringLiteral("Close"));
    // The first Escape goes where a real key press would, to the focused widget, or to the
    // controller if nothing has the focus. The second goes straight to the controller, and no
    // events are pumped by the test between the three tries.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : previewer.controller(), Qt::Key_Escape);
    QTest::keyClick(previewer.controller(), Qt::Key_Escape);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    pumpEvents();
    // Three requests to close count as one: the handler has run once and the presenting controller
    // has let go of the preview.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(window.rootViewController()->presentedViewController(), nullptr);

    // Shown again, closed again: once more.
    previewer.present(window.rootViewController());
    pumpEvents();
    // The same controller is presented a second time, so whatever held the first close to one call
    // must not silence the next: the count goes from 1 to 2 with the handler set only once.
    ASSERT_EQ(window.rootViewController()->presentedViewController(), previewer.controller());
    QTest::mouseClick(previewer.controller()->navigationBar()->rightItemsBar()->widgetForAction(
                          previewer.controller()->closeAction()),
                      Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(closes, 2);
}

}  // namespace
