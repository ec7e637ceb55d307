#include "webmodule/QpdfFile.h"

#include <QFile>

// The qpdf API without its old PointerHolder type.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <stdexcept>

namespace {

std::unique_ptr<QPDF> quietQpdf() {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    return pdf;
}

// qpdf's output into a Qt device; stops the write when asked or when the device fails.
class DevicePipeline : public Pipeline {
public:
    DevicePipeline(QIODevice& device, const std::function<bool()>& isCancelled)
        : Pipeline("PenmoorPdfOutput", nullptr), m_device(device), m_isCancelled(isCancelled) {}

    void write(unsigned char const* data, size_t len) override {
        if (m_isCancelled && m_isCancelled()) throw std::runtime_error("PDF write cancelled");
        while (len > 0) {
            const qint64 written = m_device.write(reinterpret_cast<const char*>(data), qint64(len));
            if (written <= 0) throw std::runtime_error("PDF write failed");
            data += written;
            len -= size_t(written);
        }
    }
    void finish() override {
        if (m_isCancelled && m_isCancelled()) throw std::runtime_error("PDF write cancelled");
    }

private:
    QIODevice& m_device;
    const std::function<bool()>& m_isCancelled;
};

// The resource name of the number's font; unusual, so it meets no name of the page's own.
const char* const kNumberFontName = "/PenmoorPageNumberFont";

// Helvetica's digits are all 556/1000 em wide; its box as text extractors
// take it runs from 207/1000 em below the baseline to 718/1000 em above.
constexpr double kDigitWidthEm = 0.556;
constexpr double kBoxCentreAboveBaselineEm = (0.718 - 0.207) / 2;

QPDFObjectHandle numberFont(QPDF& pdf) {
    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    return pdf.makeIndirectObject(font);
}

std::string pdfNumber(double value) { return QString::number(value, 'f', 3).toStdString(); }

}  // namespace

QpdfFile::QpdfFile() = default;
QpdfFile::~QpdfFile() = default;

QpdfFile* QpdfFile::open(const QString& path) {
    std::unique_ptr<QpdfFile> file(new QpdfFile);
    try {
        file->m_pdf = quietQpdf();
        file->m_pdf->processFile(QFile::encodeName(path).constData());
        // Reading the page tree proves the file is a document, not just a header.
        file->pageCount();
    } catch (const std::exception&) {
        return nullptr;
    }
    return file.release();
}

QpdfFile* QpdfFile::fromData(const QByteArray& data) {
    std::unique_ptr<QpdfFile> file(new QpdfFile);
    file->m_data = data;
    try {
        file->m_pdf = quietQpdf();
        file->m_pdf->processMemoryFile("PDF data", file->m_data.constData(), size_t(file->m_data.size()));
        file->pageCount();
    } catch (const std::exception&) {
        return nullptr;
    }
    return file.release();
}

QpdfFile* QpdfFile::empty() {
    std::unique_ptr<QpdfFile> file(new QpdfFile);
    file->m_pdf = quietQpdf();
    file->m_pdf->emptyPDF();
    file->m_pageCount = 0;
    return file.release();
}

int QpdfFile::pageCount() const {
    if (!m_pageCount) {
        // Pages that inherit their box from the page tree get it themselves,
        // so each keeps its size when copied alone.
        QPDFPageDocumentHelper(*m_pdf).pushInheritedAttributesToPage();
        m_pageCount = int(m_pdf->getAllPages().size());
    }
    return *m_pageCount;
}

QList<QRectF> QpdfFile::mediaBoxes() const {
    QList<QRectF> boxes;
    try {
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*m_pdf).getAllPages()) {
            QPDFObjectHandle box = page.getMediaBox();
            if (!box.isRectangle()) {
                boxes.append(QRectF());
                continue;
            }
            const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
            boxes.append(QRectF(QPointF(r.llx, r.lly), QPointF(r.urx, r.ury)).normalized());
        }
    } catch (const std::exception&) {
    }
    return boxes;
}

bool QpdfFile::appendPageOf(PdfFile& other, int index) {
    // Every document is one of these: the module makes them all.
    auto& source = static_cast<QpdfFile&>(other);
    try {
        // qpdf keeps the page list; its helper would copy it at every call.
        const std::vector<QPDFObjectHandle>& pages = source.m_pdf->getAllPages();
        if (index < 0 || size_t(index) >= pages.size()) return false;
        QPDFPageDocumentHelper(*m_pdf).addPage(QPDFPageObjectHelper(pages[size_t(index)]), false);
    } catch (const std::exception&) {
        return false;
    }
    m_pageCount.reset();
    return true;
}

bool QpdfFile::stampNumber(int index, int number, double centreX, double centreY, double fontSize, double gray) {
    try {
        const std::vector<QPDFObjectHandle>& pages = m_pdf->getAllPages();
        if (index < 0 || size_t(index) >= pages.size()) return false;
        QPDFPageObjectHelper page(pages[size_t(index)]);
        QPDFObjectHandle pageObject = page.getObjectHandle();

        QPDFObjectHandle resources = page.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            pageObject.replaceKey("/Resources", resources);
        }
        QPDFObjectHandle fonts = resources.getKey("/Font");
        if (!fonts.isDictionary()) {
            fonts = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/Font", fonts);
        } else if (fonts.isIndirect()) {
            // Other pages may share it; this page gets its own.
            fonts = fonts.shallowCopy();
            resources.replaceKey("/Font", fonts);
        }
        if (!m_numberFontObject) m_numberFontObject = numberFont(*m_pdf).getObjectID();
        fonts.replaceKey(kNumberFontName, m_pdf->getObjectByID(*m_numberFontObject, 0));

        const std::string digits = std::to_string(number);
        const double width = double(digits.size()) * kDigitWidthEm * fontSize;
        const double x = centreX - width / 2;
        const double baseline = centreY - kBoxCentreAboveBaselineEm * fontSize;
        const std::string stamp = "Q\nq BT " + std::string(kNumberFontName) + " " + pdfNumber(fontSize) + " Tf " +
                                  pdfNumber(gray) + " g 1 0 0 1 " + pdfNumber(x) + " " + pdfNumber(baseline) +
                                  " Tm (" + digits + ") Tj ET Q\n";
        page.addPageContents(QPDFObjectHandle::newStream(m_pdf.get(), "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(m_pdf.get(), stamp), false);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool QpdfFile::write(QIODevice& device, const std::function<bool()>& isCancelled) {
    try {
        DevicePipeline pipeline(device, isCancelled);
        QPDFWriter writer(*m_pdf);
        writer.setOutputPipeline(&pipeline);
        writer.write();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
