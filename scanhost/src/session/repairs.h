// The probable cause of a GS1 read that failed: most failing reads in the
// field lost a separator, carry one too many, or still begin with the
// scanner's symbology identifier. Each likely repair is checked with the
// object's own checker in the read's rule mode; the verdict stays the
// plugin's, the repairs only say what would have passed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/explain.h"

namespace scanhost {

enum class RepairKind {
    SymbologyIdRemoved,  // a leading "]C1", "]e0", "]d2", "]Q3" ... taken out
    SeparatorInserted,   // a GS put where variable-length data swallowed the next AI
    SeparatorRemoved,    // a GS taken out after fixed-length data
};
// "symbology identifier removed", "GS inserted", "GS removed".
const char *repair_kind_name(RepairKind kind);

struct Repair {
    std::vector<RepairKind> kinds;  // one, or the identifier removed and one more
    unsigned offset = 0;            // where the GS went in or came out, in the repaired read
    std::string ai;                 // the AI the separator stands before or after
    std::vector<uint8_t> repaired;  // the read's characters as they would pass
    std::string text;               // one line: "GS inserted at 12, before AI 17"
};

// The repairs that make a failing read pass, likeliest first; at most three.
std::vector<Repair> probable_causes(const Gs1Object &gs1, Machine &machine, ExplainArea &area,
                                    const std::vector<uint8_t> &characters, uint8_t mode);

}  // namespace scanhost
