// The shared library's entry and exit: the module entry runs when the library is loaded (reason
// 1) and when it is unloaded (reason 0), with the module's load address as its instance.

#include "Zqapi/ZqPcieNwProp/views/ZqPcieNwPropPage.h"

#include <dlfcn.h>

namespace {

void* ModuleBase()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleBase), &info) == 0) return nullptr;
    return info.dli_fbase;
}

__attribute__((constructor)) void ModuleLoaded() { DllMain(ModuleBase(), 1, nullptr); }
__attribute__((destructor)) void ModuleUnloaded() { DllMain(ModuleBase(), 0, nullptr); }

}  // namespace
