/*
 * Passes the changed setting's key to the UI delegates of the shared entry data source, which do
 * their own redrawing.
 */
#include "settings/OpenJournalRedraw.h"

#include "timeline/VCEntryDataSource.h"

namespace OpenJournalRedraw {

void redrawAll(SettingsV3::Key changed) {
    VCEntryDataSource& model = VCEntryDataSource::shared();
    model.notifyUiDelegates([&model, changed](VCEntryDataSourceUiDelegate& observer) {
        observer.entryDataSourceSettingDidChange(model, changed);
    });
}

}  // namespace OpenJournalRedraw
