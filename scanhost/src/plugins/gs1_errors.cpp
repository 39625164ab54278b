// The English texts of the GS1 error numbers and the names of the rule modes.
#include <iterator>

#include "plugins/deliverables.h"

namespace scanhost {

namespace {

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
static_assert(std::size(kGlosses) == kGs1ErrorCodes, "one English text per error number");

struct RuleMode {
    uint8_t mode;
    const char *name;
};
constexpr RuleMode kRuleModes[] = {{0, "general"}, {2, "pharmaceutical"}, {3, "medical device"}, {4, "bill payment"}};

}  // namespace

const char *gs1_error_gloss(unsigned error) { return error < std::size(kGlosses) ? kGlosses[error] : nullptr; }

const char *gs1_rule_mode_name(uint8_t mode) {
    for (const RuleMode &m : kRuleModes)
        if (m.mode == mode) return m.name;
    return kRuleModes[0].name;  // the checker takes any other number as general
}

}  // namespace scanhost
