// The combination stage: picks the rule set of the read's mode, and the
// general rules, which name AIs that may only be used with certain others.
#include "gs1.h"

namespace {

// How a cmb_chk row is applied, by its position in the table.
enum RowRule { kFirstCompanion, kBothCompanions, kAi242 };
constexpr RowRule kRowRule[11] = {
    kFirstCompanion, kFirstCompanion, kAi242,          kBothCompanions, kFirstCompanion, kBothCompanions,
    kFirstCompanion, kFirstCompanion, kFirstCompanion, kFirstCompanion, kFirstCompanion,
};
constexpr int kRows = sizeof kRowRule / sizeof kRowRule[0];

constexpr char kIndicator242 = '9';

}  // namespace

extern "C" {

// AI row, first companion, second companion (0: none), error number.
const int32_t cmb_chk[11][4] = {
    {2, 13, 0, 1},     // 02   needs 37
    {13, 2, 0, 2},     // 37   needs 02
    {26, 1, 2, 3},     // 242  needs 01 or 02, package indicator 9
    {28, 1, 10, 5},    // 250  needs 01 and 21
    {31, 98, 0, 6},    // 254  needs 414
    {107, 1, 102, 7},  // 427  needs 01 and 422
    {109, 1, 0, 8},    // 710  needs 01
    {110, 1, 0, 8},    // 711  needs 01
    {111, 1, 0, 8},    // 712  needs 01
    {126, 99, 0, 9},   // 8020 needs 415
    {131, 1, 0, 8},    // 8200 needs 01
};

void check_ai_combination(CheckFormatState *state) {
    switch (state->mode) {
    case GS1_MODE_PHARMA: check_ai_medic(state); break;
    case GS1_MODE_MEDICAL_DEVICE: check_ai_mdc_apparatus(state); break;
    case GS1_MODE_BILL_PAYMENT: check_ai_charge(state); break;
    default: check_ai_comb(state); break;
    }
}

void check_ai_comb(CheckFormatState *state) {
    const int32_t count = state->count;
    bool present[kRows];
    for (int r = 0; r < kRows; ++r) present[r] = gs1::first_slot_with_ai(state, cmb_chk[r][0]) < count;

    state->error = 0;
    for (int r = 0; r < kRows; ++r) {
        if (!present[r]) continue;
        const int32_t first = gs1::first_slot_with_ai(state, cmb_chk[r][1]);
        const uint8_t code = static_cast<uint8_t>(cmb_chk[r][3]);
        switch (kRowRule[r]) {
        case kAi242:
            check_comb_ai0242_data(state, first, cmb_chk[r][2], first == count);
            if (state->error == GS1_ERR_242_INDICATOR) return;
            if (state->error != 0) {
                state->error = code;
                return;
            }
            break;
        case kBothCompanions:
            if (first == count || gs1::first_slot_with_ai(state, cmb_chk[r][2]) == count) {
                state->error = code;
                return;
            }
            break;
        case kFirstCompanion:
            if (first == count) {
                state->error = code;
                return;
            }
            break;
        }
    }
}

void check_comb_ai0242_data(CheckFormatState *state, int32_t companion_slot, int32_t alternative_ai,
                            int32_t companion_missing) {
    if (!companion_missing) {
        if (companion_slot >= 0 && companion_slot < state->count &&
            state->slots[companion_slot].data[0] != kIndicator242)
            state->error = GS1_ERR_242_INDICATOR;
        return;
    }
    const int32_t alternative = gs1::first_slot_with_ai(state, alternative_ai);
    if (alternative < state->count) {
        if (state->slots[alternative].data[0] != kIndicator242) state->error = GS1_ERR_242_INDICATOR;
    } else if (state->error == 0) {
        state->error = static_cast<uint8_t>(cmb_chk[2][3]);
    }
}

}  // extern "C"
