// The entry point the program resolves after loading the module.
#include "webmodule/WebModuleInstall.h"

extern "C" __attribute__((visibility("default"))) void penmoor_web_module_install() { installWebModule(); }
