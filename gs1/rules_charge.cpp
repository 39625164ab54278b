// Bill-payment reads: one AI 91 element of 42 digits, whose first digit is 5
// or 9 and whose last digit is a modulus-10 check digit (weights 3 and 1)
// over the AI and the 41 digits before it.
#include <string.h>

#include "gs1.h"

namespace {

constexpr char kFirstDigits[] = {'5', '9'};  // first digit of the invoice-issuer code

int digit(char c) { return c - '0'; }

}  // namespace

extern "C" {

void check_ai_charge_data(CheckFormatState *state, ParseCursor *cursor) {
    unsigned char work[GS1_DATA_TEXT] = {};
    cursor->work = work;
    const int32_t length = detail_charge.prefix_len + detail_charge.max_len;
    if (cursor->end - cursor->pos < length) {
        state->error = GS1_ERR_TOO_SHORT;
        cursor->status = GS1_FAULT;
    } else {
        const unsigned char *text = state->source + cursor->pos;
        memcpy(work, text, static_cast<size_t>(length));
        cursor->status = check_data_num(work, length);
        if (cursor->status != GS1_STEP_DONE) {
            state->error = memchr(work, state->separator, static_cast<size_t>(length)) ? GS1_ERR_SEPARATOR_IN_FIXED
                                                                                       : GS1_ERR_NOT_DIGIT;
            cursor->status = GS1_FAULT;
        } else {
            cursor->pos += length;
            state->error = 0;
            memcpy(state->slots[state->count].data, work, sizeof work);
            cursor->status = cursor->pos == cursor->end ? GS1_STORED_END : GS1_STORED_MORE;
        }
    }
    cursor->work = nullptr;
}

void check_ai_charge(CheckFormatState *state) {
    if (state->count != 1) {
        state->error = GS1_ERR_BILL_PAYMENT_OUTSIDE;
        return;
    }
    check_charge_set(state);
}

void check_charge_set(CheckFormatState *state) {
    state->error = 0;
    const ElementSlot &element = state->slots[0];
    if (memcmp(element.ai, ai_detail[GS1_ROW_AI91].ai, 2) != 0) {
        state->error = GS1_ERR_BILL_PAYMENT_OUTSIDE;
        return;
    }
    check_charge_chk_digit(state);
    if (state->error != 0) return;
    const char first = element.data[0];
    if (first != kFirstDigits[0] && first != kFirstDigits[1]) state->error = GS1_ERR_BILL_PAYMENT_FIRST_DIGIT;
}

void check_charge_chk_digit(CheckFormatState *state) {
    state->error = 0;
    const char *ai = ai_detail[GS1_ROW_AI91].ai;
    const char *data = state->slots[0].data;
    // The AI's two digits open the weighted sequence: the 9 at an even place.
    int32_t even = digit(ai[0]);
    int32_t odd = digit(ai[1]);
    const int32_t check_at = detail_charge.max_len - 1;
    for (int32_t i = 0; i < check_at; ++i) {
        if (i % 2 == 0)
            even += digit(data[i]);
        else
            odd += digit(data[i]);
    }
    const int32_t remainder = (3 * even + odd) % 10;
    const int32_t expected = remainder == 0 ? 0 : 10 - remainder;
    if (digit(data[check_at]) != expected) state->error = GS1_ERR_CHECK_DIGIT;
}

}  // extern "C"
