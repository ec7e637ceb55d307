#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QImage>
#include <QPageLayout>

#include <optional>

// The frames Penmoor and its renderer program exchange over the renderer's
// standard input and output: a 4-byte big-endian length, then a CBOR map of
// that many bytes. Either side reads what the other wrote through here, and
// takes anything else as the end of the other.
class RendererFrames {
public:
    // Pages travel as files, never in frames: a frame is a request, an event,
    // a log line or a preview's picture, each far below this.
    static constexpr quint32 kMaxFrameBytes = 1024u * 1024u;
    // A log line is one line, not a book; in characters.
    static constexpr qsizetype kMaxLogLine = 4000;

    static QByteArray encode(const QCborMap& message);
    // Writes the bytes whole to the file descriptor; false when it cannot.
    static bool writeAll(int fd, const QByteArray& bytes);

    // A page layout as a frame holds it, and back: none when the value is
    // not one (a kind, size or margin out of range).
    static QCborMap layoutValue(const QPageLayout& layout);
    static std::optional<QPageLayout> layoutOf(const QCborValue& value);

    // A picture of a page's preview, and back: none when the value is not
    // one (not RGB32 pixels of a size a preview has). A picture with more
    // pixels than a frame holds goes scaled down.
    static constexpr int kMaxPictureSide = 2000;
    static constexpr qsizetype kMaxPictureBytes = 512 * 1024;
    static QCborMap pictureValue(const QImage& picture);
    static std::optional<QImage> pictureOf(const QCborValue& value);

    // Adds what was read.
    void append(const QByteArray& bytes) { m_buffer += bytes; }

    enum class Next { none, frame, garbage };
    // The next whole frame, if one is there; garbage when the bytes are no
    // frame (too long, not CBOR, not a map): nothing after them can be read.
    Next next(QCborMap* message);

private:
    QByteArray m_buffer;
    qsizetype m_read = 0;
};
