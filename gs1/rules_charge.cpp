// Bill-payment reads: one AI 91 element of 42 digits, whose first digit is 5
// or 9 and whose last digit is a modulus-10 check digit (weights 3 and 1)
// over the AI and the 41 digits before it.
#include <string.h>

#include "decimal.h"
#include "gs1.h"

namespace {

constexpr char kFirstDigits[] = {'5', '9'};  // first digit of the invoice-issuer code

int digit(char c) { return c - '0'; }

// The `length` characters at the cursor, copied into `work`: 0 when they are
// all digits, else the error that refuses them.
uint8_t field_error(const CheckFormatState *state, const ParseCursor *cursor, unsigned char *work, int32_t length) {
    if (cursor->end - cursor->pos < length) return GS1_ERR_TOO_SHORT;
    memcpy(work, state->source + cursor->pos, static_cast<size_t>(length));
    if (check_data_num(work, length) == 0) return 0;
    return memchr(work, state->separator, static_cast<size_t>(length)) ? GS1_ERR_SEPARATOR_IN_FIXED : GS1_ERR_NOT_DIGIT;
}

// The modulus-10 check digit of element 1: 0 when it matches.
uint8_t check_digit_error(const CheckFormatState *state) {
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
    const uint32_t sum = static_cast<uint32_t>(3 * even + odd);
    const int32_t remainder = static_cast<int32_t>(sum - 10 * quarlo::div10(sum));
    const int32_t expected = remainder == 0 ? 0 : 10 - remainder;
    return digit(data[check_at]) != expected ? GS1_ERR_CHECK_DIGIT : 0;
}

// The bill-payment element: AI 91, its check digit, then its first digit.
uint8_t charge_error(const CheckFormatState *state) {
    const ElementSlot &element = state->slots[0];
    if (memcmp(element.ai, ai_detail[GS1_ROW_AI91].ai, 2) != 0) return GS1_ERR_BILL_PAYMENT_OUTSIDE;
    const uint8_t check_digit = check_digit_error(state);
    if (check_digit != 0) return check_digit;
    const char first = element.data[0];
    return first != kFirstDigits[0] && first != kFirstDigits[1] ? GS1_ERR_BILL_PAYMENT_FIRST_DIGIT : 0;
}

}  // namespace

extern "C" {

void check_ai_charge_data(CheckFormatState *state, ParseCursor *cursor) {
    unsigned char work[GS1_DATA_TEXT] = {};
    cursor->work = work;
    const int32_t length = detail_charge.prefix_len + detail_charge.max_len;
    state->error = field_error(state, cursor, work, length);
    if (state->error != 0) {
        cursor->status = GS1_FAULT;
    } else {
        cursor->pos += length;
        cursor->status = GS1_STEP_DONE;
    }
    gs1::store_work_area(state, cursor, work);
}

void check_ai_charge(CheckFormatState *state) {
    state->error = state->count == 1 ? charge_error(state) : uint8_t{GS1_ERR_BILL_PAYMENT_OUTSIDE};
}

void check_charge_set(CheckFormatState *state) { state->error = charge_error(state); }

void check_charge_chk_digit(CheckFormatState *state) { state->error = check_digit_error(state); }

}  // extern "C"
