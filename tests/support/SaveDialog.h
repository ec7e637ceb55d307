#pragma once

// The save dialog answered as a person answers it: the path typed over the
// proposed name, then Save.

#include "platform/UiTestHelpers.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace testsupport {

inline void saveInDialog(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, path);
    QPushButton* save = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    QTest::mouseClick(save, Qt::LeftButton);
    pumpEvents();
}

}  // namespace testsupport
