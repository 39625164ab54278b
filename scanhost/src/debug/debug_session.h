// The debugging tools of one scan: the GDB stub, coverage and the profile,
// set up from the command line's options and attached to the machine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "debug/coverage.h"
#include "debug/debug_events.h"
#include "debug/dwarf_lines.h"
#include "debug/gdb_stub.h"
#include "debug/profile.h"

namespace scanhost {

// What the command line asks of the debugging tools: plain data, read from
// nothing else.
struct DebugOptions {
    std::optional<uint16_t> gdb_port;  // 0: any free port
    std::string coverage;              // lcov tracefile to add to
    std::string profile;               // callgrind file to write
    std::string debug_object;          // empty: found next to the plugin
    bool any() const { return gdb_port || !coverage.empty() || !profile.empty(); }
};

// The object with DWARF for `plugin`: build/plugins-debug/NAME for
// build/plugins/NAME, else the plugin itself.
std::string find_debug_object(const std::string &plugin);
// The gdb command that loads the object's symbols at the placed addresses.
std::string add_symbol_file_command(const std::string &debug_object, const PluginObject &object);

class DebugSession {
public:
    // Throws std::runtime_error when a tool cannot start (a coverage file that
    // is no tracefile, no line table for coverage, port taken). What the
    // tools tell goes to `events`.
    DebugSession(DebugOptions options, const std::string &plugin, const PluginObject &object, DebugEvents events);
    ~DebugSession();
    DebugSession(const DebugSession &) = delete;
    DebugSession &operator=(const DebugSession &) = delete;
    // Hooks the machine, tells how to connect and waits for the debugger.
    void attach(Machine &machine);
    // Writes coverage and profile, each replaced whole (WriteError when one
    // cannot be), and tells the profile's top functions; the debugger sees
    // the exit.
    void finish(int status, const std::string &command);

private:
    void remove_stop_object();

    DebugOptions opt_;
    DebugEvents events_;
    const PluginObject &object_;
    std::string debug_object_;
    std::string stop_object_;  // a file of outermost_frame_object() while the stub runs
    std::optional<DwarfLines> lines_;
    std::unique_ptr<GdbStub> gdb_;
    std::unique_ptr<Coverage> coverage_;
    std::unique_ptr<Profile> profile_;
    DebugHookList hooks_;
};

}  // namespace scanhost
