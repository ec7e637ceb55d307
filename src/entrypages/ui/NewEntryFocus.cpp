/*
 * Remembers the entry the data source created last and gives the keyboard to the first page that
 * shows it, whether that page asks through takeFor() or is already on screen when the news
 * arrives.
 */
#include "NewEntryFocus.h"

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "timeline/VCEntryDataSource.h"

#include <QApplication>

NewEntryFocus& NewEntryFocus::instance() {
    static NewEntryFocus watcher;
    return watcher;
}

void NewEntryFocus::install() {
    static const bool installed = [] {
        VCEntryDataSource::shared().addDelegate(&instance());
        return true;
    }();
    (void)installed;
}

bool NewEntryFocus::takeFor(const EntryV3::Ptr& entry) {
    NewEntryFocus& watcher = instance();
    // The null test is needed: an expired m_created locks to null and would otherwise equal a null
    // entry.
    if (!entry || watcher.m_created.lock() != entry) return false;
    watcher.m_created.reset();
    return true;
}

void NewEntryFocus::entryDataSourceDidCreate(VCEntryDataSource&, const EntryV3::Ptr& entry) {
    m_created = entry;
    // The news comes on a later turn than the entry: its page may be on screen already.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (auto* page : top->findChildren<EntryContentViewControllerV3*>())
            if (page->refEntry == entry && page->isAppeared() && !page->refReadonlyMode && page->available()) {
                m_created.reset();
                page->takeKeyboardForNewEntry();
                return;
            }
}
