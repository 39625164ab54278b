// The case tables through the ARM objects in scanhost: each case's text goes
// to Check_GS1_Format inside the object of its rule mode, and, for the
// deliverables' own modes, through the whole data-edit entry.
#include <cstdio>
#include <cstring>

#include "object_parse.h"

namespace {

using gs1_cases::Case;
using gs1_cases::GuestCheckFormatState;

// The check-result deliverable of the case's mode; a mode no deliverable
// writes is parsed in Umbrisa.
std::string plugin_for_mode(int mode) {
    const char *name = quarlo_test::check_result_plugin_of_mode(mode);
    return name ? name : quarlo_test::check_result_plugin_of_mode(GS1_MODE_GENERAL);
}

class ArmCases : public testing::TestWithParam<Case> {};

TEST_P(ArmCases, CheckGs1FormatInTheObject) {
    const Case &c = GetParam();
    const std::string name = plugin_for_mode(c.mode);
    SKIP_UNLESS_BUILT(name);
    scanhost::Machine m(quarlo_test::plugin_image(name));
    m.init();

    gs1_cases::ObjectParse parse(m);
    const scanhost::CallReport r = parse.parse(c.text, c.mode);
    ASSERT_FALSE(r.fault.has_value()) << r.fault->message;
    EXPECT_EQ(r.heap.taken, 0u) << "the parse takes no heap";

    gs1_cases::expect_outcome(c, parse.outcome());
    EXPECT_EQ(parse.spare_slot(), std::vector<uint8_t>(gs1_cases::kGuestSlotSize, 0)) << "31st slot";
    EXPECT_EQ(parse.text_now(), parse.text()) << "the text is only read";
}

// Through the deliverable: the driver's parse state after the read, and the
// check result the deliverable appends to the data.
TEST_P(ArmCases, DataEditOfTheDeliverable) {
    const Case &c = GetParam();
    // No deliverable has an unknown mode: such a case, parsed as general,
    // goes through Umbrisa, whose mode stays 0.
    const bool known_mode = quarlo_test::check_result_plugin_of_mode(c.mode) != nullptr;
    const std::string name = plugin_for_mode(c.mode);
    SKIP_UNLESS_BUILT(name);
    scanhost::Machine m(quarlo_test::plugin_image(name));
    m.init();
    const std::vector<uint8_t> input(c.text.begin(), c.text.end());
    const scanhost::ReadReport r = m.data_edit(input);
    ASSERT_FALSE(r.fault.has_value()) << r.fault->message;
    quarlo_test::expect_sound_heap(r);
    EXPECT_EQ(r.ret, 0);
    const uint32_t state = m.symbol_address("chk_format");
    EXPECT_EQ(m.read(state + offsetof(GuestCheckFormatState, error), 1)[0], c.error) << c.name;
    EXPECT_EQ(static_cast<int32_t>(m.read_word(state + offsetof(GuestCheckFormatState, count))), c.count) << c.name;
    EXPECT_EQ(m.read(state + offsetof(GuestCheckFormatState, mode), 1)[0], known_mode ? c.mode : 0) << c.name;
    char tail[16];
    std::snprintf(tail, sizeof tail, c.error ? ",ERROR %03d" : ",OK", c.error);
    std::vector<uint8_t> want = input;
    want.insert(want.end(), tail, tail + std::strlen(tail));
    EXPECT_EQ(scanhost::escape_bytes(r.data), scanhost::escape_bytes(want)) << c.name;
}

GS1_ALL_CASE_SUITES(ArmCases);

}  // namespace
