/*
 * Translates between an entry's state and its stored metadata, in both directions. Dictionaries
 * and JSON files go through one common routine that takes the keys the entry knows, checks their
 * types and ignores values that do not fit; the older text format has a reader of its own. The
 * complete source is kept beside the state, so that keys unknown to this program are written out
 * again. The readers work on a state handed to them, and the public loaders hold the mutex around
 * them.
 */
#include "entrystore/EntryV3Internal.h"

#include "platform/NumberKind.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <cmath>

namespace {

bool isNumber(const QVariant& v) { return numberKind(v) != NumberKind::None; }

// An integer, or a number with an integral value that fits.
std::optional<qint64> integerOf(const QVariant& v) {
    if (!isNumber(v)) return std::nullopt;
    if (numberKind(v) == NumberKind::Floating) {
        const double d = v.toDouble();
        // Infinity, NaN and fractions are refused: 3600.0 gives 3600, 3600.5 gives nothing. The
        // bound lies below 2^53, about 9.007e15, up to which a double holds every integer exactly.
        if (!std::isfinite(d) || d != std::trunc(d) || std::abs(d) > 9.0e15) return std::nullopt;
        return qint64(d);
    }
    return v.toLongLong();
}

std::optional<QString> stringOf(const QVariant& v) {
    // Asks for the exact type, since QVariant would otherwise turn a number into text without
    // complaint.
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<QStringList> stringListOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList out;
    for (const QVariant& item : v.toList()) {
        // One item that is not a string makes the whole list invalid; a shortened list is not
        // returned.
        if (item.typeId() != QMetaType::QString) return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

std::optional<QString> withoutNoneMarker(const QString& value) {
    if (value == EntryV3::noneMarker) return std::nullopt;
    return value;
}

// The first, second and last user-perceived characters and how many there
// are (counted up to four), without keeping the others: the memory a legacy
// file costs stays in proportion to its size.
struct LegacyCharacters {
    QString first, second, last;
    int count = 0;
};

// For "xay" the boundaries are 1, 2 and 3, which gives first "x", second "a", last "y" and count
// 3. With a single character, first and last are the same; empty text leaves the count at 0.
LegacyCharacters legacyCharacters(const QString& text) {
    LegacyCharacters found;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype lastStart = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end <= start) continue;
        // Stopping at four is enough to tell exactly three characters from more.
        if (found.count < 4) ++found.count;
        if (found.count == 1) found.first = text.mid(start, end - start);
        if (found.count == 2) found.second = text.mid(start, end - start);
        lastStart = start;
        start = end;
    }
    if (found.count > 0) found.last = text.mid(lastStart, start - lastStart);
    return found;
}

}  // namespace

EntryV3::Dictionary EntryV3::ImportedDictionary::toDictionary() const {
    // JSON text is parsed anew at each call, so callers should keep the result if they need it
    // more than once.
    if (const JsonObjectText* text = std::get_if<JsonObjectText>(&m_value))
        return QJsonDocument::fromJson(text->bytes).object().toVariantMap();
    return std::get<Dictionary>(m_value);
}

void EntryV3::applyDictionary(State& s, const Dictionary& dict, bool markModified) {
    applyFields(s, [&dict](const QString& key) { return dict.value(key); }, markModified);
    s.importedDictionaryCache = dict;
}

// A key that is absent or has the wrong type leaves its field as it was. The group and ID are only
// filled in when empty, so stored metadata cannot move an entry that knows its place. If readAhead
// is given, it must hold the parsed rich text of the same dictionary, and its content is moved
// out.
template <class Lookup>
void EntryV3::applyFields(State& s, const Lookup& value, bool markModified, std::optional<AttributedString>* readAhead) {
    if (!s.entryGroup) {
        if (auto v = stringOf(value(Key::entryGroup))) s.entryGroup = v;
    }
    if (!s.entryID) {
        if (auto v = stringOf(value(Key::entryID))) s.entryID = v;
    }
    if (const QVariant v = value(Key::dateSecFrom1970); isNumber(v)) s.date = Date(v.toDouble());
    // An unknown identifier clears the zone, which lets the offset below have its turn.
    if (auto v = stringOf(value(Key::timezoneIdentifier))) s.timezone = TimeZone::withIdentifier(*v);
    // Earlier versions stored the offset of the moment of saving, which differs
    // from the zone's offset at the entry date across a daylight-saving change:
    // a zone the identifier names wins over the offset.
    if (s.date && !s.timezone) {
        if (const std::optional<qint64> offset = integerOf(value(Key::timezoneSecFromGMT))) {
            const TimeZone current = TimeZone::current();
            // If the device's zone had this offset at the entry date, it is preferred to a fixed
            // offset because it also knows daylight-saving time. Otherwise 7200 becomes a fixed
            // zone two hours ahead, and a number too large for int gives none and falls to the
            // current zone.
            if (current.secondsFromGMT(*s.date) == *offset)
                s.timezone = current;
            else
                s.timezone = std::in_range<int>(*offset) ? TimeZone::withSecondsFromGMT(int(*offset)) : std::nullopt;
        }
    }
    if (!s.timezone) s.timezone = TimeZone::current();
    if (auto v = stringOf(value(Key::mood))) s.mood = withoutNoneMarker(*v);
    if (auto v = stringOf(value(Key::weather))) s.weather = withoutNoneMarker(*v);
    if (const QVariant v = value(Key::moodCanBeAutoDetermined); v.typeId() == QMetaType::Bool)
        s.moodAutoSelectAllowed = v.toBool();
    if (auto v = stringOf(value(Key::plainText))) {
        s.plainText = v;
        s.attributedText.reset();
    }
    if (auto v = stringOf(value(Key::attributedText))) {
        // The plain text set just above is dropped only if the RTF can be parsed; otherwise it
        // remains as the entry's text.
        if (std::optional<AttributedString> rich = readAhead ? std::move(*readAhead) : attributedString(*v)) {
            s.attributedText = std::move(rich);
            s.plainText.reset();
        }
    }
    if (auto v = stringListOf(value(Key::attachmentOrder))) s.attachmentNamesOrder = v;
    if (auto v = stringListOf(value(Key::tags))) s.tags = v;
    if (markModified)
        s.markModified();
    else
        s.hasModifications = false;
    s.metadataLoaded = true;
}

bool EntryV3::readJSONMetadata(State& s, const std::optional<QByteArray>& bytes) {
    if (!bytes) return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    s.metadataUsesJSONStorage = true;
    // Saved before applyFields overwrites it with the date from the file. The two may differ by up
    // to 60 seconds before the entry is marked: 60.0 passes, 61 does not.
    const std::optional<Date> folderDate = s.date;
    // Only the keys the entry uses are converted; the rest wait in the bytes.
    const QJsonObject object = document.object();
    applyFields(s, [&object](const QString& key) { return object.value(key).toVariant(); }, true);
    s.importedDictionaryCache = ImportedDictionary::JsonObjectText{*bytes};
    if (folderDate && s.date && std::abs(folderDate->timeIntervalSince1970() - s.date->timeIntervalSince1970()) > 60.0)
        s.isDateUnsyncedWithFilesystemMetadata = true;
    return true;
}

// The first character is the mood and the last the weather. Automatic mood is allowed only for
// exactly three characters with "a" in the middle, so "xay" allows it and "xaay" does not. An
// empty file counts as "?" for both.
bool EntryV3::readLegacyMetadata(State& s, const std::optional<QByteArray>& bytes) {
    if (!bytes) return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError()) return false;
    const LegacyCharacters characters = legacyCharacters(text);
    const QString first = characters.count == 0 ? QStringLiteral("?") : characters.first;
    const QString last = characters.count == 0 ? QStringLiteral("?") : characters.last;
    s.mood = withoutNoneMarker(first);
    s.weather = withoutNoneMarker(last);
    s.moodAutoSelectAllowed = characters.count == 3 && characters.second == QLatin1String("a");
    // This format has no foreign keys, so the retained copy is set to an empty dictionary and
    // nothing old is carried along.
    s.importedDictionaryCache = Dictionary();
    s.metadataLoaded = true;
    s.hasPendingRepresentationUpdate = true;
    return true;
}

EntryV3::Dictionary EntryV3::buildDictionary(const State& s, bool includeImported, const QStringList& onlyKeys,
                                             const QStringList& excludingKeys) {
    Dictionary result;
    const auto add = [&](const QString& key, const QVariant& value) {
        // An empty onlyKeys means no restriction. Foreign keys pass through here too and obey the
        // same filter.
        if (onlyKeys.isEmpty() || onlyKeys.contains(key)) result.insert(key, value);
    };
    if (s.entryGroup) add(Key::entryGroup, *s.entryGroup);
    if (s.entryID) add(Key::entryID, *s.entryID);
    if (s.date) add(Key::dateSecFrom1970, s.date->timeIntervalSince1970());
    if (s.timezone) {
        // The offset at the entry date, so a reader of the offset alone gets the
        // entry's local time whatever the season of saving.
        add(Key::timezoneSecFromGMT, qlonglong(s.timezone->secondsFromGMT(s.date ? *s.date : Date::now())));
        add(Key::timezoneIdentifier, s.timezone->identifier());
    }
    if (s.mood) add(Key::mood, *s.mood);
    if (s.weather) add(Key::weather, *s.weather);
    if (s.tags) add(Key::tags, *s.tags);
    if (s.moodAutoSelectAllowed) add(Key::moodCanBeAutoDetermined, *s.moodAutoSelectAllowed);
    if (s.attachmentNamesOrder) add(Key::attachmentOrder, *s.attachmentNamesOrder);
    if (s.plainText) add(Key::plainText, *s.plainText);
    // The final loop would remove an excluded key anyway; testing it here saves producing the RTF.
    if (s.attributedText && !excludingKeys.contains(Key::attributedText)) {
        if (const std::optional<QString> rtf = s.attributedText->rtfString()) add(Key::attributedText, *rtf);
    }
    add(Key::available, s.available());

    // Keys of other versions travel on unchanged. The entry's own keys never
    // come from the retained copy: a value the user cleared stays cleared.
    if (includeImported && s.importedDictionaryCache) {
        const Dictionary imported = s.importedDictionaryCache->toDictionary();
        for (auto it = imported.cbegin(); it != imported.cend(); ++it) {
            if (Key::all.contains(it.key()) || result.contains(it.key()) || excludingKeys.contains(it.key()))
                continue;
            add(it.key(), it.value());
        }
    }
    // Runs last, so a key that stands in both lists is left out.
    for (const QString& key : excludingKeys) result.remove(key);
    return result;
}

EntryV3::Dictionary EntryV3::dictionaryRepresentation(bool includeImported, const QStringList& onlyKeys,
                                                      const QStringList& excludingKeys) const {
    // The state is copied under the lock and converted outside it, so producing RTF does not block
    // other users of the entry.
    State s;
    {
        std::lock_guard lock(m_mutex);
        s = m_state;
    }
    return buildDictionary(s, includeImported, onlyKeys, excludingKeys);
}

void EntryV3::loadDictionary(const Dictionary& dictionary, bool markModified) {
    std::lock_guard lock(m_mutex);
    AvailabilityWatch watch(m_state);
    applyDictionary(m_state, dictionary, markModified);
}

// Parses the rich text ahead of time without touching an entry, so that the matching
// loadDictionary need not do so while it holds the mutex.
EntryV3::PreparedDictionary EntryV3::prepareDictionary(const Dictionary& dictionary) {
    PreparedDictionary prepared{dictionary, std::nullopt, nullptr};
    if (const std::optional<QString> rtf = stringOf(dictionary.value(Key::attributedText)))
        prepared.attributedText = attributedString(*rtf);
    return prepared;
}

// Uses up the prepared text, so each prepared dictionary should be loaded only once. The former
// state is handed back in it, which lets the old contents be released after the mutex is free,
// when the caller drops them.
void EntryV3::loadDictionary(PreparedDictionary& prepared, bool markModified) {
    auto previous = std::make_shared<State>();
    {
        std::lock_guard lock(m_mutex);
        *previous = m_state;
        AvailabilityWatch watch(m_state);
        const Dictionary& dict = prepared.dictionary;
        applyFields(m_state, [&dict](const QString& key) { return dict.value(key); }, markModified,
                    &prepared.attributedText);
        m_state.importedDictionaryCache = dict;
    }
    prepared.replaced = std::move(previous);
}

// Lays the file's values over the current state instead of starting afresh, and they count as
// modifications. The mutex is held during the file read as well. If the file is missing or is no
// JSON object, the entry stays as it was.
void EntryV3::loadJSONMetadata(const QString& from) {
    std::lock_guard lock(m_mutex);
    State s = m_state;
    AvailabilityWatch watch(m_state);
    if (readJSONMetadata(s, entryv3_detail::readFileBytes(from, maxMetadataFileSize))) m_state = std::move(s);
}

// Unlike the JSON loader this does not mark the entry as modified, but notes a pending update of
// its representation. A failed read or invalid UTF-8 changes nothing.
void EntryV3::loadLegacyMetadata(const QString& from) {
    std::lock_guard lock(m_mutex);
    State s = m_state;
    AvailabilityWatch watch(m_state);
    if (readLegacyMetadata(s, entryv3_detail::readFileBytes(from, maxLegacyMetadataFileSize))) m_state = std::move(s);
}
