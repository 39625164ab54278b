// Field validation: checks one element's data against its dictionary row
// (length, characters, separator) and stores it in the element's slot.
//
// Tests run on the characters where they stand in the text; only characters
// that passed are copied into the element's 70-character work area.
#include <string.h>

#include "gs1.h"

namespace {

constexpr int kPass = 0;
constexpr int kFail = 4;

// GS1 AI character set 82, as inclusive byte ranges.
struct ByteRange {
    unsigned char low;
    unsigned char high;
};
constexpr ByteRange kSet82[] = {
    {0x21, 0x22},  // ! "
    {0x25, 0x3F},  // % & ' ( ) * + , - . /  0-9  : ; < = > ?
    {0x41, 0x5A},  // A-Z
    {0x5F, 0x5F},  // _
    {0x61, 0x7A},  // a-z
};

// The same set as one bit per byte value below 128, built from the ranges.
struct ByteSet {
    uint32_t words[4];
};
constexpr ByteSet byte_set_of_set82() {
    ByteSet set{};
    for (const ByteRange &r : kSet82)
        for (int c = r.low; c <= r.high; ++c) set.words[c >> 5] |= 1u << (c & 31);
    return set;
}
constexpr ByteSet kSet82Bits = byte_set_of_set82();

bool in_set82(unsigned char c) { return c < 128 && (kSet82Bits.words[c >> 5] >> (c & 31) & 1) != 0; }

const DetailChkRow &row_of(const ParseCursor *cursor) { return detail_chk[cursor->ai_index]; }

int32_t chars_left(const ParseCursor *cursor) { return cursor->end - cursor->pos; }

void fault(CheckFormatState *state, ParseCursor *cursor, uint8_t code) {
    state->error = code;
    cursor->status = GS1_FAULT;
}

void pass(CheckFormatState *state, ParseCursor *cursor) {
    state->error = 0;
    cursor->status = GS1_STEP_DONE;
}

bool holds_separator(const CheckFormatState *state, const unsigned char *text, int32_t length) {
    return memchr(text, state->separator, static_cast<size_t>(length)) != nullptr;
}

// Copies `length` characters to `offset` in the work area and consumes them.
// Callers take at most `prefix_len` + `max_len` characters, which fits the
// 70 characters of the work area for every row (asserted with the tables).
void take(ParseCursor *cursor, const unsigned char *from, int32_t offset, int32_t length) {
    memcpy(cursor->work + offset, from, static_cast<size_t>(length));
    cursor->pos += length;
}

// A digits-only field of `length` characters at `pos`, into the work area at
// `offset`; `separator_code` is the error when the separator is among them.
void take_digits(CheckFormatState *state, ParseCursor *cursor, int32_t offset, int32_t length,
                 uint8_t separator_code) {
    if (chars_left(cursor) < length) return fault(state, cursor, GS1_ERR_TOO_SHORT);
    const unsigned char *text = state->source + cursor->pos;
    if (check_data_num(text, length) != kPass)
        return fault(state, cursor, holds_separator(state, text, length) ? separator_code : uint8_t{GS1_ERR_NOT_DIGIT});
    take(cursor, text, offset, length);
    pass(state, cursor);
}

}  // namespace

extern "C" {

void check_ai_data(CheckFormatState *state, ParseCursor *cursor) {
    unsigned char work[GS1_DATA_TEXT] = {};
    cursor->work = work;
    if (row_of(cursor).variable == 1)
        check_change_data(state, cursor);
    else
        check_fix_data(state, cursor);
    gs1::store_work_area(state, cursor, work);
}

void check_fix_data(CheckFormatState *state, ParseCursor *cursor) {
    const DetailChkRow &row = row_of(cursor);
    take_digits(state, cursor, 0, row.prefix_len + row.max_len, GS1_ERR_SEPARATOR_IN_FIXED);
}

void check_change_data(CheckFormatState *state, ParseCursor *cursor) {
    check_add_data(state, cursor);
    if (cursor->status != GS1_STEP_DONE) return;
    const int32_t left = chars_left(cursor);
    if (left <= 0) return fault(state, cursor, GS1_ERR_TOO_SHORT);

    const unsigned char *text = state->source + cursor->pos;
    const void *sep = memchr(text, state->separator, static_cast<size_t>(left));
    const int32_t length = sep ? static_cast<int32_t>(static_cast<const unsigned char *>(sep) - text) : left;
    if (length == 0) return fault(state, cursor, GS1_ERR_TOO_SHORT);

    set_change_data(state, cursor, length, cursor->work + row_of(cursor).prefix_len);
    if (sep && cursor->status == GS1_STEP_DONE) cursor->pos += 1;
}

void check_add_data(CheckFormatState *state, ParseCursor *cursor) {
    const int32_t prefix = row_of(cursor).prefix_len;
    if (prefix == 0) return pass(state, cursor);
    take_digits(state, cursor, 0, prefix, GS1_ERR_SEPARATOR_IN_PREFIX);
}

void set_change_data(CheckFormatState *state, ParseCursor *cursor, int32_t length, unsigned char *dest) {
    const DetailChkRow &row = row_of(cursor);
    const unsigned char *text = state->source + cursor->pos;
    if (row.numeric == 1) {
        if (check_data_num(text, length) != kPass) return fault(state, cursor, GS1_ERR_NOT_DIGIT);
    } else if (check_data_str(text, length) != kPass) {
        return fault(state, cursor, GS1_ERR_NOT_IN_SET82);
    }
    if (length < row.min_len || length > row.max_len) return fault(state, cursor, GS1_ERR_VARIABLE_LENGTH);
    take(cursor, text, static_cast<int32_t>(dest - cursor->work), length);
    pass(state, cursor);
}

int check_data_num(const unsigned char *text, int32_t length) {
    for (int32_t i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return kFail;
    return kPass;
}

int check_data_str(const unsigned char *text, int32_t length) {
    for (int32_t i = 0; i < length; ++i)
        if (!in_set82(text[i])) return kFail;
    return kPass;
}

}  // extern "C"

namespace gs1 {

void store_work_area(CheckFormatState *state, ParseCursor *cursor, const unsigned char (&work)[GS1_DATA_TEXT]) {
    if (cursor->status == GS1_STEP_DONE) {
        char *data = state->slots[state->count].data;
        memcpy(data, work, sizeof work);  // NUL-terminated: at most 70 characters were taken
        cursor->status = cursor->pos == cursor->end ? GS1_STORED_END : GS1_STORED_MORE;
    }
    cursor->work = nullptr;
}

}  // namespace gs1
