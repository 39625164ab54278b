// The English texts of the GS1 error numbers, the names of the rule modes and
// of the combination rules.
#include <cstddef>
#include <iterator>

#include "plugins/deliverables.h"

namespace scanhost {

namespace {

// Indexed by error number, so the order is fixed: the text at index 31 is the check digit's, and a
// text inserted in the middle would renumber all after it.
constexpr const char *kGlosses[] = {
    "no error",
    "AI (37) must be present as well",
    "AI (02) must be present as well",
    "AI (01) or AI (02) must be present as well",
    "together with AI (242) only package indicator 9 may be used",
    "AI (01) and AI (21) must be present as well",
    "AI (414) must be present as well",
    "AI (01) and AI (422) must be present as well",
    "AI (01) must be present as well",
    "AI (415) is needed as well",
    "variable-length AI: no separator found (its variable part is shorter or longer than the row allows)",
    "fixed-length AI: a separator was found in its data",
    "a character other than a digit is used",
    "a separator was found in the fixed prefix",
    "not enough characters",
    "a separator was found where an AI was expected",
    "no such AI",
    "prescription pharmaceuticals: the first AI must be (01)",
    "prescription pharmaceuticals: AI outside the standard",
    "prescription pharmaceuticals: only package indicator 0 or 1",
    "prescription pharmaceuticals: with AI (30) only package indicator 2",
    "AI (30) must come after AI (17) or AI (7003)",
    "AI (10) or AI (21) must come after AI (17) or AI (7003) and after AI (30)",
    "medical devices and materials: the first AI must be (01)",
    "medical devices and materials: AI outside the standard",
    "medical devices and materials: with AI (30) only package indicator 9",
    "package indicator 9 in AI (01) requires AI (30)",
    "AI (30) requires AI (17) and AI (10) or AI (21)",
    "AI (30) must come after AI (17)",
    "AI (10) or AI (21) must come after AI (17) and AI (30)",
    "bill payment: AI outside the standard",
    "the check digit differs",
    "the first character of the invoice-issuer code must be 5 or 9",
    "a character that AI data may not contain is used",
    "a symbology other than GS1 DataBar or GS1-128 was read",
    "no FNC1 after the start character",
};
// Also catches a lost comma, which would join two neighbouring texts into one and leave the table
// an entry short.
static_assert(std::size(kGlosses) == kGs1ErrorCodes, "one English text per error number");

struct RuleMode {
    uint8_t mode;
    const char *name;
};
// The general row must stay first, because rule_set falls back to index 0. Mode 1 has no row and
// so reads as general, as 5 and above do.
constexpr RuleMode kRuleModes[] = {{0, "general"}, {2, "pharmaceutical"}, {3, "medical device"}, {4, "bill payment"}};

// The checker takes any other number as general.
const RuleMode &rule_set(uint8_t mode) {
    // Returns a reference into the static table, so callers may keep the row or its name for as
    // long as the program runs.
    for (const RuleMode &m : kRuleModes)
        if (m.mode == mode) return m;
    return kRuleModes[0];
}

// The combination rules, by rule set, number of elements and error number;
// 0 matches any count or error. The first row that matches names the rule.
struct CombinationRule {
    // Compared exactly with the mode that rule_set returns: 0 here means the general set and is
    // not a wildcard, unlike a 0 in the two fields below.
    uint8_t mode;
    unsigned elements, error;
    const char *name;
};
// Within a mode, rows for a given element count must stand before the row with count 0, or that
// row would hide them. With mode 2 and error 18, three elements reach the three-element row, while
// two elements pass the rows for one, three and four and end at "a read has one, three or four
// elements". The general and bill payment rows choose by error number and ignore the count.
constexpr CombinationRule kCombinationRules[] = {
    {0, 0, 1, "general: AI (02) goes with AI (37)"},
    {0, 0, 2, "general: AI (37) goes with AI (02)"},
    {0, 0, 3, "general: AI (242) goes with AI (01) or AI (02)"},
    {0, 0, 4, "general: with AI (242), AI (01), or AI (02) when there is no AI (01), has package indicator 9"},
    {0, 0, 5, "general: AI (250) goes with AI (01) and AI (21)"},
    {0, 0, 6, "general: AI (254) goes with AI (414)"},
    {0, 0, 7, "general: AI (427) goes with AI (01) and AI (422)"},
    {0, 0, 8, "general: AI (710), (711), (712) and (8200) go with AI (01)"},
    {0, 0, 9, "general: AI (8020) goes with AI (415)"},
    {2, 1, 0, "pharmaceutical, one element: AI (01) with package indicator 0 or 1"},
    {2, 3, 0,
     "pharmaceutical, three elements: AI (01) with package indicator 0 or 1, AI (17) or (7003), AI (10) or (21)"},
    {2, 4, 0,
     "pharmaceutical, four elements: AI (01) with package indicator 2, AI (17) or (7003), AI (30), AI (10) or (21)"},
    {2, 0, 0, "pharmaceutical: a read has one, three or four elements"},
    {3, 1, 0, "medical device, one element: AI (01) with a package indicator other than 9"},
    {3, 2, 0, "medical device, two elements: AI (01) with a package indicator other than 9, AI (17), (10) or (21)"},
    {3, 3, 0,
     "medical device, three elements: AI (01) with a package indicator other than 9, AI (17), AI (10) or (21)"},
    {3, 4, 0, "medical device, four elements: AI (01) with package indicator 9, AI (17), AI (30), AI (10) or (21)"},
    {3, 0, 0, "medical device: a read has one to four elements"},
    {4, 0, 30, "bill payment: one element, AI (91)"},
    {4, 0, 31, "bill payment: the last of the 42 digits of AI (91) is the check digit (modulus 10, weights 3 and 1, "
               "over 91 and the 41 digits before it)"},
    {4, 0, 32, "bill payment: the invoice issuer's code, the first digit of AI (91), begins with 5 or 9"},
};

}  // namespace

// In modes 2 and 3 the error number does not take part in the choice: any nonzero error gets a
// rule by element count alone. The answer is therefore meaningful only when the caller knows that
// each element was accepted by itself.
const char *gs1_combination_rule(uint8_t mode, unsigned error, size_t elements) {
    // Without this, error 0 would match the rows of modes 2 and 3 whose error field is the
    // wildcard, and a passing read would be given a broken rule.
    if (!error) return nullptr;
    // Maps an unlisted mode to general before the search; mode 7 with error 5 thus finds the AI
    // (250) row instead of nothing.
    const uint8_t set = rule_set(mode).mode;
    for (const CombinationRule &r : kCombinationRules)
        if (r.mode == set && (!r.elements || r.elements == elements) && (!r.error || r.error == error)) return r.name;
    // Reached in the general and bill payment sets for errors about a single element or the
    // symbology, such as 12 or 34.
    return nullptr;
}

// The argument is unsigned, so the upper bound is the only check needed: 35 gives the last text
// and 36 gives nullptr. Error 0 has a text here, though it has no combination rule.
const char *gs1_error_gloss(unsigned error) { return error < std::size(kGlosses) ? kGlosses[error] : nullptr; }

const char *gs1_rule_mode_name(uint8_t mode) { return rule_set(mode).name; }

}  // namespace scanhost
