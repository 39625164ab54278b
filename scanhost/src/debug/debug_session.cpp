#include "debug/debug_session.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/hex.h"

namespace scanhost {
namespace {

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

std::string absolute(const std::string &path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

}  // namespace

std::string find_debug_object(const std::string &plugin) {
    size_t slash = plugin.rfind('/');
    std::string dir = slash == std::string::npos ? "." : plugin.substr(0, slash);
    std::string file = slash == std::string::npos ? plugin : plugin.substr(slash + 1);
    const std::string shipped = "plugins";
    if (dir.size() >= shipped.size() && dir.compare(dir.size() - shipped.size(), shipped.size(), shipped) == 0) {
        std::string candidate = dir + "-debug/" + file;
        if (readable(candidate)) return candidate;
    }
    return plugin;
}

std::string add_symbol_file_command(const std::string &debug_object, const PluginObject &object) {
    std::string cmd = "add-symbol-file " + absolute(debug_object);
    for (const auto &s : object.sections())
        if (s.loaded && s.size) cmd += " -s " + s.name + " " + hex8(s.guest_address);
    return cmd;
}

DebugSession::DebugSession(DebugOptions options, const std::string &plugin, const PluginObject &object)
    : opt_(std::move(options)), object_(object) {
    debug_object_ = opt_.debug_object.empty() ? find_debug_object(plugin) : opt_.debug_object;
    try {
        lines_ = DwarfLines::load(debug_object_, object);
    } catch (const std::runtime_error &e) {
        if (!opt_.coverage.empty()) throw std::runtime_error(std::string("coverage needs source lines: ") + e.what());
        if (!opt_.debug_object.empty()) throw;
    }
    if (opt_.gdb_port) {
        gdb_ = std::make_unique<GdbStub>(*opt_.gdb_port);
        hooks_.add(gdb_.get());
    }
    if (!opt_.coverage.empty()) {
        coverage_ = std::make_unique<Coverage>();
        hooks_.add(coverage_.get());
    }
    if (!opt_.profile.empty()) {
        profile_ = std::make_unique<Profile>(object, lines_ ? &*lines_ : nullptr);
        hooks_.add(profile_.get());
    }
}

void DebugSession::attach(Machine &machine) {
    if (gdb_) {
        std::fprintf(stderr, "scanhost: gdb: waiting on 127.0.0.1:%u\n", unsigned(gdb_->port()));
        std::fprintf(stderr, "scanhost: gdb: %s\n", add_symbol_file_command(debug_object_, object_).c_str());
        if (!lines_) std::fprintf(stderr, "scanhost: gdb: no line table in %s (make debug-plugins)\n", debug_object_.c_str());
        gdb_->wait_for_client();
    }
    if (!hooks_.empty()) machine.set_debug_hooks(&hooks_);
}

void DebugSession::finish(int status, const std::string &command) {
    if (coverage_) coverage_->add_to_tracefile(opt_.coverage, *lines_);
    if (profile_) {
        std::ofstream out(opt_.profile);
        out << profile_->callgrind(command);
        if (!out) throw std::runtime_error("profile: cannot write " + opt_.profile);
        std::fprintf(stderr, "scanhost: profile: %llu instructions; top functions (exclusive, inclusive, calls):\n",
                     (unsigned long long)profile_->total());
        auto fns = profile_->functions();
        for (size_t i = 0; i < fns.size() && i < 10; ++i)
            std::fprintf(stderr, "scanhost: profile: %12llu %12llu %8llu  %s\n", (unsigned long long)fns[i].exclusive,
                         (unsigned long long)fns[i].inclusive, (unsigned long long)fns[i].calls, fns[i].name.c_str());
    }
    if (gdb_) gdb_->finish(status);
}

}  // namespace scanhost
