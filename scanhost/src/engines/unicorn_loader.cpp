// make_unicorn_engine as the executable has it: loads the Unicorn module on
// first use and makes the engine there (unicorn_module.h). Throws
// ModuleError when the module cannot be loaded.
#include "engines/unicorn_module.h"
#include "common/module.h"

namespace scanhost {

std::unique_ptr<CpuEngine> make_unicorn_engine(EngineHost &host, uint32_t service_stub,
                                               std::function<void(uint32_t)> observer) {
    static const UnicornModule &m =
        *static_cast<const UnicornModule *>(module_table(kUnicornModule, kUnicornModuleEntry));
    return m.make_unicorn_engine(host, service_stub, std::move(observer));
}

}  // namespace scanhost
