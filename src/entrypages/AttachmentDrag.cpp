/*
 * Packs the origin of a dragged attachment into bytes and reads it back, and turns a drop gap into
 * a list index.
 */
#include "entrypages/AttachmentDrag.h"

#include "entrypages/LocalDragContext.h"

#include <algorithm>

namespace AttachmentDrag {

namespace {

const QString kSourceIndex = QStringLiteral("sourceIndex");
const QString kAttachmentPath = QStringLiteral("entryAttachmentPath");

}  // namespace

QByteArray encode(const Context& context) {
    return LocalDragContext::encode(QJsonObject{{LocalDragContext::entryPathKey, context.entryPath},
                                                {kSourceIndex, context.sourceIndex},
                                                {kAttachmentPath, context.entryAttachmentPath}});
}

// Any missing or mistyped field rejects the whole drag. The entry path must not be empty, while an
// empty attachment path is let through.
std::optional<Context> decode(const QByteArray& data) {
    const std::optional<QJsonObject> object = LocalDragContext::decode(data);
    if (!object) return std::nullopt;
    const std::optional<QString> path = LocalDragContext::string(*object, LocalDragContext::entryPathKey);
    const std::optional<QString> attachment = LocalDragContext::string(*object, kAttachmentPath);
    const QJsonValue index = object->value(kSourceIndex);
    if (!path || path->isEmpty() || !index.isDouble() || !attachment) return std::nullopt;
    const double number = index.toDouble();
    // JSON numbers arrive as doubles, so the index must be whole and not negative: 2.5 becomes 2
    // as an int, differs, and is refused.
    if (number < 0 || number != double(int(number))) return std::nullopt;
    return Context{*path, int(number), *attachment};
}

// Moving item 1 of 4 to gap 3 gives index 2. Gaps 1 and 2, on either side of that item, both give
// 1 and leave it in place.
int moveDestination(int gap, int source, int count) {
    // Gap g lies before item g; taking the item out first shifts later gaps down by one.
    const int destination = gap > source ? gap - 1 : gap;
    // The inner max keeps the upper bound at 0 for an empty list; std::clamp requires that it is
    // not below the lower one.
    return std::clamp(destination, 0, std::max(0, count - 1));
}

// Nothing is taken out first, so the gap is the index, capped at the last one: with a count of 4,
// gap 4 becomes 3.
int insertDestination(int gap, int count) { return std::clamp(gap, 0, std::max(0, count - 1)); }

}  // namespace AttachmentDrag
