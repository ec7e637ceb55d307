/*
 * Switches the window between light and dark, waits for the interface to settle, and saves one PNG
 * for each style, with the sheet drawn over its window and the alert in front if there is one.
 * When the output folder cannot be made it returns before touching the window; otherwise the style
 * override ends as Unspecified.
 */
#pragma once

// Pictures of a sheet over its window, light and dark, with the alert in
// front when one shows, in test-artifacts/exportimport/<name>-<style>.png.

#include "core/ui/MyNavigationController.h"
#include "platform/ScreenshotHelpers.h"
#include "platform/UiTestHelpers.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

inline void saveSheetScreenshots(Window& window, QWidget* sheet, const std::function<AlertController*()>& alertShown,
                                 const QString& name) {
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/exportimport");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const auto& [style, suffix] :
         {std::pair{UserInterfaceStyle::Light, "light"}, std::pair{UserInterfaceStyle::Dark, "dark"}}) {
        window.setOverrideUserInterfaceStyle(style);
        for (MyNavigationController* s : MyNavigationController::visibleInstances()) s->updateAppearance(false);
        pumpEvents(6);
        QTest::qWait(150);
        QImage image = windowWithSheet(window, sheet);
        // Asked again for each style, after the wait; null means the picture is saved without
        // shade or alert.
        if (AlertController* alert = alertShown()) {
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 70));
            const QImage shown = alert->window()->grab().toImage();
            // Centred across, with a third of the free height above: a 200 high alert on an 800
            // high picture starts at 200.
            painter.drawImage(QPoint((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 3), shown);
        }
        const QString path = dir + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(suffix));
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    }
    window.setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
}
