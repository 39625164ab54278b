// Output encoding: Shift-JIS bytes become plain bytes or framed codes
// (0x03, decimal digits, 0x04); with two bytes per character every byte
// written is followed by the division byte.
#include "decimal.h"
#include "vandreth.h"

extern "C" {
int32_t g_Charctor_Size;
unsigned char g_Division_Char;

// Written in place of a result that grew too much; encodes to itself.
const unsigned char ErrorStringData[16] = {0x4F, 0x01, 0x56, 0x01, 0x45, 0x01, 0x52, 0x01,
                                           0x46, 0x01, 0x4C, 0x01, 0x4F, 0x01, 0x57, 0x01};
}

namespace {

using vandreth::CharForm;

constexpr unsigned char kFrameOpen = 0x03;
constexpr unsigned char kFrameClose = 0x04;

enum ByteClass { kPlain, kTwoByteLead, kThreeDigit };

ByteClass classify(unsigned char b) {
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) return kTwoByteLead;
    if ((b >= 0xA1 && b <= 0xDF) || (b >= 0x2B && b <= 0x39)) return kThreeDigit;
    return kPlain;
}

void put(unsigned char *output, int32_t *length, unsigned char byte, CharForm form) {
    output[(*length)++] = byte;
    vandreth::append_division(output, length, form);
}

// 0x03, `digits` decimal digits of value with leading zeros, 0x04; each
// followed by the division byte in the two-byte form. The digits are written
// in place, last first.
void put_framed(unsigned char *output, int32_t *length, unsigned value, int digits, CharForm form) {
    unsigned char *at = output + *length;
    const int stride = form.size == 2 ? 2 : 1;
    at[0] = kFrameOpen;
    for (unsigned char *digit = at + digits * stride; digit != at; digit -= stride) {
        const unsigned rest = quarlo::div10(value);
        *digit = static_cast<unsigned char>('0' + (value - rest * 10));
        value = rest;
    }
    at[(digits + 1) * stride] = kFrameClose;
    if (stride == 2)
        for (int i = 1; i < 2 * (digits + 2); i += 2) at[i] = form.division;
    *length += (digits + 2) * stride;
}

// Five digits of lead × 256 + trail; the trail lies form.size after the lead.
void put_two_byte(unsigned char *output, int32_t *length, const unsigned char *input, int32_t *position,
                  int32_t input_length, CharForm form) {
    const unsigned lead = input[*position];
    *position += form.size;
    unsigned value;
    if (*position < input_length) {
        value = lead << 8 | input[*position];
        *position += form.size;
    } else {
        // A lead byte without its trail: the fallback character stands for it.
        value = static_cast<unsigned>(Vandreth_Nothing_Char_1) << 8 | Vandreth_Nothing_Char_2;
    }
    put_framed(output, length, value, 5, form);
}

void put_three_digit(unsigned char *output, int32_t *length, const unsigned char *input, int32_t *position,
                     CharForm form) {
    const unsigned value = input[*position];
    *position += form.size;
    put_framed(output, length, value, 3, form);
}

// The form the exported functions work in: the one the driver set last.
CharForm current_form() { return {g_Charctor_Size, g_Division_Char}; }

}  // namespace

namespace vandreth {

void encode(unsigned char *output, int32_t *length, const unsigned char *input, int32_t input_length,
            CharForm form) {
    int32_t p = 0;
    while (p < input_length) {
        const unsigned char b = input[p];
        switch (classify(b)) {
        case kTwoByteLead:
            put_two_byte(output, length, input, &p, input_length, form);
            break;
        case kThreeDigit:
            put_three_digit(output, length, input, &p, form);
            break;
        case kPlain:
            put(output, length, b, form);
            p += form.size;
            break;
        }
    }
}

}  // namespace vandreth

extern "C" {

void SetMultiByteDivision(unsigned char *buffer, int32_t *length) {
    vandreth::append_division(buffer, length, current_form());
}

void MakeMultiByteData(unsigned char *output, int32_t *length, const unsigned char *input,
                       int32_t *position, int32_t input_length) {
    put_two_byte(output, length, input, position, input_length, current_form());
}

void MakeHalfKanaData(unsigned char *output, int32_t *length, const unsigned char *input,
                      int32_t *position) {
    put_three_digit(output, length, input, position, current_form());
}

void CheckCharctorData(unsigned char *output, int32_t *length, const unsigned char *input,
                       int32_t input_length) {
    vandreth::encode(output, length, input, input_length, current_form());
}

}  // extern "C"
