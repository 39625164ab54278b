// Comparison of one parse outcome with its case, shared by the native and the
// end-to-end suites.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "gs1_cases.h"

namespace gs1_cases {

struct Outcome {
    int error = -1;
    int count = -1;
    std::vector<std::pair<std::string, std::string>> slots;  // all 30, as NUL-terminated texts
};

inline void expect_outcome(const Case &c, const Outcome &got) {
    SCOPED_TRACE("case: " + c.name + " (mode " + std::to_string(c.mode) + ")");
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.count, c.count);
    for (size_t k = 0; k < c.slots.size() && k < got.slots.size(); ++k) {
        EXPECT_EQ(got.slots[k].first, c.slots[k].first) << "slot " << k << " ai";
        EXPECT_EQ(got.slots[k].second, c.slots[k].second) << "slot " << k << " data";
    }
    // Slots beyond the count are never written.
    for (size_t k = c.count < 0 ? 0 : static_cast<size_t>(c.count); k < got.slots.size(); ++k) {
        EXPECT_EQ(got.slots[k].first, "") << "slot " << k;
        EXPECT_EQ(got.slots[k].second, "") << "slot " << k;
    }
}

inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name << " (mode " << c.mode << ")"; }

inline std::string case_label(const Case &c) {
    std::string out;
    for (char ch : c.name) out += (std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    return out;
}

}  // namespace gs1_cases
