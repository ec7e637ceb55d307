#include "entrystore/LegacyDataConversion.h"

#include "core/Date.h"
#include "core/ImageUtilities.h"
#include "core/Log.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QImage>

namespace {

const QString kNotesData = QStringLiteral("notesData");
// Every per-note key holds the note's date written as "… +0000" and one of the suffixes.
const QString kNoteKeyMark = QStringLiteral("+0000@");
const QStringList kNoteKeySuffixes = {QStringLiteral("@Emotion"), QStringLiteral("@Note"), QStringLiteral("@Weather"),
                                      QStringLiteral("@Images")};

struct LegacyNote {
    QString mood;
    QString text;
    QString weather;
    QList<QByteArray> images;
};

// The note dates; none when "notesData" holds something else than a list of dates.
std::optional<QList<Date>> legacyDates(const UserDefaults& defaults) {
    if (!defaults.contains(kNotesData)) return QList<Date>{};
    const std::optional<QVariantList> list = defaults.listValue(kNotesData);
    if (!list) return std::nullopt;
    QList<Date> dates;
    for (const QVariant& item : *list) {
        if (item.typeId() != QMetaType::QDateTime) return std::nullopt;
        dates << Date(double(item.toDateTime().toMSecsSinceEpoch()) / 1000.0);
    }
    return dates;
}

QVariantList asStoredList(const QList<Date>& dates) {
    QVariantList list;
    for (const Date& date : dates)
        list << QDateTime::fromMSecsSinceEpoch(qint64(date.timeIntervalSince1970() * 1000.0), Qt::UTC);
    return list;
}

LegacyNote readNote(const UserDefaults& defaults, const QString& key) {
    LegacyNote note;
    note.mood = defaults.stringValue(key + QStringLiteral("@Emotion")).value_or(QString());
    note.text = defaults.stringValue(key + QStringLiteral("@Note")).value_or(QString());
    note.weather = defaults.stringValue(key + QStringLiteral("@Weather")).value_or(QString());
    // Blobs only; anything else in the list cannot be an image.
    for (const QVariant& item : defaults.listValue(key + QStringLiteral("@Images")).value_or(QVariantList())) {
        if (item.typeId() == QMetaType::QByteArray) note.images << item.toByteArray();
    }
    return note;
}

// Stores an image as JPEG, or the bytes unchanged when they are no image or
// cannot be re-encoded, so no picture is lost. False when storing failed.
bool storeImage(EntryV3& entry, const QByteArray& blob) {
    const QImage image = QImage::fromData(blob);
    if (!image.isNull()) {
        if (const std::optional<QByteArray> jpeg = ImageUtilities::jpegData(image))
            return entry.saveAttachment(*jpeg, QStringLiteral("jpg")).has_value();
    }
    return entry.saveAttachment(blob, QStringLiteral("png")).has_value();
}

void removeNoteKeys(UserDefaults& defaults, const QString& key) {
    for (const QString& suffix : kNoteKeySuffixes) defaults.remove(key + suffix);
}

bool hasNoteWithKey(const QList<Date>& dates, const QString& key) {
    for (const Date& date : dates)
        if (date.stringValue() == key) return true;
    return false;
}

// Takes one converted note out of the store: its date from "notesData" and
// its keys, unless another listed note shares them.
void forgetNote(UserDefaults& defaults, QList<Date>& remaining, const Date& date) {
    remaining.removeOne(date);
    if (remaining.isEmpty())
        defaults.remove(kNotesData);
    else
        defaults.set(kNotesData, asStoredList(remaining));
    const QString key = date.stringValue();
    if (!hasNoteWithKey(remaining, key)) removeNoteKeys(defaults, key);
}

// Removes the entry made for a note that could not be stored completely.
void removeIncompleteEntry(EntryV3& entry, const std::optional<QString>& folder) {
    // A retired object no longer knows its folder.
    const bool retired = entry.invalidated();
    entry.deleteEntry();
    if (retired && folder) QDir(*folder).removeRecursively();
}

EntryV3::Ptr makeLegacyEntry(const QString& journal) { return EntryV3::newEntry(journal, std::nullopt); }

}  // namespace

bool convertLegacyData() { return convertLegacyData(makeLegacyEntry); }

bool legacyDataPending() { return UserDefaults::standard().contains(kNotesData); }

bool convertLegacyData(const LegacyEntryMaker& makeEntry) {
    UserDefaults& defaults = UserDefaults::standard();
    const std::optional<QList<Date>> listed = legacyDates(defaults);
    print(QStringLiteral("Getting Data"));
    if (!listed) {
        // Nothing can be converted from it; it stays for a later version to read.
        print(QStringLiteral("Legacy notes data has an unknown form; left unchanged."));
        return false;
    }
    const QList<Date>& dates = *listed;
    if (!dates.isEmpty()) EntryV3::createGroup(legacyJournalName, std::nullopt);

    QList<Date> remaining = dates;
    for (const Date& date : dates) {
        print(date.stringValue(), false);
        const QString key = date.stringValue();
        const LegacyNote note = readNote(defaults, key);

        const EntryV3::Ptr entry = makeEntry(legacyJournalName);
        const std::optional<QString> entryFolder = entry->entryRootURL();
        entry->setPlainText(note.text);
        entry->setMood(note.mood);
        entry->setWeather(note.weather);
        entry->setDate(date);
        // An entry that is not available ignores the setters, and its save has nothing to write.
        const bool saved = entry->available() && entry->save(true, true);
        print(QStringLiteral("Save Complete ") + (saved ? QStringLiteral("true") : QStringLiteral("false")));

        bool imagesStored = true;
        for (const QByteArray& blob : note.images) imagesStored = storeImage(*entry, blob) && imagesStored;

        if (saved && imagesStored) {
            forgetNote(defaults, remaining, date);
        } else {
            // The note stays in the store for the next run; its incomplete entry goes.
            removeIncompleteEntry(*entry, entryFolder);
        }
    }

    // Leftover per-note keys of dates that "notesData" does not list cannot be converted.
    for (const QString& key : defaults.allKeys()) {
        if (!key.contains(kNoteKeyMark)) continue;
        const QString noteKey = key.left(key.indexOf(kNoteKeyMark) + kNoteKeyMark.size() - 1);
        if (!hasNoteWithKey(remaining, noteKey)) defaults.remove(key);
    }
    if (remaining.isEmpty()) defaults.remove(kNotesData);
    defaults.synchronize();
    return !dates.isEmpty();
}

void fixEntryRepresentations(const QList<EntryV3::Ptr>& entries, bool strict) {
    enum class Outcome { none, ok, failed };
    int success = 0;
    int partial = 0;
    int failed = 0;
    bool announced = false;
    const auto announce = [&announced] {
        if (announced) return;
        announced = true;
        print(QStringLiteral("Entry Repr Requires Fixing..."));
    };

    for (const EntryV3::Ptr& entry : entries) {
        // Whether there is a text is asked without parsing rich text.
        if (!entry || !entry->loaded() || entry->invalidated() || entry->downloading() || !entry->_date() ||
            !entry->usesAttributedTextStorage() || !entry->metadataLoaded())
            continue;

        Outcome resave = Outcome::none;
        if (!entry->metadataUsesJSONStorage() || (strict && entry->hasPendingRepresentationUpdate())) {
            announce();
            resave = entry->save(false, false) ? Outcome::ok : Outcome::failed;
        }
        Outcome sync = Outcome::none;
        if (entry->isDateUnsyncedWithFilesystemMetadata()) {
            announce();
            sync = entry->syncDateToFilesystem() ? Outcome::ok : Outcome::failed;
        }

        if (resave == Outcome::none && sync == Outcome::none) continue;
        if (resave == Outcome::failed && sync == Outcome::failed) {
            ++failed;
        } else if (resave == Outcome::failed || sync == Outcome::failed) {
            // One failed: partial when the other succeeded, failed when it was not needed.
            if (resave == Outcome::none || sync == Outcome::none)
                ++failed;
            else
                ++partial;
        } else {
            ++success;
        }
    }

    const QString strictText = strict ? QStringLiteral("true") : QStringLiteral("false");
    const auto report = [&strictText](const QString& kind, int count) {
        if (count < 1) return;
        print(QStringLiteral("Updated Entry Repr %1 (count: %2, strict: %3)").arg(kind).arg(count).arg(strictText));
    };
    report(QStringLiteral("Success"), success);
    report(QStringLiteral("Partial Success"), partial);
    report(QStringLiteral("Failed"), failed);
}
