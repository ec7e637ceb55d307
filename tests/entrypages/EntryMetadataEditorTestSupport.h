#pragma once

// The metadata editor opened the way the user opens it: a journal on disk,
// loaded by the open-journal model, its entry shown by the pager, and the
// editor presented as a sheet over the entry page.

#include "PagerWindowTestSupport.h"
#include "core/ui/MyNavigationController.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryMetadataCollectionView.h"
#include "entrypages/ui/EntryMetadataItemModel.h"
#include "entrypages/ui/EntryMetadataViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "support/LogMessages.h"
#include "timeline/ModelTestSupport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace metadatatest {

using namespace modeltest;

class MetadataEditorTest : public pagerwindowtest::PagerWindowTest {
public:

    // A journal of entries at these dates, loaded; the entry at `selected`
    // shown by the pager, and the editor opened over its page.
    void open(const std::vector<Stamp>& dates, qint64 selected, const QStringList& texts = {}) {
        makeJournal(dates, texts);
        load();
        ds.selectEntry(selected);
        drain();
        putPagerOnScreen();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitFor([&] {
            page = qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0));
            return page && !pager->isTurning() && page->refEntry == ds.entries().value(selected);
        }));
        entry = page->refEntry;
        ASSERT_TRUE(entry && entry->available());
        openEditor();
    }
    void open() { open(days(3), 0); }

    // An entry page of its own (not in the pager) on that entry, and the editor over it.
    void openOnPage(const EntryV3::Ptr& shown) {
        page = qobject_cast<EntryContentViewControllerV3*>(
            Storyboard(EntryPagesStoryboard::kStoryboardName)
                .instantiateViewController(EntryPagesStoryboard::kEntryContentIdentifier));
        ASSERT_NE(page, nullptr);
        page->refEntry = shown;
        entry = shown;
        window->setRootViewController(page);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        drain();
        openEditor();
    }
    void openEditor() {
        page->showMetadataEditor();
        drain();
        sheet = qobject_cast<MyNavigationController*>(page->presentedViewController());
        ASSERT_NE(sheet, nullptr);
        editor = qobject_cast<EntryMetadataViewControllerV3*>(sheet->topViewController());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(waitFor([&] { return editor->isAppeared(); }));
        drain();
    }

    QString metadataFile() const { return *entry->entryMetadataURL(); }
    QJsonObject onDisk() const { return onDisk(entry); }
    static QJsonObject onDisk(const EntryV3::Ptr& e) {
        return QJsonDocument::fromJson(testsupport::readFile(*e->entryMetadataURL())).object();
    }
    QStringList tagsOnDisk() const {
        QStringList tags;
        for (const QJsonValue& v : onDisk().value(QStringLiteral("tags")).toArray()) tags << v.toString();
        return tags;
    }
    // Stores tags as if typed elsewhere and shows them.
    void storeTags(const QStringList& tags) {
        entry->setTags(tags);
        ASSERT_TRUE(entry->save(true, false));
        editor->refreshUI(false);
        drain();
    }

    QStringList texts(EntryMetadataCollectionView* view) const {
        QStringList out;
        for (const auto& item : view->itemModel()->items()) out << item.text;
        return out;
    }
    // Clicks the item as the user does (scrolled into view first).
    void clickItem(EntryMetadataCollectionView* view, int row) {
        const QModelIndex index = view->itemModel()->index(row);
        view->scrollTo(index);
        drain();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
        drain();
    }

    // The alert on screen over the editor.
    AlertController* alert() const { return qobject_cast<AlertController*>(editor->presentedViewController()); }
    void press(AlertController* shown, const QString& title) {
        ASSERT_NE(shown, nullptr);
        for (int i = 0; i < shown->actions().size(); ++i)
            if (shown->actions()[i].title() == title) {
                shown->triggerAction(i);
                drain();
                return;
            }
        FAIL() << "no button " << title.toStdString();
    }
    // Types into the alert's field and presses the button.
    void answer(const QString& text, const QString& button) {
        AlertController* shown = alert();
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->textFields().size(), 1);
        QLineEdit* field = shown->textFields().first();
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Type tag here..."));
        field->selectAll();
        QTest::keyClicks(field, text);
        press(shown, button);
    }

    EntryContentViewControllerV3* page = nullptr;
    MyNavigationController* sheet = nullptr;
    EntryMetadataViewControllerV3* editor = nullptr;
    EntryV3::Ptr entry;
};

}  // namespace metadatatest
