// The data-edit driver built natively (sanitizers apply), with the host
// layer replaced by recorders. Bytes behind the record's data hold
// continuation bytes, so a read past the end would change the result.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plugin_api.h"
#include "plugin_objects.h"
#include "vandreth.h"
#include "vandreth_cases.h"
#include "common/text.h"

namespace {
// Filled by quarlo_play and emptied before each data edit, so it holds the sequences of the latest
// edit alone.
std::vector<const uint32_t *> g_played;
}

extern "C" {
// Keeps the pointer and not the contents, so a test can tell which sequence was played by
// comparing addresses.
void quarlo_play(const uint32_t *sequence) { g_played.push_back(sequence); }
void quarlo_banner(const char *) {}
int quarlo_register_entries(uint32_t) { return 0; }
void quarlo_menu_common(const char *) {}
}

namespace {

using namespace vandreth_cases;

struct Result {
    int ret;
    Bytes data;
    int32_t char_count;
    std::string console;
};

// Runs one edit on a copy of the input with 1000 bytes of room behind it. The count is the byte
// length divided by char_size, so four bytes at size 2 give two characters. The result holds the
// bytes that the record claims after the call.
Result edit(const Bytes &input, int32_t char_size) {
    // Data, then the host's spare room filled with continuation bytes.
    Bytes buffer(input);
    buffer.resize(input.size() + 1000, 0x82);
    ScanDataRecord record{};
    record.data = buffer.data();
    record.char_count = static_cast<int32_t>(input.size()) / char_size;
    record.char_size = char_size;
    g_played.clear();
    testing::internal::CaptureStdout();
    const int ret = QuarloPluginDataEdit(&record);
    std::fflush(stdout);
    Result r{ret, {}, record.char_count, testing::internal::GetCapturedStdout()};
    // After a return of 0 the record's new count sets the length in bytes: 8 characters of size 2
    // are 16 bytes. After any other return the span is that of the input, so a caller sees whether
    // those bytes changed.
    const size_t written = ret == 0 ? static_cast<size_t>(record.char_count * char_size) : input.size();
    r.data.assign(buffer.begin(), buffer.begin() + written);
    return r;
}

TEST(DriverNative, ConversionsInBothForms) {
    for (const Case &c : conversions()) {
        const Bytes want = framed(c.want);
        const Result one = edit(c.input, 1);
        EXPECT_EQ(one.ret, 0) << c.why;
        EXPECT_EQ(one.data, want) << c.why;
        EXPECT_TRUE(g_played.empty()) << c.why;
        // Two different values, so that a division byte fixed at zero would fail the second round.
        for (uint8_t division : {0x00, 0x5A}) {
            const Result two = edit(two_byte_input(c.input, division), 2);
            EXPECT_EQ(two.data, widen(want, division)) << c.why;
            // The count is in characters: "A<049>" is six characters whether it takes 6 bytes or
            // 12.
            EXPECT_EQ(two.char_count, static_cast<int32_t>(want.size())) << c.why;
        }
    }
}

// A digit becomes five bytes, so 250 digits give 1250, which is just 250 + 1000, while 251 give
// 1255 against a limit of 1251. In the two-byte form 126 digits are 252 bytes and would give 1260,
// against 1252.
TEST(DriverNative, GrowthLimit) {
    EXPECT_EQ(edit(Bytes(250, '1'), 1).data.size(), 1250u);
    EXPECT_TRUE(g_played.empty());
    const Result over = edit(Bytes(251, '1'), 1);
    EXPECT_EQ(over.data, Bytes(ErrorStringData, ErrorStringData + 16));
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0], OverFlowBeepSeq);
    // This call empties g_played, so the checks on the beep of the previous edit have to stand
    // before it.
    const Result wide = edit(widen(Bytes(126, '1'), 0x00), 2);
    EXPECT_EQ(wide.data, widen(framed("OVERFLOW"), 0x00));
    EXPECT_EQ(wide.char_count, 8);
}

TEST(DriverNative, EmptyRecord) {
    for (int32_t char_size : {1, 2}) {
        // The buffer still holds 1000 filler bytes although the count is 0, so converting any of
        // them would show in the count or the console.
        const Result r = edit({}, char_size);
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.char_count, 0);
        EXPECT_EQ(r.console, "\r\nQuarloPluginDataEdit\r\n");
    }
}

TEST(DriverNative, ConsoleLines) {
    EXPECT_EQ(edit(kConsoleSampleInput, 1).console, kConsoleSampleLines);
}

// Records of no known form come back untouched; the data lies in a buffer
// of its own size, so a read or write outside it is a sanitizer finding.
TEST(DriverNative, RecordsOfNoKnownFormPassUntouched) {
    const Bytes data = {0x41, 0xE3, 0x81, 0x82, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36};
    for (const Form &f : kNoKnownForms) {
        // A fresh copy for each form, so damage done under one form cannot carry over into the
        // next.
        Bytes buffer = data;
        ScanDataRecord record{};
        record.data = buffer.data();
        record.char_count = f.char_count;
        record.char_size = f.char_size;
        g_played.clear();
        testing::internal::CaptureStdout();
        const int ret = QuarloPluginDataEdit(&record);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nQuarloPluginDataEdit\r\n") << f.why;
        EXPECT_EQ(ret, 0) << f.why;
        EXPECT_EQ(record.char_count, f.char_count) << f.why;
        EXPECT_EQ(record.char_size, f.char_size) << f.why;
        EXPECT_EQ(buffer, data) << f.why;
        EXPECT_TRUE(g_played.empty()) << f.why;
    }
}

// Random bytes, mostly UTF-8 of every length with some cut off, stray or
// overlong: the object in scanhost gives the same record and sequence as the
// native build, in both forms.
TEST(DriverNative, TheObjectAgreesOnRandomText) {
    // The fixed seed makes a failure repeatable. The draws inside a braced list run from left to
    // right, so their order is fixed too.
    std::mt19937 rng(42);
    // The cast keeps eight bits, so n may be at most 0x100.
    auto pick = [&](unsigned n) { return static_cast<uint8_t>(rng() % n); };
    scanhost::Machine m(quarlo_test::plugin_object("Vandreth"));
    ASSERT_EQ(m.init().ret, 0);
    for (int i = 0; i < 300; ++i) {
        Bytes text;
        const int chars = 1 + pick(40);
        for (int c = 0; c < chars; ++c) {
            // Values 4 and 5 both reach the default, so about a third of the draws are single raw
            // bytes, which supply the stray and cut-off sequences.
            switch (pick(6)) {
            case 0: text.push_back(pick(0x80)); break;
            case 1: text.insert(text.end(), {uint8_t(0xC0 | pick(0x20)), uint8_t(0x80 | pick(0x40))}); break;
            case 2: text.insert(text.end(), {uint8_t(0xE0 | pick(0x10)), uint8_t(0x80 | pick(0x40)), uint8_t(0x80 | pick(0x40))}); break;
            // Gives U+3040 to U+30BF, where many code points have a Shift-JIS code; the other
            // ranges mostly miss the table.
            case 3: text.insert(text.end(), {0xE3, uint8_t(0x81 + pick(2)), uint8_t(0x80 | pick(0x40))}); break;
            default: text.push_back(pick(0x100)); break;
            }
        }
        for (int32_t size : {1, 2}) {
            const Bytes input = size == 1 ? text : two_byte_input(text, pick(0x100));
            const Result native = edit(input, size);
            const size_t native_played = g_played.size();
            const scanhost::ReadReport arm = m.data_edit(input, size);
            ASSERT_FALSE(arm.fault) << arm.fault->message;
            quarlo_test::expect_sound_heap(arm);
            ASSERT_EQ(arm.ret, native.ret);
            ASSERT_EQ(arm.char_count, native.char_count) << scanhost::escape_bytes(input);
            ASSERT_EQ(arm.data, native.data) << scanhost::escape_bytes(input);
            ASSERT_EQ(arm.sequences.size(), native_played);
        }
    }
}

}  // namespace
