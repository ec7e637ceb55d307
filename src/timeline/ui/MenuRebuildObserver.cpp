/*
 * Turns changes reported by the shared entry data source into requests for a menu rebuild. The
 * install function registers one observer, and its callbacks lead to the same request whatever
 * entry or list they carry.
 */
#include "timeline/ui/MenuRebuildObserver.h"

#include "shell/ui/AppDelegate.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/VCEntryDataSourceDelegate.h"

namespace {

class MenuRebuildObserver : public VCEntryDataSourceDelegate {
public:
    void entryDataSourceDidClearSelection(VCEntryDataSource&) override { request(); }
    void entryDataSourceDidSelect(VCEntryDataSource&, const EntryV3::Ptr&, qint64) override { request(); }
    void entryDataSourceDidReload(VCEntryDataSource&, const QList<EntryV3::Ptr>&) override { request(); }
    void entryDataSourceDidCreate(VCEntryDataSource&, const EntryV3::Ptr&) override { request(); }
    void entryDataSourceDidDelete(VCEntryDataSource&, const EntryV3::Ptr&) override { request(); }

private:
    static void request() {
        // There may be no application delegate, in which case the request is dropped.
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->setNeedsMenuRebuild();
    }
};

}  // namespace

void installMenuRebuildObserver() {
    // Static because the data source is given its address, which must outlive this call.
    static MenuRebuildObserver observer;
    static bool installed = false;
    // A second call returns here, so the observer is not added twice.
    if (installed) return;
    installed = true;
    VCEntryDataSource::shared().addDelegate(&observer);
}
