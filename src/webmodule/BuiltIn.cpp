// Linked into a program instead of loading the module: the table is there
// before main() runs.
#include "webmodule/RendererProcess.h"
#include "webmodule/WebModuleInstall.h"

namespace {
// Such programs run in the build tree, where the renderer program is built.
const bool webModuleBuiltIn =
    (RendererProcess::setBuildFolder(QStringLiteral(PENMOOR_RENDERER_DIR)), installWebModule(), true);
}  // namespace
