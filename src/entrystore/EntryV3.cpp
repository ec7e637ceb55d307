/*
 * Keeps a diary entry's fields in memory and decides which edits count. Getters copy out of one
 * state under the field lock, and the costly decoding of text or metadata happens on the copy
 * after the lock is released. Setters do nothing unless the entry has been loaded and is
 * available; an accepted change raises both the modified flag and a generation number that readers
 * and savers can compare. The folder path built from root, journal and id is the entry's identity
 * for equality, hashing and the cache key. Two process-wide values sit beside the entries: an
 * epoch for availability changes and the last load or save time.
 */
#include "entrystore/EntryV3Internal.h"

#include "entrystore/PathComponent.h"

#include <QColor>
#include <QHash>

#include <atomic>

const QString EntryV3::plainTextFileName = QStringLiteral("Diary_TEXT.txt");
const QString EntryV3::attributedTextFileName = QStringLiteral("Diary_TEXT.rtf");
const QString EntryV3::metadataFileName = QStringLiteral("Diary_INFO.json");
const QString EntryV3::legacyMetadataFileName = QStringLiteral("Diary_INFO.txt");
const QString EntryV3::creationDateFileName = QStringLiteral("Diary_INFO.created");
const QString EntryV3::baseFolderName = QStringLiteral("Penmoor");
const QString EntryV3::richTextMarker = QStringLiteral("#{RichTextFormat}#\n");
const QString EntryV3::noneMarker = QStringLiteral("\U0001F6AB");

const QString EntryV3::Key::entryGroup = QStringLiteral("entryGroup");
const QString EntryV3::Key::entryID = QStringLiteral("entryID");
const QString EntryV3::Key::dateSecFrom1970 = QStringLiteral("dateSecFrom1970");
const QString EntryV3::Key::timezoneSecFromGMT = QStringLiteral("timezoneSecFromGMT");
const QString EntryV3::Key::timezoneIdentifier = QStringLiteral("timezoneIdentifier");
const QString EntryV3::Key::mood = QStringLiteral("mood");
const QString EntryV3::Key::weather = QStringLiteral("weather");
const QString EntryV3::Key::tags = QStringLiteral("tags");
const QString EntryV3::Key::moodCanBeAutoDetermined = QStringLiteral("moodCanBeAutoDetermined");
const QString EntryV3::Key::attachmentOrder = QStringLiteral("attachmentOrder");
const QString EntryV3::Key::plainText = QStringLiteral("plainText");
const QString EntryV3::Key::attributedText = QStringLiteral("attributedText");
const QString EntryV3::Key::available = QStringLiteral("available");
// Statics of one source file are initialised in the order they are defined, so this list and the
// next must stay below the keys they copy.
const QStringList EntryV3::Key::all = {
    Key::entryGroup, Key::entryID,         Key::dateSecFrom1970,         Key::timezoneSecFromGMT,
    Key::timezoneIdentifier, Key::mood,    Key::weather,                 Key::tags,
    Key::moodCanBeAutoDetermined,          Key::attachmentOrder,         Key::plainText,
    Key::attributedText,                   Key::available};
const QStringList EntryV3::Key::wideFormOnly = {Key::entryGroup, Key::entryID, Key::plainText,
                                                Key::attributedText, Key::available};

namespace {

// A local static is built on first use, so the date and its mutex are ready even for a caller that
// runs during static initialisation.
std::mutex& lastUpdatedMutex() {
    static std::mutex m;
    return m;
}
// Hands out a reference to the shared value, so the caller must hold lastUpdatedMutex() for as
// long as it uses it.
std::optional<Date>& lastUpdated() {
    static std::optional<Date> date;
    return date;
}

// The last call wins: the dates are not compared, and none stands for the current time.
void noteUpdate(const std::optional<Date>& date) {
    std::lock_guard lock(lastUpdatedMutex());
    lastUpdated() = date.value_or(Date::now());
}

// Reading and storing rich text both pass through here, so setAttributedText compares a new text
// with the stored one in the same form, and a mere difference in font size is no edit.
AttributedString normalised(const AttributedString& text) {
    return text.reformatted(14.0, QColor(Qt::black), true).removingUnsupportedAttributes();
}

// Turns the marker into a real none, so the rest of the code has one way to say that no mood or
// weather is set.
std::optional<QString> withoutNoneMarker(const std::optional<QString>& value) {
    if (value && *value == EntryV3::noneMarker) return std::nullopt;
    return value;
}

}  // namespace

void entryv3_detail::resetLastUpdated() {
    std::lock_guard lock(lastUpdatedMutex());
    lastUpdated().reset();
}

// ---- State

namespace {
// Shared by all entries and changed under many different entry locks, hence atomic.
std::atomic<quint64> availabilityEpochValue{0};
}

// The acquire load pairs with the release half of the increment below.
quint64 EntryV3::availabilityEpoch() { return availabilityEpochValue.load(std::memory_order_acquire); }

// Locals are destroyed in reverse order, so a watch declared after the lock compares the fields
// while the lock is still held. Only the end result counts: a flag that was switched and switched
// back leaves the epoch where it was.
EntryV3::AvailabilityWatch::~AvailabilityWatch() {
    if (m_state.availabilityKey() != m_before) availabilityEpochValue.fetch_add(1, std::memory_order_acq_rel);
}

// A download in progress comes first: its files may still arrive, so their absence says nothing
// yet. Either form of text will do, and mood, weather, zone and tags may be none without the entry
// counting as missing.
bool EntryV3::State::missing() const {
    if (downloading) return false;
    return !date || (!plainText && !attributedText) || !metadataLoaded || unreadable;
}

// The gate for the tracked setters. An unreadable entry fails it through missing(), so it cannot
// be edited either.
bool EntryV3::State::available() const { return loaded && !invalidated && !downloading && !missing(); }

// The caller holds the field lock. The flag can be cleared again, while the number keeps its new
// value, so work done on a copy can still notice an edit made meanwhile.
void EntryV3::State::markModified() {
    hasModifications = true;
    ++generation;
}

// ---- Construction

EntryV3::EntryV3() = default;

EntryV3::EntryV3(std::optional<QString> storageRootURL, QString entryGroup, QString entryID) {
    // Only the location is known here; loaded stays false, so the tracked setters ignore calls
    // until the entry is loaded.
    m_state.storageRootURL = std::move(storageRootURL);
    m_state.entryGroup = std::move(entryGroup);
    m_state.entryID = std::move(entryID);
}

EntryV3::~EntryV3() = default;

void EntryV3::assignLocation(const std::optional<QString>& storageRootURL, const std::optional<QString>& entryGroup,
                             const std::optional<QString>& entryID) {
    // All three parts change in one hold of the lock, so location() cannot return the new journal
    // with the old id. This is no content edit and marks nothing modified, but it does change the
    // entry's equality and hash.
    std::lock_guard lock(m_mutex);
    m_state.storageRootURL = storageRootURL;
    m_state.entryGroup = entryGroup;
    m_state.entryID = entryID;
}

// ---- Identity and location

EntryV3::Location EntryV3::location() const {
    std::lock_guard lock(m_mutex);
    return {m_state.storageRootURL, m_state.entryGroup, m_state.entryID};
}

// Works on a copied location and needs no lock. Both names are checked before they become part of
// a path. Root "/data", journal "Default" and id "ENTRY_1" give "/data/Penmoor/Default/ENTRY_1".
std::optional<QString> EntryV3::folderOf(const Location& location) {
    if (!location.entryGroup || !location.entryID) return std::nullopt;
    if (!PathComponent::isSafe(*location.entryGroup) || !PathComponent::isSafe(*location.entryID))
        return std::nullopt;
    return getEntryRootURL(location.storageRootURL, *location.entryGroup, *location.entryID);
}

// The cache key is the folder path itself, the same value operator== compares, so two objects with
// one key are the same entry.
std::optional<QString> EntryV3::cacheKeyOf(const Location& location) { return folderOf(location); }

std::optional<QString> EntryV3::storageRootURL() const {
    std::lock_guard lock(m_mutex);
    return m_state.storageRootURL;
}

std::optional<QString> EntryV3::entryGroup() const {
    std::lock_guard lock(m_mutex);
    return m_state.entryGroup;
}

std::optional<QString> EntryV3::entryID() const {
    std::lock_guard lock(m_mutex);
    return m_state.entryID;
}

std::optional<QString> EntryV3::entryRootURL() const { return folderOf(location()); }

std::optional<QString> EntryV3::entryGroupURL() const {
    const Location loc = location();
    // Needs no id, so an entry that has only a journal still gets an answer here while
    // entryRootURL() gives none.
    if (!loc.entryGroup || !PathComponent::isSafe(*loc.entryGroup)) return std::nullopt;
    return getEntryGroupURL(loc.storageRootURL, *loc.entryGroup);
}

// Folder paths carry no trailing slash, so one is added. The name itself is not checked; the
// callers here pass the fixed file names.
std::optional<QString> EntryV3::fileURL(const QString& fileName) const {
    const std::optional<QString> folder = entryRootURL();
    if (!folder) return std::nullopt;
    return *folder + QLatin1Char('/') + fileName;
}

std::optional<QString> EntryV3::entryPlainTextURL() const { return fileURL(plainTextFileName); }
std::optional<QString> EntryV3::entryAttributedTextURL() const { return fileURL(attributedTextFileName); }
std::optional<QString> EntryV3::entryMetadataURL() const { return fileURL(metadataFileName); }
std::optional<QString> EntryV3::entryLegacyMetadataURL() const { return fileURL(legacyMetadataFileName); }

// ---- Content

std::optional<Date> EntryV3::date() const { return _date(); }

void EntryV3::setDate(const std::optional<Date>& date) {
    std::lock_guard lock(m_mutex);
    if (!m_state.available() || !date || m_state.date == date) return;
    // The date is part of what the epoch watches. The other setters here need no watch: zone,
    // mood, weather and tags are not in the key, and the text setters swap one form of text for
    // another, so the entry has a text before and after.
    AvailabilityWatch watch(m_state);
    m_state.date = date;
    m_state.markModified();
}

std::optional<TimeZone> EntryV3::timezone() const { return _timezone(); }

void EntryV3::setTimezone(const std::optional<TimeZone>& timezone) {
    std::lock_guard lock(m_mutex);
    if (!m_state.available() || !timezone || m_state.timezone == timezone) return;
    m_state.timezone = timezone;
    m_state.markModified();
}

std::optional<QString> EntryV3::mood() const { return _mood(); }
void EntryV3::setMood(const std::optional<QString>& mood) { updateTrackedValue(TrackedField::mood, mood, true); }
std::optional<QString> EntryV3::weather() const { return _weather(); }
void EntryV3::setWeather(const std::optional<QString>& weather) {
    updateTrackedValue(TrackedField::weather, weather, true);
}

void EntryV3::updateTrackedValue(TrackedField field, const std::optional<QString>& value, bool allowNil) {
    std::lock_guard lock(m_mutex);
    if (!m_state.available()) return;
    // Returns before the mood count moves, so a refused none is not taken for a choice. The "🚫"
    // marker is a value and passes even without allowNil; it clears the field below.
    if (!value && !allowNil) return;
    // Even the mood it has already: a choice outranks an older automatic one.
    if (field == TrackedField::mood) ++m_moodChoiceCount;
    std::optional<QString>& stored = field == TrackedField::mood ? m_state.mood : m_state.weather;
    if (stored == value) return;
    stored = withoutNoneMarker(value);
    m_state.markModified();
}

void EntryV3::modifyMood(const std::function<void(std::optional<QString>&)>& change) {
    // The callback works on a copy with no lock held, so it may call this entry's methods; the
    // mutex is not recursive.
    std::optional<QString> value = _mood();
    change(value);
    setMood(value);
}

void EntryV3::modifyWeather(const std::function<void(std::optional<QString>&)>& change) {
    std::optional<QString> value = _weather();
    change(value);
    setWeather(value);
}

bool EntryV3::moodAutoSelectAllowed() const { return _moodAutoSelectAllowed().value_or(false); }

void EntryV3::setMoodAutoSelectAllowed(bool allowed) {
    std::lock_guard lock(m_mutex);
    // A setting that was never made differs from false, so a first explicit false is stored and
    // marked as a change.
    if (!m_state.available() || m_state.moodAutoSelectAllowed == allowed) return;
    ++m_moodChoiceCount;
    m_state.moodAutoSelectAllowed = allowed;
    m_state.markModified();
}

std::optional<QStringList> EntryV3::tags() const { return _tags(); }

void EntryV3::setTags(const std::optional<QStringList>& tags) {
    std::lock_guard lock(m_mutex);
    // An empty list is a value and removes all tags, unlike none. Lists compare in order, so the
    // same tags rearranged are an edit.
    if (!m_state.available() || !tags || m_state.tags == tags) return;
    m_state.tags = tags;
    m_state.markModified();
}

void EntryV3::modifyTags(const std::function<void(std::optional<QStringList>&)>& change) {
    std::optional<QStringList> value = _tags();
    change(value);
    setTags(value);
}

QStringList EntryV3::attachmentNames() const { return _attachmentNamesOrder().value_or(QStringList()); }

std::optional<QString> EntryV3::plainText() const {
    LazyAttributedText rich;
    LazyPlainText plain;
    {
        // Both forms are copied in one hold, so a setter switching between them cannot leave this
        // reader with neither. Rich text wins when present.
        std::lock_guard lock(m_mutex);
        rich = m_state.attributedText;
        plain = m_state.plainText;
    }
    // A first parse or decoding runs outside the lock.
    if (!rich) return plain;
    return rich->string();
}

void EntryV3::setPlainText(const std::optional<QString>& text) {
    const QString newText = text.value_or(QString());
    std::lock_guard lock(m_mutex);
    if (!m_state.available()) return;
    // Compared before the assignment replaces the old value. An entry that holds only rich text
    // has no plain text to match, so storing the same characters as plain is still an edit: the
    // formatting goes.
    if (!m_state.plainText || *m_state.plainText != newText) m_state.markModified();
    m_state.plainText = newText;
    m_state.attributedText.reset();
}

std::optional<AttributedString> EntryV3::attributedText() const {
    LazyAttributedText text;
    LazyPlainText plain;
    {
        std::lock_guard lock(m_mutex);
        text = m_state.attributedText;
        plain = m_state.plainText;
    }
    // Plain text is wrapped and then normalised like stored rich text, so callers get the same
    // font and colour from either form.
    if (!text && plain) text = AttributedString(*plain);
    if (!text) return std::nullopt;
    return normalised(*text);
}

void EntryV3::setAttributedText(const std::optional<AttributedString>& text) {
    // A cheap early exit that saves the normalising below, which runs without the lock. It takes
    // and releases the lock itself, and the state may change before the second check, which is the
    // one that decides.
    if (!available()) return;
    const AttributedString value = normalised(text.value_or(AttributedString()));
    const bool rich = value.containsRichFormatting().needsRichStorage();
    std::lock_guard lock(m_mutex);
    if (!m_state.available()) return;
    // Only the form being stored is compared. Going from rich to plain finds plainText empty and
    // so counts as an edit even when the characters agree.
    if (!rich) {
        const QString characters = value.string();
        if (!(m_state.plainText && *m_state.plainText == characters)) {
            m_state.plainText = characters;
            m_state.markModified();
        }
        // Outside the comparison, so that just one form remains even when the text did not change.
        m_state.attributedText.reset();
    } else {
        if (!(m_state.attributedText && *m_state.attributedText == value)) {
            m_state.attributedText = value;
            m_state.markModified();
        }
        m_state.plainText.reset();
    }
}

std::optional<bool> EntryV3::usesAttributedTextStorage() const {
    std::lock_guard lock(m_mutex);
    // Rich text is looked at first, in the same order as plainText(), so the answer names the form
    // that readers get.
    if (m_state.attributedText) return true;
    if (m_state.plainText) return false;
    return std::nullopt;
}

// ---- Stored fields

#define PENMOOR_FIELD_GETTER(type, name, field) \
    type EntryV3::name() const {                 \
        std::lock_guard lock(m_mutex);           \
        return m_state.field;                    \
    }

// Each getter copies one field in its own hold of the lock. Two calls in a row may therefore see
// different states; code that needs fields to agree has to copy them in one hold.
PENMOOR_FIELD_GETTER(std::optional<Date>, _date, date)
PENMOOR_FIELD_GETTER(std::optional<TimeZone>, _timezone, timezone)
PENMOOR_FIELD_GETTER(std::optional<QString>, _mood, mood)
PENMOOR_FIELD_GETTER(std::optional<QString>, _weather, weather)
PENMOOR_FIELD_GETTER(std::optional<bool>, _moodAutoSelectAllowed, moodAutoSelectAllowed)
PENMOOR_FIELD_GETTER(std::optional<QStringList>, _tags, tags)
PENMOOR_FIELD_GETTER(std::optional<QStringList>, _attachmentNamesOrder, attachmentNamesOrder)
PENMOOR_FIELD_GETTER(bool, loaded, loaded)
PENMOOR_FIELD_GETTER(bool, invalidated, invalidated)
PENMOOR_FIELD_GETTER(bool, downloading, downloading)
PENMOOR_FIELD_GETTER(QList<EntryV3::DownloadError>, downloadErrors, downloadErrors)
PENMOOR_FIELD_GETTER(bool, unreadable, unreadable)

std::optional<QString> EntryV3::_plainText() const {
    LazyPlainText text;
    {
        std::lock_guard lock(m_mutex);
        text = m_state.plainText;
    }
    return text;  // a first decoding runs outside the lock
}

std::optional<QString> EntryV3::_plainTextStart(qsizetype length) const {
    LazyPlainText text;
    {
        std::lock_guard lock(m_mutex);
        text = m_state.plainText;
    }
    // Looks at stored plain text alone, so an entry kept as rich text gives none here although
    // plainText() has characters for it.
    if (!text) return std::nullopt;
    return text.left(length);
}

std::optional<AttributedString> EntryV3::_attributedText() const {
    LazyAttributedText text;
    {
        std::lock_guard lock(m_mutex);
        text = m_state.attributedText;
    }
    return text;  // a first parse runs outside the lock
}

std::optional<EntryV3::Dictionary> EntryV3::_importedDictionaryCache() const {
    // The copy may still be raw JSON bytes, so it is turned into a dictionary after the lock is
    // released. The result is not stored back; another call converts again.
    std::optional<ImportedDictionary> imported;
    {
        std::lock_guard lock(m_mutex);
        imported = m_state.importedDictionaryCache;
    }
    if (!imported) return std::nullopt;
    return imported->toDictionary();
}

bool EntryV3::hasTruncatedText() const {
    std::lock_guard lock(m_mutex);
    return m_state.truncatedTextFile.has_value();
}
// The revision getter in this group returns the generation number, which moves with each tracked
// edit.
PENMOOR_FIELD_GETTER(bool, metadataLoaded, metadataLoaded)
PENMOOR_FIELD_GETTER(bool, metadataUsesJSONStorage, metadataUsesJSONStorage)
PENMOOR_FIELD_GETTER(bool, isDateUnsyncedWithFilesystemMetadata, isDateUnsyncedWithFilesystemMetadata)
PENMOOR_FIELD_GETTER(bool, hasPendingRepresentationUpdate, hasPendingRepresentationUpdate)
PENMOOR_FIELD_GETTER(bool, hasModifications, hasModifications)
PENMOOR_FIELD_GETTER(quint64, revision, generation)
PENMOOR_FIELD_GETTER(std::optional<Date>, lastQueryDate, lastQueryDate)
PENMOOR_FIELD_GETTER(std::optional<Date>, lastSaveDate, lastSaveDate)

#undef PENMOOR_FIELD_GETTER

// ---- State

bool EntryV3::available() const {
    std::lock_guard lock(m_mutex);
    return m_state.available();
}

bool EntryV3::missing() const {
    std::lock_guard lock(m_mutex);
    return m_state.missing();
}

void EntryV3::markAsUnmodified() {
    std::lock_guard lock(m_mutex);
    // The generation stays as it is, so readers that compare revision() do not take this for a
    // change of content.
    m_state.hasModifications = false;
}

// ---- Timestamps

void EntryV3::setLastQueryDate(const std::optional<Date>& date) {
    {
        // The field lock is released before noteUpdate() takes the process-wide one, so the two
        // are not nested and no lock order has to be kept.
        std::lock_guard lock(m_mutex);
        m_state.lastQueryDate = date;
    }
    noteUpdate(date);
}

void EntryV3::setLastSaveDate(const std::optional<Date>& date) {
    {
        std::lock_guard lock(m_mutex);
        m_state.lastSaveDate = date;
    }
    noteUpdate(date);
}

std::optional<Date> EntryV3::lastUpdatedDate() {
    std::lock_guard lock(lastUpdatedMutex());
    // None until some entry has set a query or save date in this process.
    return lastUpdated();
}

// ---- Comparison

bool EntryV3::isContentEquals(const EntryV3& other) const {
    // An object equals itself even while unavailable; two different objects must both be available
    // to compare equal.
    if (this == &other) return true;
    State a;
    State b;
    {
        // The states are copied one after the other, never with both locks held, so two threads
        // comparing the same pair in opposite order cannot deadlock.
        std::lock_guard lock(m_mutex);
        a = m_state;
    }
    {
        std::lock_guard lock(other.m_mutex);
        b = other.m_state;
    }
    if (!a.available() || !b.available()) return false;
    if (a.date != b.date) return false;
    const Date now = Date::now();
    // Zones count as equal when their offsets agree at this moment, whatever their identifiers:
    // two zones both at 3600 seconds match. Both sides use the same instant, and a zone never
    // equals none.
    const auto offset = [&](const std::optional<TimeZone>& zone) -> std::optional<int> {
        if (!zone) return std::nullopt;
        return zone->secondsFromGMT(now);
    };
    if (offset(a.timezone) != offset(b.timezone)) return false;
    if (a.mood != b.mood || a.weather != b.weather) return false;
    // The stored form matters: "Hi" kept as plain text differs from "Hi" kept as rich text.
    if (a.plainText != b.plainText || a.attributedText != b.attributedText) return false;
    if (a.tags != b.tags) return false;
    // A missing attachment order equals an empty one, whereas missing tags and an empty tag list
    // differ above.
    return a.attachmentNamesOrder.value_or(QStringList()) == b.attachmentNamesOrder.value_or(QStringList());
}

bool EntryV3::operator==(const EntryV3& other) const {
    if (this == &other) return true;
    const std::optional<QString> mine = folderOf(location());
    const std::optional<QString> theirs = folderOf(other.location());
    // Entries without a usable folder equal nothing but themselves, so two blank entries are not
    // the same entry.
    return mine && theirs && *mine == *theirs;
}

bool EntryV3::operator<(const EntryV3& other) const {
    const std::optional<Date> a = _date();
    const std::optional<Date> b = other._date();
    if (a && b) return *a < *b;
    // Dated before undated is true and the reverse false; two undated entries give false both ways
    // and so tie, which keeps this a valid order for sorting.
    return a.has_value() && !b.has_value();
}

size_t EntryV3::hashValue() const {
    Location loc;
    {
        std::lock_guard lock(m_mutex);
        // The fixed hash keeps a retired entry findable in a hash container. Flag and location are
        // read in one hold; calling location() here would lock the mutex twice.
        if (m_state.invalidated) return m_invalidatedHash;
        loc = {m_state.storageRootURL, m_state.entryGroup, m_state.entryID};
    }
    if (const std::optional<QString> folder = folderOf(loc)) return ::qHash(*folder);
    // Without a folder an entry equals only itself, so its address serves as the hash and agrees
    // with operator==.
    return std::hash<const void*>()(this);
}

size_t qHash(const EntryV3& entry, size_t seed) { return entry.hashValue() ^ seed; }
