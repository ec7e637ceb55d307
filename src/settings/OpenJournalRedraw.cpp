#include "settings/OpenJournalRedraw.h"

#include "timeline/VCEntryDataSource.h"

namespace OpenJournalRedraw {

void redrawAll() {
    VCEntryDataSource& model = VCEntryDataSource::shared();
    model.notifyUiDelegates(
        [&model](VCEntryDataSourceUiDelegate& observer) { observer.entryDataSourceReloadEntries(model, std::nullopt); });
}

}  // namespace OpenJournalRedraw
