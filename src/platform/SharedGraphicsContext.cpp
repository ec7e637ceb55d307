#include "SharedGraphicsContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>

// Exported by Qt Gui (its private API); the public side reads it back through
// QOpenGLContext::globalShareContext().
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

QOpenGLContext* reservedContext = nullptr;
bool madeReady = false;

void releaseReservedContext() {
    if (QOpenGLContext::globalShareContext() == reservedContext) qt_gl_set_global_share_context(nullptr);
    delete reservedContext;
    reservedContext = nullptr;
}

}  // namespace

void SharedGraphicsContext::reserveBeforeApplication() {
    if (reservedContext || QCoreApplication::instance()) return;
    // The web engine's start-up step makes and creates a context of its own
    // only when none is set.
    reservedContext = new QOpenGLContext;
    qt_gl_set_global_share_context(reservedContext);
    qAddPostRoutine(releaseReservedContext);
}

void SharedGraphicsContext::makeReadyForWebEngine() {
    if (madeReady || !reservedContext || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    madeReady = true;
    // Made before any screen existed, it has none yet.
    reservedContext->setScreen(QGuiApplication::primaryScreen());
    // Where no OpenGL is to be had (the offscreen platform), creation fails
    // and the web engine composes its frames in software, as it did when the
    // context was made at start.
    reservedContext->create();
}
