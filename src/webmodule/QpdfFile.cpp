/*
 * Holds one qpdf document behind the PdfFile interface: it is opened from a file or bytes or
 * started empty, takes in pages of other documents, and is written to a Qt device. qpdf reports
 * trouble by throwing, so the methods that open, edit or write catch the exception and answer with
 * null, false or what they have so far. Opening also reads the page tree, so a file whose pages
 * cannot be listed is refused at once. Adding a page drops the cached page count, which is read
 * anew when next asked for.
 */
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

// Warnings would go to standard error when qpdf repairs a damaged file; real errors still arrive
// as exceptions.
std::unique_ptr<QPDF> quietQpdf() {
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    return pdf;
}

// qpdf's output into a Qt device; stops the write when asked or when the device fails.
class DevicePipeline : public Pipeline {
public:
    // The end of qpdf's output chain, hence no next pipeline. Both arguments are kept as
    // references, so they must outlive this object.
    DevicePipeline(QIODevice& device, const std::function<bool()>& isCancelled)
        : Pipeline("PenmoorPdfOutput", nullptr), m_device(device), m_isCancelled(isCancelled) {}

    // A device may take fewer bytes than offered: of 1000 with 600 taken, the next round offers
    // the other 400. Zero counts as failure too, or a device that takes nothing would keep the
    // loop going forever. Throwing is the way to stop QPDFWriter midway; write() below catches it.
    void write(unsigned char const* data, size_t len) override {
        if (m_isCancelled && m_isCancelled()) throw std::runtime_error("PDF write cancelled");
        while (len > 0) {
            const qint64 written = m_device.write(reinterpret_cast<const char*>(data), qint64(len));
            if (written <= 0) throw std::runtime_error("PDF write failed");
            data += written;
            len -= size_t(written);
        }
    }
    // Asked once more at the end, so a cancel that comes after the last piece of data still makes
    // the write fail. The device is neither flushed nor closed here.
    void finish() override {
        if (m_isCancelled && m_isCancelled()) throw std::runtime_error("PDF write cancelled");
    }

private:
    QIODevice& m_device;
    const std::function<bool()>& m_isCancelled;
};

}  // namespace

QpdfFile::QpdfFile() = default;
QpdfFile::~QpdfFile() = default;

// The caller owns the result; null means the file could not be read as a PDF.
QpdfFile* QpdfFile::open(const QString& path) {
    std::unique_ptr<QpdfFile> file(new QpdfFile);
    try {
        file->m_pdf = quietQpdf();
        // qpdf keeps the file open and reads objects as they are needed, so its content must not
        // change while this object lives.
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
    // qpdf reads from this memory without copying it, so the bytes are kept here for as long as
    // the document may need them.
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
    // Known without reading: a new document has a page tree with nothing in it.
    file->m_pageCount = 0;
    return file.release();
}

// Lets qpdf's exceptions out, which open and fromData rely on to refuse a file. Though const, the
// first call changes the document inside qpdf, and so does the first call after an append.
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
                // An empty rectangle holds the place, so that entry i still belongs to page i.
                boxes.append(QRectF());
                continue;
            }
            const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
            // Coordinates stay those of the PDF, where y grows upward: for a box of 0 0 612 792,
            // top() is 0 and is the lower edge of the page.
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
        // The page belongs to another document, so qpdf copies it with what it refers to; false
        // puts it at the end. Stream data may be fetched only when this document is written, so
        // the bytes behind the source must last until then.
        QPDFPageDocumentHelper(*m_pdf).addPage(QPDFPageObjectHelper(pages[size_t(index)]), false);
    } catch (const std::exception&) {
        return false;
    }
    m_pageCount.reset();
    return true;
}

// Draws a page of another document over page index. The overlay becomes a form XObject, is listed
// in the page's resources under a free name, and is then drawn by content added after the page's
// own. A bad index on either side gives false before anything changes.
bool QpdfFile::overlayPage(int index, PdfFile& other, int overlayIndex) {
    auto& overlay = static_cast<QpdfFile&>(other);
    try {
        const std::vector<QPDFObjectHandle>& pages = m_pdf->getAllPages();
        const std::vector<QPDFObjectHandle>& overlays = overlay.m_pdf->getAllPages();
        if (index < 0 || size_t(index) >= pages.size() || overlayIndex < 0 || size_t(overlayIndex) >= overlays.size())
            return false;
        QPDFPageObjectHelper page(pages[size_t(index)]);
        // copyForeignObject refuses an object of its own document, so overlaying a page with one
        // from the same file ends in false.
        QPDFObjectHandle form = m_pdf->copyForeignObject(
            QPDFPageObjectHelper(overlays[size_t(overlayIndex)]).getFormXObjectForPage());

        QPDFObjectHandle pageObject = page.getObjectHandle();
        // With true, resources that are inherited or shared are copied for this page first;
        // otherwise the overlay's name would show up in other pages' resources too.
        QPDFObjectHandle resources = page.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            pageObject.replaceKey("/Resources", resources);
        }
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) {
            xobjects = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
        } else if (xobjects.isIndirect()) {
            // Other pages may share it; this page gets its own.
            xobjects = xobjects.shallowCopy();
            resources.replaceKey("/XObject", xobjects);
        }
        // The number is raised until the name is free: the first overlay on a page becomes
        // /PenmoorOverlay0, a second one /PenmoorOverlay1.
        int suffix = 0;
        const std::string name = resources.getUniqueResourceName("/PenmoorOverlay", suffix);
        xobjects.replaceKey(name, form);
        // Yields the drawing operators as text. The three flags make up for the page's own
        // rotation and let the form shrink or grow to fit the media box.
        const std::string placed =
            page.placeFormXObject(form, name, page.getMediaBox().getArrayAsRectangle(), true, true, true);
        // The page's content may leave a changed matrix or clip behind. Enclosing it in q and Q
        // restores the initial state before the overlay is drawn.
        page.addPageContents(QPDFObjectHandle::newStream(m_pdf.get(), "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(m_pdf.get(), "\nQ\n" + placed), false);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Builds a new page of the paper's size and draws the source page on it as a form, scaled and
// centred. A 100 by 200 page on 400 by 400 paper is scaled by 2, the smaller of 4 and 2, and gets
// 100 points free on its left and right. Paper with no width or height is refused.
bool QpdfFile::appendPageFitted(PdfFile& other, int index, const QSizeF& paper) {
    auto& source = static_cast<QpdfFile&>(other);
    try {
        const std::vector<QPDFObjectHandle>& pages = source.m_pdf->getAllPages();
        if (index < 0 || size_t(index) >= pages.size() || paper.isEmpty()) return false;
        QPDFObjectHandle form =
            m_pdf->copyForeignObject(QPDFPageObjectHelper(pages[size_t(index)]).getFormXObjectForPage());
        const QPDFObjectHandle::Rectangle box(0, 0, paper.width(), paper.height());
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        // The name is free to choose in a fresh dictionary, but must match the one given to
        // placeFormXObject below.
        xobjects.replaceKey("/Page", form);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(box));
        page.replaceKey("/Resources", resources);
        QPDFPageObjectHelper helper(m_pdf->makeIndirectObject(page));
        const std::string placed = helper.placeFormXObject(form, "/Page", box, true, true, true);
        helper.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(m_pdf.get(), placed));
        QPDFPageDocumentHelper(*m_pdf).addPage(helper, false);
    } catch (const std::exception&) {
        return false;
    }
    m_pageCount.reset();
    return true;
}

// Replaces the whole info dictionary, so entries such as an author set earlier are gone. A failure
// is not reported.
void QpdfFile::setInfo(const QString& title, const QString& creator) {
    try {
        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title.toStdString()));
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(creator.toStdString()));
        m_pdf->getTrailer().replaceKey("/Info", m_pdf->makeIndirectObject(info));
    } catch (const std::exception&) {
    }
}

// False stands for a cancel as well as a failure. Part of the file may already be in the device by
// then, so the caller must discard it.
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
