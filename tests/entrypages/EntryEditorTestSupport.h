/*
 * Sets up process-wide state, a new entry in a temporary folder and a window, and gives tests the
 * means to drive the page and read back the result. SetUp shows no page: a test can first write
 * the entry's files or choose a theme, then call showPage. Typing and selecting go through the
 * page's text view, while the file helpers read the disk, so a save has to be flushed and awaited
 * between the two.
 */
#pragma once

// A real entry in a temporary journal, shown by an entry page in a window.

#include "core/richtext/TextDocumentBridge.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "entrystore/EntryV3.h"
#include "platform/TestCloudDrive.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/SystemColors.h"
#include "platform/UiTestHelpers.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "support/LogMessages.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace entrypagetest {

inline const QString kJournal = QStringLiteral("Journal");

class EntryPageTest : public ::testing::Test {
public:  // the case tables reach into the fixture
    void SetUp() override {
        UserDefaults::standard().removeAll();
        // The page is used as it is once the diary is open.
        VCManager::setAppLocked(false);
        EntryV3::resetProcessState();
        drive = std::make_shared<TestCloudDrive>();
        // The drive is made current before the entry is created below, and in the cloud case it
        // already has its account and container by then.
        CloudDrive::setCurrent(drive);
        root = testsupport::makeTempDir(QStringLiteral("root"));
        if (cloudContainer) {
            drive->setIdentityToken(QStringLiteral("account"));
            drive->setContainerURL(root);  // the storage root is the cloud container
        }
        entry = EntryV3::newEntry(kJournal, root);
        ASSERT_TRUE(entry && entry->available());
        MyTextView::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        window = std::make_unique<Window>();
        window->resize(820, 600);
    }
    void TearDown() override {
        // The window goes first, while the entry, the drive and the URL opener it may still use
        // are in place.
        window.reset();
        pumpEvents();
        // The opener from SetUp captures this fixture, so it is replaced before the fixture is
        // gone.
        MyTextView::setUrlOpener([](const QUrl&) { return false; });
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    // The page on the fixture's entry, on screen and focused for typing.
    EntryContentViewControllerV3* showPage(bool readOnly = false) {
        page = new EntryContentViewControllerV3;
        // The entry and the mode are set before the page becomes the window's root, so it has both
        // when it is first shown.
        page->refEntry = entry;
        page->refReadonlyMode = readOnly;
        window->setRootViewController(page);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        pumpEvents();
        return page;
    }

    // Needs showPage first, as page is null until then.
    MyTextView* view() const { return page->contentTextView(); }

    void type(const QString& text) {
        view()->becomeFirstResponder();
        QTest::keyClicks(view(), text);
    }

    QString folder() const { return *entry->entryRootURL(); }
    QString plainFile() const { return folder() + QStringLiteral("/Diary_TEXT.txt"); }
    QString richFile() const { return folder() + QStringLiteral("/Diary_TEXT.rtf"); }

    // The characters of the text file on disk (whichever of the two exists).
    QString fileText() const {
        // The rich file wins if both exist. The bracketed words stand in for text that could not
        // be read, so a failed comparison tells which step went wrong.
        if (QFileInfo(richFile()).isFile()) {
            QFile file(richFile());
            if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
            const std::optional<AttributedString> text = attributedStringFromRTFData(file.readAll());
            return text ? text->string() : QStringLiteral("<bad rtf>");
        }
        QFile file(plainFile());
        if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<none>");
        return QString::fromUtf8(file.readAll());
    }

    QString editorText() const { return view()->toPlainText(); }
    // The editor's text with the colours it is drawn in.
    AttributedString editorString() const {
        return TextDocumentBridge::attributedString(*view()->document(),
                                                    SystemColors::label(page->traitCollection().userInterfaceStyle));
    }

    // Counts what the log holds at that moment, so callers take one reading beforehand and compare
    // a later one with it.
    int logCount(const QString& message) const { return int(testsupport::logMessages().count(message)); }

    AlertController* presentedAlert() const {
        ViewController* top = VCManager::topViewController(false);
        // Null when the top controller is not an alert; press() then fails the test.
        return qobject_cast<AlertController*>(top);
    }

    // Presses the alert's button with that title.
    void press(AlertController* alert, const QString& title) {
        ASSERT_NE(alert, nullptr);
        for (int i = 0; i < alert->actions().size(); ++i)
            if (alert->actions()[i].title() == title) {
                alert->triggerAction(i);
                pumpEvents();
                return;
            }
        FAIL() << "no button " << title.toStdString();
    }

    void select(int start, int end) {
        // The anchor is at start and the caret at end, and the character at end is not selected: 0
        // to 7 takes "Morning" from "Morning walk". The view changes only when the cursor is
        // handed back to it.
        QTextCursor cursor(view()->document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }

    // SetUp runs before a test's body, so a derived fixture has to set this in its constructor or
    // ahead of calling this SetUp.
    bool cloudContainer = false;  // set before SetUp
    std::shared_ptr<TestCloudDrive> drive;
    QString root;
    EntryV3::Ptr entry;
    std::unique_ptr<Window> window;
    // Set by showPage and left alone by TearDown and SetUp; a test that repeats those two must
    // call showPage again before using view().
    EntryContentViewControllerV3* page = nullptr;
    QList<QUrl> opened;
};

}  // namespace entrypagetest
