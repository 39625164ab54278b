// The loading contract, checked on every built plugin object: what the
// firmware finds in the file, the descriptor, start-up and the entries that
// all eight share.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <regex>
#include <set>

#include "plugin_harness.h"

using quarlo_test::all_plugins;
using quarlo_test::gs1_plugins;
using quarlo_test::plugin_object;

namespace {

// Runs one set of checks over the plugin objects, with the plugin's name as the test parameter.
// Some tests read only symbols, sections and descriptor bytes; others load the object into a
// scanhost::Machine, call init and then the entries, and examine return values, heap blocks,
// service requests and console output. Machines are local to a test, so no state passes between
// tests. Console output waits in the plugin's buffer, so tests that search for a complete line
// flush it first.
class EveryPlugin : public ::testing::TestWithParam<std::string> {};

// The width bounds the read: a field without a zero byte comes back whole, since find then gives
// npos. The caller must keep offset + width within raw.
std::string text_at(const std::vector<uint8_t> &raw, size_t offset, size_t width) {
    std::string s(reinterpret_cast<const char *>(raw.data() + offset), width);
    return s.substr(0, s.find('\0'));
}

// Skips the text, then requires zeros up to the field's end, so stray bytes after the terminator
// fail. A field filled to its last byte passes, because all_of is true on an empty range.
bool zero_filled_after_text(const std::vector<uint8_t> &raw, size_t offset, size_t width) {
    size_t end = offset;
    while (end < offset + width && raw[end]) ++end;
    return std::all_of(raw.begin() + end, raw.begin() + offset + width, [](uint8_t b) { return b == 0; });
}

// short_name is also the lookup key for identity() and, with ".plugin" appended, the expected text
// at offset 724.
struct Identity {
    const char *short_name, *title, *version_minor;
};
const Identity kIdentities[] = {
    {"Orvinda", "Kestrane Checker Tab", "6"},        {"Pellaro", "Kestrane Checker CR", "6"},
    {"Quenlith", "Kestrane Checker Parenthesis", "6"}, {"Rostiva", "Kestrane Charge Checker", "6"},
    {"Selvane", "Kestrane Medical App Checker", "6"}, {"Tirzello", "Kestrane Medical Checker", "6"},
    {"Umbrisa", "Kestrane Checker", "6"},             {"Vandreth", "Vandreth", "0"},
};

// Throws for an unlisted name, so a plugin added without a row here fails its descriptor test
// instead of being skipped.
const Identity &identity(const std::string &name) {
    for (const auto &id : kIdentities)
        if (name == id.short_name) return id;
    throw std::out_of_range(name);
}

// Symbols every deliverable exports; the family-specific sequences follow.
const char *const kCommonGlobals[] = {
    "_this_plugin", "init_plugin", "cleanup_plugin", "QuarloPluginDataEdit", "QuarloPluginProcessingBarcode",
    "QuarloPluginGetVersion", "QuarloPluginReserved",
    "_fork_r", "_read_r", "_write_r", "_open_r", "_close_r", "isatty", "_rename", "_link_r", "_unlink_r",
    "_execve_r", "quarlo_malloc", "quarlo_calloc", "quarlo_free", "quarlo_realloc", "register_apis", "beep_led_io",
    "_lseek_r", "_getpid_r", "decoder_maycontinue", "decoder_processresult", "decoder_mstimer", "plugin_div64",
    "_sbrk_r", "_quarlover_r", "_fstat_r", "_kill_r", "_times_r", "_stat_r", "_wait_r",
    "StandardBeepSeq", "GoodReadBeepSeq", "MenuReadBeepSeq", "ErrorBeepSeq", "MenuDifferentBeepSeq", "OposBeepSeq",
};

// Records one parameter of every request for `service`; the host still serves each.
void record_requests(scanhost::Machine &m, unsigned service, uint32_t scanhost::ServiceRequest::*param,
                     std::vector<uint32_t> &into) {
    // The vector is captured by reference and must stay alive while the machine serves requests.
    // param is a pointer to member, so q.*param reads whichever parameter the caller chose.
    m.set_service_override([&into, service, param](const scanhost::ServiceRequest &q) {
        if (q.service == service) into.push_back(q.*param);
        return std::optional<scanhost::ServiceAnswer>();
    });
}

// A name not listed here falls through to the ChkOK and ChkNG pair, so a new plugin of another
// family needs its own line.
std::set<std::string> family_sequences(const std::string &name) {
    if (name == "Vandreth") return {"OverFlowBeepSeq"};
    if (name == "Orvinda" || name == "Pellaro" || name == "Quenlith") return {"ChkErrorBeepSeq"};
    return {"ChkOKBeepSeq", "ChkNGBeepSeq"};
}

}  // namespace

TEST_P(EveryPlugin, OnlyQuarloSyscallIsUndefinedAndNoStartupCode) {
    const auto &object = plugin_object(GetParam());
    // An ELF symbol table begins with a nameless undefined entry, hence the test for an empty
    // name.
    std::vector<std::string> undefined;
    for (const auto &s : object.symbols())
        if (!s.defined && !s.name.empty()) undefined.push_back(s.name);
    EXPECT_EQ(undefined, std::vector<std::string>{"quarlo_syscall"});
    // The pattern is anchored only at the start, so numbered variants such as .init_array.00100
    // are caught too. Sections like these need something to run constructors or set up
    // thread-local storage.
    for (const auto &sec : object.sections())
        EXPECT_FALSE(std::regex_search(sec.name, std::regex(R"(^\.(init_array|fini_array|preinit_array|ctors|dtors|tdata|tbss))")))
            << sec.name;
    EXPECT_EQ(object.eabi_version(), 4u);
}

TEST_P(EveryPlugin, ExportsTheContractSymbolsAndKeepsTheEntryTableLocal) {
    const auto &object = plugin_object(GetParam());
    // An absent symbol counts as not global: the lookup is tested before it is dereferenced.
    auto is_global = [&](const std::string &n) {
        auto s = object.symbol(n);
        return s && s->defined && s->global;
    };
    for (const char *name : kCommonGlobals) EXPECT_TRUE(is_global(name)) << name;
    // The comparison works both ways: a plugin must export its own family's sequences and none of
    // the others. For Orvinda, ChkErrorBeepSeq must be global and the other three must not.
    const std::set<std::string> all_family = {"ChkErrorBeepSeq", "ChkOKBeepSeq", "ChkNGBeepSeq", "OverFlowBeepSeq"};
    const auto carried = family_sequences(GetParam());
    for (const auto &seq : all_family) EXPECT_EQ(is_global(seq), carried.count(seq) == 1) << seq;
    auto apis = object.symbol("apis");
    ASSERT_TRUE(apis && apis->defined);
    EXPECT_FALSE(apis->global);
    // Twenty bytes are five words: a leading 1 and four entry addresses, which the registration
    // test reads back.
    EXPECT_EQ(apis->size, 20u);
}

// The signal sequences the firmware plays: exact words, read-only data.
TEST_P(EveryPlugin, SequencesCarryTheirWordsInReadOnlyData) {
    const std::map<std::string, std::vector<uint32_t>> kWords = {
        {"StandardBeepSeq", {0, 160, 2720, 0}},
        {"GoodReadBeepSeq", {2, 80, 3250, 60, 0, 0}},
        {"MenuReadBeepSeq", {2, 100, 1350, 100, 1800, 0}},
        {"ErrorBeepSeq", {4, 160, 800, 160, 0, 0}},
        {"MenuDifferentBeepSeq", {2, 300, 1350, 300, 1800, 0}},
        {"OposBeepSeq", {2, 160, 1632, 160, 1250, 160, 800, 0}},
        {"ChkErrorBeepSeq", {4, 1200, 800, 1200, 0, 0}},
        {"ChkOKBeepSeq", {2, 600, 4000, 600, 0, 0}},
        {"ChkNGBeepSeq", {4, 1200, 800, 1200, 0, 0}},
        {"OverFlowBeepSeq", {4, 1200, 800, 1200, 0, 0}},
    };
    const auto &object = plugin_object(GetParam());
    // No init call is needed here; the machine only serves to read the words at their loaded
    // addresses.
    scanhost::Machine m(object);
    for (const auto &[name, words] : kWords) {
        auto s = object.symbol(name);
        if (!s || !s->defined) continue;  // carried or not: checked above
        SCOPED_TRACE(name);
        // The size check catches extra words at the end, which the loop below would not read: six
        // words must give 24 bytes.
        EXPECT_EQ(s->size, words.size() * 4);
        // rfind from position 0 can match only at the start, so this is a prefix test that also
        // accepts names such as .rodata.cst4.
        EXPECT_EQ(s->section.rfind(".rodata", 0), 0u) << s->section;
        std::vector<uint32_t> got;
        for (size_t i = 0; i < words.size(); ++i) got.push_back(m.read_word(s->guest_address + 4 * i));
        EXPECT_EQ(got, words);
    }
}

TEST_P(EveryPlugin, DescriptorFieldsSitAtTheirOffsets) {
    const auto &object = plugin_object(GetParam());
    const auto &d = object.descriptor();
    const auto &raw = d.raw;
    // An assertion, because the reads below rely on this length: the last field ends at 724 + 64 =
    // 788.
    ASSERT_EQ(raw.size(), 788u);
    auto desc_sym = object.symbol("_this_plugin");
    ASSERT_TRUE(desc_sym);
    EXPECT_EQ(desc_sym->section, ".this_plugin");
    EXPECT_EQ(desc_sym->size, 788u);

    const Identity &id = identity(GetParam());
    // memcpy reads the word without regard to alignment, in the byte order of the host that runs
    // the test.
    auto word = [&](size_t off) {
        uint32_t w;
        std::memcpy(&w, raw.data() + off, 4);
        return w;
    };
    struct Field {
        size_t offset, width;
        std::string expected;
    };
    // With the five words at 64 to 80 and the two 64-byte fields at 340 and 404 checked below,
    // these fields cover all 788 bytes without a gap.
    const Field texts[] = {
        {0, 64, id.title},        {84, 64, "Halvorn"},        {148, 64, "1"},
        {212, 64, id.version_minor}, {276, 64, "0"},          {468, 256, id.short_name},
        {724, 64, std::string(id.short_name) + ".plugin"},
    };
    for (const auto &f : texts) {
        EXPECT_EQ(text_at(raw, f.offset, f.width), f.expected) << "offset " << f.offset;
        EXPECT_TRUE(zero_filled_after_text(raw, f.offset, f.width)) << "offset " << f.offset;
    }
    // The text in this field is left open; only the zero fill after it is required.
    EXPECT_TRUE(zero_filled_after_text(raw, 340, 64));
    EXPECT_TRUE(zero_filled_after_text(raw, 404, 64));
    // regex_match must consume the whole text, so anything before or after the date and time
    // fails.
    EXPECT_TRUE(std::regex_match(text_at(raw, 404, 64), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")));
    EXPECT_EQ(word(64), 1u);
    // This word and the next hold guest addresses, so raw has to show the descriptor with its
    // addresses already resolved.
    EXPECT_EQ(word(68), object.symbol("init_plugin")->guest_address);
    EXPECT_EQ(word(72), object.symbol("cleanup_plugin")->guest_address);
    EXPECT_EQ(word(76), 0u);
    EXPECT_EQ(word(80), 0x00006B2Fu);
}

TEST(Descriptor, GS1DeliverablesShareABuildDateAndVandrethCarriesALaterOne) {
    const std::string gs1_date = plugin_object("Orvinda").descriptor().build_date;
    for (const auto &name : gs1_plugins()) EXPECT_EQ(plugin_object(name).descriptor().build_date, gs1_date) << name;
    // Build dates compare as text. Year first and zero-padded, as the descriptor test requires,
    // text order is also time order.
    EXPECT_GT(plugin_object("Vandreth").descriptor().build_date, gs1_date);
}

TEST_P(EveryPlugin, InitRegistersTheEntryTableThroughTheDescriptor) {
    scanhost::Machine m(plugin_object(GetParam()));
    auto r = m.init();
    ASSERT_FALSE(r.fault) << r.fault->message;
    EXPECT_EQ(r.ret, 0);
    ASSERT_TRUE(m.entry_table());
    EXPECT_EQ(*m.entry_table(), m.symbol_address("apis"));
    const uint32_t table = *m.entry_table();
    EXPECT_EQ(m.read_word(table), 1u);
    // The position of an address decides which entry the host calls, so two swapped entries fail
    // here even though both functions exist.
    EXPECT_EQ(m.read_word(table + 4), m.symbol_address("QuarloPluginDataEdit"));
    EXPECT_EQ(m.read_word(table + 8), m.symbol_address("QuarloPluginProcessingBarcode"));
    EXPECT_EQ(m.read_word(table + 12), m.symbol_address("QuarloPluginReserved"));
    EXPECT_EQ(m.read_word(table + 16), m.symbol_address("QuarloPluginGetVersion"));
    EXPECT_EQ(m.reserved_entry("anything").ret, 0);
    auto v = m.get_version();
    EXPECT_EQ(v.ret, 0);
    EXPECT_TRUE(v.sequences.empty());
    EXPECT_FALSE(m.cleanup().fault);
}

TEST_P(EveryPlugin, RefusedRegistrationFailsStartUpAndLeavesSettingsZero) {
    scanhost::HostOptions options;
    options.accept_registration = false;
    scanhost::Machine m(plugin_object(GetParam()), options);
    auto r = m.init();
    EXPECT_EQ(r.ret, -1);
    // The failure message may still sit in the plugin's buffer after init returns, so the flush
    // has to come before the search.
    auto flushed = m.flush_console();
    ASSERT_TRUE(flushed);
    EXPECT_NE(m.console_total().find("Plugin APIs Registration Failed\r\n"), std::string::npos);
    // The checks that follow concern settings of the other plugins, which a refused registration
    // must leave untouched.
    if (GetParam() == "Vandreth") return;
    for (const char *setting : {"g_AI_Num_Disp", "g_AI_Data_Disp", "g_AI_Err_Disp", "g_AI_Num_Div_Str",
                                "g_AI_Data_Div_Str", "g_Date_Format"})
        EXPECT_EQ(m.read_word(m.symbol_address(setting)), 0u) << setting;
    EXPECT_EQ(m.console_total().find("AREA Initialize"), std::string::npos);
}

TEST_P(EveryPlugin, MenuTextReachesTheConsoleAsTextAndPlaysOneSequence) {
    scanhost::Machine m(plugin_object(GetParam()));
    m.init();
    // Used as a printf format, this text would fetch arguments that were not passed, and %n would
    // write through one of them.
    auto r = m.processing_barcode("%s%n%x");
    ASSERT_FALSE(r.fault) << r.fault->message;
    EXPECT_EQ(r.ret, 0);
    ASSERT_EQ(r.sequences.size(), 1u);
    EXPECT_EQ(r.sequences[0].name, "MenuDifferentBeepSeq");
    EXPECT_EQ(r.sequences[0].mode, 6u);
    EXPECT_EQ(r.sequences[0].words, (std::vector<uint32_t>{2, 300, 1350, 300, 1800, 0}));
    m.flush_console();
    EXPECT_NE(m.console_total().find("\r\n\r\nQuarloPluginProcessingBarcode\r\nMenu Data is: %s%n%x\r\n"),
              std::string::npos);
}

// A menu text longer than stdout's buffer reaches the console whole, in
// writes of 1024 bytes, with the lines around it.
TEST_P(EveryPlugin, AMenuTextLongerThanTheConsoleBufferArrivesWhole) {
    scanhost::Machine m(plugin_object(GetParam()));
    std::vector<uint32_t> writes;
    record_requests(m, QUARLO_SVC_WRITE, &scanhost::ServiceRequest::param3, writes);
    m.init();
    std::string text;
    for (int i = 0; i < 2500; ++i) text += static_cast<char>(i % 9 == 0 ? '%' : 'A' + i % 26);
    const auto r = m.processing_barcode(text);
    ASSERT_FALSE(r.fault) << r.fault->message;
    // Checked before flush_console, whose final write may be shorter than 1024 bytes.
    for (uint32_t w : writes) EXPECT_EQ(w, 1024u);
    EXPECT_EQ(writes.size(), m.console_total().size() / 1024);
    m.flush_console();
    EXPECT_NE(m.console_total().find("\r\n\r\nQuarloPluginProcessingBarcode\r\nMenu Data is: " + text + "\r\n"),
              std::string::npos);
}

TEST_P(EveryPlugin, ConsoleIsFullyBufferedInPiecesOf1024Bytes) {
    scanhost::Machine m(plugin_object(GetParam()));
    std::vector<uint32_t> writes;
    record_requests(m, QUARLO_SVC_WRITE, &scanhost::ServiceRequest::param3, writes);
    m.init();
    EXPECT_TRUE(m.console_total().empty()) << "the banner must wait in the buffer";
    // These version lines alone exceed 1024 bytes, so at least one write must occur whatever the
    // banner's length.
    for (int i = 0; i < 40; ++i) m.get_version();  // 27 bytes a call
    m.processing_barcode("x");
    ASSERT_FALSE(writes.empty());
    for (uint32_t w : writes) EXPECT_EQ(w, 1024u);
    const std::string seen = m.console_total();
    // Nothing has been flushed, so the console holds whole buffers only; the remainder is still
    // inside the plugin.
    EXPECT_EQ(seen.size(), writes.size() * 1024);
    EXPECT_EQ(seen.rfind("/******************************/\r\n     ", 0), 0u);
}

TEST_P(EveryPlugin, DataEditLeavesNothingOnTheHeapAndStartUpKeepsOnlyTheConsole) {
    scanhost::Machine m(plugin_object(GetParam()));
    // Vandreth's init_plugin also takes a 921600-byte test block, but frees it before returning,
    // so it must not appear among the unreleased blocks.
    auto init = m.init();
    // The C library's stream table and stdout's 1024-byte buffer are taken on
    // the first console line and kept for the plugin's life.
    ASSERT_EQ(init.heap.unreleased.size(), 2u);
    EXPECT_EQ(init.heap.unreleased[1].second, 1024u);
    auto r = m.data_edit(quarlo_test::bytes("0104912345678904"));
    EXPECT_EQ(r.ret, 0);
    EXPECT_TRUE(r.heap.unreleased.empty());
    quarlo_test::expect_sound_heap(r);
    // The console's two blocks were taken during init, so the read has to balance by itself.
    // Vandreth, for one, takes two work buffers and frees both before it returns.
    EXPECT_EQ(r.heap.taken, r.heap.released);
}

// The stream table is taken ahead through the memory policy and handed to
// the C library's own request for it: the first block start-up asks for is
// the one the C library keeps its streams in, and no second request for a
// stream table follows.
TEST_P(EveryPlugin, TheStreamTableTakenAheadIsTheOneTheCLibraryKeeps) {
    scanhost::Machine m(plugin_object(GetParam()));
    std::vector<uint32_t> requested;
    // Recording must start before init, because the first request of start-up is the one examined.
    record_requests(m, QUARLO_SVC_MALLOC, &scanhost::ServiceRequest::param1, requested);
    auto init = m.init();
    ASSERT_FALSE(init.fault) << init.fault->message;
    ASSERT_EQ(init.heap.unreleased.size(), 2u);
    ASSERT_GE(requested.size(), 2u);
    EXPECT_EQ(requested[0], init.heap.unreleased[0].second) << "the stream table is the block taken ahead";
    EXPECT_EQ(requested[1], 1024u) << "stdout's buffer follows it at once";
    // Requests are told apart by size alone, so the count of one also requires that no other
    // start-up block has the stream table's size.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), requested[0]), 1);
}

TEST_P(EveryPlugin, StartsUpWithoutAConsoleWhenTheHeapRefusesEverything) {
    scanhost::Machine m(plugin_object(GetParam()));
    m.set_heap_refusal({true, std::nullopt});
    auto init = m.init();
    ASSERT_FALSE(init.fault) << init.fault->message;
    // Vandreth's test allocation gives null here. Its init_plugin merely prints another line, and
    // free on a null pointer does nothing, so the result still comes from the registration.
    EXPECT_EQ(init.ret, 0);
    EXPECT_TRUE(m.registered());
    auto version = m.get_version();
    ASSERT_FALSE(version.fault) << version.fault->message;
    auto flushed = m.flush_console();
    ASSERT_TRUE(flushed && !flushed->fault);
    EXPECT_TRUE(m.console_total().empty()) << "output without streams is dropped";

    // Once the heap gives, the next console line sets the console up as usual:
    // the stream table and the 1024-byte buffer, output held until full.
    m.set_heap_refusal({});
    version = m.get_version();
    ASSERT_FALSE(version.fault) << version.fault->message;
    ASSERT_EQ(version.heap.unreleased.size(), 2u);
    EXPECT_EQ(version.heap.unreleased[1].second, 1024u);
    EXPECT_TRUE(m.console_total().empty());
    m.flush_console();
    // Only the latest call's line appears: what was printed while the heap refused was dropped,
    // not kept for later.
    EXPECT_EQ(m.console_total(), "\r\nQuarloPluginGetVersion\r\n");
}

// With service 26 selecting the local heap, start-up and reads are served by
// the C library's own allocator alone, grown through service 25.
TEST_P(EveryPlugin, RunsOnTheLocalHeap) {
    scanhost::HostOptions options;
    options.heap_selection = 0;
    scanhost::Machine m(plugin_object(GetParam()), options);
    auto init = m.init();
    ASSERT_FALSE(init.fault) << init.fault->message;
    EXPECT_EQ(init.ret, 0);
    // Shows that the local allocator really grew; the zero counts at the end show that the host's
    // heap services were not used beside it.
    EXPECT_GT(init.service_counts[QUARLO_SVC_SBRK], 0u);
    auto r = m.data_edit(quarlo_test::bytes("0104912345678904" "10ABC"));
    ASSERT_FALSE(r.fault) << r.fault->message;
    EXPECT_EQ(r.ret, 0);
    // The edit must change the data, not just return 0. In Vandreth a digit becomes a framed code:
    // '0' is 0x30, decimal 48, and comes out as 0x03, "048", 0x04.
    EXPECT_NE(r.data, quarlo_test::bytes("0104912345678904" "10ABC"));
    for (unsigned host_heap : {QUARLO_SVC_MALLOC, QUARLO_SVC_CALLOC, QUARLO_SVC_FREE, QUARLO_SVC_REALLOC})
        EXPECT_EQ(init.service_counts[host_heap] + r.service_counts[host_heap], 0u) << host_heap;
}

// The plugin's name becomes the test's suffix, so names must be unique and hold only letters,
// digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Plugins, EveryPlugin, ::testing::ValuesIn(all_plugins()),
                         [](const auto &info) { return info.param; });
