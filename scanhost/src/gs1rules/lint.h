// An element string checked against today's GS1 dictionary: split into its
// elements, each element's data against its format components and linters,
// the elements together against the associations (req=, ex=), repeats, and
// the rules of the symbology that carries them. Every problem found is
// reported with its kind, its AI, where it lies and a message.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gs1rules/dictionary.h"
#include "gs1rules/linters.h"

namespace scanhost::gs1rules {

// The GS1 symbologies whose own rules a read is checked against; None
// checks the elements only.
enum class Symbology : uint8_t { None, Gs1_128, DataBar, DataBarLimited, DataBarExpanded, DataMatrix, QrCode };
const char *symbology_name(Symbology symbology);  // "gs1-128", "databar-expanded", ...
std::optional<Symbology> symbology_by_name(std::string_view name);
std::vector<std::string> symbology_names();

enum class ProblemKind : uint8_t {
    UnknownAi,     // no AI of today's dictionary stands there
    Separator,     // a separator before the first element, two in a row, one after the last
    NoData,        // an AI with no data
    CharacterSet,  // a character outside its component's set
    TooShort,      // data shorter than the format
    TooLong,       // data longer than the format
    Content,       // a linter refused a component
    Requires,      // a req= association unmet
    Excludes,      // an ex= association broken
    Duplicate,     // an AI twice with different data
    Symbology,     // the symbology cannot carry the read
};
constexpr size_t kProblemKindCount = size_t(ProblemKind::Symbology) + 1;
const char *problem_kind_name(ProblemKind kind);  // "unknown-ai", "content", ...

struct Problem {
    ProblemKind kind = ProblemKind::UnknownAi;
    std::string ai;           // the element's AI; empty when the problem belongs to none
    size_t position = 0;      // character offset in the read as given (raw text, or the bracketed text)
    size_t length = 0;        // characters concerned
    std::optional<Linter> linter;          // Content: the linter that refused
    LintError lint = LintError::None;      // Content: what it found
    std::string message;      // one line: "AI (17): no such day in that month (yymmd0)"
};

struct Element {
    std::string ai;
    std::string data;
    const AiEntry *entry = nullptr;  // nullptr when today's dictionary has no such AI
    size_t position = 0;             // of the AI's first digit in the read
    // Of each data character in the read, then of the end of the data;
    // empty when the data follows the AI without escapes (the raw form).
    std::vector<size_t> offsets;
    size_t data_position(size_t i) const {
        return offsets.empty() ? position + ai.size() + i : offsets[std::min(i, offsets.size() - 1)];
    }
};

struct LintReport {
    std::vector<Element> elements;
    std::vector<Problem> problems;  // in the order of their positions
    bool valid() const { return problems.empty(); }
};

// An element string in the raw form (GS, 0x1d, for FNC1).
LintReport lint_raw(std::string_view raw, Symbology symbology = Symbology::None);
// An element string in the bracketed form; throws std::invalid_argument
// when the text is not of that form (see hri_elements).
LintReport lint_hri(const std::string &hri, Symbology symbology = Symbology::None);

}  // namespace scanhost::gs1rules
