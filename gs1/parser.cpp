// The element-string parser: splits one narrowed read into AI elements,
// recognising each AI by trying it as 2, 3 and 4 characters against the
// dictionary, and hands every element to field validation.
#include <stddef.h>
#include <string.h>

#include "gs1.h"

#if defined(__arm__)
// The guest layout that scanhost tests and benchmarks set up by hand.
static_assert(sizeof(ElementSlot) == 76, "ElementSlot layout");
static_assert(offsetof(CheckFormatState, separator) == 4 && offsetof(CheckFormatState, mode) == 5 &&
                  offsetof(CheckFormatState, slots) == 8 && offsetof(CheckFormatState, count) == 12 &&
                  offsetof(CheckFormatState, error) == 16 && sizeof(CheckFormatState) == 20,
              "CheckFormatState layout");
#endif

namespace {

// Dictionary rows holding the AIs of one length.
struct SearchRange {
    uint8_t ai_len;
    uint8_t from;
    uint8_t to;
};
constexpr SearchRange kSearch[] = {
    {2, 0, GS1_ROWS_AI3}, {3, GS1_ROWS_AI3, GS1_ROWS_AI4}, {4, GS1_ROWS_AI4, GS1_DICTIONARY_ROWS}};
constexpr int32_t kSearchSteps = sizeof kSearch / sizeof kSearch[0];

// A read with more elements than the slot array holds: its 31st element is
// refused like an AI the checker does not know, and nothing is stored for it.
constexpr uint8_t kErrSlotsFull = GS1_ERR_NO_SUCH_AI;

// A NUL in place of an AI's indicator character: the AI text is no AI's,
// and nothing is stored for it.
constexpr uint8_t kErrNulIndicator = GS1_ERR_NO_SUCH_AI;

void set_range(ParseCursor *cursor, int32_t step) {
    cursor->ai_len = kSearch[step].ai_len;
    cursor->search_from = kSearch[step].from;
    cursor->search_to = kSearch[step].to;
    cursor->status = GS1_STEP_DONE;
}

void fault(CheckFormatState *state, ParseCursor *cursor, uint8_t code) {
    state->error = code;
    cursor->status = GS1_FAULT;
}

// Copies `length` characters of the AI text (at most 4) into the slot.
void store_ai(ElementSlot *slot, const unsigned char *text, int32_t length) {
    if (length > GS1_AI_TEXT - 1) length = GS1_AI_TEXT - 1;
    for (int32_t i = 0; i < length; ++i) slot->ai[i] = static_cast<char>(text[i]);
    slot->ai[length] = '\0';
}

}  // namespace

extern "C" {

void Check_GS1_Format(CheckFormatState *state) {
    ParseCursor cursor = {};
    // `count` comes in as the text's length and goes on as the element count.
    cursor.end = state->count > 0 ? state->count : 0;
    state->count = 0;
    cursor.pos = 0;
    int32_t step = 0;
    set_range(&cursor, step);
    for (;;) {
        check_byte_format(state, &cursor);
        switch (cursor.status) {
        case GS1_STORED_END:
            check_ai_combination(state);
            return;
        case GS1_NO_AI:
            if (++step == kSearchSteps) {
                state->error = GS1_ERR_NO_SUCH_AI;
                return;
            }
            set_range(&cursor, step);
            break;
        case GS1_STORED_MORE:
            step = 0;
            set_range(&cursor, step);
            break;
        default:  // GS1_FAULT
            return;
        }
    }
}

void check_byte_format(CheckFormatState *state, ParseCursor *cursor) {
    const unsigned char *text = state->source + cursor->pos;
    int32_t left = cursor->end - cursor->pos;
    if (left < 0) left = 0;
    const int32_t have = left < cursor->ai_len ? left : cursor->ai_len;

    int32_t row = -1;
    if (have == cursor->ai_len) {
        for (int32_t i = cursor->search_from; i < cursor->search_to; ++i) {
            if (memcmp(ai_detail[i].ai, text, static_cast<size_t>(have)) == 0) {
                row = i;
                break;
            }
        }
    }
    if (row < 0) {
        if (memchr(text, state->separator, static_cast<size_t>(have)) != nullptr)
            fault(state, cursor, GS1_ERR_SEPARATOR_IN_AI);
        else
            cursor->status = GS1_NO_AI;
        return;
    }

    const uint8_t mode = state->mode;
    if (state->count == 0) {
        if (mode == GS1_MODE_PHARMA && row != GS1_ROW_AI01) return fault(state, cursor, GS1_ERR_PHARMA_FIRST_AI);
        if (mode == GS1_MODE_MEDICAL_DEVICE && row != GS1_ROW_AI01) return fault(state, cursor, GS1_ERR_MEDICAL_FIRST_AI);
        if (mode == GS1_MODE_BILL_PAYMENT && row != GS1_ROW_AI91)
            return fault(state, cursor, GS1_ERR_BILL_PAYMENT_OUTSIDE);
    } else if (mode == GS1_MODE_BILL_PAYMENT) {
        return fault(state, cursor, GS1_ERR_BILL_PAYMENT_OUTSIDE);
    }
    if (state->count >= GS1_SLOT_COUNT) return fault(state, cursor, kErrSlotsFull);

    // The indicator character is taken as it stands, but for a NUL, which no
    // AI text can hold. Where the text ends before it, the AI is stored alone
    // and validation finds too few characters. (AI 91, the bill-payment
    // element, has none: its AI text is its two digits.)
    const bool has_indicator = detail_chk[row].indicator == 1;
    if (has_indicator && cursor->ai_len < left && text[cursor->ai_len] == '\0')
        return fault(state, cursor, kErrNulIndicator);
    const int32_t ai_text_len = cursor->ai_len + (has_indicator ? 1 : 0);
    store_ai(&state->slots[state->count], text, ai_text_len < left ? ai_text_len : left);
    cursor->ai_index = row;
    cursor->pos += ai_text_len;
    if (mode == GS1_MODE_BILL_PAYMENT)
        check_ai_charge_data(state, cursor);
    else
        check_ai_data(state, cursor);
    state->count += 1;
}

}  // extern "C"
