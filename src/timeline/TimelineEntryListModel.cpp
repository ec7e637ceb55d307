/*
 * Presents the visible entries to a Qt view as rows and turns the data source's display
 * notifications into model signals. Indexes from the source count in the visible list's order; row
 * and entryIndex convert them, mirrored when the latest entry shows first. An insertion or removal
 * is checked against the copy in m_entries, applied between Qt's begin and end calls, and then
 * compared in length with the live list. Whatever does not fit ends in resetFromLiveList, which
 * reads both the entries and the direction anew.
 */
#include "timeline/TimelineEntryListModel.h"

#include "core/Log.h"
#include "core/SettingsV3.h"

TimelineEntryListModel::TimelineEntryListModel(VCEntryDataSource& source, QObject* parent)
    : QAbstractListModel(parent), m_source(source), m_accessibleText(&plainRowAccessibleText) {
    m_reversed = readReversed(source);
}

TimelineEntryListModel::~TimelineEntryListModel() {
    // The source keeps a plain pointer to this observer, so it has to be taken off the list here.
    setObserving(false);
}

qint64 TimelineEntryListModel::rowForEntryIndex(qint64 n, bool reversed, qint64 index, qint64 offset) {
    // For n = 5 reversed, index 4 becomes row 0 and index 0 becomes row 4. An offset moves the
    // reversed result by that many rows and is ignored in list order.
    return reversed ? (n - 1 + offset) - index : index;
}

qint64 TimelineEntryListModel::entryIndexForRow(qint64 n, bool reversed, qint64 row, qint64 offset) {
    // The mirror is its own inverse, so the same formula leads back: row 0 of 5 is index 4.
    return reversed ? (n - 1 + offset) - row : row;
}

bool TimelineEntryListModel::readReversed(const VCEntryDataSource& source) {
    if (source.filterQuery() || source.filterRange()) return false;
    return SettingsV3::boolValue(SettingsV3::Key::prefersLatestFirstTimeline);
}

qint64 TimelineEntryListModel::entryIndex(qint64 row, qint64 offset) const {
    return entryIndexForRow(m_entries.size(), m_reversed, row, offset);
}

qint64 TimelineEntryListModel::row(qint64 entryIndex, qint64 offset) const {
    return rowForEntryIndex(m_entries.size(), m_reversed, entryIndex, offset);
}

EntryV3::Ptr TimelineEntryListModel::entryAt(qint64 row) const {
    const qint64 index = entryIndex(row);
    // Reversed with 3 entries, row 3 maps to index -1 and row -1 to index 3, so both ends of the
    // index need the check.
    if (row < 0 || index < 0 || index >= m_entries.size()) return {};
    return m_entries.at(index);
}

int TimelineEntryListModel::rowOf(const EntryV3::Ptr& entry) const {
    if (!entry) return -1;
    const qint64 index = m_entries.indexOf(entry);
    return index < 0 ? -1 : int(row(index));
}

void TimelineEntryListModel::setObserving(bool observing) {
    if (observing == m_observing) return;
    // Set before registering, because addUiDelegate calls back into this model before it returns.
    m_observing = observing;
    if (observing)
        m_source.addUiDelegate(this);
    else
        m_source.removeUiDelegate(this);
}

void TimelineEntryListModel::resetFromLiveList() {
    beginResetModel();
    m_entries = m_source.visibleEntries();
    // Read together with the entries: a filter set or cleared since the last reset can turn the
    // direction round.
    m_reversed = readReversed(m_source);
    endResetModel();
    emit rowsRefreshed();
}

void TimelineEntryListModel::resetWithLog(const char* why) {
    print(QStringLiteral("Timeline rows out of step with the journal (%1); reloaded.").arg(QLatin1String(why)));
    resetFromLiveList();
}

bool TimelineEntryListModel::matchesLiveList() const {
    // Compares lengths only, which is cheap enough to do after each single insertion or removal.
    return m_entries.size() == m_source.visibleEntries().size();
}

void TimelineEntryListModel::setAccessibleTextProvider(AccessibleTextProvider provider) {
    // An empty provider brings back the default, so data can call m_accessibleText without testing
    // it.
    m_accessibleText = provider ? std::move(provider) : AccessibleTextProvider(&plainRowAccessibleText);
    if (!m_entries.isEmpty()) emit dataChanged(index(0), index(int(m_entries.size()) - 1), {Qt::AccessibleTextRole});
}

QString TimelineEntryListModel::plainRowAccessibleText(const EntryV3::Ptr& entry) {
    if (!entry) return {};
    const auto date = entry->_date();
    QString text;
    if (const auto rich = entry->_attributedText())
        text = rich->string();
    else if (const auto plain = entry->_plainText())
        text = *plain;
    const QString when = date ? date->stringValue() : QStringLiteral("Undated entry");
    // White space is collapsed before the cut, so the 200 characters are not used up by line
    // breaks and indents.
    return text.isEmpty() ? when : when + QStringLiteral(", ") + text.simplified().left(200);
}

int TimelineEntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QModelIndex TimelineEntryListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || row >= m_entries.size() || column != 0 || parent.isValid()) return {};
    return createIndex(row, column);
}

QVariant TimelineEntryListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const EntryV3::Ptr entry = entryAt(index.row());
    if (!entry) return {};
    switch (role) {
    case EntryRole:
        return QVariant::fromValue(entry);
    case SelectedRole:
        return m_selectedEntry && entry == m_selectedEntry;
    case Qt::AccessibleTextRole:
    case Qt::DisplayRole:
        return m_accessibleText(entry);
    default:
        return {};
    }
}

QHash<int, QByteArray> TimelineEntryListModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(EntryRole, "entry");
    names.insert(SelectedRole, "selected");
    return names;
}

void TimelineEntryListModel::entryDataSourceReloadEntries(VCEntryDataSource&, const std::optional<Rows>& rows) {
    if (rows) {
        // Only the named rows, when every one still shows its entry.
        bool fits = true;
        // The named indexes are positions in the visible list, not rows. A single misfit gives up
        // the partial update for all of them.
        for (const auto& [entry, entryIndex] : *rows)
            fits = fits && entryIndex >= 0 && entryIndex < m_entries.size() && m_entries.at(entryIndex) == entry;
        if (fits && matchesLiveList()) {
            for (const auto& [entry, entryIndex] : *rows) {
                const QModelIndex changed = index(int(row(entryIndex)));
                emit dataChanged(changed, changed);
            }
            return;
        }
    }
    // The same entries in the same order: redraw in place, so that scrolling
    // and the current row stay.
    if (m_entries == m_source.visibleEntries() && m_reversed == readReversed(m_source)) {
        if (!m_entries.isEmpty()) emit dataChanged(index(0), index(int(m_entries.size()) - 1));
        emit rowsRefreshed();
        return;
    }
    resetFromLiveList();
}

void TimelineEntryListModel::entryDataSourceStatusDidChange(VCEntryDataSource&, const VCEntryDataSourceStatus& status) {
    emit statusChanged(status);
}

void TimelineEntryListModel::emitRowChanged(const EntryV3::Ptr& entry) {
    const int at = rowOf(entry);
    if (at >= 0) emit dataChanged(index(at), index(at), {SelectedRole});
}

void TimelineEntryListModel::entryDataSourceSelectionDidChange(VCEntryDataSource&, const EntryV3::Ptr& entry,
                                                               std::optional<qint64> to, std::optional<qint64>) {
    const EntryV3::Ptr previous = m_selectedEntry;
    // Without a new index the selection is none, whatever entry was passed along.
    m_selectedEntry = to ? entry : EntryV3::Ptr();
    // The row that lost the selection is redrawn here and the selected one below, so selecting the
    // same entry again redraws its row once.
    if (previous != m_selectedEntry) emitRowChanged(previous);
    emitRowChanged(m_selectedEntry);
    emit selectionChanged(rowOf(m_selectedEntry), m_selectedEntry);
}

void TimelineEntryListModel::entryDataSourceDidReorder(VCEntryDataSource&) {
    resetFromLiveList();
}

void TimelineEntryListModel::entryDataSourceReselectAt(VCEntryDataSource&, qint64 entryIndex) {
    if (entryIndex < 0 || entryIndex >= m_entries.size()) return;
    emit reselectRequested(int(row(entryIndex)));
}

void TimelineEntryListModel::entryDataSourceDidInsert(VCEntryDataSource&, const EntryV3::Ptr& entry, qint64 entryIndex) {
    // An index equal to the size is allowed: it appends, as a newly created entry does.
    if (!entry || m_entries.contains(entry) || entryIndex < 0 || entryIndex > m_entries.size())
        return resetWithLog("insert does not fit");
    // The row is worked out for the list as it will be, hence the + 1. With 3 entries shown latest
    // first, an entry appended at index 3 gets row (4 - 1) - 3 = 0, the top.
    const int at = int(rowForEntryIndex(m_entries.size() + 1, m_reversed, entryIndex));
    beginInsertRows({}, at, at);
    m_entries.insert(entryIndex, entry);
    endInsertRows();
    // The live list may already hold changes whose notifications are still queued. The lengths
    // then differ and the whole list is taken instead.
    if (!matchesLiveList()) return resetWithLog("count differs after insert");
    // The neighbours' look depends on the rows next to them.
    if (at + 1 < rowCount()) emit dataChanged(index(at + 1), index(at + 1));
    if (at > 0) emit dataChanged(index(at - 1), index(at - 1));
    emit rowInsertedAt(at);
}

void TimelineEntryListModel::entryDataSourceDidRemove(VCEntryDataSource&, const EntryV3::Ptr& entry, qint64 entryIndex) {
    if (!entry || entryIndex < 0 || entryIndex >= m_entries.size() || m_entries.at(entryIndex) != entry)
        return resetWithLog("removal does not fit");
    // Here the row comes from the list as it still is, since beginRemoveRows wants the position
    // before the removal.
    const int at = int(row(entryIndex));
    beginRemoveRows({}, at, at);
    m_entries.removeAt(entryIndex);
    // Cleared before endRemoveRows, so that a view reading the rows in response finds no selection
    // on the removed entry.
    if (m_selectedEntry == entry) m_selectedEntry.reset();
    endRemoveRows();
    if (!matchesLiveList()) return resetWithLog("count differs after removal");
    // The row that followed the removed one has moved up to its place.
    if (at < rowCount()) emit dataChanged(index(at), index(at));
    if (at > 0) emit dataChanged(index(at - 1), index(at - 1));
    emit rowRemovedAt(at);
}
