/*
 * Finds a shared library from the running executable's place and hands out the table its entry
 * function returns. module_table holds one lock over lookup, load and entry call, so two threads
 * that ask first for the same module do not both load it. A failed load or a lacking entry throws
 * before anything is stored, so a later call tries again.
 */
#include "common/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>

namespace scanhost {

namespace {

// The directory above the executable's own: /x/bin/scanhost gives /x.
std::string install_dir() {
    char path[PATH_MAX];
    // readlink adds no terminating null, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) throw ModuleError("cannot find the running executable (/proc/self/exe) to find its modules");
    std::string dir(path, size_t(n));
    for (int up = 0; up < 2; ++up) {
        const size_t slash = dir.rfind('/');
        dir.erase(slash == std::string::npos ? 0 : slash);
    }
    return dir;
}

}  // namespace

std::string module_path(const std::string &name) { return install_dir() + "/lib/scanhost/" + name + ".so"; }

const void *module_table(const std::string &name, const char *entry) {
    static std::mutex lock;
    static std::map<std::string, const void *> loaded;
    std::lock_guard<std::mutex> hold(lock);
    // The name alone is the key: once a module is loaded, `entry` is not looked at.
    if (auto it = loaded.find(name); it != loaded.end()) return it->second;
    const std::string path = module_path(name);
    // Never closed: engines and errors made by the module live on in the process.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw ModuleError("cannot load scanhost's " + name + " module: " + dlerror());
    auto *get = reinterpret_cast<const void *(*)()>(dlsym(handle, entry));
    if (!get) throw ModuleError("scanhost's " + name + " module " + path + " has no " + entry);
    return loaded[name] = get();
}

}  // namespace scanhost
