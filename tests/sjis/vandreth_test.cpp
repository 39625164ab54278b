// Vandreth end to end: the ARM object in scanhost.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plugin_objects.h"
#include "quarlo_contract.h"
#include "stepwise_search.h"
#include "vandreth.h"
#include "vandreth_cases.h"

namespace {

using namespace vandreth_cases;
using scanhost::Machine;

// The framed form of one table entry, built with the C library's formatting.
Bytes expected_for(const ChangeSetEntry &e) {
    char text[16];
    if (e.sjis_trail != 0) {
        // Lead and trail are read as one 16-bit number: 0x82 0xA0 is 130 * 256 + 160 = 33440,
        // which gives "<33440>". The width of five pads smaller values with zeros.
        std::snprintf(text, sizeof text, "<%05u>", e.sjis_lead * 256 + e.sjis_trail);
    } else if ((e.sjis_lead >= 0x2B && e.sjis_lead <= 0x39) || (e.sjis_lead >= 0xA1 && e.sjis_lead <= 0xDF)) {
        // One-byte codes in these two ranges are framed with three digits, so 0x31 becomes "<049>"
        // and 0xB1 becomes "<177>".
        std::snprintf(text, sizeof text, "<%03u>", e.sjis_lead);
    } else {
        // Returned directly and not through framed(), which would turn a plain 0x3C or 0x3E into a
        // frame byte.
        return {static_cast<uint8_t>(e.sjis_lead)};
    }
    return framed(text);
}

// Covers code points up to 0xFFFF, which the table entries must not exceed. U+6F22 gives 0xE6 0xBC
// 0xA2.
Bytes utf8(uint32_t c) {
    if (c < 0x80) return {static_cast<uint8_t>(c)};
    if (c < 0x800) return {static_cast<uint8_t>(0xC0 | c >> 6), static_cast<uint8_t>(0x80 | (c & 0x3F))};
    return {static_cast<uint8_t>(0xE0 | c >> 12), static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)),
            static_cast<uint8_t>(0x80 | (c & 0x3F))};
}

// The number counts from 1: refusing the second request lets the first one through.
scanhost::HeapRefusal refuse_nth(unsigned nth) {
    scanhost::HeapRefusal r;
    r.nth = nth;
    return r;
}

scanhost::HeapRefusal refuse_all() {
    scanhost::HeapRefusal r;
    r.every = true;
    return r;
}

// Each test gets a new machine that has already run init, so heap refusals and console text left
// by one test do not reach another.
class Vandreth : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_BUILT("Vandreth");
        machine_ = std::make_unique<Machine>(quarlo_test::plugin_object("Vandreth"));
        const auto init = machine_->init();
        ASSERT_FALSE(init.fault) << init.fault->message;
        ASSERT_EQ(init.ret, 0);
        // Start-up lines may still sit in the object's stdout buffer. Without this flush they
        // would appear in front of the first edit's lines in console_after().
        machine_->flush_console();
    }

    // Runs one data edit and checks what every call must keep: no fault, no
    // leak, at most the growth limit written.
    scanhost::ReadReport edit(const Bytes &data, int32_t char_size) {
        // The checks use EXPECT, so the report is returned even when one fails and the caller's
        // own comparisons still run.
        auto r = machine_->data_edit(data, char_size);
        EXPECT_FALSE(r.fault) << r.fault->message;
        EXPECT_TRUE(r.heap.unreleased.empty()) << "leaked " << r.heap.unreleased.size() << " blocks";
        quarlo_test::expect_sound_heap(r);
        EXPECT_LE(r.data.size(), data.size() + 1000);
        return r;
    }

    // Console text of the last call, including what was still buffered.
    std::string console_after(const scanhost::CallReport &r) {
        // Text sent during the call comes first, then the flushed remainder. The flush empties the
        // buffer, so this belongs right after the call and works once per call. Lines of an
        // earlier edit that was not flushed come along with it.
        std::string text = r.console;
        if (auto flushed = machine_->flush_console()) text += flushed->console;
        return text;
    }

    std::unique_ptr<Machine> machine_;
};

TEST_F(Vandreth, ConvertsOneBytePerCharacter) {
    for (const Case &c : conversions()) {
        const auto r = edit(c.input, 1);
        const Bytes want = framed(c.want);
        EXPECT_EQ(r.ret, 0) << c.why;
        EXPECT_EQ(r.data, want) << c.why;
        EXPECT_EQ(r.char_count, static_cast<int32_t>(want.size())) << c.why;
        EXPECT_TRUE(r.sequences.empty()) << c.why;
        // Both blocks are taken even where the result is empty, as for a stray continuation byte.
        // The helper has already checked that they were given back.
        EXPECT_EQ(r.heap.taken, 2u) << c.why;
    }
}

TEST_F(Vandreth, ConvertsTwoBytesPerCharacter) {
    // The second byte of the first character is the division byte; the
    // second bytes of later characters are never read.
    for (uint8_t division : {0x00, 0x30, 0xFF}) {
        for (const Case &c : conversions()) {
            const Bytes input = two_byte_input(c.input, division);
            const auto r = edit(input, 2);
            const Bytes want = framed(c.want);
            EXPECT_EQ(r.ret, 0) << c.why;
            EXPECT_EQ(r.data, widen(want, division)) << c.why << " division " << int(division);
            EXPECT_EQ(r.char_count, static_cast<int32_t>(want.size())) << c.why;
        }
    }
}

TEST_F(Vandreth, EveryTableEntryConvertsToItsCode) {
    // In chunks that stay within the growth limit.
    constexpr int kChunk = 190;
    // A two-byte UTF-8 character can grow by five bytes (2 in, 7 out) and a three-byte one by
    // four. For 190 of them that is 950 or 760 bytes, below the limit of 1000.
    for (int first = 0; first < kChangeSetCount; first += kChunk) {
        Bytes input, want;
        for (int i = first; i < first + kChunk && i < kChangeSetCount; ++i) {
            const Bytes u = utf8(change_set[i].code_point), w = expected_for(change_set[i]);
            input.insert(input.end(), u.begin(), u.end());
            want.insert(want.end(), w.begin(), w.end());
        }
        const auto r = edit(input, 1);
        ASSERT_EQ(r.ret, 0);
        ASSERT_TRUE(r.sequences.empty()) << "entries from " << first;
        ASSERT_EQ(r.data, want) << "entries from " << first;
    }
}

TEST_F(Vandreth, GrowthLimit) {
    struct Limit {
        int count;
        uint8_t byte;
        int32_t char_size;
        bool overflow;
        const char *why;
    };
    const Limit cases[] = {
        {250, '1', 1, false, "1250 bytes, exactly N + 1000"},
        {251, '1', 1, true, "1255 bytes, more than N + 1000"},
        {200, 0x0D, 1, true, "200 carriage returns give 1400 bytes"},
        {125, '1', 2, false, "1250 bytes from 250, exactly N + 1000"},
        {126, '1', 2, true, "1260 bytes from 252, more than N + 1000"},
    };
    // The limit is in bytes in both forms and includes N + 1000 itself. Each carriage return
    // becomes a seven-byte fallback, so 200 of them give 1400 against a limit of 1200.
    for (const Limit &c : cases) {
        const Bytes narrow(c.count, c.byte);
        const Bytes input = c.char_size == 1 ? narrow : widen(narrow, 0x00);
        const auto r = edit(input, c.char_size);
        EXPECT_EQ(r.ret, 0) << c.why;
        if (!c.overflow) {
            // Tests for equality, so a case added with overflow set to false has to fill the limit
            // exactly.
            EXPECT_EQ(r.data.size(), input.size() + 1000) << c.why;
            EXPECT_TRUE(r.sequences.empty()) << c.why;
            continue;
        }
        ASSERT_EQ(r.sequences.size(), 1u) << c.why;
        EXPECT_EQ(r.sequences[0].name, "OverFlowBeepSeq") << c.why;
        EXPECT_EQ(r.sequences[0].mode, 6u) << c.why;
        if (c.char_size == 1) {
            EXPECT_EQ(r.data, Bytes(ErrorStringData, ErrorStringData + 16)) << c.why;
            EXPECT_EQ(r.char_count, 16) << c.why;
        } else {
            EXPECT_EQ(r.data, widen(framed("OVERFLOW"), 0x00)) << c.why;
            // The overflow text takes 16 bytes in both forms, but here two bytes make one
            // character, hence 8.
            EXPECT_EQ(r.char_count, 8) << c.why;
        }
    }
}

TEST_F(Vandreth, OverflowTextWithNonZeroDivisionByte) {
    Bytes input;
    // The 126 pairs are 252 bytes and would become 1260, over the limit of 1252. The text put in
    // their place must carry this record's division byte, 0x21, after every letter.
    for (int i = 0; i < 126; ++i) input.insert(input.end(), {'7', 0x21});
    const auto r = edit(input, 2);
    EXPECT_EQ(r.data, widen(framed("OVERFLOW"), 0x21));
    EXPECT_EQ(r.char_count, 8);
}

TEST_F(Vandreth, ConsoleLines) {
    struct Lines {
        Bytes input;
        int32_t char_size;
        std::string want;
    };
    // The second case shows which figures are bytes and which are characters. One character of two
    // bytes comes in, so "Menu Data" is 1 and "Buffer len" is 2. It becomes "<049>", which is 10
    // bytes in the "all len" lines and 5 characters in the last line.
    const Lines cases[] = {
        {kConsoleSampleInput, 1, kConsoleSampleLines},
        {{0x31, 0x0A}, 2,
         "\r\nQuarloPluginDataEdit\r\n"
         "Menu Data is: 1\r\n"
         "Shift-JIS is[0]: [0x31]\r\n"
         "Shift-JIS is[1]: [0x0a]\r\n"
         "Buffer len : 2\r\n"
         "Data len : 2\r\n"
         "chk all len : 10\r\n"
         "all len : 10\r\n"
         "data len : 5\r\n"},
    };
    for (const Lines &c : cases) {
        const auto r = edit(c.input, c.char_size);
        EXPECT_EQ(console_after(r), c.want);
    }
}

// A read whose lines fill stdout's 1024-byte buffer several times over: every
// line arrives whole and in order, and the buffer goes out each time a byte
// finds it full, as the C library's putc sends it.
TEST_F(Vandreth, ConsoleLinesAcrossTheStreamBuffer) {
    Bytes input;
    std::string want = "\r\nQuarloPluginDataEdit\r\nMenu Data is: 480\r\n";
    const Bytes kanji = {0xE6, 0xBC, 0xA2};  // U+6F22: 0x8A 0xBF
    // Each round adds a three-byte kanji and a letter, 480 bytes in all. They make 360 Shift-JIS
    // bytes and 120 * (7 + 1) = 960 output bytes, well inside the limit of 1480.
    for (int i = 0; i < 120; ++i) {
        input.insert(input.end(), kanji.begin(), kanji.end());
        input.push_back('A' + i % 26);
    }
    int32_t k = 0;
    for (int i = 0; i < 120; ++i) {
        char line[64];
        // The letter changes from round to round and the index runs on over all rounds, so a lost,
        // doubled or swapped line alters the text.
        for (unsigned byte : {0x8Au, 0xBFu, static_cast<unsigned>('A' + i % 26)}) {
            std::snprintf(line, sizeof line, "Shift-JIS is[%d]: [0x%02x]\r\n", k++, byte);
            want += line;
        }
    }
    want += "Buffer len : 480\r\nData len : 360\r\nchk all len : 960\r\nall len : 960\r\ndata len : 960\r\n";
    const auto r = edit(input, 1);
    const std::string during = r.console;
    // Guards the test itself: with shorter text the buffer would not fill often enough for the
    // counts below to mean much.
    ASSERT_GT(want.size(), 4u * 1024);
    EXPECT_EQ(console_after(r), want);
    // During the call the buffer leaves only when full, so the text seen by then is a multiple of
    // 1024; the rest comes with the flush.
    EXPECT_EQ(during.size() % 1024, 0u);
    // A full buffer waits for the next byte before it goes out. Exactly 1024 bytes would therefore
    // cause no write and 1025 would cause one, which is why 1 is subtracted.
    EXPECT_EQ(r.service_counts.count(QUARLO_SVC_WRITE) ? r.service_counts.at(QUARLO_SVC_WRITE) : 0u,
              (want.size() - 1) / 1024);
}

TEST_F(Vandreth, ConsoleLinesOfAnOverflow) {
    const auto r = edit(Bytes(251, '1'), 1);
    const std::string text = console_after(r);
    // The first total is the length computed for the conversion, 251 * 5 = 1255. It exceeds 1251,
    // so the two lines after it report the 16 bytes of the overflow text.
    EXPECT_NE(text.find("Buffer len : 251\r\nData len : 251\r\nchk all len : 1255\r\nall len : 16\r\ndata len : 16\r\n"),
              std::string::npos);
}

// With the first request refused no block is taken; with the second refused the first block must
// be released again. In both cases the record and its data stay as they were, and the console ends
// after the entry line, so the other lines must come after both requests.
TEST_F(Vandreth, HeapRefusalOfEachBlock) {
    for (int32_t char_size : {1, 2}) {
        const Bytes input = char_size == 1 ? Bytes{0x41, 0xE3, 0x81, 0x82} : widen({0x41, 0xE3, 0x81, 0x82}, 0);
        for (unsigned nth : {1u, 2u}) {
            machine_->set_heap_refusal(refuse_nth(nth));
            const auto r = edit(input, char_size);
            EXPECT_EQ(r.ret, -1) << "block " << nth;
            EXPECT_FALSE(r.record_changed) << "block " << nth;
            EXPECT_EQ(r.data, input) << "block " << nth;
            EXPECT_EQ(r.char_count, static_cast<int32_t>(input.size()) / char_size);
            EXPECT_EQ(r.heap.taken, nth - 1) << "block " << nth;
            EXPECT_EQ(r.heap.released, nth - 1) << "block " << nth;
            EXPECT_TRUE(r.sequences.empty());
            EXPECT_EQ(console_after(r), "\r\nQuarloPluginDataEdit\r\n") << "block " << nth;
            // Lifted here so that the edit after the loops runs with a willing heap.
            machine_->set_heap_refusal({});
        }
    }
    // The plugin carries on normally afterwards.
    EXPECT_EQ(edit({0x41}, 1).data, Bytes{0x41});
}

TEST_F(Vandreth, EmptyRecordTakesNoBlocks) {
    machine_->set_heap_refusal(refuse_all());
    for (int32_t char_size : {1, 2}) {
        const auto r = edit({}, char_size);
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.char_count, 0);
        EXPECT_FALSE(r.record_changed);
        // The sum covers refused requests too, so it proves that no block was asked for, not
        // merely that none was granted.
        EXPECT_EQ(r.heap.taken + r.heap.refused, 0u);
        EXPECT_EQ(console_after(r), "\r\nQuarloPluginDataEdit\r\n");
    }
}

TEST_F(Vandreth, MenuBarcodeChangesNothing) {
    const Bytes input = {0x41, 0x31, 0xE3, 0x81, 0x82};
    // Taken before the menu barcodes and compared with the same edit afterwards, which would
    // reveal a setting changed in between.
    const Bytes before = edit(input, 1).data;
    // The text with "%s" would come out altered if it were used as a format string; the empty text
    // checks that the line is still printed.
    for (const char *text : {"AINUMON", "100%s", ""}) {
        const auto r = machine_->processing_barcode(text);
        EXPECT_FALSE(r.fault);
        EXPECT_EQ(r.ret, 0);
        ASSERT_EQ(r.sequences.size(), 1u);
        EXPECT_EQ(r.sequences[0].name, "MenuDifferentBeepSeq");
        // Searches for the line instead of comparing the whole text, because the first round also
        // brings the lines of the edit above, which were not flushed.
        EXPECT_NE(console_after(r).find(std::string("Menu Data is: ") + text + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(edit(input, 1).data, before);
}

// A record the host forged: the data edit must leave it and its data as
// they were, take no block and read nothing outside the data.
TEST_F(Vandreth, RecordsOfNoKnownFormPassUntouched) {
    const Bytes data = {0x41, 0xE3, 0x81, 0x82, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36};
    const uint32_t data_at = machine_->scratch(static_cast<uint32_t>(data.size()));
    // The guest record: host_word, data, char_count, char_size, code_id.
    constexpr uint32_t kRecordSize = 20;
    const uint32_t record_at = machine_->scratch(kRecordSize);
    for (const Form &f : kNoKnownForms) {
        // Data and record are written anew for each form, so a change made under one form cannot
        // hide or cause a failure in the next.
        machine_->write(data_at, data);
        machine_->write(record_at, Bytes(kRecordSize, 0));
        // The fields are placed by their offsets in the object's memory, four bytes each, because
        // the native struct may be laid out differently.
        machine_->write_word(record_at + 4, data_at);
        machine_->write_word(record_at + 8, static_cast<uint32_t>(f.char_count));
        machine_->write_word(record_at + 12, static_cast<uint32_t>(f.char_size));
        const Bytes record_bytes = machine_->read(record_at, kRecordSize);

        // Called with the record's address, as the edit helper derives the count from the data and
        // could not pass a forged one.
        const scanhost::CallReport r = machine_->call("QuarloPluginDataEdit", {record_at});
        ASSERT_FALSE(r.fault) << f.why << ": " << r.fault->message;
        EXPECT_EQ(r.ret, 0) << f.why;
        EXPECT_EQ(machine_->read(record_at, kRecordSize), record_bytes) << f.why;
        EXPECT_EQ(machine_->read(data_at, static_cast<uint32_t>(data.size())), data) << f.why;
        EXPECT_EQ(r.heap.taken + r.heap.refused, 0u) << f.why;
        EXPECT_TRUE(r.sequences.empty()) << f.why;
        EXPECT_EQ(console_after(r), "\r\nQuarloPluginDataEdit\r\n") << f.why;
    }
    // The longest length whose buffers fit in 32 bits is asked of the heap.
    machine_->write_word(record_at + 8, 429496729);
    // Ten times 429496729 is 4294967290, which still fits in 32 bits; one more character would
    // give 4294967300 and wrap.
    machine_->write_word(record_at + 12, 1);
    const scanhost::CallReport longest = machine_->call("QuarloPluginDataEdit", {record_at});
    ASSERT_FALSE(longest.fault) << longest.fault->message;
    // The record still points at ten bytes of data, so the refused request has to end the call
    // before the claimed length is read.
    EXPECT_EQ(longest.ret, -1);
    EXPECT_EQ(longest.heap.refused, 1u);
    // The plugin carries on normally afterwards.
    EXPECT_EQ(edit({0x41}, 1).data, Bytes{0x41});
}

TEST(VandrethStartup, LinesAndTestAllocation) {
    REQUIRE_BUILT("Vandreth");
    const std::string banner =
        "/******************************/\r\n     Sample Format Plugin\r\n/******************************/\r\n";
    struct Start {
        bool refuse_test_block;
        bool accept_registration;
        int32_t ret;
        std::string lines;
    };
    // A refused test block changes a line of text but not the return value; the refused
    // registration is what makes init return -1.
    const Start cases[] = {
        {false, true, 0, banner + "Malloc success\r\n"},
        {true, true, 0, banner + "Malloc test done\r\n"},
        {false, false, -1, banner + "Malloc success\r\nPlugin APIs Registration Failed\r\n"},
    };
    // The size serves to pick the test request out from the other allocations during init.
    constexpr uint32_t kTestBlock = 921600;
    for (const Start &c : cases) {
        scanhost::HostOptions options;
        options.accept_registration = c.accept_registration;
        Machine m(quarlo_test::plugin_object("Vandreth"), options);
        unsigned test_requests = 0;
        // An empty answer leaves the request to the host, so other allocations proceed as usual.
        // For the test block, the answer 0 stands for a failed allocation.
        m.set_service_override([&](const scanhost::ServiceRequest &q) -> std::optional<scanhost::ServiceAnswer> {
            if (q.service != QUARLO_SVC_MALLOC || q.param1 != kTestBlock) return std::nullopt;
            ++test_requests;
            if (c.refuse_test_block) return scanhost::ServiceAnswer{0, std::nullopt};
            return std::nullopt;
        });
        const auto r = m.init();
        ASSERT_FALSE(r.fault) << r.fault->message;
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(test_requests, 1u);
        // Sends out what is still buffered, so that the total compared next holds the last lines
        // too.
        m.flush_console();
        EXPECT_EQ(m.console_total(), c.lines);
        // The console's own buffers stay; the test block does not.
        for (const auto &[address, size] : r.heap.unreleased) EXPECT_NE(size, kTestBlock);
        if (!c.refuse_test_block) {
            // The block is gone by the end of init, so the peak is what shows that it was really
            // granted.
            EXPECT_GE(r.heap.peak_bytes, kTestBlock);
        }
        EXPECT_EQ(m.registered(), c.accept_registration);
    }
}

TEST(VandrethLookup, TheObjectsSearchMatchesTheStepwiseReference) {
    REQUIRE_BUILT("Vandreth");
    Machine m(quarlo_test::plugin_object("Vandreth"));
    ASSERT_EQ(m.init().ret, 0);
    const uint32_t out = m.scratch(4);
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        // Cleared before each call, so bytes left by the previous code point cannot pass for a
        // result.
        m.write_word(out, 0);
        const auto fast = m.call("SearchChangeSet", {c, out});
        ASSERT_FALSE(fast.fault) << std::hex << "U+" << c;
        const Bytes fast_bytes = m.read(out, 2);
        unsigned char step[2] = {0, 0};
        const int step_length = SearchChangeSetStepwise(c, step);
        // Has to come before the comparison of bytes: it ties the returned length to the
        // reference's 1 or 2, which keeps the range below within the two bytes read.
        ASSERT_EQ(fast.ret, step_length) << std::hex << "U+" << c;
        ASSERT_EQ(Bytes(fast_bytes.begin(), fast_bytes.begin() + fast.ret), Bytes(step, step + step_length))
            << std::hex << "U+" << c;
    }
}

}  // namespace
