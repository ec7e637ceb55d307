#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A PDF document read from a file or from bytes, or a new empty one that
// pages of others are copied into (qpdf underneath, in the web module; its
// warnings stay quiet). Without the module nothing can be read: the
// factories give none.
// Copies are lossless and lazy: a copied page's content is read from its
// source only when the target is written, so every source must stay open
// until then. A file source keeps one descriptor open and can still be read
// after its file is removed. One thread at a time.
class PdfFile {
public:
    // None when the file cannot be read as PDF.
    static std::unique_ptr<PdfFile> open(const QString& path);
    static std::unique_ptr<PdfFile> fromData(QByteArray data);
    // A document without pages.
    static std::unique_ptr<PdfFile> empty();

    virtual ~PdfFile();
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    virtual int pageCount() const = 0;
    // The media box of each page, in PDF units (lower-left origin); an empty
    // rectangle for a page whose box cannot be read.
    virtual QList<QRectF> mediaBoxes() const = 0;

    // Appends page `index` (0-based) of the source, with its own media box
    // and everything it uses; false when that page cannot be read.
    virtual bool appendPageOf(PdfFile& source, int index) = 0;

    // Draws page `overlayIndex` of the overlay over page `index`, fitted to
    // this page's box, its fonts and all carried along. The page's own drawing
    // is kept apart in q ... Q, so nothing it leaves set moves or colours the
    // overlay. The overlay must stay open until this document is written.
    // False when either page cannot be read or changed.
    virtual bool overlayPage(int index, PdfFile& overlay, int overlayIndex) = 0;

    // Appends page `index` of the source on a new page of `paper` (points),
    // scaled to fit it with its aspect kept and centred: its text and
    // drawing stay as they are, only placed. False when that page cannot be read.
    virtual bool appendPageFitted(PdfFile& source, int index, const QSizeF& paper) = 0;

    // The document's title and creator, as readers show them.
    virtual void setInfo(const QString& title, const QString& creator) = 0;

    // Writes the document into the device. False when writing fails, when a
    // source cannot be read, or when isCancelled answers true while it writes.
    virtual bool write(QIODevice& device, const std::function<bool()>& isCancelled = {}) = 0;

protected:
    PdfFile() = default;
};
