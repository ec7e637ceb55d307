/*
 * Chooses the message for a timeline without entries. The first function decides from its
 * arguments alone; the second feeds it the shared data source's current filter and loading state.
 */
#include "timeline/ui/TimelineEmptyState.h"

#include "timeline/VCEntryDataSource.h"

QString timelineEmptyText(const std::optional<QString>& filterQuery, bool loading) {
    // Checked first, so that a timeline still loading is not called empty.
    if (loading) return {};
    // An empty query counts as no filter and falls through to the first-entry hint.
    if (filterQuery && !filterQuery->isEmpty())
        return QStringLiteral("No entries match \u201C%1\u201D.\nTry other words, or press Esc to clear the search.")
            .arg(*filterQuery);
    return QStringLiteral("No entries yet.\nPress Ctrl+N to write your first entry.");
}

QString currentTimelineEmptyText() {
    const auto& source = VCEntryDataSource::shared();
    return timelineEmptyText(source.filterQuery(), source.isLoadingData());
}
