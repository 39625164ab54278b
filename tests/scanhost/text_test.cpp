// Escaping, C escapes and HRI input of the CLI.
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "common/text.h"

using namespace scanhost;

namespace {

// Going through std::string means a literal ends at its first NUL, so expected values with a NUL
// are written as vectors instead.
std::vector<uint8_t> b(const std::string &s) { return {s.begin(), s.end()}; }

TEST(Text, EscapesRoundTrip) {
    std::vector<uint8_t> all;
    // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
    for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
    EXPECT_EQ(unescape(escape_bytes(all)), all);
    EXPECT_EQ(escape_bytes(b("a\tb\r\n\\\x1d")), "a\\tb\\r\\n\\\\\\x1d");
    EXPECT_EQ(escape_bytes({0x82, 0xa0}), "\\x82\\xa0");
    EXPECT_EQ(escape_bytes(b("say \"hi\"")), "say \\\"hi\\\"");  // a quote in shown data stays inside the quotes
}

// In \x1dA the A is data, unlike in a C literal, where it would be a third hex digit. One digit is
// enough, as in \x9, but none, as in \xg, is an error.
TEST(Text, UnescapeTakesAtMostTwoHexDigits) {
    EXPECT_EQ(unescape("\\x1dA"), b("\x1d" "A"));
    EXPECT_EQ(unescape("\\x41\\x9"), b("A\x09"));
    EXPECT_EQ(unescape("\\0"), std::vector<uint8_t>{0});
    for (const char *bad : {"\\", "\\q", "\\xg"}) EXPECT_THROW(unescape(bad), std::invalid_argument) << bad;
}

// A GS goes in only after a variable-length element that another one follows: (10)ABC(21)XYZ gets
// one, while (01) with its 14 digits and a last element get none.
TEST(Text, HriBecomesRawElementStrings) {
    struct Case {
        const char *hri, *raw;
    } cases[] = {
        {"(01)04912345678904(10)ABC", "0104912345678904" "10ABC"},
        {"(10)ABC(01)04912345678904", "10ABC\x1d" "0104912345678904"},  // GS after a variable element
        {"(10)ABC(21)XYZ", "10ABC\x1d" "21XYZ"},
        {"(01)04912345678904(17)250101(10)A1", "0104912345678904" "17250101" "10A1"},
        {"(00)123456789012345675", "00123456789012345675"},
        {"(8200)http://x(11)240101", "8200http://x\x1d" "11240101"},
        {"(10)A\\(B\\)(21)C)D", "10A(B)\x1d" "21C)D"},  // \( and \) in the data; ) alone too
        {"(10)A\\x2fB", "10A/B"},                        // the escape form's escapes
    };
    for (const auto &c : cases) EXPECT_EQ(hri_to_raw(c.hri), b(c.raw)) << c.hri;
    // Refused are text before the first parenthesis, an unclosed, one-digit or non-digit
    // identifier, empty input, an element without data and an unknown escape.
    for (const char *bad : {"01)x", "(01", "(1)x", "(01a)x", "", "(10)(11)240101", "(10)A(21)", "(10)\\q"})
        EXPECT_THROW(hri_to_raw(bad), std::invalid_argument) << bad;
}

}  // namespace
