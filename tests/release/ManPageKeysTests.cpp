// The man page's KEYS section names exactly the shortcuts the menu bar shows,
// each with its command, so the two cannot drift apart.

#include "platform/UiTestHelpers.h"
#include "platform/ui/Window.h"
#include "shell/ui/MainMenuBar.h"

#include <QAction>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// Command → keys, from the page's ".TP / .B <keys> / <command>" entries.
QMap<QString, QString> manPageKeys() {
    QFile source(QStringLiteral(PENMOOR_MAN_PAGE_SOURCE));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
    QMap<QString, QString> keys;
    bool inKeys = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.startsWith(QLatin1String(".SH "))) inKeys = line == QLatin1String(".SH KEYS");
        if (!inKeys || line != QLatin1String(".TP") || i + 2 >= lines.size()) continue;
        const QString keyLine = lines.at(i + 1);
        EXPECT_TRUE(keyLine.startsWith(QLatin1String(".B "))) << keyLine.toStdString();
        keys.insert(lines.at(i + 2), keyLine.mid(3));
    }
    return keys;
}

TEST(ManPageKeysTest, NameExactlyTheMenuBarsShortcuts) {
    Window window;
    auto* bar = new MainMenuBar(&window);
    QMap<QString, QString> shown;
    for (QAction* menu : bar->menuBar()->actions()) {
        if (!menu->menu()) continue;
        for (QAction* action : menu->menu()->actions()) {
            // The one shown beside the command.
            const QKeySequence keys = action->shortcut();
            if (action->isSeparator() || keys.isEmpty()) continue;
            shown.insert(action->text().remove(QLatin1Char('&')), keys.toString(QKeySequence::PortableText));
        }
    }
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(manPageKeys(), shown);
    ASSERT_TRUE(waitUntil([bar] { return !bar->isCheckingPasscode(); }));
}

}  // namespace
