/*
 * Entry objects are made here in three ways: brand new with default content, looked up by journal
 * and id, or filled from a dictionary. A lookup that passes its checks asks the cache by folder
 * path before it reads the folder's creation date, and registers a new object only if the folder
 * still has none, so threads that ask for the same folder share one object. New and dictionary
 * content is written under the entry's mutex, and that lock is released before the entry is cached
 * and saved.
 */
#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/OpenWeatherAPI.h"
#include "entrystore/PathComponent.h"
#include "platform/FolderCreationDate.h"
#include "platform/SafeFile.h"

#include <QFileInfo>
#include <QUuid>

namespace {

// A link whose target is gone fails exists(), which follows links, so it is tested for separately.
// Without that, such a name would look free.
bool somethingAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The marker for "none" is turned into an empty optional, so the state holds one form of absence.
std::optional<QString> withoutNoneMarker(std::optional<QString> value) {
    if (value && *value == EntryV3::noneMarker) return std::nullopt;
    return value;
}

}  // namespace

// The id is the prefix and a random UUID in upper case, with hyphens but no braces: 6 + 36 = 42
// characters. It also names the entry's folder inside its journal.
QString EntryV3::generateEntryID() {
    return QStringLiteral("ENTRY_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The root is settled first because the journal folder, the check for a free id and the entry's
// state are all based on it. An exception from createGroup ends the call before any object exists
// or is cached.
EntryV3::Ptr EntryV3::newEntry(const QString& group, const std::optional<QString>& storageRootURL) {
    QString root = storageRootURL.value_or(defaultRootURL());
    // The default root read before a cloud folder came back, say, may name
    // the place a journal has just left.
    if (const std::optional<QString> moved = entryv3_detail::movedJournalRoot(root, group)) root = *moved;
    // The place a journal is leaving is not made again: the entry's first
    // save follows the journal once its move is finished.
    const bool leaving = !FolderOperations::exists(getEntryGroupURL(root, group)) &&
                         entryv3_detail::journalLeavingRoot(root, group);
    if (!leaving) createGroup(group, root);

    QString id = generateEntryID();
    while (somethingAt(getEntryRootURL(root, group, id))) id = generateEntryID();

    const bool noDefaults = SettingsV3::boolValue(SettingsV3::Key::disableMoodWeatherByDefault);
    std::optional<QString> weather;
    // The sun is only a fallback: with automatic weather on, a reported emoji replaces it, and no
    // report leaves it in place. A reported none marker also replaces it and becomes no weather at
    // all when the state is filled. With defaults disabled the weather service is not asked.
    if (!noDefaults) {
        weather = QStringLiteral("\u2600\uFE0F");
        if (SettingsV3::boolValue(SettingsV3::Key::autoWeatherSelection)) {
            if (std::optional<QString> current = openWeatherAPI().currentWeatherEmoji()) weather = current;
        }
    }

    auto entry = std::make_shared<EntryV3>();
    {
        std::lock_guard lock(entry->m_mutex);
        State& s = entry->m_state;
        s.storageRootURL = root;
        s.entryGroup = group;
        s.entryID = id;
        s.date = Date::now();
        s.timezone = TimeZone::current();
        s.mood = noDefaults ? std::nullopt : std::optional<QString>(QStringLiteral("\U0001F642"));
        s.weather = withoutNoneMarker(weather);
        s.tags = QStringList();
        s.moodAutoSelectAllowed = SettingsV3::boolValue(SettingsV3::Key::autoMoodDetection);
        s.plainText = QString();
        s.attachmentNamesOrder = QStringList();
        // The state in memory is all there is of a new entry, so both flags say that nothing
        // remains to be read from disk.
        s.loaded = true;
        s.metadataLoaded = true;
        s.markModified();
    }
    addToCache(entry);
    // A failed save is logged by the save; the entry keeps its changes for the next one.
    if (leaving)
        print(QStringLiteral("The new entry is saved once its journal has moved."));
    else
        entry->save(true, true);
    // This records where the default storage is now, not the root used above: a caller's own
    // storageRootURL does not affect it.
    SettingsV3::set(SettingsV3::Key::lastUsedICloud, currentDefaultUsesCloudStorage());
    return entry;
}

// A refused lookup gives a blank entry that is not put in the cache, rather than a null pointer;
// fromDictionary dereferences the result without a check. Whether the entry folder exists is not
// tested here.
EntryV3::Ptr EntryV3::get(const QString& group, const QString& id, const std::optional<QString>& storageRootURL) {
    if (!PathComponent::isSafe(group) || !PathComponent::isSafe(id)) {
        // A name that would leave its folder: an entry that can never be read or written.
        print(QStringLiteral("Entry lookup refused: the journal name or entry id is not a single path component."));
        return std::make_shared<EntryV3>();
    }
    const QString root = storageRootURL.value_or(defaultRootURL());
    const QString groupFolder = getEntryGroupURL(root, group);
    if (SafeFile::isSymbolicLink(groupFolder) || SafeFile::isSymbolicLink(groupFolder + QLatin1Char('/') + id)) {
        // As in listings: a link would lead outside the diary.
        print(QStringLiteral("Entry lookup refused: the journal or entry folder is a symbolic link: ") + groupFolder +
              QLatin1Char('/') + id);
        return std::make_shared<EntryV3>();
    }
    return getInGroupFolder(root, groupFolder, group, id);
}

// The names are taken as given, so a caller must have checked them as get does. Asking the cache
// first spares the creation date read on a hit.
EntryV3::Ptr EntryV3::getInGroupFolder(const QString& root, const QString& groupFolder, const QString& group,
                                       const QString& id, std::optional<quint64> listedAfterMoves) {
    const QString folder = groupFolder + QLatin1Char('/') + id;
    if (Ptr cached = cachedEntry(folder)) return cached;

    return getInGroupFolderDated(root, groupFolder, group, id, folderCreationDate(folder), listedAfterMoves);
}

std::optional<double> EntryV3::folderCreationDate(const QString& folder) {
    return FolderCreationDate::read(folder, creationDateFileName);
}

// An object already in the cache is returned with the date it has, and the created argument is
// then ignored.
EntryV3::Ptr EntryV3::getInGroupFolderDated(const QString& root, const QString& groupFolder, const QString& group,
                                            const QString& id, std::optional<double> created,
                                            std::optional<quint64> listedAfterMoves) {
    const QString folder = groupFolder + QLatin1Char('/') + id;
    if (Ptr cached = cachedEntry(folder)) return cached;
    Ptr entry = newDated(root, group, id, created);
    // Another thread may have registered the folder meanwhile; its object wins.
    return addToCacheIfAbsent(entry, folder, groupFolder, listedAfterMoves);
}

// The cache is not touched here. Without a creation date, the date set by the constructor stands.
EntryV3::Ptr EntryV3::newDated(const QString& root, const QString& group, const QString& id,
                               std::optional<double> created) {
    auto entry = std::make_shared<EntryV3>(root, group, id);
    if (created) entry->m_state.date = Date(*created);  // not shared yet
    return entry;
}

// Both ids must be strings for an existing entry to be looked up, and the lookup covers the
// default root only. Otherwise a new object is made, and it is cached only if it has both ids.
EntryV3::Ptr EntryV3::fromDictionary(const Dictionary& dictionary, bool useExisting, bool save) {
    const QVariant group = dictionary.value(Key::entryGroup);
    const QVariant id = dictionary.value(Key::entryID);
    const bool hasIDs = group.typeId() == QMetaType::QString && id.typeId() == QMetaType::QString;

    Ptr entry;
    bool fresh = false;
    if (hasIDs && useExisting) {
        entry = get(group.toString(), id.toString(), std::nullopt);
        // Stored content has to be read before the dictionary is applied, because the entry is
        // marked as loaded below and would then pass for already read.
        if (!entry->loaded()) entry->queryData(false, false);
    } else {
        entry = std::make_shared<EntryV3>();
        fresh = true;
    }
    {
        std::lock_guard lock(entry->m_mutex);
        // Declared after the lock, the watch is destroyed before it, so its destructor still runs
        // under the mutex. It must also precede the changes, as it captures the availability key
        // when constructed.
        AvailabilityWatch watch(entry->m_state);
        entry->m_state.loaded = true;
        applyDictionary(entry->m_state, dictionary, true);
    }
    if (fresh && hasIDs) addToCache(entry);
    if (save) entry->save(true, true);
    return entry;
}
