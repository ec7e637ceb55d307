/*
 * Marks drag data as this process's own by storing a random token inside the JSON, and accepts
 * only data that carries the same token. write() and read() wrap encode() and decode() for
 * QMimeData, and tagDrag() builds a complete drag on top of write().
 */
#include "entrypages/LocalDragContext.h"

#include <QJsonDocument>
#include <QMimeData>
#include <QUuid>

namespace LocalDragContext {

namespace {

const QString tokenKey = QStringLiteral("token");

}  // namespace

QString processToken() {
    static const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return token;
}

QByteArray encode(const QJsonObject& context) {
    QJsonObject withToken = context;
    // Replaces a value the context already has under this key, and decode() removes the key, so
    // contexts cannot use it themselves.
    withToken.insert(tokenKey, processToken());
    return QJsonDocument(withToken).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> decode(const QByteArray& bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) return std::nullopt;
    QJsonObject context = document.object();
    // A missing token, or one that is not text, fails this comparison too.
    if (context.value(tokenKey).toString() != processToken()) return std::nullopt;
    context.remove(tokenKey);
    return context;
}

void write(QMimeData& data, const QJsonObject& context, const QString& type) { data.setData(type, encode(context)); }

std::optional<QJsonObject> read(const QMimeData& data, const QString& type) {
    if (!data.hasFormat(type)) return std::nullopt;
    return decode(data.data(type));
}

std::optional<QString> string(const QJsonObject& context, const QString& key) {
    const QJsonValue value = context.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QMimeData* tagDrag(const QString& entryPath, const QString& tag) {
    // Created without an owner: the caller must pass it on to a drag or delete it.
    auto* data = new QMimeData;
    write(*data, QJsonObject{{entryPathKey, entryPath}, {tagKey, tag}});
    data->setText(tag);
    return data;
}

}  // namespace LocalDragContext
