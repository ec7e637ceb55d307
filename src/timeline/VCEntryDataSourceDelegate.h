#pragma once

#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"

#include <QList>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

class VCEntryDataSource;
struct VCEntryDataSourceStatus;

// Observers of the open journal's model. Every call comes on the main thread,
// queued: values passed are those of the moment the model queued the call.
// A call queued before an observer removed itself still reaches it; one
// queued before it was destroyed does not (the destructor clears its
// liveness token). Every requirement does nothing unless overridden.
class VCEntryDataSourceObserver {
public:
    VCEntryDataSourceObserver() = default;
    VCEntryDataSourceObserver(const VCEntryDataSourceObserver&) = delete;
    VCEntryDataSourceObserver& operator=(const VCEntryDataSourceObserver&) = delete;
    virtual ~VCEntryDataSourceObserver() { m_alive->store(false); }

    // True until the observer is destroyed.
    std::shared_ptr<const std::atomic<bool>> livenessToken() const { return m_alive; }

private:
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

// The data observers: the list and the selection as data.
class VCEntryDataSourceDelegate : public VCEntryDataSourceObserver {
public:
    virtual void entryDataSourceDidClearSelection(VCEntryDataSource&) {}
    virtual void entryDataSourceDidSelect(VCEntryDataSource&, const EntryV3::Ptr& /*entry*/, qint64 /*index*/) {}
    virtual void entryDataSourceQueryProgress(VCEntryDataSource&, qint64 /*completed*/, qint64 /*total*/) {}
    // The entries the finished query ran over.
    virtual void entryDataSourceDidFinishQuery(VCEntryDataSource&, const QList<EntryV3::Ptr>& /*entries*/) {}
    virtual void entryDataSourceWillReload(VCEntryDataSource&) {}
    // The new list: empty after an unload or without a current journal.
    virtual void entryDataSourceDidReload(VCEntryDataSource&, const QList<EntryV3::Ptr>& /*entries*/) {}
    virtual void entryDataSourceDidReorderEntries(VCEntryDataSource&, const QList<EntryV3::Ptr>& /*entries*/) {}
    // The entries by day arrived, a moment after a load's rows.
    virtual void entryDataSourceDayTableDidChange(VCEntryDataSource&) {}
    virtual void entryDataSourceDidCreate(VCEntryDataSource&, const EntryV3::Ptr& /*entry*/) {}
    virtual void entryDataSourceDidDelete(VCEntryDataSource&, const EntryV3::Ptr& /*entry*/) {}
};

// The display observers: what to redraw. Indexes count in the visible list.
class VCEntryDataSourceUiDelegate : public VCEntryDataSourceObserver {
public:
    using Rows = QList<std::pair<EntryV3::Ptr, qint64>>;
    // The rows to redraw; none: everything.
    virtual void entryDataSourceReloadEntries(VCEntryDataSource&, const std::optional<Rows>& /*rows*/) {}
    // A setting of how entries show was stored: redraw what shows it. An
    // observer that shows the setting nowhere may skip the work; unless
    // overridden, everything is redrawn.
    virtual void entryDataSourceSettingDidChange(VCEntryDataSource& dataSource, SettingsV3::Key /*key*/) {
        entryDataSourceReloadEntries(dataSource, std::nullopt);
    }
    virtual void entryDataSourceStatusDidChange(VCEntryDataSource&, const VCEntryDataSourceStatus& /*status*/) {}
    virtual void entryDataSourceSelectionDidChange(VCEntryDataSource&, const EntryV3::Ptr& /*entry*/,
                                                   std::optional<qint64> /*to*/, std::optional<qint64> /*from*/) {}
    // The list was re-sorted: redraw every row.
    virtual void entryDataSourceDidReorder(VCEntryDataSource&) {}
    virtual void entryDataSourceReselectAt(VCEntryDataSource&, qint64 /*index*/) {}
    virtual void entryDataSourceDidInsert(VCEntryDataSource&, const EntryV3::Ptr& /*entry*/, qint64 /*index*/) {}
    virtual void entryDataSourceDidRemove(VCEntryDataSource&, const EntryV3::Ptr& /*entry*/, qint64 /*index*/) {}
};
