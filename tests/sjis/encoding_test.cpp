// Output encoding: plain bytes, framed codes, division bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vandreth.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Expected output in a readable form: "<12345>" is 0x03, the digits, 0x04.
Bytes framed(const std::string &text) {
    Bytes out;
    for (char ch : text) out.push_back(ch == '<' ? 0x03 : ch == '>' ? 0x04 : static_cast<unsigned char>(ch));
    return out;
}

// Every byte followed by the division byte.
Bytes widen(const Bytes &narrow, unsigned char division) {
    Bytes out;
    for (unsigned char b : narrow) {
        out.push_back(b);
        out.push_back(division);
    }
    return out;
}

Bytes encode(const Bytes &input, int32_t char_size, unsigned char division, int32_t start_length = 0) {
    g_Charctor_Size = char_size;
    g_Division_Char = division;
    // Room for the longest result plus a guard area that must stay untouched.
    Bytes out(start_length + 14 * input.size() + 32, 0xEE);
    int32_t length = start_length;
    CheckCharctorData(out.data(), &length, input.data(), static_cast<int32_t>(input.size()));
    for (size_t i = length; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written beyond length at " << i;
    out.resize(length);
    return Bytes(out.begin() + start_length, out.end());
}

struct Case {
    Bytes input;
    std::string want;
    const char *why;
};

const Case kCases[] = {
    {{0x82, 0xA0}, "<33440>", "two-byte code"},
    {{0x81, 0x40}, "<33088>", "lowest two-byte code"},
    {{0xFC, 0xFC}, "<64764>", "highest lead and trail"},
    {{0x9F, 0x40}, "<40768>", "last lead of the first range"},
    {{0xE0, 0x40}, "<57408>", "first lead of the second range"},
    {{0x2B}, "<043>", "first sign with a framed code"},
    {{0x39}, "<057>", "digit nine"},
    {{0xA1}, "<161>", "first half-width katakana"},
    {{0xDF}, "<223>", "last half-width katakana"},
    {{0x2A, 0x3A, 0x41, 0x80, 0xA0, 0xFD, 0xFF, 0x01, 0x00}, std::string("*:A\x80\xA0\xFD\xFF\x01", 8) + '\0',
     "plain bytes"},
    {{0x41, 0x31, 0x82, 0xA0, 0xB1}, "A<049><33440><177>", "mixed"},
    {{}, "", "empty input"},
    // A lead byte without its trail stands for the fallback character.
    {{0x82}, "<33093>", "lone lead byte"},
    {{0x41, 0xFC}, "A<33093>", "lone lead byte after a letter"},
};

TEST(Encoding, OneBytePerCharacter) {
    for (const Case &c : kCases) EXPECT_EQ(encode(c.input, 1, 0x00), framed(c.want)) << c.why;
}

TEST(Encoding, TwoBytesPerCharacterAppendsTheDivisionByte) {
    for (unsigned char division : {0x00, 0x5A}) {
        for (const Case &c : kCases) {
            // The input's odd bytes are the received division bytes; the
            // encoding skips them whatever they hold.
            Bytes input;
            for (unsigned char b : c.input) {
                input.push_back(b);
                input.push_back(0x31);
            }
            EXPECT_EQ(encode(input, 2, division), widen(framed(c.want), division)) << c.why;
        }
    }
}

TEST(Encoding, LoneLeadByteAtOddLengthInTwoByteForm) {
    // Lead at the last even position, its trail missing: the data ends on
    // the lead's division byte.
    EXPECT_EQ(encode({0x82, 0x00}, 2, 0x00), widen(framed("<33093>"), 0x00));
    // A truncated record whose last character lacks its division byte.
    EXPECT_EQ(encode({0x41, 0x00, 0x82}, 2, 0x00), widen(framed("A<33093>"), 0x00));
}

TEST(Encoding, AppendsAtTheCurrentLength) {
    EXPECT_EQ(encode({0x82, 0xA0}, 1, 0x00, 5), framed("<33440>"));
}

TEST(Encoding, OverflowTextEncodesToItself) {
    EXPECT_EQ(encode(Bytes(ErrorStringData, ErrorStringData + 16), 1, 0x00),
              Bytes(ErrorStringData, ErrorStringData + 16));
    EXPECT_EQ(encode(Bytes(ErrorStringData, ErrorStringData + 16), 2, 0x07), widen(framed("OVERFLOW"), 0x07));
}

TEST(Encoding, MakeMultiByteDataAdvancesPastBothBytes) {
    struct Case {
        int32_t char_size;
        Bytes input;
        int32_t want_position;
    };
    const Case cases[] = {
        {1, {0x82, 0xA0, 0x41}, 2},
        {2, {0x82, 0x00, 0xA0, 0x00, 0x41, 0x00}, 4},
        {1, {0x82}, 1},         // lone lead: consumed alone
        {2, {0x82, 0x00}, 2},
    };
    for (const Case &c : cases) {
        g_Charctor_Size = c.char_size;
        g_Division_Char = 0;
        unsigned char out[32];
        int32_t length = 0, position = 0;
        MakeMultiByteData(out, &length, c.input.data(), &position, static_cast<int32_t>(c.input.size()));
        EXPECT_EQ(position, c.want_position);
        EXPECT_EQ(length, 7 * c.char_size);
    }
}

TEST(Encoding, SetMultiByteDivisionOnlyInTwoByteForm) {
    unsigned char buffer[4] = {0, 0, 0, 0};
    int32_t length = 1;
    g_Division_Char = 0x77;
    g_Charctor_Size = 1;
    SetMultiByteDivision(buffer, &length);
    EXPECT_EQ(length, 1);
    g_Charctor_Size = 2;
    SetMultiByteDivision(buffer, &length);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(buffer[1], 0x77);
}

}  // namespace
