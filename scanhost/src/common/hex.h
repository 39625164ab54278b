// Hexadecimal forms of addresses and values in scanhost's messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace scanhost {

// 0x1f: a value or an offset, as short as it is.
inline std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// 0x0000001f: a guest address, always eight digits.
inline std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

}  // namespace scanhost
