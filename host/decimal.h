// Decimal digits without the C library's division routine.
#ifndef HOST_DECIMAL_H
#define HOST_DECIMAL_H

#include <stdint.h>

namespace quarlo {

// value / 10 by its reciprocal: one long multiply instead of a division call,
// exact for every 32-bit value.
inline uint32_t div10(uint32_t value) {
    return static_cast<uint32_t>((static_cast<uint64_t>(value) * 0xCCCCCCCDu) >> 35);
}

}  // namespace quarlo

#endif
