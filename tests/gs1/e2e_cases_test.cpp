// The case tables through the ARM objects in scanhost: each case's text goes
// to Check_GS1_Format inside the object of its rule mode, and, for the
// deliverables' own modes, through the whole data-edit entry.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gs1_expect.h"
#include "plugin_harness.h"

namespace {

using gs1_cases::Case;

// Guest layouts of the 32-bit object (asserted when the parser is built for ARM).
constexpr uint32_t kSlotSize = 76, kAiText = 5;
constexpr uint32_t kStateSize = 20, kOffSource = 0, kOffSeparator = 4, kOffMode = 5, kOffSlots = 8,
                   kOffCount = 12, kOffError = 16;
constexpr uint32_t kSlots = 30;

const char *plugin_for_mode(int mode) {
    switch (mode) {
    case 2: return "Tirzello";
    case 3: return "Selvane";
    case 4: return "Rostiva";
    default: return "Umbrisa";
    }
}

bool have(const std::string &name) { return std::filesystem::exists(quarlo_test::plugin_path(name)); }

std::string text_at(const std::vector<uint8_t> &bytes, uint32_t from, uint32_t size) {
    std::string out;
    for (uint32_t i = from; i < from + size && bytes[i] != 0; ++i) out += static_cast<char>(bytes[i]);
    return out;
}

class ArmCases : public testing::TestWithParam<Case> {};

TEST_P(ArmCases, CheckGs1FormatInTheObject) {
    const Case &c = GetParam();
    const std::string name = plugin_for_mode(c.mode);
    if (!have(name)) GTEST_SKIP() << name << " not built";
    scanhost::Machine m(quarlo_test::plugin_image(name));
    m.init();

    // One slot more than the array holds: it must stay zero.
    const uint32_t slots = m.scratch((kSlots + 1) * kSlotSize);
    m.write(slots, std::vector<uint8_t>((kSlots + 1) * kSlotSize, 0));
    std::vector<uint8_t> text(c.text.begin(), c.text.end());
    text.push_back(0);
    const uint32_t source = m.scratch(static_cast<uint32_t>(text.size()));
    m.write(source, text);
    const uint32_t state = m.scratch(kStateSize);
    m.write(state, std::vector<uint8_t>(kStateSize, 0));
    m.write_word(state + kOffSource, source);
    m.write(state + kOffSeparator, {0x1d, static_cast<uint8_t>(c.mode)});
    m.write_word(state + kOffSlots, slots);

    const scanhost::CallReport r = m.call("Check_GS1_Format", {state});
    ASSERT_FALSE(r.fault.has_value()) << r.fault->message;
    EXPECT_EQ(r.heap.taken, 0u) << "the parse takes no heap";

    gs1_cases::Outcome got;
    got.error = m.read(state + kOffError, 1)[0];
    got.count = static_cast<int32_t>(m.read_word(state + kOffCount));
    const std::vector<uint8_t> all = m.read(slots, kSlots * kSlotSize);
    for (uint32_t k = 0; k < kSlots; ++k)
        got.slots.emplace_back(text_at(all, k * kSlotSize, kAiText), text_at(all, k * kSlotSize + kAiText, kSlotSize - kAiText));
    gs1_cases::expect_outcome(c, got);
    EXPECT_EQ(m.read(slots + kSlots * kSlotSize, kSlotSize), std::vector<uint8_t>(kSlotSize, 0)) << "31st slot";
    EXPECT_EQ(m.read(source, static_cast<uint32_t>(text.size())), text) << "the text is only read";
}

// Through the deliverable: the driver's parse state after the read, and the
// check result the deliverable appends to the data.
TEST_P(ArmCases, DataEditOfTheDeliverable) {
    const Case &c = GetParam();
    // No deliverable has an unknown mode: such a case, parsed as general,
    // goes through Umbrisa, whose mode stays 0.
    const bool known_mode = c.mode == 0 || c.mode == 2 || c.mode == 3 || c.mode == 4;
    const std::string name = plugin_for_mode(c.mode);
    if (!have(name)) GTEST_SKIP() << name << " not built";
    scanhost::Machine m(quarlo_test::plugin_image(name));
    m.init();
    const std::vector<uint8_t> input(c.text.begin(), c.text.end());
    const scanhost::ReadReport r = m.data_edit(input);
    ASSERT_FALSE(r.fault.has_value()) << r.fault->message;
    quarlo_test::expect_sound_heap(r);
    EXPECT_EQ(r.ret, 0);
    const uint32_t state = m.symbol_address("chk_format");
    EXPECT_EQ(m.read(state + kOffError, 1)[0], c.error) << c.name;
    EXPECT_EQ(static_cast<int32_t>(m.read_word(state + kOffCount)), c.count) << c.name;
    EXPECT_EQ(m.read(state + kOffMode, 1)[0], known_mode ? c.mode : 0) << c.name;
    char tail[16];
    std::snprintf(tail, sizeof tail, c.error ? ",ERROR %03d" : ",OK", c.error);
    std::vector<uint8_t> want = input;
    want.insert(want.end(), tail, tail + std::strlen(tail));
    EXPECT_EQ(scanhost::escape_bytes(r.data), scanhost::escape_bytes(want)) << c.name;
}

GS1_ALL_CASE_SUITES(ArmCases);

}  // namespace
