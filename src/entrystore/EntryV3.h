#pragma once

#include "core/BinarySemaphore.h"
#include "core/Date.h"
#include "core/richtext/AttributedString.h"
#include "entrystore/HeldWords.h"
#include "entrystore/LazyAttributedText.h"
#include "entrystore/LazyPlainText.h"
#include "entrystore/MoodCategory.h"
#include "entrystore/TimeZone.h"
#include "platform/CloudDrive.h"
#include "platform/GlobalQueue.h"
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <tuple>
#include <variant>
#include <vector>

class EntryFolderContents;
class MoodClassifier;
class QImage;

// One diary entry, backed by its own folder:
//   storage root / "Penmoor" / journal / entry id
// holding "Diary_TEXT.txt" or "Diary_TEXT.rtf", "Diary_INFO.json" and the
// attachment files. Objects are shared (one per folder, through the entry
// cache) and used from several threads: every field is guarded by the entry's
// field lock, and the folder is read, written and moved under the entry's
// read-write semaphore. Paths are absolute, without a trailing "/".
class EntryV3 : public std::enable_shared_from_this<EntryV3> {
public:
    using Ptr = std::shared_ptr<EntryV3>;
    using Dictionary = QVariantMap;
    using DownloadError = CloudDrive::Error;
    // The categories of mood emoji with their reply comments.
    using MoodCategory = ::MoodCategory;

    // File names of an entry folder.
    static const QString plainTextFileName;       // "Diary_TEXT.txt"
    static const QString attributedTextFileName;  // "Diary_TEXT.rtf"
    static const QString metadataFileName;        // "Diary_INFO.json"
    static const QString legacyMetadataFileName;  // "Diary_INFO.txt"
    // Where the folder's creation date is kept on file systems without user
    // extended attributes (a "Diary_INFO" name, so never an attachment).
    static const QString creationDateFileName;    // "Diary_INFO.created"
    static const QString baseFolderName;          // "Penmoor"
    // Marks legacy RTF source inside "Diary_TEXT.txt".
    static const QString richTextMarker;          // "#{RichTextFormat}#\n"
    // The mood and weather value that means none.
    static const QString noneMarker;              // "🚫"

    // The largest file of each kind that a load reads; a larger one makes the
    // entry unreadable. Far above any real entry: texts of tens of megabytes load.
    static constexpr qint64 maxPlainTextFileSize = qint64(128) << 20;       // 128 MiB
    static constexpr qint64 maxRichTextFileSize = qint64(256) << 20;        // 256 MiB (RTF escapes non-ASCII)
    static constexpr qint64 maxMetadataFileSize = qint64(16) << 20;         // 16 MiB
    static constexpr qint64 maxLegacyMetadataFileSize = qint64(64) << 10;   // 64 KiB (holds two or three characters)
    static constexpr qint64 maxAttachmentFileSize = qint64(1) << 30;        // 1 GiB
    // How every road (thumbnails, viewer, drag) reaches an attachment by its
    // path: the entry folder and its journal folder real folders, the file
    // itself no link, FIFO, socket or device, and within the size above.
    static constexpr SafeFile::PathRules attachmentReadRules{2, maxAttachmentFileSize};

    // Keys of the metadata dictionary.
    struct Key {
        static const QString entryGroup, entryID, dateSecFrom1970, timezoneSecFromGMT, timezoneIdentifier,
            mood, weather, tags, moodCanBeAutoDetermined, attachmentOrder, plainText, attributedText, available;
        // The thirteen keys above, in table order.
        static const QStringList all;
        // The keys of the wide form that "Diary_INFO.json" never holds.
        static const QStringList wideFormOnly;
    };

    // A fresh entry: no location, no content, every flag false.
    EntryV3();
    // An unloaded entry for a folder (no file is read; not registered in the cache).
    EntryV3(std::optional<QString> storageRootURL, QString entryGroup, QString entryID);
    virtual ~EntryV3();
    EntryV3(const EntryV3&) = delete;
    EntryV3& operator=(const EntryV3&) = delete;

    // ---- Identity and location
    std::optional<QString> storageRootURL() const;
    std::optional<QString> entryGroup() const;
    std::optional<QString> entryID() const;
    // The entry folder; none without journal and id, or when either is not a
    // safe path component (see PathComponent).
    std::optional<QString> entryRootURL() const;
    std::optional<QString> entryGroupURL() const;
    std::optional<QString> entryPlainTextURL() const;
    std::optional<QString> entryAttributedTextURL() const;
    std::optional<QString> entryMetadataURL() const;
    std::optional<QString> entryLegacyMetadataURL() const;

    // ---- Content. Setters are change-tracked: ignored unless the entry is
    // available and the value changes; a change sets hasModifications.
    std::optional<Date> date() const;
    void setDate(const std::optional<Date>& date);  // none is ignored
    std::optional<TimeZone> timezone() const;
    void setTimezone(const std::optional<TimeZone>& timezone);  // none is ignored
    std::optional<QString> mood() const;
    void setMood(const std::optional<QString>& mood);  // none or "🚫" clears
    std::optional<QString> weather() const;
    void setWeather(const std::optional<QString>& weather);
    bool moodAutoSelectAllowed() const;  // false when never set
    void setMoodAutoSelectAllowed(bool allowed);
    std::optional<QStringList> tags() const;
    void setTags(const std::optional<QStringList>& tags);  // none is ignored
    // The attachment file names in display order (empty when none).
    QStringList attachmentNames() const;
    // The characters of the text, rich or plain.
    std::optional<QString> plainText() const;
    // Stores plain text (none as ""), dropping any rich text.
    void setPlainText(const std::optional<QString>& text);
    // The text in 14-point Arial faces, black, without unsupported attributes.
    std::optional<AttributedString> attributedText() const;
    // Normalises the text and keeps it as plain text unless it carries rich
    // formatting or has two or more attribute runs.
    void setAttributedText(const std::optional<AttributedString>& text);
    // True for rich text, false for plain text, none without text.
    std::optional<bool> usesAttributedTextStorage() const;

    // In-place changes, stored through the same tracked assignment.
    void modifyTags(const std::function<void(std::optional<QStringList>&)>& change);
    void modifyMood(const std::function<void(std::optional<QString>&)>& change);
    void modifyWeather(const std::function<void(std::optional<QString>&)>& change);
    // Tracked assignment of the mood or weather; none is ignored unless allowNil.
    enum class TrackedField { mood, weather };
    void updateTrackedValue(TrackedField field, const std::optional<QString>& value, bool allowNil);

    // Sets the mood from the entry's text while moodAutoSelectAllowed holds;
    // the detected mood, or none. The text is classified without the entry's
    // lock; a mood set or a change of moodAutoSelectAllowed meanwhile wins, and
    // the result is then dropped (none). `makeClassifier` defaults to the
    // shipped model. (Defined with the mood detection.)
    using MoodClassifierFactory = std::function<std::shared_ptr<const MoodClassifier>()>;
    std::optional<QString> autoselectMood();
    std::optional<QString> autoselectMood(const MoodClassifierFactory& makeClassifier);

    // ---- The stored fields as they are, for readers that do not load.
    std::optional<Date> _date() const;
    std::optional<TimeZone> _timezone() const;
    std::optional<QString> _mood() const;
    std::optional<QString> _weather() const;
    std::optional<bool> _moodAutoSelectAllowed() const;
    std::optional<QStringList> _tags() const;
    std::optional<QStringList> _attachmentNamesOrder() const;
    std::optional<QString> _plainText() const;
    // The first `length` UTF-16 units of the stored plain text, decoding no
    // more of a text kept as bytes than they need.
    std::optional<QString> _plainTextStart(qsizetype length) const;
    std::optional<AttributedString> _attributedText() const;
    std::optional<Dictionary> _importedDictionaryCache() const;

    // ---- State
    // Loaded, not invalidated, not downloading and not missing.
    bool available() const;
    bool loaded() const;
    bool invalidated() const;
    bool downloading() const;
    QList<DownloadError> downloadErrors() const;
    // Not downloading, and without date, text or metadata, or unreadable.
    bool missing() const;
    // A text or metadata file of the folder exists but could not be read or
    // parsed; such an entry is never available, so it is never saved over.
    bool unreadable() const;
    // The text file ended before its RTF document did: the entry holds the
    // part that could be read. The next save keeps the damaged file beside the
    // new one ("Diary_TEXT.truncated.rtf"), so nothing that was there is lost.
    bool hasTruncatedText() const;
    bool metadataLoaded() const;
    bool metadataUsesJSONStorage() const;
    bool isDateUnsyncedWithFilesystemMetadata() const;
    bool hasPendingRepresentationUpdate() const;
    bool hasModifications() const;
    // Moves at every change of the fields (an edit or a load), so a reader can
    // keep what it derives from them while it stays.
    quint64 revision() const;
    void markAsUnmodified();
    // Moves whenever any entry's loaded, invalidated, downloading,
    // metadataLoaded or unreadable flag, its date or whether it has a text
    // changes, so a reader can keep what it derives from those until it moves.
    static quint64 availabilityEpoch();

    // ---- Timestamps; setting either also sets lastUpdatedDate (now when none).
    std::optional<Date> lastQueryDate() const;
    void setLastQueryDate(const std::optional<Date>& date);
    std::optional<Date> lastSaveDate() const;
    void setLastSaveDate(const std::optional<Date>& date);
    // The latest load or save of any entry in this process.
    static std::optional<Date> lastUpdatedDate();

    // ---- Loading. Reads the folder at most once per 1800 s (5 s while a
    // download is pending) unless avoidCache; never drops unsaved changes
    // unless overwriteModifications. True when the entry reflects its folder.
    bool queryData(bool avoidCache, bool overwriteModifications);
    // The same on the thread pool; the handler runs once, on the main thread.
    void queryData(bool avoidCache, bool overwriteModifications, std::function<void(bool)> successHandler);

    // ---- Cloud download of the folder and its text and metadata files.
    // Renews downloadErrors; throws the first error.
    void download();

    // ---- Saving and deleting.
    // Writes the text file and "Diary_INFO.json" (each atomically), syncs the
    // folder date and removes stale files. True when the state is on disk.
    // A missing entry folder is made complete under a hidden name first; a
    // link or other odd item in place of the folder or a file is never
    // written over (the save fails with a log line).
    // Nothing is written into a cloud folder that now holds another diary:
    // the save fails and the stop above follows. A save that fails because
    // its storage location is away waits for it (saveEntriesBackInPlace()).
    bool save(bool onlyIfModified, bool printAppLogs);
    // Entries whose last save failed and wait for their folder (its storage
    // location away, read-only, or failing), or words of such entries held
    // on this computer (HeldWords), also from an earlier run.
    static bool hasSavesWaitingForTheirLocation();
    // What the retry brought to disk: entries whose own changes it saved, and
    // cached entries read again after held words of theirs landed; and what
    // it could not.
    struct Landed {
        QList<Ptr> saved;
        QList<Ptr> reloaded;
        // Entries whose save failed again for another reason than before.
        QList<Ptr> failedAnew;
    };
    // Saves each waiting entry, and lands the held words, whose folder can
    // take them now; the rest keep waiting. A cloud folder that holds another
    // diary now takes the stop for it at once.
    static Landed saveEntriesBackInPlace();
    // Told, on the thread of the failed save, each time an entry starts waiting.
    static void setSaveWaitsForLocationNotice(std::function<void()> notice);
    // Why the entry's last save failed, while it waits; none once its words are on disk.
    std::optional<QString> saveFailure() const;
    // Whether the words of the entry's last failed save are held on this computer.
    bool wordsHeld() const;
    // Records the entry date as the folder's creation date when they differ.
    bool syncDateToFilesystem();
    // Removes the folder (under the entry's lock) and retires the object. The
    // folder first leaves its journal in one rename; only a real folder is
    // removed, a link in its place is left alone.
    // Refused (false) while the entry's storage location is away: nothing of
    // it could be removed, and it would come back with the folder.
    bool deleteEntry();
    // Whether the entry's storage location (a cloud folder) is away now:
    // unmounted, renamed or its mount point empty.
    bool storageLocationAway() const;

    // ---- Attachments (files of the entry folder other than its own files).
    void refreshAttachmentList();
    std::optional<QString> saveAttachment(const QString& from);
    // The same from a source reached only by the rules (another entry's
    // attachment): a link, FIFO or file over the limit there is not copied.
    std::optional<QString> saveAttachment(const QString& from, const SafeFile::PathRules& sourceRules);
    std::optional<QString> saveAttachment(const QByteArray& data, const QString& fileExtension);
    std::optional<QString> saveImageAsJPEG(const QImage& image);
    // entry folder / name; none without location, for a name that is not a
    // safe path component, and for an item there that is no regular file
    // within maxAttachmentFileSize (a link, FIFO, socket or device): such an
    // attachment is never read. A name with nothing there yet (still in the
    // cloud) has its location.
    std::optional<QString> getUrlForAttachment(const QString& withName) const;
    // The whole file, opened inside the entry folder (no listing of it, no
    // link followed, no waiting on a FIFO); none when it is missing, refused
    // or unreadable.
    std::optional<QByteArray> loadAttachment(const QString& name) const;
    std::optional<QImage> loadImage(const QString& name) const;
    void downloadAttachment(const QString& name) const;
    void downloadFirstAttachment() const;
    void downloadAllAttachments() const;
    bool deleteAttachment(const QString& name);
    bool deleteAttachmentAt(qsizetype index);
    void setAttachmentsOrder(const QStringList& referencing);
    bool moveAttachment(qsizetype atIndex, qsizetype to);

    // ---- Metadata dictionary.
    Dictionary dictionaryRepresentation(bool includeImported, const QStringList& onlyKeys = {},
                                        const QStringList& excludingKeys = {}) const;
    void loadDictionary(const Dictionary& dictionary, bool markModified);
    // A dictionary whose rich text is read ahead, on any thread, so that
    // loading it parses nothing; loading hands back what the entry held
    // before in `replaced`, to be let go of where freeing takes no frame.
    struct PreparedDictionary {
        Dictionary dictionary;
        std::optional<AttributedString> attributedText;
        std::shared_ptr<const void> replaced;
    };
    static PreparedDictionary prepareDictionary(const Dictionary& dictionary);
    void loadDictionary(PreparedDictionary& prepared, bool markModified);
    void loadJSONMetadata(const QString& from);
    void loadLegacyMetadata(const QString& from);

    // ---- Comparison.
    // Same date, zone offset, mood, weather, text, tags and attachment order.
    bool isContentEquals(const EntryV3& other) const;
    // The same entry: the same object, or the same entry folder.
    bool operator==(const EntryV3& other) const;
    // Date order; entries without a date come last.
    bool operator<(const EntryV3& other) const;
    // Derived from the entry folder; fixed once the entry is invalidated.
    size_t hashValue() const;

    // ---- Storage roots (all threads).
    static QString defaultRootURL();
    static QString localRootURL();
    static std::optional<QString> cloudRootURL();
    static bool currentDefaultUsesCloudStorage();
    static QString diaryBaseURL(const std::optional<QString>& overrideRootURL = std::nullopt);
    static QString getEntryGroupURL(const std::optional<QString>& overrideStorageRootURL, const QString& group);
    static QString getEntryRootURL(const std::optional<QString>& overrideStorageRootURL, const QString& group,
                                   const QString& id);
    static std::optional<QString> _cloudToken();
    // Stops the application (after saving pending changes and telling the
    // person through the notice) when the cloud identity differs from the one
    // captured at first use. A drive without an identity (a cloud folder that
    // is away) is no change.
    static void assertCloudTokenUnchanged();
    static const QString cloudAccountChangedMessage;
    // Tells the person, before the stop above, what happened to their words;
    // runs on the thread that found the change and returns once told.
    static void setCloudChangeNotice(std::function<void(const QString& message)> notice);
    // Before that stop keeps the words: gives the entries the words typed but
    // not handed to them yet. Runs on the thread that found the change.
    static void setBeforeCloudChangeStop(std::function<void()> handOver);
    // Ends the program once told, without a crash (never returns). With none
    // set the stop is a fatal error.
    static void setCloudChangeEnd(std::function<void()> end);
    // The journal folders where that stop kept words no folder could take,
    // recorded in the local data folder until forgotten: the next start tells.
    static QStringList keptAtCloudChange();
    static void forgetKeptAtCloudChange();

    // ---- Journals: the folders directly under root / "Penmoor" (all threads;
    // a root of none is defaultRootURL()).
    class GroupActionError;       // entrystore/GroupActionError.h
    class IllegalGroupNameError;  // entrystore/IllegalGroupNameError.h
    // "Default", or not empty and without . : / \ ' " and without newline,
    // control, format or unassigned characters (current Unicode data).
    static bool isValidGroupName(const QString& name);
    // The journal folder names in plain string order; makes the base folder
    // when missing. Empty when it cannot be made or listed.
    static QStringList listGroups(const std::optional<QString>& storageRootURL = std::nullopt);
    // Makes the journal folder unless it exists. Throws IllegalGroupNameError
    // for an invalid name, GroupActionError when the folder cannot be made.
    static void createGroup(const QString& group, const std::optional<QString>& storageRootURL = std::nullopt);
    // A new entry in the journal (made when missing), id "ENTRY_" + UUID,
    // dated now with the default mood and weather, saved at once. Throws the
    // errors of createGroup.
    static Ptr newEntry(const QString& group, const std::optional<QString>& storageRootURL = std::nullopt);
    // The one object of an entry folder: the cached one, else a new unloaded
    // entry dated by its folder. A name that is not a single path component
    // gives an entry without location.
    static Ptr get(const QString& group, const QString& id, const std::optional<QString>& storageRootURL = std::nullopt);
    // "ENTRY_" + a new uppercase UUID.
    static QString generateEntryID();
    // An entry from a metadata dictionary (the watch's wide form), applied as
    // a change; with useExisting, the entry of its "entryGroup" and "entryID".
    static Ptr fromDictionary(const Dictionary& dictionary, bool useExisting, bool save);
    // Held by retrieveEntries from its start to its return: one retrieval at a time.
    static BinarySemaphore groupRetrievalSemaphore;
    // The journal's entries, one unloaded object per entry folder (the same
    // objects on every call). From disk they come oldest first, undated last;
    // with allowCache the journal's cached list answers when there is one.
    // Throws GroupActionError when the journal folder cannot be listed.
    static QList<Ptr> retrieveEntries(const QString& group, bool allowCache,
                                      const std::optional<QString>& storageRootURL = std::nullopt);
    // The number of entry folders, from one listing; 0 when it fails.
    static int estimateEntryCount(const QString& group, const std::optional<QString>& storageRootURL = std::nullopt);
    // The date of the journal's oldest or latest dated entry (default root, cache allowed).
    static std::optional<Date> estimateOldestDate(const QString& group);
    static std::optional<Date> estimateLatestDate(const QString& group);
    // Null for an empty list. An entry without a date counts as later than
    // every dated one; among equal dates the first wins.
    static Ptr oldestEntry(const QList<Ptr>& entries);
    static Ptr latestEntry(const QList<Ptr>& entries);
    // ---- end of Journals

    // ---- Journal operations (current and preferred journal, moving entries,
    // availability, rename, merge, migration, deletion). Every journal name is
    // checked before it is used in a path: names of journals to be made must
    // be valid (isValidGroupName), names of existing journals a single path
    // component; a name that fails throws IllegalGroupNameError.

    // The current journal: the cached name, else "currentDiaryGroup", else
    // "preferredDiaryGroup" (cached but not stored as current). Both names are
    // journals of the default root; a stored name that is not valid reads as none.
    static std::optional<QString> currentDiaryGroup();
    // An invalid name is ignored; none removes "currentDiaryGroup".
    static void setCurrentDiaryGroup(const std::optional<QString>& group);
    static std::optional<QString> preferredDiaryGroup();
    static void setPreferredDiaryGroup(const std::optional<QString>& group);
    // False after clearing a name whose journal folder is gone from the default root.
    static bool validateCurrentDiaryGroup();
    static bool validatePreferredDiaryGroup();
    // More than one journal, or entries in the storage root not in use.
    static bool canUserPickEntryGroup();
    static bool hasEntriesInAlternativeStorageURLs();
    // With no choice to make, makes the only journal current ("Default" is
    // made in an empty root); true when a journal became current.
    static bool autoselectCurrentDiaryGroup();

    // Moves the entry folder into another journal of its root (the default
    // root when it has none) under a new id. Throws GroupActionError when the
    // entry has no location or the folder cannot be moved (the target journal
    // must exist); nothing changes then.
    virtual void changeGroup(const QString& to);
    // After a journal rename: points the entry at the new journal name when
    // its folder is there. True when the entry now names that journal.
    virtual bool followGroupRename(const std::optional<QString>& to);

    // Whether nothing under the folder is still in the cloud. Not strict: no
    // placeholder "." + name + ".icloud"; strict: no cloud item downloading or
    // older than the cloud's version. False when the folder cannot be read.
    static bool verifyAllLocallyAccessible(const QString& inDirectory, bool strict);
    static bool verifyGroupLocallyAccessible(const QString& group, bool strict,
                                             const std::optional<QString>& storageRootURL = std::nullopt);
    // Asks the cloud drive to bring the journal down (none: the current
    // journal, while the default root is the cloud root). Failures are dropped.
    static void triggerCloudGroupDownload(const std::optional<QString>& group);

    // Unsaved changes of the entries concerned are saved before any of these
    // touches them. Failures throw GroupActionError with the message shown to
    // the user (IllegalGroupNameError for a name).
    // Renames the journal folder; cached entries, the cache keys and the
    // stored current and preferred names (default root) follow it.
    static void renameGroup(const QString& group, const QString& to,
                            const std::optional<QString>& storageRootURL = std::nullopt);
    // Moves every entry (new ids) into the target, made when missing, then
    // deletes the emptied source. Refused for the same journal.
    static void mergeGroup(const QString& group, const QString& into,
                           const std::optional<QString>& storageRootURL = std::nullopt);
    // Moves the journal from one storage root to the other through the
    // temporary journal "TMP_Transfer_" + UUID and merges it there. Refused for
    // the same root and for a journal not fully downloaded. A failed move
    // throws FileManager::Error. Interrupted transfers are finished first.
    static void migrateGroupStorageRootURL(const QString& group, const QString& from, const QString& to);
    // Removes the journal folder (only inside root / "Penmoor") and retires
    // the entry objects still in it. A missing journal is no error.
    static void deleteGroup(const QString& group, const std::optional<QString>& storageRootURL = std::nullopt);
    // Finishes the migrations that a stop interrupted (called at launch and
    // before each migration) and logs every "TMP_Transfer_" folder it cannot
    // finish; returns the paths of those.
    static QStringList finishInterruptedMigrations();
    // A recorded transfer is not finished yet.
    static bool hasWaitingMigrations();
    // Entries of the journal that a transfer left in a storage location that
    // is away now: how many (as counted when the transfer began, less those
    // in sight); 0 when some wait but how many is not known; none when no
    // entry of the journal waits.
    static std::optional<int> entriesInAbsentLocation(const QString& group);
    // A recorded transfer has both its storage locations at hand, so
    // finishInterruptedMigrations() would work on it (cheap: a few stats).
    static bool canResumeMigrations();
    // The marker folders that recorded transfers miss because a storage
    // location is away; they come back with it.
    static QStringList missingMigrationMarkers();
    // The journal name is the temporary journal of a recorded transfer,
    // which journal lists leave out.
    static bool isTransferInProgress(const QString& group);
    // The steps of a migration, reported to an observer (crash tests stop the
    // process there).
    enum class JournalTransferStep {
        recorded,          // the transfer is recorded, nothing is moved yet
        entryCopied,       // between file systems: an entry copied into the staging folder
        entryStaged,       // between file systems: that copy placed in the temporary journal
        entryReleased,     // between file systems: the source's copy removed
        sourceEmptied,     // between file systems: every item moved, the source journal is removed next
        movedToTemporary,  // the whole journal is in the temporary journal
        cachesReset,
        entryMerged,       // an entry moved into the target journal by a merge
        finished,          // the temporary journal is gone; the record is dropped next
    };
    static void setJournalTransferObserver(std::function<void(JournalTransferStep)> observer);

    // Deleting an entry or a journal first renames its folder to a hidden work
    // folder beside it, and a new entry folder is made complete under such a
    // name before it is renamed to the entry's id: a stop at any point leaves
    // each entry whole or gone. The steps, reported to an observer (crash
    // tests stop the process there):
    enum class FolderStep {
        entrySetAside,      // an entry folder renamed to a work folder of its journal
        journalSetAside,    // a journal folder renamed to a work folder of the diary folder
        itemRemoved,        // a file or folder of a set-aside folder removed
        entryFolderMade,    // the work folder of a new entry made
        entryFileWritten,   // a file of the new entry written into it
        entryFolderPlaced,  // the work folder renamed to the entry's id
    };
    static void setFolderStepObserver(std::function<void(FolderStep)> observer);
    // A save opens the entry folder (or, for a new entry, its journal folder)
    // once, without following a link, and writes every file relative to it:
    // a link put in place of the folder or of a file after the checks is
    // never followed. The steps, reported to an observer (tests change the
    // folder there):
    enum class SaveStep {
        folderOpened,  // the entry folder or the journal folder checked and opened
        fileReady,     // a file's new bytes written under a temporary name and its name checked; renamed next
    };
    static void setSaveStepObserver(std::function<void(SaveStep)> observer);
    // Removes the work folders a stop left behind in both roots (called at
    // launch, before anything lists journals); returns how many were removed.
    static int finishInterruptedFolderChanges();
    // ---- end of Journal operations

    // ---- Entry caches (all threads).
    static void addToCache(const Ptr& entry);
    static void updateCache(const Ptr& entry, const QString& previousGroup,
                            const std::optional<QString>& previousID);
    static void removeFromCache(const EntryV3& entry);
    static void resetCaches();
    static void refreshDefaultRootURL();
    // Decides the default root again, keeping every cached entry: entries
    // name their root, so none is wrong where the default changes.
    static void refreshDefaultRootURLKeepingEntries();
    // Runs `move`, which takes the folder of entry `id` from one journal
    // folder to another (true: the folder is there now), while the object
    // cached for that folder cannot read or save, then points the object and
    // the cache at its new folder: a save meanwhile waits and lands where
    // the entry now is.
    static void moveEntryFolderHoldingEntry(const QString& fromRoot, const QString& fromGroup, const QString& id,
                                            const QString& toRoot, const QString& toGroup,
                                            const std::function<bool()>& move);
    // Takes the cloud drive's identity anew (the user chose another cloud
    // folder), forgets the cached roots, then refreshes the default root. The
    // identity check of assertCloudTokenUnchanged() compares with this one.
    static void recaptureCloudIdentity();
    void invalidate();
    // The cached object of an entry folder path, or null.
    static Ptr cachedEntry(const QString& entryFolderPath);
    // Registers the entry unless its folder already has an object; returns
    // the object that is cached for the folder afterwards.
    static Ptr addToCacheIfAbsent(const Ptr& entry);
    // Every cached entry object.
    static QList<Ptr> cachedEntries();
    // The cached list of a journal folder path.
    static std::optional<QList<Ptr>> cachedGroupEntries(const QString& groupFolderPath);
    static void setCachedGroupEntries(const QString& groupFolderPath, const QList<Ptr>& entries);
    static void removeCachedGroupEntries(const QString& groupFolderPath);
    // Stores `replacement` when the journal's cached list still holds exactly
    // `expected`; false when another thread changed it in between.
    static bool replaceCachedGroupEntries(const QString& groupFolderPath, const QList<Ptr>& expected,
                                          const QList<Ptr>& replacement);
    // Stores a fresh listing, keeping the entries that other threads added to
    // the cached list since `snapshot` was taken and that the listing missed.
    // With the count of journal moves seen before the folder was listed:
    // nothing is stored when a journal moved since.
    static void mergeCachedGroupEntries(const QString& groupFolderPath, QList<Ptr> listed,
                                        const QList<Ptr>& snapshot,
                                        std::optional<quint64> listedAfterJournalMoves = std::nullopt);

    // Forgets the captured cloud identity, the cached roots, both caches and
    // the cached current journal (the state of a new process), without
    // invalidating anything.
    static void resetProcessState();

    // ==== Date order, grouping, bulk work and developer aids ====
    // Oldest first is the order of operator<: entries without a date come
    // after every dated one. Days and months are those of the device's current
    // calendar and time zone, not the entry's own zone.
    struct MonthGroup {
        int year = 0;
        int month = 0;  // 1 to 12 in the Gregorian calendar
        QList<Ptr> entries;
    };
    struct OrganisedByMonth {
        QList<MonthGroup> organisedSorted;
        QList<Ptr> originalSorted;
        QList<Ptr> unknown;  // entries without a date
    };
    // A stable sort, in place.
    static void sortByDate(QList<Ptr>& entries, bool latestFirst);
    // The start of each day that has dated entries, with them in input order.
    static std::map<Date, QList<Ptr>> organiseByDay(const QList<Ptr>& entries);
    // Both at once for a list that is mostly in order, each date read once (a
    // long list on several threads): whether a later date comes before an
    // earlier one or an undated entry before a dated one; the list oldest
    // first as sortByDate puts it (the list itself when in order); and
    // organiseByDay of that.
    struct DateOrder {
        bool wasOutOfOrder = false;
        QList<Ptr> sorted;
        std::map<Date, QList<Ptr>> byDay;
    };
    static DateOrder sortAndOrganiseByDay(const QList<Ptr>& entries);
    static OrganisedByMonth organiseByMonth(const QList<Ptr>& entries, bool latestFirst);

    // One action per entry, in list order, on a global queue; progress
    // (complete, total) after each entry and then the completion, both on the
    // main thread. Returns at once. With maxConcurrentActions above 1, that
    // many workers take the entries in list order and run the action on
    // several entries at once; progress still never decreases and the
    // completion still comes last.
    using BulkAction = std::function<void(const Ptr&)>;
    using BulkProgress = std::function<void(int complete, int total)>;
    static void performBulkAction(BulkAction action, QList<Ptr> entries, QualityOfService actionQoS,
                                  BulkProgress progressUpdateBlock, std::function<void()> completionBlock,
                                  int maxConcurrentActions = 1);
    // Workers for loading many entries: loads of different entries are
    // independent, and reading folders is faster several at a time.
    static int bulkLoadConcurrency();
    // Loads with bulkLoadConcurrency() workers.
    static void queryAllData(QList<Ptr> entries, bool avoidCache, bool overwriteModifications,
                             BulkProgress progressUpdateBlock, std::function<void()> completionBlock);
    // Saves the available entries; the completion gets (successful, failure).
    static void saveAllData(QList<Ptr> entries, std::function<void(int successful, int failure)> completionBlock);
    static bool queryDataBulkAction(const Ptr& entry, bool avoidCache, bool overwriteModifications);

    // Times the date sort of demo records and logs five lines.
    static void benchmark();
    // A new journal "GENERATED-" + 12 hex digits in the local root, filled
    // with 500 to 5000 random entries.
    static void generateLocalDebugGroupWithEntries();

private:
    class EntryDemo;

public:
    // ==== end of date order, grouping, bulk work and developer aids ====

protected:
    // Points the entry at another folder (moves and renames).
    void assignLocation(const std::optional<QString>& storageRootURL, const std::optional<QString>& entryGroup,
                        const std::optional<QString>& entryID);

private:
    // The metadata a load read, kept for the keys other versions wrote. From
    // a JSON file it stays the file's bytes until someone asks for it (a
    // save, mostly): a third of the memory the parsed object takes, for every
    // entry of a journal.
    class ImportedDictionary {
    public:
        // Bytes that QJsonDocument reads as an object.
        struct JsonObjectText {
            QByteArray bytes;
        };
        ImportedDictionary(Dictionary dictionary) : m_value(std::move(dictionary)) {}  // NOLINT
        ImportedDictionary(JsonObjectText text) : m_value(std::move(text)) {}         // NOLINT
        Dictionary toDictionary() const;

    private:
        std::variant<Dictionary, JsonObjectText> m_value;
    };
    struct State {
        std::optional<QString> storageRootURL;
        std::optional<QString> entryGroup;
        std::optional<QString> entryID;
        std::optional<ImportedDictionary> importedDictionaryCache;
        std::optional<Date> date;
        std::optional<TimeZone> timezone;
        std::optional<QString> mood;
        std::optional<QString> weather;
        std::optional<bool> moodAutoSelectAllowed;
        std::optional<QStringList> attachmentNamesOrder;
        std::optional<QStringList> tags;
        LazyPlainText plainText;
        LazyAttributedText attributedText;
        bool loaded = false;
        bool invalidated = false;
        bool downloading = false;
        bool unreadable = false;
        // The name of the text file that ended early, when one did.
        std::optional<QString> truncatedTextFile;
        QList<DownloadError> downloadErrors;
        bool metadataLoaded = false;
        bool metadataUsesJSONStorage = false;
        bool isDateUnsyncedWithFilesystemMetadata = false;
        bool hasPendingRepresentationUpdate = false;
        bool hasModifications = false;
        // Counts tracked changes, so a load or save can tell whether the
        // fields changed while it worked on a copy.
        quint64 generation = 0;
        std::optional<Date> lastQueryDate;
        std::optional<Date> lastSaveDate;

        bool missing() const;
        bool available() const;
        void markModified();
        // What availabilityEpoch() watches.
        auto availabilityKey() const {
            return std::tuple(loaded, invalidated, downloading, metadataLoaded, unreadable, date,
                              plainText.has_value() || attributedText.has_value());
        }
    };
    // Moves availabilityEpoch() when the watched fields of a state differ
    // between its making and its end (declare it after the lock).
    class AvailabilityWatch;
    struct Location {
        std::optional<QString> storageRootURL;
        std::optional<QString> entryGroup;
        std::optional<QString> entryID;
    };
    class ReadWriteLock;

    Location location() const;
    static std::optional<QString> folderOf(const Location& location);
    static std::optional<QString> cacheKeyOf(const Location& location);
    std::optional<QString> fileURL(const QString& fileName) const;

    // Metadata on a copy of the fields.
    static void applyDictionary(State& state, const Dictionary& dictionary, bool markModified);
    // The same for any source of values: value(key) is what the dictionary
    // would hold for the key. Leaves importedDictionaryCache to the caller.
    // The rich text, when given, is taken from `readAhead` instead of parsed.
    template <class Lookup>
    static void applyFields(State& state, const Lookup& value, bool markModified,
                            std::optional<AttributedString>* readAhead = nullptr);
    // The readers of a metadata file's bytes (none when it could not be read).
    static bool readJSONMetadata(State& state, const std::optional<QByteArray>& bytes);
    static bool readLegacyMetadata(State& state, const std::optional<QByteArray>& bytes);
    static Dictionary buildDictionary(const State& state, bool includeImported, const QStringList& onlyKeys,
                                      const QStringList& excludingKeys);
    // The attachment names found in a folder; none when it cannot be listed.
    static std::optional<QStringList> listAttachmentFiles(const QString& folder);
    // The attachment names among the names of a folder's files and placeholders.
    static QStringList attachmentNamesAmong(const QStringList& fileNames);
    static QStringList reconciledOrder(const std::optional<QStringList>& order, const QStringList& found);
    static bool assignTrackedOrder(State& state, const QStringList& order);
    // saveAttachment(from), the source reached by the rules when given.
    std::optional<QString> saveAttachmentCopy(const QString& from, const std::optional<SafeFile::PathRules>& sourceRules);

    // Lists the open folder and reads it into the state.
    bool readFolder(EntryFolderContents& contents, State& state) const;
    // download() for the entry's folder, already known to exist (none: nothing to ask for).
    void downloadExistingFolder(const std::optional<QString>& folder);
    // get() for a safe journal name and id under a root whose journal folder
    // path (getEntryGroupURL of the root) is already known.
    static Ptr getInGroupFolder(const QString& root, const QString& groupFolder, const QString& group,
                                const QString& id, std::optional<quint64> listedAfterMoves = std::nullopt);
    // The same with the folder's creation date already read (none: it has none).
    static Ptr getInGroupFolderDated(const QString& root, const QString& groupFolder, const QString& group,
                                     const QString& id, std::optional<double> created,
                                     std::optional<quint64> listedAfterMoves);
    static std::optional<double> folderCreationDate(const QString& folder);
    // A new unloaded entry, dated by `created` when there is one; not cached.
    static Ptr newDated(const QString& root, const QString& group, const QString& id, std::optional<double> created);
    // addToCacheIfAbsent() with the entry's folder and journal folder paths
    // known. With the count of folder moves seen before the folder was listed:
    // null when a move since has taken the folder away.
    static Ptr addToCacheIfAbsent(const Ptr& entry, const QString& key, const std::optional<QString>& groupKey,
                                  std::optional<quint64> listedAfterMoves = std::nullopt);
    // The same for new entries of one journal folder, in one hold of the cache
    // lock: each is replaced by the object cached for its folder (keys[i])
    // afterwards, or by null when a move since the listing took the folder away.
    static void addListedToCacheIfAbsent(std::vector<Ptr>& entries, const std::vector<QString>& keys,
                                         const QString& groupKey, quint64 listedAfterMoves);
    static void updateCacheLocked(const Ptr& entry, const QString& previousGroup,
                                  const std::optional<QString>& previousID);
    // Renames the entry folder into root / group / id (never replacing) and
    // points the entry and the cache there, as one step for cache readers.
    // The platform's reason on failure.
    std::optional<QString> moveFolderAndCache(const QString& from, const QString& root, const QString& group,
                                              const QString& id);
    // Points an entry made against a journal that has since moved to another
    // storage root, before its first folder was made, at the journal's new
    // place (cache included). Whether it did.
    bool followMovedJournal();
    static quint64 folderMoveCount();
    // Whether an entry or journal folder moved since folderMoveCount() was
    // `count`, or a journal move is under way.
    static bool foldersMovedSince(quint64 count);
    static quint64 journalMoveCount();
    bool saveLocked(bool printAppLogs);
    // After a failed save: the words held on this computer, then the stop
    // for another diary or the wait for the folder.
    void afterFailedSave();
    // Writes the entry's state to HeldWords; false when it could not.
    bool holdWords();
    // Drops the held words once the entry's state is on disk in its folder.
    void releaseHeldWords();
    static State stateOfHeld(const HeldWords::Held& held);
    // Writes held words into their entry's folder; whether they are there.
    static bool landHeld(const HeldWords::Held& held);
    // Writes a state as the entry folder root / "Penmoor" / group / id; that
    // folder, none when it could not be written.
    static std::optional<QString> saveStateAt(State state, const QString& root, const QString& group, const QString& id);
    // The entry's state as a new entry of `journal` under `root`, under its
    // own id unless that is taken there; the journal folder where it went,
    // none when it could not be written.
    std::optional<QString> keepCopyIn(const QString& root, const QString& journal);
    // The same for held words.
    static std::optional<QString> keepHeldIn(const HeldWords::Held& held, const QString& root, const QString& journal);
    static std::optional<QString> keepStateIn(State state, const QString& root, const QString& journal);
    // syncDateToFilesystem() for the entry folder, open.
    bool syncDateToFolder(int folderDescriptor);
    bool saveBeforeStop();

    static void stopAfterCloudAccountChange();
    [[noreturn]] static void stopForAnotherDiary();

    mutable std::mutex m_mutex;
    State m_state;
    // Counts moods set and changes of moodAutoSelectAllowed, so an automatic
    // mood worked out before one of them can tell it came too late.
    quint64 m_moodChoiceCount = 0;
    size_t m_invalidatedHash = 0;
    // Why the last save failed while the entry waits for its folder.
    std::optional<QString> m_saveFailure;
    bool m_wordsHeld = false;
    // A lock rather than std::binary_semaphore: libstdc++ 12's semaphore can
    // miss a wake-up and sleep forever under contention.
    std::timed_mutex m_readWriteSemaphore;
};

size_t qHash(const EntryV3& entry, size_t seed = 0);

// The journal errors, nested types of EntryV3.
#include "entrystore/GroupActionError.h"      // IWYU pragma: export
#include "entrystore/IllegalGroupNameError.h"  // IWYU pragma: export
