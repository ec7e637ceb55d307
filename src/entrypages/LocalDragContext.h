#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

class QMimeData;

// The context of a drag that starts inside this program: a JSON object such
// as {"entryPath": …, "tag": …} carried in the drag data together with a token
// made once per process. Reading refuses data without the token or with
// another process's token, so a drag from another instance, or bytes crafted
// to look like ours, never count as local.
namespace LocalDragContext {

inline const QString mimeType = QStringLiteral("application/x-penmoor-local-drag");

// Keys of the contexts the entry pages put in a drag.
inline const QString entryPathKey = QStringLiteral("entryPath");
inline const QString tagKey = QStringLiteral("tag");

// The context as JSON bytes with this process's token.
QByteArray encode(const QJsonObject& context);
// The context of bytes made by encode() in this process, without its token;
// none when they are not a JSON object or the token is missing or not ours.
std::optional<QJsonObject> decode(const QByteArray& bytes);
// This process's token (fixed for its lifetime).
QString processToken();

// Puts the context into the data under the MIME type, with this process's token.
void write(QMimeData& data, const QJsonObject& context, const QString& type = mimeType);
// The context without its token; none when the data has none under the MIME
// type, it is not a JSON object, or the token is missing or not ours.
std::optional<QJsonObject> read(const QMimeData& data, const QString& type = mimeType);
// The text stored under the key; none when absent or not a text.
std::optional<QString> string(const QJsonObject& context, const QString& key);

// A dragged tag of the entry whose folder is at entryPath; the tag also goes
// along as plain text for other programs.
QMimeData* tagDrag(const QString& entryPath, const QString& tag);

}  // namespace LocalDragContext
