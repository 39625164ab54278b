// The decoding behind the CLI's readable output: Shift-JIS, UTF-8 and
// Vandreth's framed codes.
#include <gtest/gtest.h>

#include "plugin_objects.h"
#include "plugins/decode.h"
#include "session/sjis_losses.h"

using namespace scanhost;
using quarlo_test::bytes;

namespace {

TEST(Decode, ShiftJisToUtf8) {
    struct Case {
        std::vector<uint8_t> sjis;
        const char *utf8;
    } cases[] = {
        {{0x93, 0xFA}, "日"},          {{0x82, 0xA0}, "あ"}, {{0xB1}, "ｱ"},
        {{0x41, 0x5C, 0x7E}, "A\\~"},  // CP932 keeps ASCII as it is
        {{0x81, 0x45}, "・"},          {{0x82}, "\xEF\xBF\xBD"},  // a lead byte alone
        {{0xA0, 0x41}, "\xEF\xBF\xBD" "A"},
        {{}, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(sjis_to_utf8(c.sjis), c.utf8);
}

TEST(Decode, Utf8Check) {
    for (const char *good : {"", "abc", "é", "日本", "\xF0\x9F\x98\x80"}) EXPECT_TRUE(is_utf8(bytes(good))) << good;
    for (const char *bad : {"\x80", "\xC3", "\xC0\x80", "\xE3\x81", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "a\xFF"})
        EXPECT_FALSE(is_utf8(bytes(bad))) << bad;
}

TEST(Decode, FramedCodesReadBack) {
    auto pieces = read_framed_codes(bytes("A\x03" "049\x04\x03" "37882\x04\x03" "177\x04"));
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_FALSE(pieces[0].framed);
    EXPECT_EQ(pieces[0].text, "A");
    EXPECT_EQ(pieces[1].sjis, (std::vector<uint8_t>{0x31}));
    EXPECT_EQ(pieces[2].sjis, (std::vector<uint8_t>{0x93, 0xFA}));
    EXPECT_EQ(pieces[2].text, "日");
    EXPECT_EQ(pieces[3].text, "ｱ");
    EXPECT_EQ(framed_codes_text(pieces), "A1日ｱ");
    // An unclosed frame and a frame of four digits are plain bytes.
    EXPECT_EQ(read_framed_codes(bytes("\x03" "12")).size(), 3u);
    EXPECT_EQ(read_framed_codes(bytes("\x03" "1234\x04")).size(), 6u);
}

TEST(Decode, BytesVandrethDrops) {
    const auto dropped = [](const std::vector<uint8_t> &text) {
        return dropped_offsets(ShiftJisTable().losses(text, 1));
    };
    EXPECT_EQ(dropped(bytes("\xF0\x9F\x98\x80x")), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(dropped(bytes("a\x80" "b")), (std::vector<size_t>{1}));
    EXPECT_EQ(dropped(bytes("\xF8\x80")), (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(dropped(bytes("日é\xC0\x80")).empty());  // overlong forms decode
    EXPECT_TRUE(dropped(bytes("\xE6\x97")).empty());  // cut off: the fallback, not dropped
}

}  // namespace
