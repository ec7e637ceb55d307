/*
 * Turns CBOR maps into length-prefixed frames and back, and converts page layouts and pictures to
 * and from the values such frames carry. For sending, encode builds the bytes and writeAll puts
 * them on a descriptor. For receiving, append collects bytes in whatever pieces they come, and
 * next takes one frame per call out of that buffer until it answers none. The decoders check types
 * and ranges before they build a Qt object, and return nothing for a value that does not fit.
 */
#include "webmodule/RendererFrames.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QCborValue>
#include <QtEndian>

#include <cerrno>
#include <cmath>

#include <unistd.h>

// The length counts the body alone: a body of 300 bytes gets the prefix 00 00 01 2C and makes a
// frame of 304. The size is not checked here, while next refuses a body above kMaxFrameBytes.
QByteArray RendererFrames::encode(const QCborMap& message) {
    const QByteArray body = message.toCborValue().toCbor();
    QByteArray frame(4, '\0');
    qToBigEndian(quint32(body.size()), frame.data());
    return frame + body;
}

// One write may take only part of the bytes, and a signal may interrupt it before any are taken;
// both just go round again. After false, a part of a frame may already be out, so nothing more can
// follow on that descriptor.
bool RendererFrames::writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Unread bytes start at m_read. The message is set only when the answer is frame.
RendererFrames::Next RendererFrames::next(QCborMap* message) {
    const qsizetype available = m_buffer.size() - m_read;
    if (available < 4) return Next::none;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_read);
    // Checked before waiting for the body, so an absurd length is refused at once instead of being
    // buffered for.
    if (length > kMaxFrameBytes) return Next::garbage;
    // Nothing is consumed yet: the same four bytes are read again once more has arrived.
    if (available - 4 < qsizetype(length)) return Next::none;
    QCborStreamReader reader(m_buffer.mid(m_read + 4, length));
    const QCborValue value = QCborValue::fromCbor(reader);
    // One value filling the frame: bytes after it are no part of any frame.
    const bool whole = reader.lastError() == QCborError::NoError && reader.currentOffset() == qint64(length);
    m_read += 4 + qsizetype(length);
    // What was read goes once it is a good part of the buffer, not byte by byte.
    if (m_read > m_buffer.size() / 2) {
        // With 1000 bytes buffered, a read position of 400 leaves them in place; at 600 the front
        // is cut off, 400 bytes stay and reading starts at 0 again.
        m_buffer.remove(0, m_read);
        m_read = 0;
    }
    if (!whole || !value.isMap()) return Next::garbage;
    *message = value.toMap();
    return Next::frame;
}

namespace {

// Both directions use these keys. Width and height are points in a layout but pixels in a picture.
const QString kSizeId = QStringLiteral("size");
const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");
const QString kOrientation = QStringLiteral("orientation");
const QString kUnits = QStringLiteral("units");
const QString kMargins = QStringLiteral("margins");
const QString kPixels = QStringLiteral("pixels");

// A length in points or the layout's units: paper is never kilometres wide.
std::optional<double> lengthOf(const QCborValue& value) {
    if (!value.isDouble() && !value.isInteger()) return std::nullopt;
    const double length = value.toDouble();
    // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
    if (!(length >= 0 && length <= 100000)) return std::nullopt;
    return length;
}

}  // namespace

// The size is that of the upright page, with the orientation kept apart; the margins are in the
// layout's own units.
QCborMap RendererFrames::layoutValue(const QPageLayout& layout) {
    const QSizeF points = layout.pageSize().size(QPageSize::Point);
    const QMarginsF margins = layout.margins();
    return QCborMap{{kSizeId, int(layout.pageSize().id())},
                    {kWidth, points.width()},
                    {kHeight, points.height()},
                    {kOrientation, int(layout.orientation())},
                    {kUnits, int(layout.units())},
                    {kMargins, QCborArray{margins.left(), margins.top(), margins.right(), margins.bottom()}}};
}

std::optional<QPageLayout> RendererFrames::layoutOf(const QCborValue& value) {
    if (!value.isMap()) return std::nullopt;
    const QCborMap map = value.toMap();
    // A key that is missing or holds no number becomes -1, which the range check below refuses.
    const qint64 id = map.value(kSizeId).toInteger(-1);
    const qint64 orientation = map.value(kOrientation).toInteger(-1);
    const qint64 units = map.value(kUnits).toInteger(-1);
    const std::optional<double> width = lengthOf(map.value(kWidth));
    const std::optional<double> height = lengthOf(map.value(kHeight));
    const QCborArray margins = map.value(kMargins).toArray();
    // lengthOf lets zero pass because a margin may be zero; paper may not.
    if (id < 0 || id > QPageSize::LastPageSize || orientation < 0 || orientation > QPageLayout::Landscape ||
        units < 0 || units > QPageLayout::Cicero || !width || !height || *width == 0 || *height == 0 ||
        margins.size() != 4)
        return std::nullopt;
    double sides[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> side = lengthOf(margins.at(i));
        if (!side) return std::nullopt;
        sides[i] = *side;
    }
    // The sent width and height count only for a custom size; a known id brings its own.
    const QPageSize size = id == QPageSize::Custom ? QPageSize(QSizeF(*width, *height), QPageSize::Point)
                                                   : QPageSize(QPageSize::PageSizeId(id));
    return QPageLayout(size, QPageLayout::Orientation(orientation), QMarginsF(sides[0], sides[1], sides[2], sides[3]),
                       QPageLayout::Unit(units));
}

QCborMap RendererFrames::pictureValue(const QImage& picture) {
    QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    if (pixels.sizeInBytes() > kMaxPictureBytes) {
        // The byte count goes with the square of the scale, hence the root. A 1000 by 1000 picture
        // has 4000000 bytes against 524288 allowed, giving a scale of about 0.362 and 362 by 362
        // pixels, or 524176 bytes. At least one pixel is kept each way.
        const double scale = std::sqrt(double(kMaxPictureBytes) / double(pixels.sizeInBytes()));
        pixels = pixels.scaled(qMax(1, int(pixels.width() * scale)), qMax(1, int(pixels.height() * scale)),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return QCborMap{{kWidth, pixels.width()},
                    {kHeight, pixels.height()},
                    {kPixels, QByteArray(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes())}};
}

std::optional<QImage> RendererFrames::pictureOf(const QCborValue& value) {
    if (!value.isMap()) return std::nullopt;
    const QCborMap map = value.toMap();
    const qint64 width = map.value(kWidth).toInteger(-1);
    const qint64 height = map.value(kHeight).toInteger(-1);
    const QCborValue pixels = map.value(kPixels);
    // The side limit also keeps the sizes below within an int: 2000 by 2000 pixels are 16000000
    // bytes.
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide || !pixels.isByteArray())
        return std::nullopt;
    const QByteArray bytes = pixels.toByteArray();
    // RGB32 rows are whole 32-bit pixels, so a row is never padded.
    if (bytes.size() != width * height * 4) return std::nullopt;
    // QImage only points into the bytes given to it, and these go away on return, so the copy is
    // what makes the result own its pixels.
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), int(width), int(height), int(width * 4),
                  QImage::Format_RGB32)
        .copy();
}
