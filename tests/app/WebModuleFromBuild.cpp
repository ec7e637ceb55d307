// The flows find the web module where the build put it, as the program finds
// it beside itself.
#include "platform/WebModule.h"

namespace {
const bool appFlowWebModuleFolder = (WebModule::setSearchFolders({QStringLiteral(PENMOOR_WEB_MODULE_DIR)}), true);
}  // namespace
