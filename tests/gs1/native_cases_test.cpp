// The case tables against the native build of the checker.
#include <cstring>
#include <set>
#include <vector>

#include "gs1.h"
#include "gs1_expect.h"

namespace {

using gs1_cases::Case;

gs1_cases::Outcome parse(const Case &c) {
    // Both buffers have exactly their size on the heap, so that the sanitizer
    // reports any access past the slot array or past the text's NUL.
    std::vector<unsigned char> text(c.text.begin(), c.text.end());
    text.push_back('\0');
    std::vector<ElementSlot> slots(GS1_SLOT_COUNT);
    std::memset(slots.data(), 0, slots.size() * sizeof(ElementSlot));
    CheckFormatState state = {};
    state.source = text.data();
    state.separator = GS1_SEPARATOR;
    state.mode = static_cast<uint8_t>(c.mode);
    state.slots = slots.data();
    Check_GS1_Format(&state);

    gs1_cases::Outcome out;
    out.error = state.error;
    out.count = state.count;
    for (const ElementSlot &s : slots) {
        EXPECT_EQ(s.ai[GS1_AI_TEXT - 1], '\0');
        EXPECT_EQ(s.data[GS1_DATA_TEXT - 1], '\0');
        out.slots.emplace_back(s.ai, s.data);
    }
    return out;
}

class NativeCases : public testing::TestWithParam<Case> {};

TEST_P(NativeCases, ErrorCountAndSlots) { gs1_cases::expect_outcome(GetParam(), parse(GetParam())); }

GS1_ALL_CASE_SUITES(NativeCases);

TEST(CaseTables, ReachEveryCodeThatAnOperationSets) {
    // Codes 34 and 35 have texts but no operation sets them.
    std::set<int> reached;
    for (const Case &c : gs1_cases::all_cases()) reached.insert(c.error);
    std::set<int> want;
    for (int code = 0; code <= 33; ++code) want.insert(code);
    EXPECT_EQ(reached, want);
}

TEST(BillPaymentFields, TestCheckDigitsAreWhatTheCasesClaim) {
    // The zero-check-digit case must really end in 0, and the skewed ones must differ.
    EXPECT_EQ(gs1_cases::charge_field(gs1_cases::body_with_check_digit_zero()).back(), '0');
    EXPECT_NE(gs1_cases::charge_field(gs1_cases::body('1'), 3), gs1_cases::charge_field(gs1_cases::body('1')));
}

}  // namespace
