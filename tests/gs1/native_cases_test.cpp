// The case tables against the native build of the checker.
#include <cstring>
#include <set>
#include <vector>

#include "gs1.h"
#include "native_parse.h"

namespace {

using gs1_cases::Case;

class NativeCases : public testing::TestWithParam<Case> {};

TEST_P(NativeCases, ErrorCountAndSlots) { gs1_cases::expect_outcome(GetParam(), gs1_cases::parse_natively(GetParam().text, GetParam().mode)); }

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
