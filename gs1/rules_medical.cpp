// Rules for medical devices and materials: reads of one to four elements,
// AI 01 first, a fixed order of the others; package indicator 9 goes with
// the four-element layout that carries AI 30, and only with it.
#include "gs1.h"

namespace {

constexpr int32_t kNone = 5;  // allowed-AI number of an element none of the five

constexpr uint8_t kOutside = GS1_ERR_MEDICAL_OUTSIDE;
constexpr uint8_t k30Companions = GS1_ERR_MEDICAL_30_COMPANIONS;
constexpr uint8_t kOrder30 = GS1_ERR_MEDICAL_ORDER_30;
constexpr uint8_t kOrder10or21 = GS1_ERR_MEDICAL_ORDER_10_21;

// Error for each allowed-AI number (01, 17, 30, 10, 21, none); 0 passes.
constexpr uint8_t kSecondOfTwo[6] = {kOutside, 0, k30Companions, 0, 0, kOutside};
constexpr uint8_t kSecond[6] = {kOutside, 0, kOrder30, kOrder10or21, kOrder10or21, kOrder10or21};
constexpr uint8_t kThird[6] = {kOutside, kOutside, 0, kOrder10or21, kOrder10or21, kOrder10or21};
constexpr uint8_t kLastOfThree[6] = {kOutside, kOutside, k30Companions, 0, 0, kOutside};
// Fourth of four: elements 2 and 3 are AI 17 and AI 30, so a fourth element
// other than AI 10 or 21 leaves AI 30 without the AI 10 or 21 it requires.
constexpr uint8_t kLastOfFour[6] = {k30Companions, k30Companions, k30Companions, 0, 0, kOutside};

char package_indicator(const CheckFormatState *state) { return state->slots[0].data[0]; }

void test_slot(CheckFormatState *state, int32_t slot, const uint8_t (&codes)[6]) {
    const uint8_t code = codes[check_mdc_apparatus_data(state, slot)];
    if (code != 0) state->error = code;
}

}  // namespace

extern "C" {

// Allowed AIs by dictionary row: 01, 17, 30, 10, 21.
const int32_t mdc_apparatus[5] = {1, 8, 12, 3, 10};
// The package indicator that requires (and is required by) AI 30.
const char mdc_Indicator[1] = {'9'};

void check_ai_mdc_apparatus(CheckFormatState *state) {
    switch (state->count) {
    case 1: check_mdc_apparatus_one_set(state); break;
    case 2: check_mdc_apparatus_comb_two_set(state); break;
    case 3: check_mdc_apparatus_comb_three_set(state); break;
    case 4: check_mdc_apparatus_comb_four_set(state); break;
    default: state->error = GS1_ERR_MEDICAL_OUTSIDE; break;
    }
}

void check_mdc_apparatus_comb_two_set(CheckFormatState *state) {
    state->error = 0;
    check_mdc_apparatus_set(state);
    if (state->error == 0) test_slot(state, 1, kSecondOfTwo);
    if (state->error == 0) check_mdc_apparatus_one_set(state);
}

void check_mdc_apparatus_comb_three_set(CheckFormatState *state) {
    state->error = 0;
    check_mdc_apparatus_set(state);
    if (state->error == 0) check_mdc_apparatus_two_set(state);
    if (state->error == 0) check_mdc_apparatus_four_set(state, 2);
    if (state->error == 0) check_mdc_apparatus_one_set(state);
}

void check_mdc_apparatus_comb_four_set(CheckFormatState *state) {
    state->error = 0;
    check_mdc_apparatus_set(state);
    if (state->error == 0 && package_indicator(state) != mdc_Indicator[0]) state->error = GS1_ERR_MEDICAL_INDICATOR_WITH_30;
    if (state->error == 0) check_mdc_apparatus_two_set(state);
    if (state->error == 0) check_mdc_apparatus_three_set(state);
    if (state->error == 0) check_mdc_apparatus_four_set(state, 3);
}

void check_mdc_apparatus_set(CheckFormatState *state) {
    state->error = 0;
    for (int32_t k = 0; k < state->count; ++k) {
        if (check_mdc_apparatus_data(state, k) == kNone) {
            state->error = GS1_ERR_MEDICAL_OUTSIDE;
            return;
        }
    }
}

void check_mdc_apparatus_one_set(CheckFormatState *state) {
    state->error = 0;
    if (package_indicator(state) == mdc_Indicator[0]) state->error = GS1_ERR_MEDICAL_INDICATOR_9_NEEDS_30;
}

void check_mdc_apparatus_two_set(CheckFormatState *state) {
    state->error = 0;
    test_slot(state, 1, kSecond);
}

void check_mdc_apparatus_three_set(CheckFormatState *state) { test_slot(state, 2, kThird); }

void check_mdc_apparatus_four_set(CheckFormatState *state, int32_t slot) {
    test_slot(state, slot, slot == 3 ? kLastOfFour : kLastOfThree);
}

int check_mdc_apparatus_data(CheckFormatState *state, int32_t slot) {
    if (slot < 0 || slot >= state->count) return kNone;
    for (int32_t k = 0; k < kNone; ++k)
        if (gs1::slot_is_ai(state->slots[slot], mdc_apparatus[k])) return k;
    return kNone;
}

}  // extern "C"
