// Rules for prescription pharmaceuticals: reads of one, three or four
// elements, AI 01 first, a fixed order of the others and the package
// indicator of the GTIN that goes with each layout.
#include "gs1.h"

namespace {

constexpr int32_t kNone = 6;  // allowed-AI number of an element none of the six

constexpr uint8_t kOutside = GS1_ERR_PHARMA_OUTSIDE;
constexpr uint8_t kOrder30 = GS1_ERR_PHARMA_ORDER_30;
constexpr uint8_t kOrder10or21 = GS1_ERR_PHARMA_ORDER_10_21;

// Error for each allowed-AI number (01, 17, 7003, 30, 10, 21, none); 0 passes.
constexpr uint8_t kSecond[7] = {kOutside, 0, 0, kOrder30, kOrder10or21, kOrder10or21, kOrder10or21};
constexpr uint8_t kThird[7] = {kOutside, kOrder10or21, kOrder10or21, 0,
                               kOrder10or21, kOrder10or21, kOrder10or21};
constexpr uint8_t kLast[7] = {kOutside, kOutside, kOutside, kOutside, 0, 0, kOutside};

char package_indicator(const CheckFormatState *state) { return state->slots[0].data[0]; }

void test_slot(CheckFormatState *state, int32_t slot, const uint8_t (&codes)[7]) {
    const uint8_t code = codes[check_medic_data(state, slot)];
    if (code != 0) state->error = code;
}

}  // namespace

extern "C" {

// Allowed AIs by dictionary row: 01, 17, 7003, 30, 10, 21.
const int32_t medic_enable[6] = {1, 8, 114, 12, 3, 10};
// Package indicators: 0 or 1 in reads of one and three elements, 2 in four.
const char medic_Indicator[3] = {'0', '1', '2'};

void check_ai_medic(CheckFormatState *state) {
    switch (state->count) {
    case 1: check_medic_one_set(state); break;
    case 3: check_medic_comb_three_set(state); break;
    case 4: check_medic_comb_four_set(state); break;
    default: state->error = GS1_ERR_PHARMA_OUTSIDE; break;
    }
}

void check_medic_comb_three_set(CheckFormatState *state) {
    state->error = 0;
    check_medic_set(state);
    if (state->error == 0) check_medic_one_set(state);
    if (state->error == 0) check_medic_two_set(state);
    if (state->error == 0) check_medic_four_set(state, 2);
}

void check_medic_comb_four_set(CheckFormatState *state) {
    state->error = 0;
    check_medic_set(state);
    if (state->error == 0 && package_indicator(state) != medic_Indicator[2]) state->error = GS1_ERR_PHARMA_INDICATOR_WITH_30;
    if (state->error == 0) check_medic_two_set(state);
    if (state->error == 0) check_medic_three_set(state);
    if (state->error == 0) check_medic_four_set(state, 3);
}

void check_medic_set(CheckFormatState *state) {
    state->error = 0;
    for (int32_t k = 0; k < state->count; ++k) {
        if (check_medic_data(state, k) == kNone) {
            state->error = GS1_ERR_PHARMA_OUTSIDE;
            return;
        }
    }
}

void check_medic_one_set(CheckFormatState *state) {
    state->error = 0;
    const char indicator = package_indicator(state);
    if (indicator != medic_Indicator[0] && indicator != medic_Indicator[1]) state->error = GS1_ERR_PHARMA_INDICATOR;
}

void check_medic_two_set(CheckFormatState *state) {
    state->error = 0;
    test_slot(state, 1, kSecond);
}

void check_medic_three_set(CheckFormatState *state) { test_slot(state, 2, kThird); }

void check_medic_four_set(CheckFormatState *state, int32_t slot) { test_slot(state, slot, kLast); }

int check_medic_data(CheckFormatState *state, int32_t slot) {
    if (slot < 0 || slot >= state->count) return kNone;
    for (int32_t k = 0; k < kNone; ++k)
        if (gs1::slot_is_ai(state->slots[slot], medic_enable[k])) return k;
    return kNone;
}

}  // extern "C"
