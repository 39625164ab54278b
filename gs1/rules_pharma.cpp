// Rules for prescription pharmaceuticals: reads of one, three or four
// elements, AI 01 first, a fixed order of the others and the package
// indicator of the GTIN that goes with each layout. The rules are data for
// the position-rule applier; the operations below are its entries.
#include "gs1.h"

namespace {

// Allowed-AI numbers: positions in medic_enable.
enum PharmaAi { kAi01, kAi17, kAi7003, kAi30, kAi10, kAi21, kNone };

// Positions in medic_Indicator.
constexpr int kIndicatorsWithout30 = 0;  // "0" and "1": reads of one and three elements
constexpr int kIndicatorWith30 = 2;      // "2": reads of four elements

constexpr uint8_t kOutside = GS1_ERR_PHARMA_OUTSIDE;
constexpr uint8_t kOrder30 = GS1_ERR_PHARMA_ORDER_30;
constexpr uint8_t kOrder10or21 = GS1_ERR_PHARMA_ORDER_10_21;

}  // namespace

extern "C" {

const int32_t medic_enable[kNone] = {GS1_ROW_AI01, GS1_ROW_AI17, GS1_ROW_AI7003,
                                     GS1_ROW_AI30, GS1_ROW_AI10, GS1_ROW_AI21};
const char medic_Indicator[3] = {'0', '1', '2'};

}  // extern "C"

namespace {

// Error for each allowed-AI number (01, 17, 7003, 30, 10, 21, none); 0 passes.
constexpr uint8_t kSecond[kNone + 1] = {kOutside, 0, 0, kOrder30, kOrder10or21, kOrder10or21, kOrder10or21};
constexpr uint8_t kThird[kNone + 1] = {kOutside, kOrder10or21, kOrder10or21, 0,
                                       kOrder10or21, kOrder10or21, kOrder10or21};
constexpr uint8_t kLast[kNone + 1] = {kOutside, kOutside, kOutside, kOutside, 0, 0, kOutside};

constexpr gs1::AllowedAis kAllowed = {medic_enable, kNone};

constexpr gs1::RuleStep kWholeSet = gs1::whole_set_step(kOutside);
constexpr gs1::RuleStep kIndicator01 =
    gs1::indicator_in(&medic_Indicator[kIndicatorsWithout30], 2, GS1_ERR_PHARMA_INDICATOR);
constexpr gs1::RuleStep kIndicator2 =
    gs1::indicator_in(&medic_Indicator[kIndicatorWith30], 1, GS1_ERR_PHARMA_INDICATOR_WITH_30);
constexpr gs1::RuleStep kSecondStep = gs1::slot_step(1, kSecond);
constexpr gs1::RuleStep kThirdStep = gs1::slot_step(2, kThird);

constexpr gs1::RuleStep kOneElement[] = {kIndicator01};  // element 1 is AI 01 by the parser's rule
constexpr gs1::RuleStep kThreeElements[] = {kWholeSet, kIndicator01, kSecondStep, gs1::slot_step(2, kLast)};
constexpr gs1::RuleStep kFourElements[] = {kWholeSet, kIndicator2, kSecondStep, kThirdStep, gs1::slot_step(3, kLast)};

constexpr gs1::RuleSet kPharma = {
    kAllowed,
    {{}, gs1::layout_of(kOneElement), {}, gs1::layout_of(kThreeElements), gs1::layout_of(kFourElements)},
    kOutside,
};

// The single steps the entries test, where the layouts hold them: the
// object carries each step once.
constexpr const gs1::RuleStep &kSetStep = kFourElements[0];
constexpr const gs1::RuleStep &kOneSetStep = kOneElement[0];
constexpr const gs1::RuleStep &kTwoSetStep = kFourElements[2];
constexpr const gs1::RuleStep &kThreeSetStep = kFourElements[3];

static_assert(gs1::same_step(kSetStep, kWholeSet) && gs1::same_step(kOneSetStep, kIndicator01) &&
                  gs1::same_step(kTwoSetStep, kSecondStep) && gs1::same_step(kThreeSetStep, kThirdStep),
              "the entries' steps stand where they are named");

}  // namespace

extern "C" {

void check_ai_medic(CheckFormatState *state) { gs1::set_rule_set_error(state, kPharma); }

void check_medic_comb_three_set(CheckFormatState *state) {
    gs1::set_layout_error(state, kAllowed, kPharma.by_count[3]);
}

void check_medic_comb_four_set(CheckFormatState *state) {
    gs1::set_layout_error(state, kAllowed, kPharma.by_count[4]);
}

void check_medic_set(CheckFormatState *state) { gs1::set_step_error(state, kAllowed, kSetStep); }

void check_medic_one_set(CheckFormatState *state) { gs1::set_step_error(state, kAllowed, kOneSetStep); }

void check_medic_two_set(CheckFormatState *state) { gs1::set_step_error(state, kAllowed, kTwoSetStep); }

void check_medic_three_set(CheckFormatState *state) { gs1::add_step_error(state, kAllowed, kThreeSetStep); }

void check_medic_four_set(CheckFormatState *state, int32_t slot) { gs1::add_slot_error(state, slot, kAllowed, kLast); }

int check_medic_data(CheckFormatState *state, int32_t slot) { return gs1::allowed_number(kAllowed, state, slot); }

}  // extern "C"
