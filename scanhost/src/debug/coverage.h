// Line coverage of a plugin's ARM code: which instructions ran, how often,
// mapped to source lines and kept in an lcov tracefile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include "debug/dwarf_lines.h"
#include "machine/debug_hooks.h"

namespace scanhost {

// file -> line -> times run
using LineCounts = std::map<std::string, std::map<uint32_t, uint64_t>>;

LineCounts parse_tracefile(const std::string &text);
std::string format_tracefile(const LineCounts &counts);
// Empty, or lines of lcov records (TN:, SF:, DA:, LF:, LH:, end_of_record...).
bool is_tracefile(const std::string &text);
// --coverage adds to a tracefile and to nothing else: throws
// std::runtime_error when `path` names something that is not one. An
// absent file is fine.
void refuse_other_than_tracefile(const std::string &path);

class Coverage : public DebugHooks {
public:
    void instruction(uint32_t pc, DebugAccess &) override { ++hits_[pc]; }
    // Every line with code, and how often it ran: its most-run instruction.
    // Sources that are not on this machine (the C library's) are left out.
    LineCounts line_counts(const DwarfLines &lines) const;
    // Adds the counts to the tracefile at `path`, made when absent, and
    // replaces it whole (write_file_atomically); the file is locked
    // meanwhile, so that runs side by side add up. Throws WriteError when it
    // cannot be written, std::runtime_error when it is no tracefile.
    void add_to_tracefile(const std::string &path, const DwarfLines &lines) const;

private:
    std::unordered_map<uint32_t, uint64_t> hits_;
};

// Coverage of every machine the program makes, for HostOptions::debug_hooks
// (set_standing_debug_hooks): each object's lines come from its debug twin in
// `debug_objects` (by the descriptor's file name), and are added to
// `tracefile` when the program ends; `report` hears why a tracefile could not
// be written. An object without a usable twin gets no hooks.
StandingDebugHooks program_coverage(std::string tracefile, std::string debug_objects,
                                    std::function<void(const std::string &)> report);
// The same as asked for by the environment of a program that opts in (the
// CLI, the test binaries; make coverage runs the suite so):
// SCANHOST_COVERAGE names the tracefile, SCANHOST_DEBUG_OBJECTS the folder of
// the debug objects. Null when they are not both set.
StandingDebugHooks coverage_from_environment(std::function<void(const std::string &)> report);

}  // namespace scanhost
