// The rule operations of the pharmaceutical and medical-device sets on
// their own, by their exported names: those that start a sequence clear a
// stale code, those that add to one (element 3, the last element) keep it
// when they pass. Every state starts with the stale code 7. The native build
// and the ARM objects run the same table.
#pragma once

#include <utility>
#include <vector>

namespace gs1_cases {

struct RuleCase {
    const char *name;
    const char *operation;  // the exported name
    int slot;               // the slot argument of the last-element checks; -1 for none
    std::vector<std::pair<const char *, const char *>> elements;
    int expected;
};

constexpr int kStaleCode = 7;

inline const std::vector<RuleCase> &rule_cases() {
    static const char *const kGtin0 = "04912345678904", *const kGtin1 = "14912345678904";
    static const char *const kGtin2 = "24912345678904", *const kGtin9 = "94912345678904";
    static const std::vector<RuleCase> cases = {
        {"medic set passes", "check_medic_set", -1, {{"01", kGtin0}, {"17", "1"}, {"10", "1"}}, 0},
        {"medic set outside", "check_medic_set", -1, {{"01", kGtin0}, {"11", "1"}}, 18},
        {"medic one, indicator 2", "check_medic_one_set", -1, {{"01", kGtin2}}, 19},
        {"medic one, indicator 1", "check_medic_one_set", -1, {{"01", kGtin1}}, 0},
        {"medic two, AI 30", "check_medic_two_set", -1, {{"01", kGtin0}, {"30", "1"}}, 21},
        {"medic two, AI 7003", "check_medic_two_set", -1, {{"01", kGtin0}, {"7003", "1"}}, 0},
        {"medic three, AI 17", "check_medic_three_set", -1, {{"01", kGtin2}, {"17", "1"}, {"17", "1"}}, 22},
        {"medic three, AI 30", "check_medic_three_set", -1, {{"01", kGtin2}, {"17", "1"}, {"30", "1"}}, 7},
        {"medic last, AI 21", "check_medic_four_set", 2,
         {{"01", kGtin0}, {"17", "1"}, {"21", "1"}}, 7},
        {"medic last, AI 17", "check_medic_four_set", 2,
         {{"01", kGtin0}, {"17", "1"}, {"17", "1"}}, 18},
        {"medic three elements", "check_medic_comb_three_set", -1, {{"01", kGtin0}, {"17", "1"}, {"10", "1"}}, 0},
        {"medic four, indicator 1", "check_medic_comb_four_set", -1,
         {{"01", kGtin1}, {"17", "1"}, {"30", "1"}, {"10", "1"}}, 20},
        {"medic four elements", "check_medic_comb_four_set", -1, {{"01", kGtin2}, {"17", "1"}, {"30", "1"}, {"10", "1"}}, 0},
        {"mdc set outside", "check_mdc_apparatus_set", -1, {{"01", kGtin0}, {"90", "1"}}, 24},
        {"mdc set passes", "check_mdc_apparatus_set", -1, {{"01", kGtin0}, {"30", "1"}}, 0},
        {"mdc one, indicator 9", "check_mdc_apparatus_one_set", -1, {{"01", kGtin9}}, 26},
        {"mdc one, indicator 0", "check_mdc_apparatus_one_set", -1, {{"01", kGtin0}}, 0},
        {"mdc two, AI 30", "check_mdc_apparatus_two_set", -1, {{"01", kGtin0}, {"30", "1"}}, 28},
        {"mdc two, AI 10", "check_mdc_apparatus_two_set", -1, {{"01", kGtin0}, {"10", "1"}}, 29},
        {"mdc two, AI 17", "check_mdc_apparatus_two_set", -1, {{"01", kGtin0}, {"17", "1"}}, 0},
        {"mdc three, AI 17", "check_mdc_apparatus_three_set", -1, {{"01", kGtin9}, {"17", "1"}, {"17", "1"}}, 24},
        {"mdc three, AI 30", "check_mdc_apparatus_three_set", -1, {{"01", kGtin9}, {"17", "1"}, {"30", "1"}}, 7},
        {"mdc last of three, AI 30", "check_mdc_apparatus_four_set", 2,
         {{"01", kGtin0}, {"17", "1"}, {"30", "1"}}, 27},
        {"mdc last of four, AI 17", "check_mdc_apparatus_four_set", 3,
         {{"01", kGtin9}, {"17", "1"}, {"30", "1"}, {"17", "1"}}, 27},
        {"mdc last of four, AI 10", "check_mdc_apparatus_four_set", 3,
         {{"01", kGtin9}, {"17", "1"}, {"30", "1"}, {"10", "1"}}, 7},
        {"mdc two elements, AI 30", "check_mdc_apparatus_comb_two_set", -1, {{"01", kGtin9}, {"30", "1"}}, 27},
        {"mdc three elements, indicator 9", "check_mdc_apparatus_comb_three_set", -1,
         {{"01", kGtin9}, {"17", "1"}, {"10", "1"}}, 26},
        // The four-element sequence over five elements: the whole-set test
        // looks at the fifth too.
        {"mdc four over five, AI 90", "check_mdc_apparatus_comb_four_set", -1,
         {{"01", kGtin9}, {"17", "1"}, {"30", "1"}, {"10", "1"}, {"90", "1"}}, 24},
        {"mdc four over five, AI 21", "check_mdc_apparatus_comb_four_set", -1,
         {{"01", kGtin9}, {"17", "1"}, {"30", "1"}, {"10", "1"}, {"21", "1"}}, 0},
    };
    return cases;
}

}  // namespace gs1_cases
