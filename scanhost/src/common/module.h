// Loadable modules of scanhost: the code that needs large libraries (the
// image code with zint, cairo and zxing-cpp; the Unicorn engine) is built
// apart, as modules installed beside the executable, and loaded on first
// use, so that a command that does not use them does not pay for loading
// them. Each module exports one entry symbol, a function returning its table.
#pragma once

#include <stdexcept>
#include <string>

namespace scanhost {

// A module that cannot be loaded, or lacks its entry: names the file and why.
struct ModuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the module NAME lies: lib/scanhost/NAME.so under the directory above
// the running executable's (build/bin/scanhost finds build/lib/scanhost/).
// The executable's own path, never the working directory or the environment.
std::string module_path(const std::string &name);

// Loads the module NAME once (later calls return the same table) and calls
// its entry symbol. Throws ModuleError. Safe from several threads.
const void *module_table(const std::string &name, const char *entry);

}  // namespace scanhost
