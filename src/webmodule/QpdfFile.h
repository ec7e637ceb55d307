#pragma once

#include "exportimport/PdfFile.h"

#include <QByteArray>

#include <memory>
#include <optional>

class QPDF;

// PdfFile on qpdf.
class QpdfFile : public PdfFile {
public:
    static QpdfFile* open(const QString& path);
    static QpdfFile* fromData(const QByteArray& data);
    static QpdfFile* empty();
    ~QpdfFile() override;

    int pageCount() const override;
    QList<QRectF> mediaBoxes() const override;
    bool appendPageOf(PdfFile& source, int index) override;
    bool stampNumber(int index, int number, double centreX, double centreY, double fontSize, double gray) override;
    bool write(QIODevice& device, const std::function<bool()>& isCancelled = {}) override;

private:
    QpdfFile();
    std::unique_ptr<QPDF> m_pdf;
    QByteArray m_data;  // the bytes a document from data reads from
    // The pages of the document, read once (the page list is costly to build).
    mutable std::optional<int> m_pageCount;
    // The object number of the font every stamped number shares, once made.
    std::optional<int> m_numberFontObject;
};
