#include "debug/debug_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/hex.h"

namespace scanhost {
namespace {

constexpr size_t kProfileTop = 10;  // functions told at the end
// The stop object lies over the host's return address and the byte before
// it, where GDB looks up a caller's frame.
constexpr uint32_t kStopObjectBefore = 4, kStopObjectSize = 8;
const char kStopFunction[] = "scanhost";

bool readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

std::string absolute(const std::string &path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The stop object in a file of its own for GDB to read as the executable;
// empty if it cannot be written.
std::string write_stop_object() {
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/scanhost-gdb-stop-XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd < 0) return "";
    const std::vector<uint8_t> elf =
        outermost_frame_object(kStopFunction, layout::kStopAddress - kStopObjectBefore, kStopObjectSize);
    const bool written = write(fd, elf.data(), elf.size()) == ssize_t(elf.size());
    close(fd);
    if (!written) std::remove(path.c_str());
    return written ? path : "";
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

DebugSession::DebugSession(DebugOptions options, const std::string &plugin, const PluginObject &object,
                           DebugEvents events)
    : opt_(std::move(options)), events_(std::move(events)), object_(object) {
    if (!opt_.coverage.empty()) refuse_other_than_tracefile(opt_.coverage);
    debug_object_ = opt_.debug_object.empty() ? find_debug_object(plugin) : opt_.debug_object;
    // The line table serves coverage, profiles and gdb; a named debug object
    // is read to check that it matches.
    const bool wants_lines = !opt_.coverage.empty() || !opt_.profile.empty() || opt_.gdb_port || !opt_.debug_object.empty();
    if (wants_lines) try {
        lines_ = DwarfLines::load(debug_object_, object);
    } catch (const std::runtime_error &e) {
        if (!opt_.coverage.empty()) throw std::runtime_error(std::string("coverage needs source lines: ") + e.what());
        if (!opt_.debug_object.empty()) throw;
    }
    if (opt_.gdb_port) {
        DebugEvents gdb_events = events_;
        gdb_events.killed = [this] {
            remove_stop_object();
            if (events_.killed) events_.killed();
        };
        gdb_ = std::make_unique<GdbStub>(*opt_.gdb_port, gdb_events);
        stop_object_ = write_stop_object();
        GdbLibrary debug{absolute(debug_object_), {}};
        for (const auto &s : object_.sections())
            if (s.loaded) debug.sections.push_back(s.guest_address);
        gdb_->set_files(stop_object_, {debug});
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

DebugSession::~DebugSession() { remove_stop_object(); }

void DebugSession::remove_stop_object() {
    if (!stop_object_.empty()) std::remove(stop_object_.c_str());
    stop_object_.clear();
}

// The machine is hooked before the wait: hooking can take seconds (the
// engine drops its translated code), and a debugger that connected meanwhile
// would see its first packets go unanswered and resend them.
void DebugSession::attach(Machine &machine) {
    if (!hooks_.empty()) machine.set_debug_hooks(&hooks_);
    if (gdb_) {
        events_.tell("gdb: waiting on 127.0.0.1:" + std::to_string(gdb_->port()));
        events_.tell("gdb: " + add_symbol_file_command(debug_object_, object_));
        if (!lines_) events_.tell("gdb: no line table in " + debug_object_ + " (make debug-plugins)");
        gdb_->wait_for_client();
    }
}

void DebugSession::finish(int status, const std::string &command) {
    if (coverage_) coverage_->add_to_tracefile(opt_.coverage, *lines_);
    if (profile_) {
        write_file_atomically(opt_.profile, profile_->callgrind(command));
        for (const std::string &line : profile_->summary(kProfileTop)) events_.tell("profile: " + line);
    }
    if (gdb_) gdb_->finish(status);
}

}  // namespace scanhost
