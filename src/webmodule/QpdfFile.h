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
    bool overlayPage(int index, PdfFile& overlay, int overlayIndex) override;
    bool appendPageFitted(PdfFile& source, int index, const QSizeF& paper) override;
    void setInfo(const QString& title, const QString& creator) override;
    bool write(QIODevice& device, const std::function<bool()>& isCancelled = {}) override;

private:
    QpdfFile();
    std::unique_ptr<QPDF> m_pdf;
    QByteArray m_data;  // the bytes a document from data reads from
    // The pages of the document, read once (the page list is costly to build).
    mutable std::optional<int> m_pageCount;
};
