// Conversion cases shared by the native driver test and the end-to-end
// suite: UTF-8 input in one-byte form and the expected result, written with
// '<' for 0x03 and '>' for 0x04.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandreth_cases {

using Bytes = std::vector<uint8_t>;

inline Bytes framed(const std::string &text) {
    Bytes out;
    for (char ch : text) out.push_back(ch == '<' ? 0x03 : ch == '>' ? 0x04 : static_cast<uint8_t>(ch));
    return out;
}

// One-byte data in two-byte form: every byte followed by `division`.
inline Bytes widen(const Bytes &narrow, uint8_t division) {
    Bytes out;
    for (uint8_t b : narrow) {
        out.push_back(b);
        out.push_back(division);
    }
    return out;
}

// Two-byte form of an input: the first character's second byte is the
// division byte, later second bytes hold `filler`, which must never count.
inline Bytes two_byte_input(const Bytes &narrow, uint8_t division, uint8_t filler = 0x81) {
    Bytes out;
    for (size_t i = 0; i < narrow.size(); ++i) {
        out.push_back(narrow[i]);
        out.push_back(i == 0 ? division : filler);
    }
    return out;
}

struct Case {
    Bytes input;
    std::string want;
    const char *why;
};

inline const std::vector<Case> &conversions() {
    static const std::vector<Case> cases = {
        {{0x41, 0x42, 0x43}, "ABC", "letters stand as they are"},
        {{0x41, 0x31}, "A<049>", "a digit becomes a framed code"},
        {{0x2B, 0x2F, 0x3A, 0x2A}, "<043><047>:*", "signs 0x2B..0x39 framed, neighbours plain"},
        {{0xE3, 0x81, 0x82}, "<33440>", "hiragana a"},
        {{0xE4, 0xBA, 0x9C}, "<34975>", "kanji U+4E9C"},
        {{0xE3, 0x80, 0x80}, "<33088>", "ideographic space 0x81 0x40"},
        {{0xEF, 0xBD, 0xB1}, "<177>", "half-width katakana"},
        {{0xEF, 0xBD, 0xA1}, "<161>", "first half-width katakana"},
        {{0xEF, 0xBE, 0x9F}, "<223>", "last half-width katakana"},
        {{0xC2, 0xA5}, "\\", "yen sign is 0x5C, copied"},
        {{0xE2, 0x80, 0xBE}, "~", "overline is 0x7E, copied"},
        {{0xE9, 0x87, 0x97}, "<64673>", "U+91D7 is 0xFC 0xA1"},
        {{0xE9, 0x87, 0x9A}, "<64672>", "U+91DA is 0xFC 0xA0"},
        {{0xEF, 0xBF, 0xA5}, "<33167>", "U+FFE5, the last entry"},
        // The fallback 0x81 0x45 for everything the table lacks.
        {{0x0D}, "<33093>", "control character"},
        {{0x5C}, "<33093>", "reverse solidus"},
        {{0x7E}, "<33093>", "tilde"},
        {{0xCE, 0x91}, "<33093>", "Greek capital alpha"},
        {{0xD0, 0x90}, "<33093>", "Cyrillic capital A"},
        {{0xEF, 0xBF, 0xA6}, "<33093>", "U+FFE6, beyond the last entry"},
        {{0xE3, 0x83, 0xBB}, "<33093>", "katakana middle dot converts the same"},
        // Malformed input as it comes.
        {{0xC0, 0x80}, "<33093>", "overlong U+0000"},
        {{0xE0, 0x81, 0x81}, "A", "overlong A"},
        {{0xED, 0xA0, 0x80}, "<33093>", "surrogate U+D800"},
        {{0xF0, 0x9F, 0x98, 0x80}, "", "four-byte sequence leaves nothing"},
        {{0x80}, "", "stray continuation byte"},
        {{0x41, 0xBF, 0xF8, 0x42}, "AB", "stray bytes between letters"},
        // A character cut off by the end of the data becomes the fallback.
        {{0xC3}, "<33093>", "two-byte lead at the end"},
        {{0xE3}, "<33093>", "three-byte lead at the end"},
        {{0x41, 0xE3, 0x81}, "A<33093>", "three-byte sequence missing its last byte"},
    };
    return cases;
}

// The console of one data edit: "A" and U+3042 in the one-byte form.
// Records of no known form: Vandreth passes them on untouched, takes no
// block and writes only its entry line.
struct Form {
    int32_t char_count, char_size;
    const char *why;
};
inline const Form kNoKnownForms[] = {
    {-1, -1, "the product of two negatives is positive"},
    {-0x7FFFFFF0, 2, "a byte length that wraps to 32"},
    {0x40000001, 4, "a byte length that wraps to 4"},
    {3, 3, "three bytes per character"},
    {11, 0, "a stride that never advances"},
    {5, -2, "a negative stride"},
    {-1, 1, "a negative count"},
    {INT32_MIN, 2, "the most negative count"},
    {0x7FFFFFFF, 2, "a byte length past 32 bits"},
    {429496730, 1, "ten times the length overflows 32 bits"},
    {214748365, 2, "ten times the length overflows 32 bits, two-byte form"},
};

inline const Bytes kConsoleSampleInput = {0x41, 0xE3, 0x81, 0x82};
inline const char kConsoleSampleLines[] =
    "\r\nQuarloPluginDataEdit\r\n"
    "Menu Data is: 4\r\n"
    "Shift-JIS is[0]: [0x41]\r\n"
    "Shift-JIS is[1]: [0x82]\r\n"
    "Shift-JIS is[2]: [0xa0]\r\n"
    "Buffer len : 4\r\n"
    "Data len : 3\r\n"
    "chk all len : 8\r\n"
    "all len : 8\r\n"
    "data len : 8\r\n";

}  // namespace vandreth_cases
