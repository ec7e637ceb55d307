#include "entrypages/AttachmentDrag.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace AttachmentDrag {

namespace {

const QString kEntryPath = QStringLiteral("entryPath");
const QString kSourceIndex = QStringLiteral("sourceIndex");
const QString kAttachmentPath = QStringLiteral("entryAttachmentPath");
const QString kToken = QStringLiteral("token");

}  // namespace

QString processToken() {
    static const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return token;
}

QByteArray encode(const Context& context) {
    const QJsonObject object{{kEntryPath, context.entryPath},
                             {kSourceIndex, context.sourceIndex},
                             {kAttachmentPath, context.entryAttachmentPath},
                             {kToken, processToken()}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Context> decode(const QByteArray& data) {
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(kToken).toString() != processToken()) return std::nullopt;
    const QJsonValue path = object.value(kEntryPath);
    const QJsonValue index = object.value(kSourceIndex);
    const QJsonValue attachment = object.value(kAttachmentPath);
    if (!path.isString() || path.toString().isEmpty() || !index.isDouble() || !attachment.isString()) return std::nullopt;
    const double number = index.toDouble();
    if (number < 0 || number != double(int(number))) return std::nullopt;
    return Context{path.toString(), int(number), attachment.toString()};
}

int moveDestination(int gap, int source, int count) {
    // Gap g lies before item g; taking the item out first shifts later gaps down by one.
    const int destination = gap > source ? gap - 1 : gap;
    return std::clamp(destination, 0, std::max(0, count - 1));
}

int insertDestination(int gap, int count) { return std::clamp(gap, 0, std::max(0, count - 1)); }

}  // namespace AttachmentDrag
