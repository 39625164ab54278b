// One parse with the natively built checker, as the native suites run it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "gs1.h"
#include "gs1_expect.h"

namespace gs1_cases {

// Both buffers have exactly their size on the heap, so that the sanitizers
// report any access past the slot array or past the text's NUL.
inline Outcome parse_natively(const std::string &read, int mode) {
    std::vector<unsigned char> text(read.begin(), read.end());
    text.push_back('\0');
    std::vector<ElementSlot> slots(GS1_SLOT_COUNT);
    std::memset(slots.data(), 0, slots.size() * sizeof(ElementSlot));
    CheckFormatState state = {};
    state.source = text.data();
    state.separator = GS1_SEPARATOR;
    state.mode = static_cast<uint8_t>(mode);
    state.slots = slots.data();
    state.count = static_cast<int32_t>(read.size());
    Check_GS1_Format(&state);

    Outcome out;
    out.error = state.error;
    out.count = state.count;
    for (const ElementSlot &s : slots) {
        EXPECT_EQ(s.ai[GS1_AI_TEXT - 1], '\0');
        EXPECT_EQ(s.data[GS1_DATA_TEXT - 1], '\0');
        out.slots.emplace_back(s.ai, s.data);
    }
    return out;
}

}  // namespace gs1_cases
