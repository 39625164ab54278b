// Output encoding: Shift-JIS bytes become plain bytes or framed codes
// (0x03, decimal digits, 0x04); with two bytes per character every byte
// written is followed by the division byte.
#include "vandreth.h"

extern "C" {
int32_t g_Charctor_Size;
unsigned char g_Division_Char;

// Written in place of a result that grew too much; encodes to itself.
const unsigned char ErrorStringData[16] = {0x4F, 0x01, 0x56, 0x01, 0x45, 0x01, 0x52, 0x01,
                                           0x46, 0x01, 0x4C, 0x01, 0x4F, 0x01, 0x57, 0x01};
}

namespace {

constexpr unsigned char kFrameOpen = 0x03;
constexpr unsigned char kFrameClose = 0x04;

enum ByteClass { kPlain, kTwoByteLead, kThreeDigit };

ByteClass classify(unsigned char b) {
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) return kTwoByteLead;
    if ((b >= 0xA1 && b <= 0xDF) || (b >= 0x2B && b <= 0x39)) return kThreeDigit;
    return kPlain;
}

void put(unsigned char *output, int32_t *length, unsigned char byte) {
    output[(*length)++] = byte;
    SetMultiByteDivision(output, length);
}

// 0x03, `digits` decimal digits of value with leading zeros, 0x04.
void put_framed(unsigned char *output, int32_t *length, unsigned value, int digits) {
    unsigned char text[5];
    for (int d = digits - 1; d >= 0; --d) {
        text[d] = static_cast<unsigned char>('0' + value % 10);
        value /= 10;
    }
    put(output, length, kFrameOpen);
    for (int d = 0; d < digits; ++d) put(output, length, text[d]);
    put(output, length, kFrameClose);
}

}  // namespace

extern "C" {

void SetMultiByteDivision(unsigned char *buffer, int32_t *length) {
    if (g_Charctor_Size == 2) buffer[(*length)++] = g_Division_Char;
}

void MakeMultiByteData(unsigned char *output, int32_t *length, const unsigned char *input,
                       int32_t *position, int32_t input_length) {
    const unsigned lead = input[*position];
    *position += g_Charctor_Size;
    unsigned value;
    if (*position < input_length) {
        value = lead << 8 | input[*position];
        *position += g_Charctor_Size;
    } else {
        // A lead byte without its trail: the fallback character stands for it.
        value = static_cast<unsigned>(Vandreth_Nothing_Char_1) << 8 | Vandreth_Nothing_Char_2;
    }
    put_framed(output, length, value, 5);
}

void MakeHalfKanaData(unsigned char *output, int32_t *length, const unsigned char *input,
                      int32_t *position) {
    const unsigned value = input[*position];
    *position += g_Charctor_Size;
    put_framed(output, length, value, 3);
}

void CheckCharctorData(unsigned char *output, int32_t *length, const unsigned char *input,
                       int32_t input_length) {
    int32_t p = 0;
    while (p < input_length) {
        const unsigned char b = input[p];
        switch (classify(b)) {
        case kTwoByteLead:
            MakeMultiByteData(output, length, input, &p, input_length);
            break;
        case kThreeDigit:
            MakeHalfKanaData(output, length, input, &p);
            break;
        case kPlain:
            put(output, length, b);
            p += g_Charctor_Size;
            break;
        }
    }
}

}  // extern "C"
