// Line coverage of a plugin's ARM code: which instructions ran, how often,
// mapped to source lines and kept in an lcov tracefile.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "dwarf_lines.h"
#include "scanhost/debug_hooks.h"

namespace scanhost {

// file -> line -> times run
using LineCounts = std::map<std::string, std::map<uint32_t, uint64_t>>;

LineCounts parse_tracefile(const std::string &text);
std::string format_tracefile(const LineCounts &counts);

class Coverage : public DebugHooks {
public:
    void instruction(uint32_t pc, DebugAccess &) override { ++hits_[pc]; }
    // Every line with code, and how often it ran: its most-run instruction.
    LineCounts line_counts(const DwarfLines &lines) const;
    // Adds the counts to the tracefile at `path`, made when absent; the file
    // is locked meanwhile, so that runs side by side add up.
    void add_to_tracefile(const std::string &path, const DwarfLines &lines) const;

private:
    std::unordered_map<uint32_t, uint64_t> hits_;
};

}  // namespace scanhost
