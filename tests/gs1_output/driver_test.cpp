// The data-edit flow around the composers: the code-id filter, heap refusal
// at each of the three blocks, the defaults after start-up, and results that
// fill the record's buffer to its last byte.
#include <array>
#include <climits>
#include <map>

#include "output_harness.h"

namespace {

using namespace gs1_output;

// A passing and a failing read of each deliverable's rule set.
std::string passing_read(const std::string &name) {
    if (name == "Rostiva") return gs1_output::charge_element('5');
    if (name == "Selvane" || name == "Tirzello") return "01" + gs1_output::gtin('0');
    return "10ABC" GS "21XYZ";
}
const std::string kFailing = "250ABC";  // error 5 in the general rules, 17, 23 or 30 in the others

TEST(Driver, DefaultsAfterStartUp) {
    const std::map<std::string, std::array<int32_t, 6>> defaults = {
        {"Orvinda", {0, 1, 0, 8, 17, 0}},  {"Pellaro", {0, 1, 0, 8, 18, 0}},  {"Quenlith", {1, 1, 0, 9, 15, 0}},
        {"Rostiva", {0, 0, 1, 8, 15, 0}},  {"Selvane", {0, 0, 1, 8, 15, 0}},  {"Tirzello", {0, 0, 1, 8, 15, 0}},
        {"Umbrisa", {0, 0, 1, 8, 15, 0}},
    };
    const char *const names[] = {"g_AI_Num_Disp",    "g_AI_Data_Disp",    "g_AI_Err_Disp",
                                 "g_AI_Num_Div_Str", "g_AI_Data_Div_Str", "g_Date_Format"};
    for (const auto &[name, want] : defaults) {
        REQUIRE_BUILT(name);
        Plugin p(name);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p.setting(names[i]), want[i]) << name << " " << names[i];
    }
}

// The start-up lines: a framed title, then, once the entry table is
// registered, a framed second title; a refused table ends after the first.
TEST(Driver, StartUpLines) {
    const std::string frame = "/******************************/\r\n";
    const std::string plugin = frame + "     Kestrane Plugin\r\n" + frame;
    const struct {
        bool accept_registration;
        int32_t ret;
        std::string lines;
    } starts[] = {
        {true, 0, plugin + frame + "     AREA Initialize\r\n" + frame},
        {false, -1, plugin + "Plugin APIs Registration Failed\r\n"},
    };
    for (const std::string &name : quarlo_test::gs1_plugins()) {
        REQUIRE_BUILT(name);
        for (const auto &s : starts) {
            scanhost::HostOptions options;
            options.accept_registration = s.accept_registration;
            scanhost::Machine m(quarlo_test::plugin_object(name), options);
            const scanhost::CallReport r = m.init();
            ASSERT_FALSE(r.fault) << r.fault->message;
            EXPECT_EQ(r.ret, s.ret) << name;
            m.flush_console();
            EXPECT_EQ(shown(m.console_total()), shown(s.lines)) << name;
        }
    }
}

// Only the four code ids of the GS1 symbologies are edited; any other read
// passes untouched, takes nothing and plays nothing.
TEST(Driver, CodeIdFilter) {
    const uint8_t refused[] = {0x00, 0x41, 0x48, 0x4A, 0x69, 0x78, 0x7A, 0x7C, 0x7E, 0xFF};
    const uint8_t accepted[] = {0x49, 0x79, 0x7B, 0x7D};
    for (const std::string &name : quarlo_test::gs1_plugins()) {
        REQUIRE_BUILT(name);
        // With the report on, a failing read is changed by every deliverable.
        Plugin p(name, {"AIERRON"});
        for (uint8_t id : refused) {
            for (const std::string &read : {passing_read(name), kFailing}) {
                const scanhost::ReadReport r = p.read(quarlo_test::bytes(read), 1, id);
                EXPECT_EQ(r.ret, 0);
                EXPECT_FALSE(r.record_changed) << name << " id " << int(id);
                EXPECT_TRUE(r.sequences.empty()) << name << " id " << int(id);
                EXPECT_EQ(r.heap.taken, 0u) << name << " id " << int(id);
                EXPECT_EQ(shown(r.console), shown("\r\nQuarloPluginDataEdit\r\n")) << name;
            }
        }
        for (uint8_t id : accepted) {
            const scanhost::ReadReport r = p.read(quarlo_test::bytes(kFailing), 1, id);
            EXPECT_EQ(r.ret, 0);
            EXPECT_TRUE(r.record_changed) << name << " id " << int(id);
            EXPECT_EQ(r.sequences.size(), 1u) << name << " id " << int(id);
            EXPECT_EQ(r.heap.taken, 3u);
            EXPECT_EQ(r.heap.released, 3u);
        }
    }
}

// A record whose character size is neither 1 nor 2, whose count is negative,
// or whose output buffer (ten times the data length and the longest report)
// would not fit in 32 bits has no form to walk: it passes untouched, takes
// nothing and plays nothing. (A size of 0 would never advance through the
// data.)
TEST(Driver, RecordsOfNoKnownFormPassUntouched) {
    const struct {
        int32_t char_count, char_size;
    } forms[] = {{11, 0},          {3, 3},          {2, 4},          {11, -1},         {5, -2},
                 {-1, 1},          {-1, 2},         {INT32_MIN, 2},  {-1, -1},         {-0x7FFFFFF0, 2},
                 {0x40000001, 4},  {0x7FFFFFFF, 2}, {429496729, 1},  {214748364, 2}};
    const std::vector<uint8_t> data = quarlo_test::bytes("10ABC" GS "21XYZ");
    for (const std::string &name : quarlo_test::gs1_plugins()) {
        REQUIRE_BUILT(name);
        Plugin p(name, {"AIERRON"});
        scanhost::Machine &m = p.machine();
        const uint32_t data_at = m.scratch(static_cast<uint32_t>(data.size()));
        // The guest record: host_word, data, char_count, char_size, code_id.
        constexpr uint32_t kRecordSize = 20;
        const uint32_t record_at = m.scratch(kRecordSize);
        for (const auto &f : forms) {
            const std::string what = name + " count " + std::to_string(f.char_count) + " size " + std::to_string(f.char_size);
            m.write(data_at, data);
            m.write(record_at, std::vector<uint8_t>(kRecordSize, 0));
            m.write_word(record_at + 4, data_at);
            m.write_word(record_at + 8, static_cast<uint32_t>(f.char_count));
            m.write_word(record_at + 12, static_cast<uint32_t>(f.char_size));
            m.write(record_at + 16, {'I'});
            const std::vector<uint8_t> record_bytes = m.read(record_at, kRecordSize);

            const scanhost::CallReport r = m.call("QuarloPluginDataEdit", {record_at});
            ASSERT_FALSE(r.fault) << what << ": " << r.fault->message;
            EXPECT_EQ(r.ret, 0) << what;
            EXPECT_EQ(m.read(record_at, kRecordSize), record_bytes) << what;
            EXPECT_EQ(m.read(data_at, static_cast<uint32_t>(data.size())), data) << what;
            EXPECT_EQ(r.heap.taken, 0u) << what;
            EXPECT_TRUE(r.sequences.empty()) << what;
            EXPECT_EQ(shown(r.console + p.flush()), shown("\r\nQuarloPluginDataEdit\r\n")) << what;
        }
    }
}

// The rule mode is the deliverable's from its first read on; start-up clears
// it, and the deliverables of the general rules never set it.
TEST(Driver, RuleModeOfEachDeliverable) {
    const std::map<std::string, uint8_t> modes = {{"Orvinda", 0}, {"Pellaro", 0}, {"Quenlith", 0}, {"Rostiva", 4},
                                                  {"Selvane", 3}, {"Tirzello", 2}, {"Umbrisa", 0}};
    constexpr uint32_t kOffMode = 5;  // source (4), separator (1), mode
    for (const auto &[name, mode] : modes) {
        REQUIRE_BUILT(name);
        Plugin p(name);
        scanhost::Machine &m = p.machine();
        const uint32_t mode_at = m.symbol_address("chk_format") + kOffMode;
        EXPECT_EQ(m.read(mode_at, 1)[0], 0) << name << " after start-up";
        for (const std::string &read : {passing_read(name), kFailing}) {
            p.read(quarlo_test::bytes(read));
            EXPECT_EQ(m.read(mode_at, 1)[0], mode) << name << " " << read;
        }
        ASSERT_EQ(m.init().ret, 0);
        EXPECT_EQ(m.read(mode_at, 1)[0], 0) << name << " after a restart";
    }
}

// The three blocks of a read, in the order they are taken.
struct Refusal {
    unsigned nth;
    int32_t ret;
    std::string line;
};

TEST(Driver, HeapRefusalAtEachBlock) {
    const Refusal refusals[] = {
        {1, -1, "Malloc div_check error\r\n"},
        {2, -1, "Malloc bcd_buf error\r\n"},
        {3, 0, "Malloc out_buf error\r\n"},
    };
    for (const std::string &name : quarlo_test::gs1_plugins()) {
        REQUIRE_BUILT(name);
        for (const Refusal &f : refusals) {
            for (const std::string &read : {passing_read(name), kFailing}) {
                for (int32_t size : {1, 2}) {
                    Plugin p(name, {"AIERRON"});
                    p.machine().set_heap_refusal({.nth = f.nth});
                    const std::vector<uint8_t> data = size == 1 ? quarlo_test::bytes(read) : wide(read, 0x20);
                    const scanhost::ReadReport r = p.read(data, size);
                    const std::string what = name + " block " + std::to_string(f.nth) + " size " + std::to_string(size);
                    EXPECT_EQ(r.ret, f.ret) << what;
                    EXPECT_FALSE(r.record_changed) << what;
                    EXPECT_EQ(shown(r.console), shown("\r\nQuarloPluginDataEdit\r\n" + f.line)) << what;
                    EXPECT_TRUE(r.sequences.empty()) << what;
                    EXPECT_EQ(r.heap.taken, f.nth - 1) << what;
                    EXPECT_TRUE(r.heap.unreleased.empty()) << what;
                    EXPECT_TRUE(r.heap.bad_releases.empty()) << what;
                    EXPECT_EQ(p.machine().read_word(p.machine().symbol_address("div_check")), 0u) << what;

                    // The next read is served again.
                    p.machine().set_heap_refusal({});
                    const scanhost::ReadReport again = p.read(data, size);
                    EXPECT_TRUE(again.record_changed) << what;
                }
            }
        }
    }
}

// Every block a read takes is released, in both forms and both outcomes.
TEST(Driver, ReadsLeaveNothingBehind) {
    for (const std::string &name : quarlo_test::gs1_plugins()) {
        REQUIRE_BUILT(name);
        Plugin p(name, {"AIERRON", "AIDATEON"});
        for (const std::string &read : {passing_read(name), kFailing, std::string()}) {
            for (int32_t size : {1, 2}) {
                const scanhost::ReadReport r = p.read(size == 1 ? quarlo_test::bytes(read) : wide(read, 0), size);
                EXPECT_EQ(r.heap.taken, 3u) << name;
                EXPECT_EQ(r.heap.released, 3u) << name;
                EXPECT_TRUE(r.heap.unreleased.empty()) << name;
            }
        }
        EXPECT_EQ(p.machine().read_word(p.machine().symbol_address("div_check")), 0u);
    }
}

// The longest results of each style fill a record buffer of exactly their
// size: nothing is written past them.
struct Longest {
    std::string plugin;
    std::vector<std::string> keywords;
    std::string read;
    int32_t elements;      // of a passing read; 0 for a failing one
    int32_t growth;        // characters the result adds to the read
};

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Driver, LongestResultsFitTheirBound) {
    // 30 elements of AI 8008 with 12 digits, each rendered with the widest
    // separators: four separator and five date characters more per element.
    const std::string e8008 = "8008251231153045";
    const std::vector<Longest> cases = {
        {"Quenlith", {"AIDATEON", "AIDATADIVPRT"}, repeat(e8008 + GS, 30), 30, 30 * 9 - 30},
        // The longest of all: no separator after the last element to drop.
        {"Quenlith", {"AIDATEON", "AIDATADIVPRT"}, repeat(e8008 + GS, 29) + e8008, 30, 30 * 9 - 29},
        {"Orvinda", {"AIDATEON", "AINUMON", "AINUMDIVCRLF", "AIDATADIVCRLF"}, repeat(e8008 + GS, 30), 30, 30 * 9 - 30 - 2},
        {"Pellaro", {"AIDATEON", "AINUMON", "AINUMDIVPRT", "AIDATADIVPRT"}, repeat(e8008 + GS, 29) + e8008, 30, 30 * 9 - 29 - 1},
        {"Orvinda", {"AIERRON"}, "", 0, 11},
        {"Quenlith", {"AIERRON"}, "9", 0, 11},
        {"Pellaro", {"AIERRON"}, repeat("10ABC" GS, 20) + "250X", 0, 11},
        {"Umbrisa", {}, "", 0, 10},
        {"Tirzello", {}, "9", 0, 10},
        {"Rostiva", {}, gs1_output::charge_element('5'), 0, 3},
        {"Selvane", {}, "01" + gs1_output::gtin('0') + "9", 0, 10},
    };
    for (const Longest &c : cases) {
        REQUIRE_BUILT(c.plugin);
        for (int32_t size : {1, 2}) {
            const int32_t result_chars = static_cast<int32_t>(c.read.size()) + c.growth;
            if (c.elements > 0) {
                ASSERT_LE(c.growth, 9 * c.elements);
            }
            scanhost::HostOptions options;
            options.record_capacity = static_cast<uint32_t>(result_chars * size);
            Plugin p(c.plugin, c.keywords, options);
            const std::vector<uint8_t> data = size == 1 ? quarlo_test::bytes(c.read) : wide(c.read, 0x20);
            const scanhost::ReadReport r = p.read(data, size);
            const std::string what = c.plugin + " " + std::to_string(c.read.size()) + " size " + std::to_string(size);
            EXPECT_FALSE(r.fault) << what;
            EXPECT_EQ(r.char_count, result_chars) << what;
        }
    }
}

}  // namespace
