// The data-edit driver built natively (sanitizers apply), with the host
// layer replaced by recorders. Bytes behind the record's data hold
// continuation bytes, so a read past the end would change the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_api.h"
#include "vandreth.h"
#include "vandreth_cases.h"

namespace {
std::vector<const uint32_t *> g_played;
}

extern "C" {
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
        for (uint8_t division : {0x00, 0x5A}) {
            const Result two = edit(two_byte_input(c.input, division), 2);
            EXPECT_EQ(two.data, widen(want, division)) << c.why;
            EXPECT_EQ(two.char_count, static_cast<int32_t>(want.size())) << c.why;
        }
    }
}

TEST(DriverNative, GrowthLimit) {
    EXPECT_EQ(edit(Bytes(250, '1'), 1).data.size(), 1250u);
    EXPECT_TRUE(g_played.empty());
    const Result over = edit(Bytes(251, '1'), 1);
    EXPECT_EQ(over.data, Bytes(ErrorStringData, ErrorStringData + 16));
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0], OverFlowBeepSeq);
    const Result wide = edit(widen(Bytes(126, '1'), 0x00), 2);
    EXPECT_EQ(wide.data, widen(framed("OVERFLOW"), 0x00));
    EXPECT_EQ(wide.char_count, 8);
}

TEST(DriverNative, EmptyRecord) {
    for (int32_t char_size : {1, 2}) {
        const Result r = edit({}, char_size);
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.char_count, 0);
        EXPECT_EQ(r.console, "\r\nQuarloPluginDataEdit\r\n");
    }
}

TEST(DriverNative, ConsoleLines) {
    EXPECT_EQ(edit(kConsoleSampleInput, 1).console, kConsoleSampleLines);
}

}  // namespace
