// The page of an entry the open journal's model just created takes the
// keyboard once; pages of other entries leave it alone.

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "entrypages/ui/NewEntryFocus.h"
#include "platform/ui/Window.h"
#include "timeline/ModelTestSupport.h"

#include <QApplication>
#include <QLineEdit>

namespace {

using namespace modeltest;

class NewEntryFocusTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        NewEntryFocus::install();
        window = std::make_unique<Window>();
        window->resize(720, 560);
        // Where the keyboard is before a page shows: a field of the window.
        elsewhere = new QLineEdit(window.get());
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        elsewhere->setFocus();
        drain();
    }
    void TearDown() override {
        window.reset();
        drain();
        ModelTest::TearDown();
    }
    // A page for the entry appears in the window, as the pager shows one.
    MyTextView* showPageFor(const EntryV3::Ptr& entry) {
        auto* page = new EntryContentViewControllerV3;
        page->refEntry = entry;
        window->setRootViewController(page);
        drain();
        return page->contentTextView();
    }

    std::unique_ptr<Window> window;
    QLineEdit* elsewhere = nullptr;
};

TEST_F(NewEntryFocusTest, OnlyTheFirstPageOfTheNewestEntryTakesTheKeyboard) {
    makeJournal(days(2));
    load();
    const EntryV3::Ptr older = ds.entries().first();
    const EntryV3::Ptr created = ds.createEntry();
    ASSERT_NE(created, nullptr);
    drain();

    MyTextView* olderText = showPageFor(older);
    EXPECT_FALSE(olderText->hasFocus()) << "a page of an older entry took the keyboard";

    elsewhere = new QLineEdit(window.get());
    elsewhere->show();
    elsewhere->setFocus();
    MyTextView* createdText = showPageFor(created);
    EXPECT_TRUE(createdText->hasFocus()) << "the new entry's page left the keyboard elsewhere";

    // Showing it again, as when paging back, leaves the keyboard where it is.
    showPageFor(older);
    elsewhere = new QLineEdit(window.get());
    elsewhere->show();
    elsewhere->setFocus();
    EXPECT_FALSE(showPageFor(created)->hasFocus());
}

TEST_F(NewEntryFocusTest, AReadOnlyPageOfTheNewEntryLeavesTheKeyboard) {
    makeJournal(days(1));
    load();
    const EntryV3::Ptr created = ds.createEntry();
    ASSERT_NE(created, nullptr);
    drain();
    auto* page = new EntryContentViewControllerV3;
    page->refEntry = created;
    page->refReadonlyMode = true;
    window->setRootViewController(page);
    drain();
    EXPECT_FALSE(page->contentTextView()->hasFocus());
}

}  // namespace
