/*
 * Decides which journal and entry names are allowed, lists the journals of a diary and creates new
 * ones. Both name checks run the same walk over code points with a different test: journal names
 * also lose punctuation and line breaks that entry names may contain. Listing and creating share
 * one folder maker, which builds all missing parents, and so both first ask whether the storage
 * root is away. Listing answers every failure with an empty list, while creating throws.
 */
#include "entrystore/EntryV3.h"

#include "core/Log.h"
#include "entrystore/EntryFolderNames.h"
#include "entrystore/FolderListing.h"
#include "entrystore/GroupActionError.h"
#include "entrystore/IllegalGroupNameError.h"
#include "entrystore/PathComponent.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

bool isUnprintable(char32_t c);

bool isForbidden(char32_t c) {
    switch (c) {
    case U'.': case U':': case U'/': case U'\\': case U'\'': case U'"':
    // U+2028 and U+2029 are separators, not control characters, so the category test below would
    // let them through. The others in this row are controls and would be refused there as well.
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        break;
    }
    return isUnprintable(c);
}

bool isUnprintable(char32_t c) {
    // Current Unicode data: emoji added after Unicode 3.2 are assigned and so
    // allowed; control (Cc), format (Cf, such as the zero-width joiner) and
    // unassigned code points, noncharacters included, are not.
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_UNASSIGNED:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
        return true;
    default:
        return false;
    }
}

// True when the rejection holds for no code point of the name; a lone
// surrogate counts as a code point of its own, so it is judged too.
bool noCodePoint(const QString& name, bool (*rejects)(char32_t)) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        char32_t code = c.unicode();
        // A valid pair is judged as one code point and its second half skipped: a letter followed
        // by U+1F600 has size 3 but is judged twice. A half without its partner keeps its own
        // value and is refused by the surrogate case.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, name.at(i + 1));
            ++i;
        }
        if (rejects(code)) return false;
    }
    return true;
}

// Plain string order: code points of the canonically composed text.
bool precedes(const QList<uint>& a, const QList<uint>& b) {
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

// Makes the folder with all missing parents; the platform's reason on failure.
std::optional<QString> makeFolder(const QString& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
    if (ec) return QString::fromLocal8Bit(ec.message().c_str());
    // The absence of an error is not taken as proof: if something other than a folder has the
    // name, the caller gets the "not a directory" reason.
    if (!QFileInfo(path).isDir()) return QString::fromLocal8Bit(std::strerror(ENOTDIR));
    return std::nullopt;
}

}  // namespace

bool EntryV3::isValidGroupName(const QString& name) {
    if (name == QLatin1String("Default")) return true;
    // The empty name is tested by itself, since the walk over code points finds nothing to reject
    // in it.
    if (name.isEmpty() || !PathComponent::isSafe(name)) return false;
    return noCodePoint(name, isForbidden);
}

bool EntryFolderNames::isValidEntryID(const QString& name) {
    // The limit counts UTF-8 bytes, not characters: 128 times "é" is 256 bytes and too long. A dot
    // is refused only at the start.
    if (!PathComponent::isSafe(name) || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > 255) return false;
    // An entry may not bear the name of one of the files kept inside an entry folder, in whatever
    // case it is written.
    for (const QString* own : {&EntryV3::plainTextFileName, &EntryV3::attributedTextFileName, &EntryV3::metadataFileName,
                               &EntryV3::legacyMetadataFileName, &EntryV3::creationDateFileName})
        if (name.compare(*own, Qt::CaseInsensitive) == 0) return false;
    return noCodePoint(name, isUnprintable);
}

QStringList EntryV3::listGroups(const std::optional<QString>& storageRootURL) {
    const QString base = diaryBaseURL(storageRootURL);
    // The order matters: if the root is away, makeFolder is not reached and no empty diary appears
    // in its place. Otherwise a missing base folder is made, and a reason returned by makeFolder
    // means failure and gives an empty list.
    if (!QFileInfo(base).isDir() &&
        (entryv3_detail::storageRootAway(storageRootURL.value_or(defaultRootURL())) || makeFolder(base)))
        return {};
    const FolderListing::Result listing = FolderListing::subfolders(base);
    if (!listing.names) return {};

    // The key is computed once per name, not at every comparison.
    struct Named {
        QList<uint> key;
        QString name;
    };
    QList<Named> named;
    named.reserve(listing.names->size());
    // The composed form serves only for ordering, so "é" sorts alike whether stored as one code
    // point or as "e" plus an accent. The name returned is the one found on disk, which later path
    // lookups need.
    for (const QString& name : *listing.names)
        if (!isTransferInProgress(name)) named.append({name.normalized(QString::NormalizationForm_C).toUcs4(), name});
    // Names with equal keys keep the order in which the folder listing gave them.
    std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return precedes(a.key, b.key); });
    QStringList names;
    names.reserve(named.size());
    for (const Named& n : std::as_const(named)) names.append(n.name);
    return names;
}

void EntryV3::createGroup(const QString& group, const std::optional<QString>& storageRootURL) {
    if (!isValidGroupName(group)) throw IllegalGroupNameError(group);
    const QString folder = getEntryGroupURL(storageRootURL, group);
    // A link standing for the journal would lead outside the diary.
    if (SafeFile::isSymbolicLink(folder)) {
        const QString error = QStringLiteral("A symbolic link has the journal's name.");
        print(QStringLiteral("Diary group creation unexpectedly failed! ") + error);
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                                   QStringLiteral("' cannot be created due to an external error"),
                               error);
    }
    // An existing journal counts as success. The link test has to come first, because isDir
    // follows links and would accept one that leads to a folder.
    if (QFileInfo(folder).isDir()) return;
    if (entryv3_detail::holdsAnotherDiary(storageRootURL.value_or(defaultRootURL()))) {
        // The stop is started only by the caller that wins beginStopping, but the creation is
        // refused for everyone.
        if (entryv3_detail::beginStopping()) stopForAnotherDiary();
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                                   QStringLiteral("' cannot be created due to an external error"),
                               QStringLiteral("The cloud folder now holds another diary."));
    }
    // Creating the folder also creates its missing parents, so without this check an absent
    // storage root would be built anew as an ordinary folder.
    if (entryv3_detail::storageRootAway(storageRootURL.value_or(defaultRootURL()))) {
        const QString error = QStringLiteral("The storage location is not available.");
        print(QStringLiteral("Diary group creation unexpectedly failed! ") + error);
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                                   QStringLiteral("' cannot be created due to an external error"),
                               error);
    }
    if (const std::optional<QString> error = makeFolder(folder)) {
        print(QStringLiteral("Diary group creation unexpectedly failed! ") + *error);
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                                   QStringLiteral("' cannot be created due to an external error"),
                               *error);
    }
    print(QStringLiteral("Diary group '") + group + QStringLiteral("' created"));
}
