#pragma once

#include <QPdfView>

class QPdfDocument;

// Every page of one PDF file, scrolling, fitted to the width; the document is
// the view's own and goes after the view let go of it.
class PdfPreviewView : public QPdfView {
    Q_OBJECT
public:
    PdfPreviewView(const QString& path, QWidget* parent = nullptr);
    ~PdfPreviewView() override;

private:
    QPdfDocument* m_document = nullptr;
};
