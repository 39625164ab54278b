// What a GS1 deliverable found in a read, learnt through the object's
// exported symbols: the parse state `chk_format`, the checker entry
// `Check_GS1_Format`, the dictionary `ai_detail` and the error texts
// `Ai_Err_Code` (Shift-JIS in the object, UTF-8 here).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "plugins/deliverables.h"

namespace scanhost {

struct Gs1Element {
    std::string ai;      // the AI text as it stood in the read (empty when no AI matched)
    std::string title;   // the dictionary's title, UTF-8
    std::string data;
    unsigned offset = 0; // character offset of the element's first AI character
};

// Where the check of a read stopped.
enum class ExplainStage {
    Passed,       // the read passed
    Ai,           // no element could start there
    Data,         // the element's data failed
    Combination,  // all elements were accepted and a rule over them failed
};
// "", "AI", "data", "combination".
const char *stage_name(ExplainStage stage);

struct Explanation {
    uint8_t mode = 0;
    unsigned error = 0;
    std::string error_text;  // the object's own text, UTF-8
    std::string gloss;       // English
    std::vector<Gs1Element> elements;  // the elements accepted, in text order
    ExplainStage stage = ExplainStage::Passed;
    std::optional<Gs1Element> failing;  // the element the check stopped in
    unsigned offset = 0;                // character offset where the check stopped
    std::string rule;                   // Combination: the rule that failed (gs1_combination_rule)
};

// The parse state after a data edit.
struct ParseOutcome {
    uint8_t mode = 0;
    uint8_t error = 0;
    int32_t count = 0;
};

// Host scratch blocks that explain() reuses on one machine.
struct ExplainArea {
    uint32_t state = 0, slots = 0, source = 0, source_size = 0;
};

class Gs1Object {
public:
    // Nullopt when the object has no parse state (kParseStateSymbol).
    static std::optional<Gs1Object> find(const PluginObject &object);

    // Whether the checker entry and both tables are there to explain a read.
    bool can_explain() const { return explainable_; }

    // Before a data edit: marks the parse state, so that outcome() can tell a
    // read that was parsed from one that was passed by untouched.
    void mark(Machine &machine) const;
    std::optional<ParseOutcome> outcome(const Machine &machine) const;

    // Runs the checker entry again on the read's characters (one byte per
    // character) with the rule mode given, in host scratch memory, and reads
    // the elements back. Throws std::runtime_error when it cannot.
    Explanation explain(Machine &machine, ExplainArea &area, const std::vector<uint8_t> &text, uint8_t mode) const;

    // The AI of the object's dictionary that starts at `at`, if one does.
    struct DictionaryAi {
        std::string ai;
        bool variable = false;  // its data are of variable length
    };
    std::optional<DictionaryAi> ai_at(const std::vector<uint8_t> &text, size_t at) const;

    const std::string &title(unsigned row) const { return titles_.at(row); }
    const std::string &error_text(unsigned error) const { return error_texts_.at(error); }

private:
    uint32_t state_ = 0;
    bool explainable_ = false;
    std::vector<std::string> ais_, titles_, error_texts_;
    std::vector<bool> variable_;  // per dictionary row: variable-length data
    std::map<std::string, unsigned, std::less<>> rows_;  // by AI: its first dictionary row
    std::optional<unsigned> dictionary_row(const std::vector<uint8_t> &text, size_t at) const;
    Gs1Element element_at(const std::vector<uint8_t> &text, size_t at) const;
};

}  // namespace scanhost
