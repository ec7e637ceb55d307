#include "NewEntryFocus.h"

#include "timeline/VCEntryDataSource.h"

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
    if (!entry || watcher.m_created.lock() != entry) return false;
    watcher.m_created.reset();
    return true;
}

void NewEntryFocus::entryDataSourceDidCreate(VCEntryDataSource&, const EntryV3::Ptr& entry) { m_created = entry; }
