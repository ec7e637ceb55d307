#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Words whose save could not reach their entry's folder (its storage location
// away, read-only, or failing), kept on the local disk until they land there:
// one file per entry folder in Penmoor's own data folder, written atomically,
// readable by the owner only, the newest words replacing older ones. A stop,
// a kill or a restart before the folder is back loses none of them.
class HeldWords {
public:
    struct Held {
        QString storageRootURL;
        QString entryGroup;
        QString entryID;
        // The identity of the cloud folder's diary the words are for; empty for another root.
        QString diaryIdentity;
        // The entry's metadata dictionary in its wide form, text included.
        QVariantMap entry;
    };

    HeldWords() = delete;

    // The folder the held words are kept in.
    static QString folder();
    // Keeps the words of the entry folder root / "Penmoor" / group / id. False
    // when they could not be written.
    static bool hold(const Held& held);
    // The words held for that entry folder, if any.
    static std::optional<Held> find(const QString& storageRootURL, const QString& group, const QString& id);
    // Drops what is held for that entry folder, once its words are on disk there.
    static void release(const QString& storageRootURL, const QString& group, const QString& id);
    // Everything held now; files that cannot be read are left where they are.
    static QList<Held> all();
    // Whether anything is held: one look at the folder.
    static bool any();
};
