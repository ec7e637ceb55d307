/*
 * Puts one PDFRenderingPage behind the RenderingPage interface, so that callers load, script,
 * print and preview through the interface alone.
 */
#pragma once

#include "exportimport/RenderingPage.h"

class PDFRenderingPage;

// The export's rendering page on Qt WebEngine: a PDFRenderingPage.
class WebEngineRenderingPage : public RenderingPage {
    Q_OBJECT
public:
    WebEngineRenderingPage();
    ~WebEngineRenderingPage() override;

    PDFRenderingPage* page() const { return m_page; }

    void load(const QUrl& url) override;
    void stopUnlessPrinting() override;
    bool isPrinting() const override;
    void runApplicationScript(const QString& script, std::function<void(const QVariant&)> answer) override;
    void print(const QPageLayout& layout, const QString& file, std::function<void(bool printed)> done) override;
    QWidget* newPreview(QWidget* parent) override;

protected:
    void disposeLater() override;

private:
    // Null once disposeLater has handed it on for disposal; load, print and the script call use it
    // unchecked, so none may follow.
    PDFRenderingPage* m_page = nullptr;
};
