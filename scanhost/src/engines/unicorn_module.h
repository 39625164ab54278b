// The Unicorn engine as a loadable module (common/module.h): libunicorn is
// loaded only when a command runs the reference engine. The module's entry
// returns this table; unicorn_loader.cpp gives the executable
// make_unicorn_engine through it.
#pragma once

#include "engines/engine.h"

namespace scanhost {

struct UnicornModule {
    std::unique_ptr<CpuEngine> (*make_unicorn_engine)(EngineHost &, uint32_t, std::function<void(uint32_t)>);
};

constexpr const char *kUnicornModule = "unicorn";
constexpr const char *kUnicornModuleEntry = "scanhost_unicorn_module";

}  // namespace scanhost
