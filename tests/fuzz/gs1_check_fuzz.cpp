// The GS1 checker on any text, in any rule mode (the four and any other
// byte, which reads as general) and from either character form, narrowed as
// the driver narrows it. Text and slots lie on the heap at their exact
// sizes, so the sanitizers see any access past them; the invariants of every
// parse are checked here.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "gs1.h"

namespace {

using quarlo_fuzz::finding;

// The first byte of every character, then the terminating zero.
std::vector<unsigned char> narrowed(const std::vector<uint8_t> &data, unsigned char_size) {
    std::vector<unsigned char> text;
    for (size_t i = 0; i < data.size(); i += char_size) text.push_back(data[i]);
    text.push_back('\0');
    return text;
}

void check_invariants(const CheckFormatState &state, const std::vector<ElementSlot> &slots) {
    if (state.count < 0 || state.count > GS1_SLOT_COUNT) finding("slot count out of range");
    if (state.error >= GS1_ERROR_CODES) finding("error code out of range");
    for (int k = 0; k < GS1_SLOT_COUNT; ++k) {
        const ElementSlot &s = slots[k];
        if (s.ai[GS1_AI_TEXT - 1] != '\0' || s.data[GS1_DATA_TEXT - 1] != '\0') finding("slot text not terminated");
        if (k >= state.count && (s.ai[0] != '\0' || s.data[0] != '\0')) finding("slot written past the count");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    quarlo_fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const unsigned char_size = 1 + in.choice(2);
    std::vector<unsigned char> text = narrowed(in.rest(), char_size);
    const std::vector<unsigned char> source = text;

    std::vector<ElementSlot> slots(GS1_SLOT_COUNT);
    std::memset(slots.data(), 0, slots.size() * sizeof(ElementSlot));
    CheckFormatState state = {};
    state.source = text.data();
    state.separator = GS1_SEPARATOR;
    state.mode = mode;
    state.slots = slots.data();
    state.count = static_cast<int32_t>(text.size() - 1);
    Check_GS1_Format(&state);

    if (text != source) finding("the source text was changed");
    if (state.source != text.data() || state.slots != slots.data()) finding("the state's buffers were replaced");
    check_invariants(state, slots);
    if (state.error == 0 && std::memchr(source.data(), '\0', source.size() - 1) != nullptr)
        finding("a read holding a NUL passed");
    return 0;
}
