// The combination stage: picks the rule set of the read's mode; the general
// rules, which name AIs that may only be used with certain others; and the
// applier of the position rule sets (pharmaceutical and medical-device).
#include "gs1.h"

namespace {

// cmb_chk columns.
enum CmbColumn { kCmbAi, kCmbFirstCompanion, kCmbSecondCompanion, kCmbCode, kCmbColumns };
// cmb_chk rows, by the AI each names.
enum CmbRow {
    kCmb02, kCmb37, kCmb242, kCmb250, kCmb254, kCmb427, kCmb710, kCmb711, kCmb712, kCmb8020, kCmb8200, kCmbRows
};
constexpr int32_t kNoCompanion = 0;

// How a cmb_chk row is applied, by its position in the table.
enum RowRule { kFirstCompanion, kBothCompanions, kAi242 };
constexpr RowRule kRowRule[kCmbRows] = {
    kFirstCompanion, kFirstCompanion, kAi242,          kBothCompanions, kFirstCompanion, kBothCompanions,
    kFirstCompanion, kFirstCompanion, kFirstCompanion, kFirstCompanion, kFirstCompanion,
};
static_assert(kRowRule[kCmb242] == kAi242 && kRowRule[kCmb250] == kBothCompanions &&
                  kRowRule[kCmb427] == kBothCompanions,
              "row rules by position");

constexpr char kIndicator242 = '9';

}  // namespace

extern "C" {

// AI row, first companion, second companion, error number.
constexpr int32_t cmb_chk[kCmbRows][kCmbColumns] = {
    {GS1_ROW_AI02, GS1_ROW_AI37, kNoCompanion, GS1_ERR_NEEDS_37},
    {GS1_ROW_AI37, GS1_ROW_AI02, kNoCompanion, GS1_ERR_NEEDS_02},
    {GS1_ROW_AI242, GS1_ROW_AI01, GS1_ROW_AI02, GS1_ERR_NEEDS_01_OR_02},  // package indicator 9 too
    {GS1_ROW_AI250, GS1_ROW_AI01, GS1_ROW_AI21, GS1_ERR_NEEDS_01_AND_21},
    {GS1_ROW_AI254, GS1_ROW_AI414, kNoCompanion, GS1_ERR_NEEDS_414},
    {GS1_ROW_AI427, GS1_ROW_AI01, GS1_ROW_AI422, GS1_ERR_NEEDS_01_AND_422},
    {GS1_ROW_AI710, GS1_ROW_AI01, kNoCompanion, GS1_ERR_NEEDS_01},
    {GS1_ROW_AI711, GS1_ROW_AI01, kNoCompanion, GS1_ERR_NEEDS_01},
    {GS1_ROW_AI712, GS1_ROW_AI01, kNoCompanion, GS1_ERR_NEEDS_01},
    {GS1_ROW_AI8020, GS1_ROW_AI415, kNoCompanion, GS1_ERR_NEEDS_415},
    {GS1_ROW_AI8200, GS1_ROW_AI01, kNoCompanion, GS1_ERR_NEEDS_01},
};

}  // extern "C"

namespace {

static_assert(cmb_chk[kCmb242][kCmbAi] == GS1_ROW_AI242 && cmb_chk[kCmb250][kCmbAi] == GS1_ROW_AI250 &&
                  cmb_chk[kCmb427][kCmbAi] == GS1_ROW_AI427,
              "the rows with a rule of their own stand where kRowRule names them");

// The package-indicator rule of AI 242: 0, the indicator error, or the row's
// own error when neither AI 01 nor AI 02 is there.
uint8_t ai242_error(const CheckFormatState *state, int32_t companion_slot, int32_t alternative_ai,
                    bool companion_missing) {
    if (!companion_missing) {
        const bool known = companion_slot >= 0 && companion_slot < state->count;
        return known && state->slots[companion_slot].data[0] != kIndicator242 ? GS1_ERR_242_INDICATOR : 0;
    }
    const int32_t alternative = gs1::first_slot_with_ai(state, alternative_ai);
    if (alternative == state->count) return static_cast<uint8_t>(cmb_chk[kCmb242][kCmbCode]);
    return state->slots[alternative].data[0] != kIndicator242 ? GS1_ERR_242_INDICATOR : 0;
}

bool has_ai(const CheckFormatState *state, int32_t row) { return gs1::first_slot_with_ai(state, row) < state->count; }

// The error of one cmb_chk row whose AI the read holds.
uint8_t row_error(const CheckFormatState *state, int32_t r) {
    const int32_t *row = cmb_chk[r];
    const int32_t first = gs1::first_slot_with_ai(state, row[kCmbFirstCompanion]);
    const bool first_missing = first == state->count;
    const uint8_t code = static_cast<uint8_t>(row[kCmbCode]);
    switch (kRowRule[r]) {
    case kAi242: return ai242_error(state, first, row[kCmbSecondCompanion], first_missing);
    case kBothCompanions: return first_missing || !has_ai(state, row[kCmbSecondCompanion]) ? code : 0;
    case kFirstCompanion: break;
    }
    return first_missing ? code : 0;
}

// The general rules: the error of the first failing row, in table order.
// A row's AI is looked for only when some element's AI text begins with the
// same character (a set of the first characters, by their low five bits).
uint8_t comb_error(const CheckFormatState *state) {
    uint32_t firsts = 0;
    for (int32_t k = 0; k < state->count; ++k) firsts |= 1u << (state->slots[k].ai[0] & 31);
    for (int r = 0; r < kCmbRows; ++r) {
        const int32_t row = cmb_chk[r][kCmbAi];
        if ((firsts >> (ai_detail[row].ai[0] & 31) & 1) == 0 || !has_ai(state, row)) continue;
        const uint8_t code = row_error(state, r);
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace

extern "C" {

void check_ai_combination(CheckFormatState *state) {
    switch (state->mode) {
    case GS1_MODE_PHARMA: check_ai_medic(state); break;
    case GS1_MODE_MEDICAL_DEVICE: check_ai_mdc_apparatus(state); break;
    case GS1_MODE_BILL_PAYMENT: check_ai_charge(state); break;
    default: check_ai_comb(state); break;
    }
}

void check_ai_comb(CheckFormatState *state) { state->error = comb_error(state); }

// Sets the indicator error whatever came before; the missing-companion error
// only while no error is set.
void check_comb_ai0242_data(CheckFormatState *state, int32_t companion_slot, int32_t alternative_ai,
                            int32_t companion_missing) {
    const uint8_t code = ai242_error(state, companion_slot, alternative_ai, companion_missing != 0);
    if (code == GS1_ERR_242_INDICATOR || state->error == 0) gs1::keep_error(state, code);
}

}  // extern "C"

namespace {

// Whether the package indicator of element 1 is among `count` characters.
bool indicator_among(const CheckFormatState *state, const char *indicators, int32_t count) {
    const char indicator = state->slots[0].data[0];
    for (int32_t k = 0; k < count; ++k)
        if (indicator == indicators[k]) return true;
    return false;
}

// The allowed-AI numbers of a read's elements, each worked out once for all
// the steps of a layout: the first slots held, any further one on demand.
class ElementNumbers {
  public:
    ElementNumbers(const gs1::AllowedAis &allowed, const CheckFormatState *state) : allowed_(allowed), state_(state) {
        held_ = state->count < kHeld ? state->count : kHeld;
        for (int32_t k = 0; k < held_; ++k) numbers_[k] = static_cast<int8_t>(gs1::allowed_number(allowed, state, k));
    }
    int32_t of(int32_t slot) const {
        return slot >= 0 && slot < held_ ? numbers_[slot] : gs1::allowed_number(allowed_, state_, slot);
    }
    int32_t none() const { return allowed_.count; }

  private:
    static constexpr int32_t kHeld = gs1::kLongestLayout;
    const gs1::AllowedAis &allowed_;
    const CheckFormatState *state_;
    int32_t held_;
    int8_t numbers_[kHeld];
};

uint8_t step_error(const ElementNumbers &numbers, const gs1::RuleStep &step, const CheckFormatState *state) {
    switch (step.kind) {
    case gs1::StepKind::WholeSet:
        for (int32_t k = 0; k < state->count; ++k)
            if (numbers.of(k) == numbers.none()) return step.code;
        return 0;
    case gs1::StepKind::IndicatorIn:
    case gs1::StepKind::IndicatorNotIn: {
        const bool among = indicator_among(state, step.data.indicators, step.indicator_count);
        return among == (step.kind == gs1::StepKind::IndicatorNotIn) ? step.code : 0;
    }
    case gs1::StepKind::Slot: return step.data.codes[numbers.of(step.slot)];
    }
    return 0;
}

}  // namespace

namespace gs1 {

int32_t allowed_number(const AllowedAis &allowed, const CheckFormatState *state, int32_t slot) {
    const int32_t none = allowed.count;
    if (slot < 0 || slot >= state->count) return none;
    const ElementSlot &element = state->slots[slot];
    const int32_t *rows = allowed.rows;
    for (int32_t k = 0; k < none; ++k)
        if (slot_is_ai(element, rows[k])) return k;
    return none;
}

}  // namespace gs1

namespace {

// The errors of the position rules, 0 when they pass.
uint8_t layout_error(const gs1::AllowedAis &allowed, const gs1::Layout &layout, const CheckFormatState *state) {
    const ElementNumbers numbers(allowed, state);
    for (int32_t k = 0; k < layout.count; ++k) {
        const uint8_t code = step_error(numbers, layout.steps[k], state);
        if (code != 0) return code;
    }
    return 0;
}

// A step alone is a layout of that one step.
uint8_t step_error(const gs1::AllowedAis &allowed, const gs1::RuleStep &step, const CheckFormatState *state) {
    return layout_error(allowed, {&step, 1}, state);
}

uint8_t rule_set_error(const gs1::RuleSet &rules, const CheckFormatState *state) {
    const int32_t count = state->count;
    if (count < 0 || count > gs1::kLongestLayout || rules.by_count[count].count == 0) return rules.outside;
    return layout_error(rules.allowed, rules.by_count[count], state);
}

}  // namespace

namespace gs1 {

void set_rule_set_error(CheckFormatState *state, const RuleSet &rules) { state->error = rule_set_error(rules, state); }

void set_layout_error(CheckFormatState *state, const AllowedAis &allowed, const Layout &layout) {
    state->error = layout_error(allowed, layout, state);
}

void set_step_error(CheckFormatState *state, const AllowedAis &allowed, const RuleStep &step) {
    state->error = step_error(allowed, step, state);
}

void add_step_error(CheckFormatState *state, const AllowedAis &allowed, const RuleStep &step) {
    keep_error(state, step_error(allowed, step, state));
}

void add_slot_error(CheckFormatState *state, int32_t slot, const AllowedAis &allowed, const uint8_t *codes) {
    keep_error(state, codes[allowed_number(allowed, state, slot)]);
}

}  // namespace gs1
