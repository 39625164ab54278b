// Rules for medical devices and materials: reads of one to four elements,
// AI 01 first, a fixed order of the others; package indicator 9 goes with
// the four-element layout that carries AI 30, and only with it. The rules are
// data for the position-rule applier; the operations below are its entries.
#include "gs1.h"

namespace {

// Allowed-AI numbers: positions in mdc_apparatus.
enum MedicalAi { kAi01, kAi17, kAi30, kAi10, kAi21, kNone };

// Position in mdc_Indicator of the package indicator that requires (and is
// required by) AI 30.
constexpr int kIndicatorWith30 = 0;

constexpr uint8_t kOutside = GS1_ERR_MEDICAL_OUTSIDE;
constexpr uint8_t k30Companions = GS1_ERR_MEDICAL_30_COMPANIONS;
constexpr uint8_t kOrder30 = GS1_ERR_MEDICAL_ORDER_30;
constexpr uint8_t kOrder10or21 = GS1_ERR_MEDICAL_ORDER_10_21;

}  // namespace

extern "C" {

const int32_t mdc_apparatus[kNone] = {GS1_ROW_AI01, GS1_ROW_AI17, GS1_ROW_AI30, GS1_ROW_AI10, GS1_ROW_AI21};
const char mdc_Indicator[1] = {'9'};

}  // extern "C"

namespace {

// Error for each allowed-AI number (01, 17, 30, 10, 21, none); 0 passes.
constexpr uint8_t kSecondOfTwo[kNone + 1] = {kOutside, 0, k30Companions, 0, 0, kOutside};
constexpr uint8_t kSecond[kNone + 1] = {kOutside, 0, kOrder30, kOrder10or21, kOrder10or21, kOrder10or21};
constexpr uint8_t kThird[kNone + 1] = {kOutside, kOutside, 0, kOrder10or21, kOrder10or21, kOrder10or21};
constexpr uint8_t kLastOfThree[kNone + 1] = {kOutside, kOutside, k30Companions, 0, 0, kOutside};
// Fourth of four: elements 2 and 3 are AI 17 and AI 30, so a fourth element
// other than AI 10 or 21 leaves AI 30 without the AI 10 or 21 it requires.
constexpr uint8_t kLastOfFour[kNone + 1] = {k30Companions, k30Companions, k30Companions, 0, 0, kOutside};

constexpr gs1::AllowedAis kAllowed = {mdc_apparatus, kNone};

constexpr gs1::RuleStep kWholeSet = gs1::whole_set_step(kOutside);
constexpr gs1::RuleStep kNot9 =
    gs1::indicator_not_in(&mdc_Indicator[kIndicatorWith30], 1, GS1_ERR_MEDICAL_INDICATOR_9_NEEDS_30);
constexpr gs1::RuleStep kIndicator9 =
    gs1::indicator_in(&mdc_Indicator[kIndicatorWith30], 1, GS1_ERR_MEDICAL_INDICATOR_WITH_30);
constexpr gs1::RuleStep kSecondStep = gs1::slot_step(1, kSecond);
constexpr gs1::RuleStep kThirdStep = gs1::slot_step(2, kThird);

// Reads of two and three elements test the package indicator last, after the
// positions; four-element reads right after the whole-set test.
constexpr gs1::RuleStep kOneElement[] = {kNot9};  // element 1 is AI 01 by the parser's rule
constexpr gs1::RuleStep kTwoElements[] = {kWholeSet, gs1::slot_step(1, kSecondOfTwo), kNot9};
constexpr gs1::RuleStep kThreeElements[] = {kWholeSet, kSecondStep, gs1::slot_step(2, kLastOfThree), kNot9};
constexpr gs1::RuleStep kFourElements[] = {kWholeSet, kIndicator9, kSecondStep, kThirdStep,
                                           gs1::slot_step(3, kLastOfFour)};

constexpr gs1::RuleSet kMedical = {
    kAllowed,
    {{}, gs1::layout_of(kOneElement), gs1::layout_of(kTwoElements), gs1::layout_of(kThreeElements),
     gs1::layout_of(kFourElements)},
    kOutside,
};

// The single steps the entries test, where the layouts hold them: the
// object carries each step once.
constexpr const gs1::RuleStep &kSetStep = kTwoElements[0];
constexpr const gs1::RuleStep &kOneSetStep = kOneElement[0];
constexpr const gs1::RuleStep &kTwoSetStep = kThreeElements[1];
constexpr const gs1::RuleStep &kThreeSetStep = kFourElements[3];

static_assert(gs1::same_step(kSetStep, kWholeSet) && gs1::same_step(kOneSetStep, kNot9) &&
                  gs1::same_step(kTwoSetStep, kSecondStep) && gs1::same_step(kThreeSetStep, kThirdStep),
              "the entries' steps stand where they are named");

}  // namespace

extern "C" {

void check_ai_mdc_apparatus(CheckFormatState *state) { gs1::set_rule_set_error(state, kMedical); }

void check_mdc_apparatus_comb_two_set(CheckFormatState *state) {
    gs1::set_layout_error(state, kAllowed, kMedical.by_count[2]);
}

void check_mdc_apparatus_comb_three_set(CheckFormatState *state) {
    gs1::set_layout_error(state, kAllowed, kMedical.by_count[3]);
}

void check_mdc_apparatus_comb_four_set(CheckFormatState *state) {
    gs1::set_layout_error(state, kAllowed, kMedical.by_count[4]);
}

void check_mdc_apparatus_set(CheckFormatState *state) { gs1::set_step_error(state, kAllowed, kSetStep); }

void check_mdc_apparatus_one_set(CheckFormatState *state) { gs1::set_step_error(state, kAllowed, kOneSetStep); }

void check_mdc_apparatus_two_set(CheckFormatState *state) { gs1::set_step_error(state, kAllowed, kTwoSetStep); }

void check_mdc_apparatus_three_set(CheckFormatState *state) { gs1::add_step_error(state, kAllowed, kThreeSetStep); }

void check_mdc_apparatus_four_set(CheckFormatState *state, int32_t slot) {
    gs1::add_slot_error(state, slot, kAllowed, slot == 3 ? kLastOfFour : kLastOfThree);
}

int check_mdc_apparatus_data(CheckFormatState *state, int32_t slot) {
    return gs1::allowed_number(kAllowed, state, slot);
}

}  // extern "C"
