#pragma once

#include "entrystore/EntryV3.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The pictures of an export's documents, each at no more than the size a
// page can show: made once, before the documents are built, into a folder of
// the export's own. A picture larger than that is decoded straight at the
// smaller size where its format allows, never at its full size when that is
// huge; one that cannot be read, or not scaled in time, is left out and
// named in its place. Build and read on one thread; the scaling runs on
// workers of its own.
class ExportPictures {
public:
    // The printable width and height of a page at 300 dpi.
    static constexpr int kMaxWidth = 2230;
    static constexpr int kMaxHeight = 2966;
    // A format that cannot decode at a smaller size is decoded whole only up
    // to this many bytes of bitmap (about 5800 x 5800 pixels).
    static constexpr qint64 kWholeDecodeLimit = qint64(128) << 20;
    // How long one picture may take to be scaled.
    static constexpr int kDefaultTimeLimitMs = 30000;

    // Scaled copies go into `folder`, which must exist.
    explicit ExportPictures(QString folder, int timeLimitMs = kDefaultTimeLimitMs);

    // Reads (and where needed scales) every attachment of the entries that is
    // a picture, several at a time; returns once each is made, or has run past
    // its time.
    void prepare(const QList<EntryV3::Ptr>& entries);

    struct Picture {
        enum class Kind {
            original,   // shown from its own file: already small enough
            scaled,     // shown from the scaled copy at `path`
            reference,  // not shown: its name stands in its place; `reason` says why
        };
        Kind kind = Kind::original;
        QString path;
        QString reason;
    };
    // What to show for the attachment; original for anything prepare() did
    // not meet or that is no picture.
    Picture picture(const EntryV3& entry, const QString& name) const;

    // "name: reason" of each picture left out, for the log.
    QStringList leftOut() const;

private:
    QString m_folder;
    int m_timeLimitMs;
    QHash<QString, Picture> m_pictures;  // by the attachment's full path
};
