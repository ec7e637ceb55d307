#include "webmodule/PdfPreviewView.h"

#include <QPdfDocument>

PdfPreviewView::PdfPreviewView(const QString& path, QWidget* parent)
    : QPdfView(parent), m_document(new QPdfDocument) {
    m_document->load(path);
    setDocument(m_document);
    setPageMode(QPdfView::PageMode::MultiPage);
    setZoomMode(QPdfView::ZoomMode::FitToWidth);
}

PdfPreviewView::~PdfPreviewView() {
    // The view must let go of its document before either goes.
    setDocument(nullptr);
    delete m_document;
}
