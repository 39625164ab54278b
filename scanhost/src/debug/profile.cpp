// Calls are followed by the instructions themselves: a taken BL or BLX opens
// a frame, reaching its return address closes it (frames skipped over, as by
// longjmp, close with it). Each host call is a call from "(host)".
#include "debug/profile.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "common/hex.h"

namespace scanhost {
namespace {

// True for an ARM word that branches with link. Condition 0xF is excluded for BL and for the
// register form because those bits encode other instructions there: 0xEB000000 is a BL, 0xFB000000
// a BLX immediate.
bool is_call(uint32_t insn) {
    uint32_t cond = insn >> 28;
    if ((insn & 0x0F000000u) == 0x0B000000u && cond != 0xF) return true;  // BL
    if ((insn & 0xFE000000u) == 0xFA000000u) return true;                 // BLX immediate
    return (insn & 0x0FFFFFF0u) == 0x012FFF30u && cond != 0xF;            // BLX register
}

// Index 0 in names_ and in the entry tables, which is why symbols_[i] is function i + 1.
constexpr uint32_t kHost = 0;

std::string demangled(const std::string &name) {
    int status = 0;
    // The demangler hands back a malloc'd buffer or null, hence the free below; on failure the
    // name stands as given.
    char *d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    std::free(d);
    return out;
}

}  // namespace

Profile::Profile(const PluginObject &object, const DwarfLines *lines) : lines_(lines) {
    names_.push_back("(host)");
    for (const auto &s : object.symbols())
        if (s.defined && s.function && s.guest_address) symbols_.emplace_back(s.guest_address & ~1u, s.name);
    symbols_.emplace_back(object.syscall_address(), "quarlo_syscall");
    // Sorting must come before the names are added: site() turns a position in symbols_ into an
    // index of names_, so both need the same order.
    std::sort(symbols_.begin(), symbols_.end());
    for (const auto &s : symbols_) names_.push_back(demangled(s.second));
    if (lines)
        files_ = lines->files();
    else
        files_.push_back("(no debug object)");
    entry_line_.assign(names_.size(), 0);
    entry_file_.assign(names_.size(), 0);
    // The host's pseudo-file is appended after the files of the line table, so the file numbers
    // that lines_->find() gives still index files_ unchanged.
    entry_file_[kHost] = uint32_t(files_.size());
    files_.push_back("(scanhost)");
}

// Resolves an address on its first visit and keeps the answer, so a word is decoded as it stood
// then.
const Profile::Site &Profile::site(uint32_t pc, DebugAccess &access) {
    auto it = sites_.find(pc);
    if (it != sites_.end()) return it->second;
    Site s;
    // "\xff" sorts after ordinary names, so a symbol starting exactly at pc counts as passed. With
    // symbols at 0x100 and 0x200, pc 0x104 gives position 1, which is function 1, the one at
    // 0x100. Sizes are not consulted.
    auto sym = std::upper_bound(symbols_.begin(), symbols_.end(), std::make_pair(pc, std::string("\xff")));
    s.function = sym == symbols_.begin() ? kHost : uint32_t(sym - symbols_.begin());
    if (lines_)
        if (auto l = lines_->find(pc)) s.file = l->file, s.line = l->line;
    uint32_t insn = 0;
    s.call = access.read_memory(pc, &insn, 4) && is_call(insn);
    if (s.function != kHost && symbols_[s.function - 1].first == pc)
        entry_line_[s.function] = s.line, entry_file_[s.function] = s.file;
    return sites_.emplace(pc, s).first->second;
}

void Profile::push(const EdgeKey &edge, uint32_t return_address) {
    ++edges_[edge].calls;
    // The frame opens before the callee's first instruction is counted and closes before the one
    // at the return address is. If the BL brings total_ to 10 and the callee runs 5 instructions,
    // pop() adds 15 - 10 = 5.
    stack_.push_back({return_address, total_, edge});
    ++returns_[return_address];
}

void Profile::pop() {
    const Frame &f = stack_.back();
    edges_[f.edge].inclusive += total_ - f.start;
    // Recursion can put one return address on the stack several times, so the entry goes when its
    // last frame closes.
    if (--returns_[f.return_address] == 0) returns_.erase(f.return_address);
    stack_.pop_back();
}

void Profile::call_started(uint32_t entry, DebugAccess &access) {
    const Site &s = site(entry, access);
    // The bottom frame has no guest return address; 0 stands in, and instruction() leaves this
    // frame for call_ended() to close.
    push({kHost, entry_file_[kHost], 0, s.function}, 0);
    last_was_call_ = false;
}

void Profile::instruction(uint32_t pc, DebugAccess &access) {
    const Site &s = site(pc, access);
    // A conditional call that is not taken goes on at last_pc_ + 4, so no frame is opened for it.
    if (last_was_call_ && pc != last_pc_ + 4) {
        const Site &from = sites_.at(last_pc_);
        push({from.function, from.file, from.line, s.function}, last_pc_ + 4);
    } else if (stack_.size() > 1 && returns_.count(pc)) {
        while (stack_.size() > 1 && stack_.back().return_address != pc) pop();
        // The loop stopped at the innermost frame with this address, so recursion unwinds one
        // level at a time; the size test keeps the host's frame.
        if (stack_.size() > 1) pop();
    }
    ++total_;
    ++self_[{s.function, s.file, s.line}];
    last_pc_ = pc;
    last_was_call_ = s.call;
}

// Closing the frames still open is what adds their cost to the edges, so inclusive figures are
// complete after this.
void Profile::call_ended(const CallReport &) {
    while (!stack_.empty()) pop();
    last_was_call_ = false;
}

std::vector<Profile::FunctionCost> Profile::functions() const {
    std::vector<FunctionCost> out(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) out[i].name = names_[i];
    for (const auto &[key, cost] : self_) out[std::get<0>(key)].exclusive += cost;
    for (auto &f : out) f.inclusive = f.exclusive;
    for (const auto &[key, e] : edges_) {
        out[key.callee].calls += e.calls;
        // A function calling itself already has that cost in its own figures, so the edge would
        // count it twice.
        if (key.caller != key.callee) out[key.caller].inclusive += e.inclusive;
    }
    // Functions that never ran are dropped here; the stable sort then leaves ties in address
    // order.
    out.erase(std::remove_if(out.begin(), out.end(), [](const FunctionCost &f) { return !f.inclusive; }), out.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const FunctionCost &a, const FunctionCost &b) { return a.exclusive > b.exclusive; });
    return out;
}

std::vector<std::string> Profile::summary(size_t top) const {
    char line[96];
    std::snprintf(line, sizeof line, "%llu instructions; ", (unsigned long long)total_);
    std::vector<std::string> out{line + std::string("top functions (exclusive, inclusive, calls):")};
    auto fns = functions();
    for (size_t i = 0; i < fns.size() && i < top; ++i) {
        std::snprintf(line, sizeof line, "%12llu %12llu %8llu  ", (unsigned long long)fns[i].exclusive,
                      (unsigned long long)fns[i].inclusive, (unsigned long long)fns[i].calls);
        // The name is joined outside the fixed buffer, so a long demangled name is not cut.
        out.push_back(line + fns[i].name);
    }
    return out;
}

// Names and files are written in full the first time and by number after.
std::string Profile::callgrind(const std::string &command) const {
    std::ostringstream out;
    out << "# callgrind format\nversion: 1\ncreator: scanhost\ncmd: " << command
        << "\npart: 1\n\npositions: line\nevents: Ir\nsummary: " << total_ << "\n\n";
    std::vector<bool> file_named(files_.size() + 1), fn_named(names_.size());
    // Written numbers start at 1. The fl, fi and cfi keys share one numbering, so a file named
    // under one is a bare number under the others.
    auto file_ref = [&](const char *key, uint32_t f) {
        out << key << "=(" << f + 1 << ")";
        if (!file_named[f]) out << " " << files_[f], file_named[f] = true;
        out << "\n";
    };
    auto fn_ref = [&](const char *key, uint32_t fn) {
        out << key << "=(" << fn + 1 << ")";
        if (!fn_named[fn]) out << " " << names_[fn], fn_named[fn] = true;
        out << "\n";
    };
    // Costs and outgoing calls grouped by function.
    std::map<uint32_t, std::vector<std::pair<std::tuple<uint32_t, uint32_t>, uint64_t>>> self_by_fn;
    for (const auto &[key, cost] : self_)
        self_by_fn[std::get<0>(key)].push_back({{std::get<1>(key), std::get<2>(key)}, cost});
    std::map<uint32_t, std::vector<std::pair<EdgeKey, Edge>>> calls_by_fn;
    for (const auto &[key, e] : edges_) calls_by_fn[key.caller].push_back({key, e});
    std::vector<uint32_t> fns;
    for (const auto &[fn, _] : self_by_fn) fns.push_back(fn);
    // Adds callers without instructions of their own, as the host normally is.
    for (const auto &[fn, _] : calls_by_fn)
        if (!self_by_fn.count(fn)) fns.push_back(fn);
    for (uint32_t fn : fns) {
        uint32_t home = entry_file_[fn];
        file_ref("fl", home);
        fn_ref("fn", fn);
        uint32_t current = home;
        auto at_file = [&](uint32_t f) {
            // Code from another file inside a function, such as inlined code, needs a file switch
            // before its lines.
            if (f != current) file_ref("fi", f), current = f;
        };
        for (const auto &[where, cost] : self_by_fn[fn]) {
            at_file(std::get<0>(where));
            out << std::get<1>(where) << " " << cost << "\n";
        }
        for (const auto &[key, e] : calls_by_fn[fn]) {
            at_file(key.file);
            file_ref("cfi", entry_file_[key.callee]);
            fn_ref("cfn", key.callee);
            out << "calls=" << e.calls << " " << entry_line_[key.callee] << "\n" << key.line << " " << e.inclusive << "\n";
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace scanhost
