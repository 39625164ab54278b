// The GS1 element-string checker: shared types, tables and operations.
//
// Every name here has C linkage so that the plugin's symbol table reads like
// the design. The checking code (dictionary, parser, validation, rule sets)
// builds natively as well, for unit tests.
#ifndef GS1_GS1_H
#define GS1_GS1_H

#include <stdint.h>

#include "quarlo_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GS1_SLOT_COUNT = 30,     // elements one read can hold
    GS1_AI_TEXT = 5,         // AI text: up to 4 characters and NUL
    GS1_DATA_TEXT = 71,      // element data: up to 70 characters and NUL
    GS1_DICTIONARY_ROWS = 132,
    GS1_ERROR_CODES = 36,
    GS1_KEYWORDS = 24,
    GS1_SEPARATOR = 29,      // GS, the transmitted form of FNC1
};

// Rule modes.
enum { GS1_MODE_GENERAL = 0, GS1_MODE_PHARMA = 2, GS1_MODE_MEDICAL_DEVICE = 3, GS1_MODE_BILL_PAYMENT = 4 };

// ParseCursor status values.
enum {
    GS1_STEP_DONE = 0,       // step done, nothing decided yet
    GS1_NO_AI = 1,           // no AI of the current length matches
    GS1_STORED_MORE = 2,     // element stored, characters remain
    GS1_STORED_END = 3,      // element stored, text used up
    GS1_FAULT = 4,           // fault, its code is in `error`
};

// Error numbers: the first fault of a read (texts in Ai_Err_Code).
enum Gs1Error {
    GS1_OK = 0,
    GS1_ERR_NEEDS_37 = 1,
    GS1_ERR_NEEDS_02 = 2,
    GS1_ERR_NEEDS_01_OR_02 = 3,
    GS1_ERR_242_INDICATOR = 4,
    GS1_ERR_NEEDS_01_AND_21 = 5,
    GS1_ERR_NEEDS_414 = 6,
    GS1_ERR_NEEDS_01_AND_422 = 7,
    GS1_ERR_NEEDS_01 = 8,
    GS1_ERR_NEEDS_415 = 9,
    GS1_ERR_VARIABLE_LENGTH = 10,
    GS1_ERR_SEPARATOR_IN_FIXED = 11,
    GS1_ERR_NOT_DIGIT = 12,
    GS1_ERR_SEPARATOR_IN_PREFIX = 13,
    GS1_ERR_TOO_SHORT = 14,
    GS1_ERR_SEPARATOR_IN_AI = 15,
    GS1_ERR_NO_SUCH_AI = 16,
    GS1_ERR_PHARMA_FIRST_AI = 17,
    GS1_ERR_PHARMA_OUTSIDE = 18,
    GS1_ERR_PHARMA_INDICATOR = 19,
    GS1_ERR_PHARMA_INDICATOR_WITH_30 = 20,
    GS1_ERR_PHARMA_ORDER_30 = 21,
    GS1_ERR_PHARMA_ORDER_10_21 = 22,
    GS1_ERR_MEDICAL_FIRST_AI = 23,
    GS1_ERR_MEDICAL_OUTSIDE = 24,
    GS1_ERR_MEDICAL_INDICATOR_WITH_30 = 25,
    GS1_ERR_MEDICAL_INDICATOR_9_NEEDS_30 = 26,
    GS1_ERR_MEDICAL_30_COMPANIONS = 27,
    GS1_ERR_MEDICAL_ORDER_30 = 28,
    GS1_ERR_MEDICAL_ORDER_10_21 = 29,
    GS1_ERR_BILL_PAYMENT_OUTSIDE = 30,
    GS1_ERR_CHECK_DIGIT = 31,
    GS1_ERR_BILL_PAYMENT_FIRST_DIGIT = 32,
    GS1_ERR_NOT_IN_SET82 = 33,
    GS1_ERR_SYMBOLOGY = 34,
    GS1_ERR_NO_FNC1 = 35,
};

// Dictionary rows that the parser, the rule tables and date rendering name
// (each checked against the dictionary's AI text where the rows are written).
enum Gs1Row {
    GS1_ROW_AI01 = 1,     // first AI of pharmaceutical and medical-device reads
    GS1_ROW_AI02 = 2,
    GS1_ROW_AI10 = 3,
    GS1_ROW_AI11 = 4,
    GS1_ROW_AI12 = 5,
    GS1_ROW_AI13 = 6,
    GS1_ROW_AI15 = 7,
    GS1_ROW_AI17 = 8,
    GS1_ROW_AI21 = 10,
    GS1_ROW_AI30 = 12,
    GS1_ROW_AI37 = 13,
    GS1_ROW_AI91 = 15,    // the one AI of a bill-payment read
    GS1_ROW_AI242 = 26,
    GS1_ROW_AI250 = 28,
    GS1_ROW_AI254 = 31,
    GS1_ROW_AI414 = 98,
    GS1_ROW_AI415 = 99,
    GS1_ROW_AI422 = 102,
    GS1_ROW_AI427 = 107,
    GS1_ROW_AI710 = 109,
    GS1_ROW_AI711 = 110,
    GS1_ROW_AI712 = 111,
    GS1_ROW_AI7003 = 114,
    GS1_ROW_AI8008 = 123,
    GS1_ROW_AI8020 = 126,
    GS1_ROW_AI8200 = 131,
};

// Dictionary rows by AI length: 2-digit AIs from row 0, 3-digit from
// GS1_ROWS_AI3, 4-digit from GS1_ROWS_AI4 to the end.
enum { GS1_ROWS_AI3 = 24, GS1_ROWS_AI4 = 112 };

typedef struct ElementSlot {
    char ai[GS1_AI_TEXT];
    char data[GS1_DATA_TEXT];
} ElementSlot;

// The parse state. Before the parse the caller puts the text's length in
// `count` (a NUL in `source` is a character like any other); the parse takes
// it as the text's end and then counts the slots it fills there from 0.
typedef struct CheckFormatState {
    const unsigned char *source;
    uint8_t separator;
    uint8_t mode;
    ElementSlot *slots;
    int32_t count;
    uint8_t error;
} CheckFormatState;

typedef struct ParseCursor {
    int32_t pos;
    int32_t end;  // the text's length, as `count` gave it
    int32_t ai_index;
    int32_t ai_len;
    int32_t search_from;
    int32_t search_to;
    int32_t status;
    unsigned char *work;
} ParseCursor;

typedef struct AiDetailRow {
    char ai[5];
    char title[41];
    char unit[17];
} AiDetailRow;

typedef struct DetailChkRow {
    int32_t variable;
    int32_t indicator;
    int32_t prefix_len;
    int32_t min_len;
    int32_t max_len;
    int32_t numeric;
} DetailChkRow;

// ---- dictionary -----------------------------------------------------------
extern const AiDetailRow ai_detail[GS1_DICTIONARY_ROWS];
extern const DetailChkRow detail_chk[GS1_DICTIONARY_ROWS];
extern const DetailChkRow detail_charge;
extern const char *const Ai_Err_Code[GS1_ERROR_CODES + 1];

// ---- parse state ------------------------------------------------------------
extern CheckFormatState chk_format;
extern ElementSlot *div_check;

// ---- parser -----------------------------------------------------------------
void Check_GS1_Format(CheckFormatState *state);
void check_byte_format(CheckFormatState *state, ParseCursor *cursor);

// ---- field validation -------------------------------------------------------
void check_ai_data(CheckFormatState *state, ParseCursor *cursor);
void check_fix_data(CheckFormatState *state, ParseCursor *cursor);
void check_change_data(CheckFormatState *state, ParseCursor *cursor);
void check_add_data(CheckFormatState *state, ParseCursor *cursor);
void set_change_data(CheckFormatState *state, ParseCursor *cursor, int32_t length, unsigned char *dest);
int check_data_num(const unsigned char *text, int32_t length);
int check_data_str(const unsigned char *text, int32_t length);

// ---- combination rules ------------------------------------------------------
extern const int32_t cmb_chk[11][4];
void check_ai_combination(CheckFormatState *state);
void check_ai_comb(CheckFormatState *state);
void check_comb_ai0242_data(CheckFormatState *state, int32_t companion_slot, int32_t alternative_ai,
                            int32_t companion_missing);

// ---- pharmaceutical rules ---------------------------------------------------
extern const int32_t medic_enable[6];
extern const char medic_Indicator[3];
void check_ai_medic(CheckFormatState *state);
void check_medic_comb_three_set(CheckFormatState *state);
void check_medic_comb_four_set(CheckFormatState *state);
void check_medic_set(CheckFormatState *state);
void check_medic_one_set(CheckFormatState *state);
void check_medic_two_set(CheckFormatState *state);
void check_medic_three_set(CheckFormatState *state);
void check_medic_four_set(CheckFormatState *state, int32_t slot);
int check_medic_data(CheckFormatState *state, int32_t slot);

// ---- medical-device rules ---------------------------------------------------
extern const int32_t mdc_apparatus[5];
extern const char mdc_Indicator[1];
void check_ai_mdc_apparatus(CheckFormatState *state);
void check_mdc_apparatus_comb_two_set(CheckFormatState *state);
void check_mdc_apparatus_comb_three_set(CheckFormatState *state);
void check_mdc_apparatus_comb_four_set(CheckFormatState *state);
void check_mdc_apparatus_set(CheckFormatState *state);
void check_mdc_apparatus_one_set(CheckFormatState *state);
void check_mdc_apparatus_two_set(CheckFormatState *state);
void check_mdc_apparatus_three_set(CheckFormatState *state);
void check_mdc_apparatus_four_set(CheckFormatState *state, int32_t slot);
int check_mdc_apparatus_data(CheckFormatState *state, int32_t slot);

// ---- bill-payment rules -----------------------------------------------------
void check_ai_charge_data(CheckFormatState *state, ParseCursor *cursor);
void check_ai_charge(CheckFormatState *state);
void check_charge_set(CheckFormatState *state);
void check_charge_chk_digit(CheckFormatState *state);

// ---- output settings (changed by menu barcodes) -----------------------------
extern int g_AI_Num_Disp;
extern int g_AI_Data_Disp;
extern int g_AI_Err_Disp;
extern int g_AI_Num_Div_Str;
extern int g_AI_Data_Div_Str;
extern int g_Date_Format;

// ---- composers (one style per deliverable) ----------------------------------
void Set_Disp_Data(ScanDataRecord *record);
int Set_Error_String(unsigned char *buffer, int position, ScanDataRecord *record);
int Set_AI_Num_String(unsigned char *buffer, int position, int index, ScanDataRecord *record);
int Set_AI_Data_String(unsigned char *buffer, int position, int index, ScanDataRecord *record);
int Get_AI_Num_Div_Str_Start(unsigned char *buffer, int position, ScanDataRecord *record);
int Get_AI_Num_Div_Str_End(unsigned char *buffer, int position, ScanDataRecord *record);
int Get_AI_Data_Div_Str_Start(unsigned char *buffer, int position, ScanDataRecord *record);
int Get_AI_Data_Div_Str_End(unsigned char *buffer, int position, ScanDataRecord *record);
void SetMultiByteDivision(unsigned char *buffer, int *position, ScanDataRecord *record);

// ---- dates ------------------------------------------------------------------
int Check_AI_Num_Date_Data(int index);
int Get_AI_Data_Change_Date(unsigned char *buffer, int position, int index, int kind, ScanDataRecord *record);
int Get_Change_Date_YYMMDDhhmm(unsigned char *buffer, int position, int index, ScanDataRecord *record);
int Get_Change_Date_YYMMDDhhmmss(unsigned char *buffer, int position, int index, ScanDataRecord *record);

// ---- menu keywords ----------------------------------------------------------
extern const char *const Ai_Check_Code[GS1_KEYWORDS + 1];
int Check_AI_Num_Disp_Flg_Data(const char *text, int length);
int Check_AI_Data_Disp_Flg_Data(const char *text, int length);
int Check_AI_Err_Disp_Flg_Data(const char *text, int length);
int Check_AI_Num_Div_Str_Data(const char *text, int length);
int Check_AI_Data_Div_Str_Data(const char *text, int length);
int Check_AI_Date_Set_Flg_Data(const char *text, int length);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// C++ helpers of the checker and the composers. The inline ones have internal
// linkage (the objects carry no section groups); the others are named in the
// symbol table with C++ names, beside the design's C names.
namespace gs1 {

// An element is AI `row` when its AI text begins with the AI text of that
// dictionary row (a 3-digit AI with indicator holds one character more).
static inline bool slot_is_ai(const ElementSlot &slot, int32_t row) {
    const char *want = ai_detail[row].ai;
    for (int i = 0; want[i] != '\0'; ++i)
        if (slot.ai[i] != want[i]) return false;
    return true;
}

// Lowest slot below `count` that is AI `row`, or `count` when there is none.
static inline int32_t first_slot_with_ai(const CheckFormatState *state, int32_t row) {
    int32_t k = 0;
    while (k < state->count && !slot_is_ai(state->slots[k], row)) ++k;
    return k;
}

// Writes a rule step's error only when the step failed: the rule steps that
// add to a sequence rather than start it.
static inline void keep_error(CheckFormatState *state, uint8_t code) {
    if (code != 0) state->error = code;
}

// Ends an element's check in its work area (cursor->work, 70 characters and
// NUL): when the check passed (GS1_STEP_DONE), stores the work area as the
// element's data and sets GS1_STORED_END or GS1_STORED_MORE by whether text
// remains; then lets go of the work area.
void store_work_area(CheckFormatState *state, ParseCursor *cursor, const unsigned char (&work)[GS1_DATA_TEXT]);

// ---- position rules (pharmaceutical and medical-device sets) ---------------
// A rule set allows a few AIs; an element's allowed-AI number is the first
// position in `rows` whose AI it is, or `count` when it is none of them.
struct AllowedAis {
    const int32_t *rows;
    int32_t count;
};

enum class StepKind : uint8_t { WholeSet, IndicatorIn, IndicatorNotIn, Slot };

// What a step tests against: the indicator characters (Indicator*) or the
// error for each allowed-AI number (Slot). A step uses one of them only.
union StepData {
    const char *indicators;
    const uint8_t *codes;  // `count` + 1 of them
    constexpr StepData(const char *indicators_) : indicators(indicators_) {}
    constexpr StepData(const uint8_t *codes_) : codes(codes_) {}
};

// One test of a layout, made by the functions below. Every step yields its
// error, 0 when it passes.
struct RuleStep {
    StepKind kind;
    uint8_t code;             // WholeSet, Indicator*: the error when the test fails
    uint8_t indicator_count;  // Indicator*: how many characters `data.indicators` holds
    int8_t slot;              // Slot: the element tested
    StepData data;
};

// Every element is one of the allowed AIs, else `code`.
static constexpr RuleStep whole_set_step(uint8_t code) {
    return {StepKind::WholeSet, code, 0, 0, StepData(static_cast<const uint8_t *>(nullptr))};
}
// The package indicator of element 1 is among the `count` characters at
// `indicators`, else `code`.
static constexpr RuleStep indicator_in(const char *indicators, uint8_t count, uint8_t code) {
    return {StepKind::IndicatorIn, code, count, 0, StepData(indicators)};
}
// The package indicator of element 1 is none of them, else `code`.
static constexpr RuleStep indicator_not_in(const char *indicators, uint8_t count, uint8_t code) {
    return {StepKind::IndicatorNotIn, code, count, 0, StepData(indicators)};
}
// The element at `slot` gets the error `codes` holds for its allowed-AI number.
static constexpr RuleStep slot_step(int8_t slot, const uint8_t *codes) {
    return {StepKind::Slot, 0, 0, slot, StepData(codes)};
}

// Whether two steps are the same test (for the static checks of the tables).
static constexpr bool same_step(const RuleStep &a, const RuleStep &b) {
    if (a.kind != b.kind || a.code != b.code || a.indicator_count != b.indicator_count || a.slot != b.slot) return false;
    switch (a.kind) {
    case StepKind::WholeSet: return true;
    case StepKind::Slot: return a.data.codes == b.data.codes;
    default: return a.data.indicators == b.data.indicators;
    }
}

// The steps for reads of one element count, applied in order up to the first
// that fails.
struct Layout {
    const RuleStep *steps;
    int32_t count;
};

template <int32_t Size>
static constexpr Layout layout_of(const RuleStep (&steps)[Size]) {
    return {steps, Size};
}

// The most elements a layout describes.
constexpr int32_t kLongestLayout = 4;

// A rule set: its allowed AIs, the layout for each element count up to the
// longest (no steps: no read of that count is allowed) and the error for
// reads that no layout allows.
struct RuleSet {
    AllowedAis allowed;
    Layout by_count[kLongestLayout + 1];
    uint8_t outside;
};

int32_t allowed_number(const AllowedAis &allowed, const CheckFormatState *state, int32_t slot);

// The rule sets' entries: each works out the error of its rule set, layout,
// step or slot, 0 when it passes (a slot's error: `codes` for its allowed-AI
// number). `set_` writes the error whatever it is, `add_` only when the test
// failed (keep_error). The state comes first, as the entries receive it.
void set_rule_set_error(CheckFormatState *state, const RuleSet &rules);
void set_layout_error(CheckFormatState *state, const AllowedAis &allowed, const Layout &layout);
void set_step_error(CheckFormatState *state, const AllowedAis &allowed, const RuleStep &step);
void add_step_error(CheckFormatState *state, const AllowedAis &allowed, const RuleStep &step);
void add_slot_error(CheckFormatState *state, int32_t slot, const AllowedAis &allowed, const uint8_t *codes);

}  // namespace gs1
#endif

#endif
