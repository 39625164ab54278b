// The case tables through the ARM objects in scanhost: each case's text goes
// to Check_GS1_Format inside the object of its rule mode, and, for the
// deliverables' own modes, through the whole data-edit entry.
#include <cstdio>
#include <cstring>

#include "object_parse.h"
#include "rule_cases.h"
#include "common/text.h"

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

// The pharmaceutical and medical-device operations alone, called by their
// exported names in every GS1 object (they are the object's interface, though
// the checker reaches their work by the rule applier): the table the native
// build runs.
TEST(ArmRuleOperations, ByTheirExportedNamesAsNatively) {
    for (const std::string &name : quarlo_test::gs1_plugins()) {
        REQUIRE_BUILT(name);
        scanhost::Machine m(quarlo_test::plugin_object(name));
        const uint32_t state = m.scratch(sizeof(GuestCheckFormatState));
        const uint32_t slots = m.scratch(gs1_cases::kGuestSlotsSize);
        for (const gs1_cases::RuleCase &c : gs1_cases::rule_cases()) {
            std::vector<uint8_t> slot_bytes(gs1_cases::kGuestSlotsSize, 0);
            for (size_t k = 0; k < c.elements.size(); ++k) {
                const auto [ai, data] = c.elements[k];
                std::memcpy(&slot_bytes[k * gs1_cases::kGuestSlotSize + offsetof(ElementSlot, ai)], ai, std::strlen(ai));
                std::memcpy(&slot_bytes[k * gs1_cases::kGuestSlotSize + offsetof(ElementSlot, data)], data, std::strlen(data));
            }
            m.write(slots, slot_bytes);
            m.write(state, std::vector<uint8_t>(sizeof(GuestCheckFormatState), 0));
            m.write_word(state + offsetof(GuestCheckFormatState, slots), slots);
            m.write_word(state + offsetof(GuestCheckFormatState, count), uint32_t(c.elements.size()));
            m.write(state + offsetof(GuestCheckFormatState, error), {uint8_t(gs1_cases::kStaleCode)});
            std::vector<uint32_t> args{state};
            if (c.slot >= 0) args.push_back(uint32_t(c.slot));
            const scanhost::CallReport r = m.call(c.operation, args);
            ASSERT_FALSE(r.fault.has_value()) << name << ": " << c.name << ": " << r.fault->message;
            EXPECT_EQ(m.read(state + offsetof(GuestCheckFormatState, error), 1)[0], c.expected) << name << ": " << c.name;
        }
    }
}

TEST_P(ArmCases, CheckGs1FormatInTheObject) {
    const Case &c = GetParam();
    const std::string name = plugin_for_mode(c.mode);
    REQUIRE_BUILT(name);
    scanhost::Machine m(quarlo_test::plugin_object(name));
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
    REQUIRE_BUILT(name);
    scanhost::Machine m(quarlo_test::plugin_object(name));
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
