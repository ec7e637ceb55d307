#pragma once

#include "entrystore/EntryV3.h"

class ExportPictures;

#include <QString>

#include <optional>

// The <img> tags of an entry's attachments in an export document, one per
// attachment in the entry's order, whatever kind of file it is. Pictures the
// web view cannot decode (HEIC, HEIF, TIFF) are put in as JPEG data when they
// can be decoded here. Plain functions, safe on any thread.
class ExportImageTags {
public:
    ExportImageTags() = delete;

    enum class Reference {
        fileName,      // the bare name: the document is loaded from the entry's folder
        absolutePath,  // the file's full path: the document is loaded from elsewhere
    };

    // The tags of all attachments, each ending in a line feed. A name that is
    // not one safe path component, or whose file is a link, gets no tag (a
    // log line says why); with absolutePath, an entry without journal or id
    // gets none at all. With pictures, each picture shows as they prepared
    // it: scaled (by its full path), or left out with its name in its place.
    static QString tags(const EntryV3& entry, Reference reference, const ExportPictures* pictures = nullptr);
    // What stands in place of a picture left out: its name, in brackets.
    static QString referenceTag(const QString& name);

    // "<img class='image' src=\"" + source + "\" alt='image'>\n".
    static QString tag(const QString& source);
    // A name or path as the value of a src attribute: percent-encoded as a
    // URL query allows it, then & as &amp;.
    static QString encodedSource(const QString& nameOrPath);
    // Whether the name's extension (any case) is a kind the web view cannot show.
    static bool needsConversion(const QString& fileName);
    // "data:image/jpeg;base64," + the picture as JPEG of quality 70, full size,
    // upright, transparency on white; none when it cannot be read or decoded.
    static std::optional<QString> jpegDataAddress(const EntryV3& entry, const QString& name);
};
