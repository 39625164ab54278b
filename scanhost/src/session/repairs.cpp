#include "session/repairs.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace scanhost {

namespace {

constexpr uint8_t kGs = 0x1D;
constexpr size_t kMostCandidates = 64;  // checker runs per failing read
constexpr size_t kMostRepairs = 3;

// "]C1": a bracket, a symbology letter, a modifier digit. No AI begins with ']'.
bool symbology_identifier_at_start(const std::vector<uint8_t> &t) {
    return t.size() >= 3 && t[0] == ']' && std::isalpha(t[1]) && std::isalnum(t[2]);
}

struct Candidate {
    RepairKind kind;
    size_t offset;
    std::string ai;  // the AI the separator stands before
    std::vector<uint8_t> text;
};

// Where the first variable-length data begin, by the checker's own account
// of the elements; nullopt when the read has none.
std::optional<size_t> variable_data_start(const Gs1Object &gs1, const Explanation &x,
                                          const std::vector<uint8_t> &t) {
    std::vector<Gs1Element> elements = x.elements;
    if (x.failing) elements.push_back(*x.failing);
    for (const Gs1Element &e : elements)
        if (const auto ai = gs1.ai_at(t, e.offset); ai && ai->variable) return e.offset + ai->ai.size();
    return std::nullopt;
}

// Where a GS might have been lost: before every AI of the dictionary that
// stands inside data once variable-length data have begun, the latest first
// (the fewer characters read anew, the likelier); then every GS, which after
// fixed-length data the checker takes for data.
std::vector<Candidate> separator_candidates(const Gs1Object &gs1, const Explanation &x,
                                            const std::vector<uint8_t> &t) {
    std::vector<Candidate> out;
    const std::optional<size_t> variable_from = variable_data_start(gs1, x, t);
    for (size_t p = t.size(); variable_from && p-- > *variable_from + 1;) {
        if (t[p] == kGs || t[p - 1] == kGs) continue;
        if (const auto ai = gs1.ai_at(t, p)) {
            std::vector<uint8_t> inserted = t;
            inserted.insert(inserted.begin() + long(p), kGs);
            out.push_back({RepairKind::SeparatorInserted, p, ai->ai, inserted});
        }
    }
    for (size_t p = 0; p < t.size(); ++p) {
        if (t[p] != kGs) continue;
        std::vector<uint8_t> removed = t;
        removed.erase(removed.begin() + long(p));
        const auto next = gs1.ai_at(t, p + 1);
        out.push_back({RepairKind::SeparatorRemoved, p, next ? next->ai : "", removed});
    }
    return out;
}

}  // namespace

const char *repair_kind_name(RepairKind kind) {
    switch (kind) {
    case RepairKind::SymbologyIdRemoved: return "symbology identifier removed";
    case RepairKind::SeparatorInserted: return "GS inserted";
    case RepairKind::SeparatorRemoved: return "GS removed";
    }
    return "";
}

std::vector<Repair> probable_causes(const Gs1Object &gs1, Machine &machine, ExplainArea &area,
                                    const std::vector<uint8_t> &characters, uint8_t mode) {
    std::vector<Repair> out;
    if (!gs1.can_explain()) return out;
    const auto passes = [&](const std::vector<uint8_t> &t) {
        return gs1.explain(machine, area, t, mode).error == 0;
    };
    std::vector<uint8_t> base = characters;
    std::string prefix;
    if (symbology_identifier_at_start(characters)) {
        prefix.assign(characters.begin(), characters.begin() + 3);
        base.erase(base.begin(), base.begin() + 3);
        if (passes(base)) {
            out.push_back({{RepairKind::SymbologyIdRemoved}, 0, {}, base, prefix + " removed from the start"});
            return out;
        }
    }
    std::vector<Candidate> candidates = separator_candidates(gs1, gs1.explain(machine, area, base, mode), base);
    if (candidates.size() > kMostCandidates) candidates.resize(kMostCandidates);
    for (const Candidate &c : candidates) {
        if (out.size() == kMostRepairs) break;
        if (!passes(c.text)) continue;
        Repair r;
        if (!prefix.empty()) r.kinds.push_back(RepairKind::SymbologyIdRemoved);
        r.kinds.push_back(c.kind);
        r.offset = unsigned(c.offset);
        r.ai = c.ai;
        r.repaired = c.text;
        std::string line = c.kind == RepairKind::SeparatorInserted ? "GS inserted at " : "GS removed at ";
        line += std::to_string(c.offset);
        if (!c.ai.empty()) line += ", before AI " + c.ai;
        if (!prefix.empty()) line = prefix + " removed from the start and " + line;
        r.text = line;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace scanhost
