/*
 * Asks the web module for a viewer's web view, or returns null without it.
 */
#include "entrypages/ui/FileViewerWebView.h"

#include "platform/WebModule.h"

FileViewerWebView* FileViewerWebView::create(QWidget* parent, QString* reason) {
    const WebModule::Functions* module = WebModule::load(reason);
    return module ? module->newFileViewerWebView(parent) : nullptr;
}
