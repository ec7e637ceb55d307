/*
 * Supplies the hooks of OpenJournalModel for tests and keeps all they know in one shared State. A
 * load lists the entries on the thread pool, returns to the main thread for the bulk loader, and
 * only then updates the state and completes. The constructor installs the hooks and the destructor
 * removes them, so they last as long as the object; tests read and steer them through state().
 */
#pragma once

// The open journal's model as the shell sees it, over the real journal
// folders: loading lists the current journal and loads every entry.

#include "entrystore/EntryV3.h"
#include "shell/OpenJournalModel.h"

#include <QCoreApplication>
#include <QList>
#include <QThreadPool>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class StandInJournalModel {
public:
    struct State {
        std::optional<QString> loadedGroup;
        std::optional<qint64> selectedIndex;
        QList<EntryV3::Ptr> entries;
        bool busy = false;
        int loads = 0;
        int unloads = 0;
        // Before a load completes (tests hold a load open by leaving it unset).
        bool completeLoads = true;
        // Filled in place of the call when completeLoads is false; a test can run it later to
        // finish the load.
        std::function<void()> heldCompletion;
    };

    StandInJournalModel() : m_state(std::make_shared<State>()) {
        // Hooks and running loads hold the state weakly, so a load that ends after the model is
        // gone finds nothing to lock and stops.
        std::weak_ptr<State> weak = m_state;
        OpenJournalModel::Hooks hooks;
        hooks.loadedGroup = [weak]() -> std::optional<QString> {
            auto s = weak.lock();
            return s ? s->loadedGroup : std::nullopt;
        };
        hooks.selectedIndex = [weak]() -> std::optional<qint64> {
            auto s = weak.lock();
            return s ? s->selectedIndex : std::nullopt;
        };
        hooks.isBusy = [weak] {
            auto s = weak.lock();
            return s && s->busy;
        };
        hooks.loadEntries = [weak](bool, std::function<void()> completion) {
            auto s = weak.lock();
            const std::optional<QString> group = EntryV3::currentDiaryGroup();
            // Without a current journal nothing is counted and the completion is not called.
            if (!s || !group) return;
            ++s->loads;
            s->busy = true;
            // Listing on the pool, loading through the bulk loader, completion on the main thread.
            QThreadPool::globalInstance()->start([weak, group = *group, completion] {
                QList<EntryV3::Ptr> list;
                // A failed listing leaves the list empty and the load still finishes; an exception
                // escaping the pool's thread would end the program.
                try {
                    list = EntryV3::retrieveEntries(group, true);
                } catch (const std::exception&) {
                }
                // Using qApp as the context queues this step onto the main thread.
                QMetaObject::invokeMethod(qApp, [weak, group, list, completion] {
                    EntryV3::queryAllData(list, false, false, {}, [weak, group, list, completion] {
                        auto s = weak.lock();
                        if (!s) return;
                        s->busy = false;
                        s->entries = list;
                        s->loadedGroup = group;
                        // An index into the previous list means nothing in the new one.
                        s->selectedIndex.reset();
                        if (s->completeLoads) {
                            if (completion) completion();
                        } else {
                            s->heldCompletion = completion;
                        }
                    });
                });
            });
        };
        hooks.unloadEntries = [weak] {
            if (auto s = weak.lock()) {
                ++s->unloads;
                s->loadedGroup.reset();
                s->selectedIndex.reset();
                s->entries.clear();
            }
        };
        hooks.createEntry = [weak]() -> std::optional<qint64> {
            auto s = weak.lock();
            if (!s || !s->loadedGroup) return std::nullopt;
            s->entries.append(EntryV3::newEntry(*s->loadedGroup));
            // The index of the entry just appended: with three entries before, the size is now 4
            // and the answer 3.
            return s->entries.size() - 1;
        };
        hooks.selectEntry = [weak](std::optional<qint64> index) {
            if (auto s = weak.lock()) s->selectedIndex = index;
        };
        hooks.entries = [weak] {
            auto s = weak.lock();
            return s ? s->entries : QList<EntryV3::Ptr>();
        };
        OpenJournalModel::install(std::move(hooks));
    }
    // uninstall takes no owner, so with two models alive the first to go would remove the other's
    // hooks too.
    ~StandInJournalModel() { OpenJournalModel::uninstall(); }

    State& state() { return *m_state; }

private:
    std::shared_ptr<State> m_state;
};
