/*
 * Gets pages from the web module and leaves their deletion to the page's own disposeLater.
 */
#include "exportimport/RenderingPage.h"

#include "platform/WebModule.h"

RenderingPage* RenderingPage::create(QString* reason) {
    const WebModule::Functions* module = WebModule::load(reason);
    return module ? module->newRenderingPage(reason) : nullptr;
}

void RenderingPage::dispose(RenderingPage* page) {
    if (page) page->disposeLater();
}
