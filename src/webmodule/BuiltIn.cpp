// Linked into a program instead of loading the module: the table is there
// before main() runs.
#include "webmodule/WebModuleInstall.h"

namespace {
const bool webModuleBuiltIn = (installWebModule(), true);
}  // namespace
