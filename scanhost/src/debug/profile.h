// Where a plugin's instructions go: per function (and per source line with
// the debug object) the instructions run in it and under it and the calls,
// written in the callgrind format.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "debug/dwarf_lines.h"
#include "machine/debug_hooks.h"

namespace scanhost {

class Profile : public DebugHooks {
public:
    // `lines` may be null: then every cost sits on line 0 of the object.
    Profile(const PluginObject &object, const DwarfLines *lines);

    void call_started(uint32_t entry, DebugAccess &) override;
    void instruction(uint32_t pc, DebugAccess &) override;
    void call_ended(const CallReport &) override;

    struct FunctionCost {
        std::string name;
        uint64_t exclusive = 0, inclusive = 0, calls = 0;
    };
    // By exclusive cost, highest first.
    std::vector<FunctionCost> functions() const;
    uint64_t total() const { return total_; }
    // The total and the `top` costliest functions, a line each, as the
    // user reads them at the end of a run.
    std::vector<std::string> summary(size_t top) const;
    std::string callgrind(const std::string &command) const;

private:
    struct Site {
        uint32_t function = 0, file = 0, line = 0;
        bool call = false;  // a BL / BLX
    };
    struct Edge {
        uint64_t calls = 0, inclusive = 0;
    };
    struct EdgeKey {
        uint32_t caller, file, line, callee;
        bool operator<(const EdgeKey &o) const {
            return std::tie(caller, file, line, callee) < std::tie(o.caller, o.file, o.line, o.callee);
        }
    };
    struct Frame {
        uint32_t return_address;
        uint64_t start;
        EdgeKey edge;
    };
    const Site &site(uint32_t pc, DebugAccess &);
    void push(const EdgeKey &edge, uint32_t return_address);
    void pop();

    std::vector<std::pair<uint32_t, std::string>> symbols_;  // function starts, sorted
    std::vector<std::string> names_;                           // function names; 0 is the host
    std::vector<std::string> files_;
    std::vector<uint32_t> entry_line_;                         // by function
    std::vector<uint32_t> entry_file_;
    const DwarfLines *lines_;
    std::unordered_map<uint32_t, Site> sites_;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint64_t> self_;  // (function, file, line) -> cost
    std::map<EdgeKey, Edge> edges_;
    std::vector<Frame> stack_;
    std::unordered_map<uint32_t, unsigned> returns_;  // return addresses on the stack
    uint64_t total_ = 0;
    uint32_t last_pc_ = 0;
    bool last_was_call_ = false;
};

}  // namespace scanhost
