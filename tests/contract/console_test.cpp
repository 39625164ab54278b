// The console line builder built natively: the pieces it puts together, and
// lines longer than its own buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "console.h"

namespace {

using quarlo::ConsoleLine;

// Captures what a callable prints to stdout and compares it byte for byte with text built another
// way: by snprintf for numbers, by joining strings for long text. line_of flushes before it ends
// the capture, since bytes still in stdout's buffer would be missed.
template <typename Build>
std::string line_of(Build build) {
    testing::internal::CaptureStdout();
    build();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(ConsoleLine, DecimalsAsPrintfWritesThem) {
    // INT32_MIN has no positive int32_t counterpart, so a conversion that simply negates its
    // argument would fail on it.
    for (int32_t value : {0, 7, -1, 10, 99, 100, 1234567, INT32_MAX, INT32_MIN, -2147483647}) {
        char want[32];
        std::snprintf(want, sizeof want, "v %d\r\n", value);
        EXPECT_EQ(line_of([&] { ConsoleLine().text("v ").decimal(value).end(); }), want) << value;
    }
}

TEST(ConsoleLine, TwoHexDigitsAsPrintfWritesThem) {
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        char want[16];
        std::snprintf(want, sizeof want, "[0x%02x]\r\n", byte);
        EXPECT_EQ(line_of([&] { ConsoleLine().text("[0x").hex2(static_cast<uint8_t>(byte)).text("]").end(); }), want);
    }
}

TEST(ConsoleLine, TextIsNeverAFormatAndLongLinesArriveWhole) {
    std::string text;
    // A percent sign lands at 0, 7, 14 and so on.
    for (int i = 0; i < 3000; ++i) text += static_cast<char>(i % 7 == 0 ? '%' : 'a' + i % 26);
    EXPECT_EQ(line_of([&] { ConsoleLine().text("Menu Data is: ").text(text.data(), text.size()).end(); }),
              "Menu Data is: " + text + "\r\n");
    EXPECT_EQ(line_of([] { quarlo::console_line("%s%n"); }), "%s%n\r\n");
}

}  // namespace
