#pragma once

#include "timeline/VCEntryDataSource.h"
#include "timeline/VCEntryDataSourceDelegate.h"

#include <QAbstractListModel>
#include <QList>

#include <functional>
#include <optional>

// The timeline's rows: the open journal's visible list, latest first unless
// a search or date range is set or the user prefers oldest first.
//
// The model keeps its own copy of the rows and changes it only when the open
// journal's model tells it to (as a display observer), so the view always
// sees counts and rows that agree with the insertions and removals it was
// told about, even while later changes are still queued. A notification that
// does not fit the rows it has (an entry inserted twice, a removal of an entry
// it does not show) or that leaves it out of step with the live list resets
// it from the live list.
class TimelineEntryListModel : public QAbstractListModel, public VCEntryDataSourceUiDelegate {
    Q_OBJECT
public:
    enum Role {
        EntryRole = Qt::UserRole + 1,  // EntryV3::Ptr
        SelectedRole,                  // bool
    };
    using AccessibleTextProvider = std::function<QString(const EntryV3::Ptr&)>;

    explicit TimelineEntryListModel(VCEntryDataSource& source, QObject* parent = nullptr);
    ~TimelineEntryListModel() override;

    // ---- Mapping between an index of the visible list and a row, for a
    // list of n entries. Neither checks bounds.
    static qint64 rowForEntryIndex(qint64 n, bool reversed, qint64 index, qint64 offset = 0);
    static qint64 entryIndexForRow(qint64 n, bool reversed, qint64 row, qint64 offset = 0);
    // Whether the open journal's rows show reversed right now: no search
    // text, no date range and "prefersLatestFirstTimeline" on.
    static bool readReversed(const VCEntryDataSource& source);

    // The same over the model's own rows.
    bool isReversed() const { return m_reversed; }
    qint64 entryIndex(qint64 row, qint64 offset = 0) const;
    qint64 row(qint64 entryIndex, qint64 offset = 0) const;
    // None outside the rows.
    EntryV3::Ptr entryAt(qint64 row) const;
    // -1 when the entry is not among the rows.
    int rowOf(const EntryV3::Ptr& entry) const;
    EntryV3::Ptr selectedEntry() const { return m_selectedEntry; }

    // Registers with the open journal's model as a display observer (which
    // delivers a full reload, the selection and the status at once), or
    // removes the registration.
    void setObserving(bool observing);
    bool isObserving() const { return m_observing; }
    // Throws the rows away and takes the live list again.
    void resetFromLiveList();

    // The spoken text of a row; the default names date and text.
    void setAccessibleTextProvider(AccessibleTextProvider provider);
    static QString plainRowAccessibleText(const EntryV3::Ptr& entry);

    // ---- QAbstractListModel
    int rowCount(const QModelIndex& parent = {}) const override;
    // The list asks for every row's index at each layout (10,000 for a large
    // journal): answered without the base class's virtual checks.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // ---- Display notifications
    void entryDataSourceReloadEntries(VCEntryDataSource&, const std::optional<Rows>& rows) override;
    void entryDataSourceStatusDidChange(VCEntryDataSource&, const VCEntryDataSourceStatus& status) override;
    void entryDataSourceSelectionDidChange(VCEntryDataSource&, const EntryV3::Ptr& entry, std::optional<qint64> to,
                                           std::optional<qint64> from) override;
    void entryDataSourceDidReorder(VCEntryDataSource&) override;
    void entryDataSourceReselectAt(VCEntryDataSource&, qint64 index) override;
    void entryDataSourceDidInsert(VCEntryDataSource&, const EntryV3::Ptr& entry, qint64 index) override;
    void entryDataSourceDidRemove(VCEntryDataSource&, const EntryV3::Ptr& entry, qint64 index) override;

signals:
    // What the screen acts on besides the rows.
    void statusChanged(const VCEntryDataSourceStatus& status);
    // The selected row, or -1 without a selection; the entry is none then.
    void selectionChanged(int row, const EntryV3::Ptr& entry);
    void reselectRequested(int row);
    // A row was inserted or removed (row: where it was).
    void rowInsertedAt(int row);
    void rowRemovedAt(int row);
    // Everything was redrawn or re-read.
    void rowsRefreshed();

private:
    void resetWithLog(const char* why);
    bool matchesLiveList() const;
    void emitRowChanged(const EntryV3::Ptr& entry);

    VCEntryDataSource& m_source;
    QList<EntryV3::Ptr> m_entries;  // in the visible list's own order
    bool m_reversed = true;
    bool m_observing = false;
    EntryV3::Ptr m_selectedEntry;
    AccessibleTextProvider m_accessibleText;
};
