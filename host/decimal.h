// Decimal digits without the C library's division routine, and hexadecimal
// digits.
#ifndef HOST_DECIMAL_H
#define HOST_DECIMAL_H

#include <stdint.h>

namespace quarlo {

// Lower-case hexadecimal digits by value.
constexpr char kHexDigits[] = "0123456789abcdef";

// value / 10 by its reciprocal: one long multiply instead of a division call,
// exact for every 32-bit value.
inline uint32_t div10(uint32_t value) {
    return static_cast<uint32_t>((static_cast<uint64_t>(value) * 0xCCCCCCCDu) >> 35);
}

// Writes the signed decimal text of value (no padding) at `to`; returns the
// end of the text, at most 11 bytes on. Internal to each file that uses it:
// an out-of-line copy of an inline function would put a section group into
// the object.
static inline char *decimal_text(char *to, int32_t value) {
    char digits[10];
    char *first = digits + sizeof digits;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        const uint32_t rest = div10(magnitude);
        *--first = static_cast<char>('0' + (magnitude - rest * 10));
        magnitude = rest;
    } while (magnitude != 0);
    if (value < 0) *to++ = '-';
    while (first != digits + sizeof digits) *to++ = *first++;
    return to;
}

}  // namespace quarlo

#endif
