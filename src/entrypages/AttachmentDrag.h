#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a drag from an attachment strip carries, and where a drop on a strip
// puts things. The context is a local drag context (LocalDragContext) under
// its own MIME type: it only ever acts inside the process that made it.
namespace AttachmentDrag {

inline const QString mimeType = QStringLiteral("application/x-penmoor-attachment");

struct Context {
    QString entryPath;            // folder of the entry the attachment came from
    int sourceIndex = -1;         // its position in that entry's strip
    QString entryAttachmentPath;  // the attachment file
    bool operator==(const Context&) const = default;
};

// The context as JSON with this process's token.
QByteArray encode(const Context& context);
// The context of a drag made by this process; none for another process's
// token, or for data that is not a whole context.
std::optional<Context> decode(const QByteArray& data);
// Where an attachment dragged from index `source` lands when dropped in gap
// `gap` (0 = before the first item, count = after the last) of a strip of
// `count` attachments.
int moveDestination(int gap, int source, int count);
// Where a new attachment lands when dropped in gap `gap` of a strip that
// holds `count` attachments with it.
int insertDestination(int gap, int count);

}  // namespace AttachmentDrag
