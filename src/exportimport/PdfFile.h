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

    // Draws the number on page `index` (0-based) over what the page shows, in
    // the standard sans font (every digit the same width, nothing embedded),
    // its box centred on (centreX, centreY) in PDF units; gray from 0 (black)
    // to 1. The page's own drawing is kept apart in q ... Q, so nothing it
    // leaves set moves or colours the number. False when the page cannot be changed.
    virtual bool stampNumber(int index, int number, double centreX, double centreY, double fontSize,
                             double gray) = 0;

    // Writes the document into the device. False when writing fails, when a
    // source cannot be read, or when isCancelled answers true while it writes.
    virtual bool write(QIODevice& device, const std::function<bool()>& isCancelled = {}) = 0;

protected:
    PdfFile() = default;
};
