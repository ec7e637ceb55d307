#include "entrypages/ui/QuickLookPreviewer.h"

QuickLookPreviewer::QuickLookPreviewer(const QUrl& url, QObject* parent)
    : QObject(parent), m_controller(new PreviewController), m_url(url) {
    // The previewer owns its preview, which may be shown again after a close.
    m_controller->setDeletesOnRemoval(false);
    m_controller->setDataSource(this);
    m_controller->setDelegate(this);
}

QuickLookPreviewer::~QuickLookPreviewer() {
    // A window closed first may have taken the preview with it.
    delete m_controller.data();
}

void QuickLookPreviewer::present(ViewController* over) {
    if (over && m_controller) over->present(m_controller, true);
}

int QuickLookPreviewer::numberOfPreviewItems(PreviewController*) { return 1; }

QUrl QuickLookPreviewer::previewItemAt(PreviewController*, int) { return m_url; }

void QuickLookPreviewer::previewControllerDidDismiss(PreviewController*) {
    if (m_dismissHandler) m_dismissHandler();
}
