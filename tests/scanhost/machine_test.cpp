// The emulated machine on a small plugin that keeps the contract: calling
// order, services and their accounting, guards, budget and counting, each on
// both CPU engines.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>

#include "cli_run.h"
#include "fixtures.h"
#include "machine/machine.h"
#include "plugin_objects.h"

using namespace scanhost;
using namespace scanhost_test;

namespace {

const PluginObject &mini() { return quarlo_test::object_at(fixture_path("mini.plugin")); }

using quarlo_test::bytes;

// Every test of this file runs once per engine, its parameter; options()
// carries it.
class OnEngine : public testing::TestWithParam<Engine> {
protected:
    HostOptions options() const { return quarlo_test::on_engine(GetParam()); }
};
std::string engine_name(const testing::TestParamInfo<Engine> &info) {
    return info.param == Engine::Dynarmic ? "Dynarmic" : "Unicorn";
}
#define ON_BOTH_ENGINES(suite)    \
    using suite = OnEngine;       \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, testing::Values(Engine::Dynarmic, Engine::Unicorn), engine_name)
ON_BOTH_ENGINES(CallingOrder);
ON_BOTH_ENGINES(Reads);
ON_BOTH_ENGINES(Heap);
ON_BOTH_ENGINES(Services);
ON_BOTH_ENGINES(Console);
ON_BOTH_ENGINES(Guards);
ON_BOTH_ENGINES(Counting);
ON_BOTH_ENGINES(Calls);
ON_BOTH_ENGINES(Observer);

struct Booted {
    Machine m;
    explicit Booted(const HostOptions &o) : m(mini(), o) {
        CallReport r = m.init();
        EXPECT_FALSE(r.fault);
        EXPECT_EQ(r.ret, 0);
    }
};

// Calls the fixture's generic stub: svc(service, a, b, c, &error). The fifth
// argument travels on the stack.
struct Service {
    Machine &m;
    uint32_t error_word;
    explicit Service(Machine &machine) : m(machine), error_word(machine.scratch(4)) {}
    CallReport operator()(uint32_t service, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        m.write_word(error_word, 0xEEEEEEEE);
        CallReport r = m.call("svc", {service, a, b, c, error_word});
        EXPECT_FALSE(r.fault) << r.fault->message;
        return r;
    }
    int32_t error() { return int32_t(m.read_word(error_word)); }
};

TEST_P(CallingOrder, InitRegistersTheEntryTableWithTheHostContext) {
    HostOptions o = options();
    o.host_context = 0x12345678;
    Machine m(mini(), o);
    uint32_t seen = 0;
    m.set_service_override([&](const ServiceRequest &rq) -> std::optional<ServiceAnswer> {
        if (rq.service == 16) seen = rq.param1;
        return std::nullopt;
    });
    EXPECT_FALSE(m.registered());
    EXPECT_THROW(m.data_edit(bytes("x")), std::logic_error);
    CallReport r = m.init();
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(seen, 0x12345678u);
    ASSERT_TRUE(m.registered());
    EXPECT_EQ(*m.entry_table(), m.symbol_address("apis"));
    EXPECT_EQ(m.read_word(*m.entry_table()), 1u);
    EXPECT_EQ(r.console, "mini fixture\r\n");
}

TEST_P(CallingOrder, AnEmptyMenuTextArrivesAsAnEmptyText) {
    Booted b(options());
    CallReport menu = b.m.processing_barcode("");
    EXPECT_FALSE(menu.fault);
    EXPECT_NE(menu.console.find("Menu Data is: \r\n"), std::string::npos);
    EXPECT_EQ(b.m.reserved_entry("").ret, 0);
}

TEST_P(CallingOrder, RefusedRegistrationFailsInit) {
    HostOptions o = options();
    o.accept_registration = false;
    Machine m(mini(), o);
    CallReport r = m.init();
    EXPECT_EQ(r.ret, -1);
    EXPECT_FALSE(m.registered());
    EXPECT_NE(r.console.find("Plugin APIs Registration Failed\r\n"), std::string::npos);
}

TEST_P(CallingOrder, EntriesAreReachedThroughTheTable) {
    Booted b(options());
    CallReport menu = b.m.processing_barcode("AB%sC");
    EXPECT_EQ(menu.ret, 0);
    EXPECT_NE(menu.console.find("Menu Data is: AB%sC\r\n"), std::string::npos);
    ASSERT_EQ(menu.sequences.size(), 1u);
    EXPECT_EQ(menu.sequences[0].name, "MiniMenuSeq");
    EXPECT_EQ(menu.sequences[0].words, (std::vector<uint32_t>{0, 160, 2720, 0}));
    EXPECT_EQ(menu.sequences[0].mode, 6u);
    EXPECT_EQ(b.m.reserved_entry("abcd").ret, 4);
    CallReport v = b.m.get_version();
    EXPECT_EQ(v.ret, 0);
    EXPECT_EQ(v.console, "\r\nQuarloPluginGetVersion\r\n");
    EXPECT_EQ(b.m.cleanup().ret, 0);
}

// By default the record's buffer holds the read and the most the object's
// family may add; an object of no known family gets the largest bound.
TEST_P(Reads, TheRecordIsSizedPerRead) {
    Booted b(options());
    EXPECT_EQ(b.m.record_capacity_for(100, 1), 100u + 1000u);
    EXPECT_EQ(b.m.record_capacity_for(100, 2), 100u + 1000u);
    ReadReport past_read = b.m.data_edit(bytes("abc"), 1, 'E');  // writes one byte past its read
    EXPECT_FALSE(past_read.fault);
    ReadReport big = b.m.data_edit(std::vector<uint8_t>(9000, 'a'));
    EXPECT_FALSE(big.fault);
    EXPECT_EQ(big.data, std::vector<uint8_t>(9000, 'A'));
    EXPECT_FALSE(b.m.data_edit(bytes("ab")).fault);  // a shorter read after a longer one
}

TEST_P(Reads, OneAndTwoBytesPerCharacter) {
    HostOptions o = options();
    o.record_capacity = 8192;
    Booted b(o);
    ReadReport r1 = b.m.data_edit(bytes("ab1"), 1, 'I');
    EXPECT_EQ(r1.ret, 0);
    EXPECT_EQ(r1.data, bytes("AB1"));
    EXPECT_EQ(r1.char_count, 3);
    EXPECT_TRUE(r1.record_changed);
    ASSERT_EQ(r1.sequences.size(), 1u);
    EXPECT_EQ(r1.sequences[0].name, "MiniGoodSeq");
    EXPECT_EQ(r1.sequences[0].words, (std::vector<uint32_t>{2, 80, 3250, 60, 0, 0}));

    ReadReport r2 = b.m.data_edit({'a', 0x00, 'b', 0x00}, 2, 'I');
    EXPECT_EQ(r2.data, (std::vector<uint8_t>{'A', 0x00, 'B', 0x00}));
    EXPECT_EQ(r2.char_count, 2);

    ReadReport same = b.m.data_edit(bytes("AB"), 1, 'I');
    EXPECT_FALSE(same.record_changed);
    EXPECT_THROW(b.m.data_edit(std::vector<uint8_t>(8193, 'a')), std::invalid_argument);
}

// A hostile host's record arrives as it was filled.
TEST_P(Reads, ARecordOfAnyFormArrivesAsGiven) {
    Booted b(options());
    struct Form {
        int32_t count, size;
    } forms[] = {{-1, -1}, {-0x7FFFFFF0, 2}, {0x40000001, 4}, {5, 3}, {0, 0}};
    uint32_t seen_count = 0, seen_size = 0;
    b.m.set_service_override([&](const ServiceRequest &) -> std::optional<ServiceAnswer> {
        seen_count = b.m.read_word(0x10000008), seen_size = b.m.read_word(0x1000000C);
        return std::nullopt;
    });
    for (const Form &f : forms) {
        ReadReport r = b.m.data_edit_record(bytes("abcdef"), f.count, f.size, 'R');  // 'R' returns at once
        EXPECT_FALSE(r.fault);
        EXPECT_EQ(r.ret, -1);
        EXPECT_EQ(int32_t(seen_count), f.count);
        EXPECT_EQ(int32_t(seen_size), f.size);
        EXPECT_EQ(r.char_count, f.count);
        EXPECT_FALSE(r.record_changed);
    }
    EXPECT_THROW(b.m.data_edit(bytes("ab"), 0), std::invalid_argument);  // the friendly form checks
}

TEST_P(Heap, AReadLeavesNothingUnreleasedAndALeakIsShown) {
    Booted b(options());
    ReadReport ok = b.m.data_edit(bytes("hello"));
    EXPECT_EQ(ok.heap.taken, 1u);
    EXPECT_EQ(ok.heap.released, 1u);
    EXPECT_TRUE(ok.heap.unreleased.empty());
    EXPECT_EQ(ok.heap.peak_bytes, 6u);
    EXPECT_EQ(ok.heap.live_blocks, 0u);

    ReadReport leak = b.m.data_edit(bytes("x"), 1, 'K');
    ASSERT_EQ(leak.heap.unreleased.size(), 1u);
    EXPECT_EQ(leak.heap.unreleased[0].second, 100u);
    EXPECT_EQ(b.m.heap_totals().live_blocks, 1u);
    EXPECT_EQ(b.m.heap_totals().taken, 2u);

    ReadReport after = b.m.data_edit(bytes("y"));
    EXPECT_TRUE(after.heap.unreleased.empty());  // only what this call took counts
    EXPECT_EQ(after.heap.live_blocks, 1u);
}

// Every block has its own guards, however many are live; each request costs
// a few map operations.
TEST_P(Heap, TensOfThousandsOfLiveBlocksKeepTheirGuards) {
    HostOptions o = options();
    o.host_heap_bytes = 64u << 20;
    Machine m(mini(), o);
    CallReport held = m.call("hold_blocks", {20000, 16, 0});
    ASSERT_FALSE(held.fault) << held.fault->message;
    EXPECT_EQ(held.ret, 20000);
    EXPECT_EQ(held.heap.live_blocks, 20001u);
    EXPECT_EQ(held.heap.unreleased.size(), 20001u);
    uint32_t last = held.heap.unreleased.back().first;
    EXPECT_EQ(m.read(last, 16), std::vector<uint8_t>(16, uint8_t(19999)));
    CallReport past = m.call("poke", {last + 16});
    ASSERT_TRUE(past.fault);
    EXPECT_NE(past.fault->message.find("0 bytes past the end of host-heap block"), std::string::npos)
        << past.fault->message;

    CallReport cycle = m.call("hold_blocks", {20000, 24, 1});
    EXPECT_EQ(cycle.ret, 20000);
    EXPECT_EQ(cycle.heap.released, 20001u);
    EXPECT_TRUE(cycle.heap.unreleased.empty());
    EXPECT_TRUE(cycle.heap.written_after_release.empty());
    EXPECT_EQ(m.heap_totals().live_blocks, 20001u);
}

TEST_P(Heap, RefusalEveryAndNth) {
    Booted b(options());
    b.m.set_heap_refusal({true, std::nullopt});
    ReadReport r = b.m.data_edit(bytes("abc"));
    EXPECT_EQ(r.ret, -1);
    EXPECT_EQ(r.heap.refused, 1u);
    EXPECT_EQ(r.data, bytes("abc"));
    EXPECT_FALSE(r.record_changed);

    b.m.set_heap_refusal({false, 2});
    EXPECT_EQ(b.m.data_edit(bytes("a")).ret, 0);
    EXPECT_EQ(b.m.data_edit(bytes("a")).ret, -1);
    EXPECT_EQ(b.m.data_edit(bytes("a")).ret, 0);
}

TEST_P(Services, HostHeapBlocks) {
    HostOptions o = options();
    o.host_heap_bytes = 64 * 1024;
    Machine m(mini(), o);
    Service svc(m);

    CallReport zero = svc(12, 0);  // malloc(0): a unique block that no access may touch
    EXPECT_NE(zero.ret, 0);
    EXPECT_EQ(zero.heap.taken, 1u);

    uint32_t a = uint32_t(svc(12, 10).ret);
    EXPECT_EQ(a % 8, 0u);
    EXPECT_EQ(m.read(a, 10), std::vector<uint8_t>(10, 0xA5));  // fresh space is not zero
    EXPECT_THROW(m.read(a + 16, 1), std::out_of_range);         // rounded to 8, then the guard

    uint32_t c = uint32_t(svc(13, 4, 8).ret);
    EXPECT_EQ(m.read(c, 32), std::vector<uint8_t>(32, 0));

    m.write(a, bytes("0123456789"));
    CallReport re = svc(15, a, 5000);  // realloc moves and keeps the contents
    uint32_t a2 = uint32_t(re.ret);
    EXPECT_NE(a2, a);
    EXPECT_EQ(m.read(a2, 10), bytes("0123456789"));
    EXPECT_EQ(re.heap.taken, 1u);
    EXPECT_EQ(re.heap.released, 1u);
    EXPECT_EQ(m.read(a, 10), std::vector<uint8_t>(10, 0xDD));  // the old block is released and poisoned

    EXPECT_EQ(svc(13, 0x10000, 0x10000).ret, 0);  // count * size overflows 32 bits
    EXPECT_EQ(svc(12, 70 * 1024).ret, 0);          // more than the host heap holds
    EXPECT_EQ(m.heap_totals().refused, 2u);

    CallReport bad = svc(14, 0x40000008);
    ASSERT_EQ(bad.heap.bad_releases.size(), 1u);
    EXPECT_EQ(svc(14, 0).heap.bad_releases.size(), 0u);  // release of a null address: nothing
    svc(14, a2);
    CallReport twice = svc(14, a2);
    EXPECT_EQ(twice.heap.bad_releases.size(), 1u);  // double release is caught
    EXPECT_EQ(m.heap_totals().live_blocks, 2u);
    EXPECT_EQ(m.heap_totals().live_bytes, 32u);
    EXPECT_EQ(m.heap_totals().peak_bytes, 10u + 32u + 5000u);  // realloc holds both blocks for a moment
}

TEST_P(Services, LocalHeapGrowsWithinItsRegion) {
    HostOptions o = options();
    o.local_heap_bytes = 16 * 1024;
    Machine m(mini(), o);
    Service svc(m);
    uint32_t first = uint32_t(svc(25, 4096).ret);
    EXPECT_EQ(uint32_t(svc(25, 8192).ret), first + 4096);
    m.write_word(first + 12284, 1);  // the grown region is mapped
    CallReport over = svc(25, 8192);
    EXPECT_EQ(over.ret, -1);
    EXPECT_EQ(uint32_t(svc(25, -8192).ret), first + 12288);
    EXPECT_THROW(m.read(first + 4096, 4), std::out_of_range);  // given back
    EXPECT_EQ(m.heap_totals().sbrk_total, 4096);
}

TEST_P(Services, AnswersFromTheOptions) {
    HostOptions o = options();
    o.heap_selection = 3;
    o.isatty_result = 1;
    o.fstat_size = 200;
    Machine m(mini(), o);
    Service svc(m);
    EXPECT_EQ(svc(26).ret, 3);
    EXPECT_EQ(svc(7, 1).ret, 1);
    uint32_t size_word = m.scratch(4);
    EXPECT_EQ(svc(28, 1, size_word).ret, 0);
    EXPECT_EQ(m.read_word(size_word), 200u);
    m.set_fstat_result(-1);
    EXPECT_EQ(svc(28, 1, size_word).ret, -1);
    EXPECT_EQ(svc.error(), 9);
}

TEST_P(Services, ConsoleWritesAndUnservedRequests) {
    Machine m(mini(), options());
    Service svc(m);
    uint32_t text = m.scratch(8);
    m.write(text, bytes("hi\r\n"));
    CallReport w = svc(4, 1, text, 4);
    EXPECT_EQ(w.ret, 4);
    EXPECT_EQ(w.console, "hi\r\n");
    EXPECT_EQ(svc(4, 5, text, 4).ret, -1);
    EXPECT_EQ(svc.error(), 9);
    EXPECT_EQ(svc(4, 1, 0x0BAD0000, 4).ret, -1);  // unreadable buffer
    EXPECT_EQ(svc.error(), 14);
    EXPECT_EQ(m.console_total(), "hi\r\n");

    for (unsigned n : {2u, 21u, 106u, 200u}) {
        CallReport r = svc(n, 7, 8, 9);
        EXPECT_EQ(r.ret, -1) << n;
        EXPECT_EQ(svc.error(), 88) << n;
        ASSERT_EQ(r.unserved.size(), 1u) << n;
        EXPECT_EQ(r.unserved[0].service, n);
        EXPECT_EQ(r.unserved[0].param3, 9u);
    }
    m.set_service_override([](const ServiceRequest &rq) -> std::optional<ServiceAnswer> {
        if (rq.service == 21) return ServiceAnswer{1, 0};
        return std::nullopt;
    });
    EXPECT_EQ(svc(21).ret, 1);
    EXPECT_EQ(svc.error(), 0);
}

// A host that throws while serving stops the call with a fault, not the
// process, and the machine goes on.
TEST_P(Services, AHostErrorStopsTheCallCleanly) {
    Booted b(options());
    b.m.set_service_override([](const ServiceRequest &rq) -> std::optional<ServiceAnswer> {
        if (rq.service == 12) throw std::runtime_error("no heap today");
        return std::nullopt;
    });
    ReadReport r = b.m.data_edit(bytes("abc"));
    ASSERT_TRUE(r.fault);
    EXPECT_EQ(r.fault->message.rfind("host error: no heap today", 0), 0u) << r.fault->message;
    b.m.set_service_override(nullptr);
    EXPECT_FALSE(b.m.data_edit(bytes("abc")).fault);
}

TEST_P(Console, LongOutputArrivesAndFlushIsOffered) {
    Booted b(options());
    ReadReport r = b.m.data_edit(bytes("x"), 1, 'M');
    EXPECT_EQ(r.ret, 0);
    EXPECT_NE(b.m.console_total().find("line 29 of the long"), std::string::npos);
    auto f = b.m.flush_console();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->fault);
    EXPECT_EQ(f->ret, 0);
}

// Under ASan freed memory waits in quarantine, so the peak measures the
// sanitizer rather than what the host keeps.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kPeakMeasuresTheHost = false;
#else
constexpr bool kPeakMeasuresTheHost = true;
#endif

// The peak resident memory of this process so far.
uint64_t peak_rss_bytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return uint64_t(u.ru_maxrss) << 10;
}

// The fixture's flood_console(mib): lines of 64 bytes, 'a' to 'z' over and over.
std::string flood_bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = i % 64 == 63 ? '\n' : char('a' + i % (1u << 16) % 26);
    return s;
}

// A plugin that floods its console: the call keeps the first console_limit
// bytes and counts the rest, every write is answered in full, the run's
// console is bounded the same way, and memory does not grow with the flood.
TEST_P(Console, AFloodKeepsTheLimitAndCountsTheRest) {
    constexpr uint64_t kFlood = 64u << 20, kMiB = 64;
    for (uint64_t limit : {HostOptions{}.console_limit, uint64_t(0), uint64_t(100), kFlood + 1}) {
        HostOptions o = options();
        o.console_limit = limit;
        Booted b(o);
        const uint64_t run_before = b.m.console_total().size() + b.m.console_total_dropped();
        const uint64_t rss = peak_rss_bytes();
        CallReport r = b.m.call("flood_console", {kMiB});
        const uint64_t kept = std::min(limit, kFlood);
        if (kPeakMeasuresTheHost && limit < kFlood) {
            EXPECT_LT(peak_rss_bytes() - rss, 32u << 20) << limit;
        }
        EXPECT_FALSE(r.fault) << limit;
        EXPECT_EQ(r.ret, 0) << limit << ": a write was not answered in full";
        EXPECT_EQ(r.console.size(), kept) << limit;
        EXPECT_TRUE(r.console == flood_bytes(kept)) << limit << ": not the flood's first bytes";
        EXPECT_EQ(r.console_dropped, kFlood - kept) << limit;
        EXPECT_EQ(b.m.console_total().size(), std::min(limit, run_before + kFlood)) << limit;
        EXPECT_EQ(b.m.console_total().size() + b.m.console_total_dropped(), run_before + kFlood) << limit;
    }
}

// Each fault stops the call, says where, and leaves the machine usable.
TEST_P(Guards, FaultsAreReportedAndTheHostGoesOn) {
    struct Case {
        uint8_t code_id;
        Fault::Kind kind;
        const char *message_part;
    } cases[] = {
        {'O', Fault::Kind::RecordOverflow, "past the end of the record's data buffer (capacity 8192)"},
        {'H', Fault::Kind::Memory, "0 bytes past the end of host-heap block"},
        {'S', Fault::Kind::Memory, "0x0badf00c"},
        {'N', Fault::Kind::Memory, "read of unmapped 0x00000004 (1 bytes; null pointer + 0x4)"},
        {'W', Fault::Kind::Memory, "write to read-only"},
        {'X', Fault::Kind::Cpu, "instruction"},
        {'P', Fault::Kind::Cpu, "undefined instruction"},
        {'L', Fault::Kind::Budget, "instruction budget of 100000 exhausted"},
    };
    HostOptions o = options();
    o.instruction_budget = 100000;
    o.record_capacity = 8192;
    Booted b(o);
    for (const auto &c : cases) {
        ReadReport r = b.m.data_edit(bytes("abc"), 1, c.code_id);
        ASSERT_TRUE(r.fault) << c.code_id;
        EXPECT_EQ(int(r.fault->kind), int(c.kind)) << c.code_id;
        EXPECT_NE(r.fault->message.find(c.message_part), std::string::npos) << r.fault->message;
        EXPECT_EQ(r.fault->pc_symbol.rfind("data_edit+", 0), 0u) << r.fault->message;
        EXPECT_NE(r.fault->message.find("(data_edit+"), std::string::npos) << r.fault->message;
        ReadReport next = b.m.data_edit(bytes("ok"));
        EXPECT_FALSE(next.fault) << "after " << c.code_id;
        EXPECT_EQ(next.data, bytes("OK"));
    }
    ReadReport w = b.m.data_edit(bytes("abc"), 1, 'W');
    EXPECT_EQ(w.fault->symbol, "constant_word");
    ReadReport loop = b.m.data_edit(bytes("abc"), 1, 'L');
    EXPECT_GE(loop.instructions, 100000u);
    EXPECT_LE(loop.instructions, 100100u);
}

// A call through a stray pointer names the address and the caller.
TEST_P(Guards, AJumpToNowhereNamesItsCaller) {
    Booted b(options());
    ReadReport r = b.m.data_edit(bytes("abc"), 1, 'J');
    ASSERT_TRUE(r.fault);
    EXPECT_EQ(r.fault->kind, Fault::Kind::Memory);
    EXPECT_EQ(r.fault->pc, 0x0BAD0000u);
    EXPECT_NE(r.fault->message.find("jump to unmapped 0x0bad0000"), std::string::npos) << r.fault->message;
    EXPECT_EQ(r.fault->caller_symbol.rfind("data_edit+", 0), 0u) << r.fault->message;
    EXPECT_FALSE(b.m.data_edit(bytes("ok")).fault);
}

// A fault inside a library function also names its caller.
TEST_P(Guards, AFaultInALibraryFunctionNamesTheCaller) {
    Booted b(options());
    ReadReport r = b.m.data_edit(bytes("abc"), 1, 'C');
    ASSERT_TRUE(r.fault);
    EXPECT_EQ(r.fault->kind, Fault::Kind::RecordOverflow);
    EXPECT_NE(r.fault->symbol.find("past the end of the record's data buffer"), std::string::npos) << r.fault->message;
    EXPECT_EQ(r.fault->pc_symbol.rfind("memset", 0), 0u) << r.fault->message;
    EXPECT_EQ(r.fault->caller_symbol.rfind("data_edit+", 0), 0u) << r.fault->message;
    EXPECT_NE(r.fault->message.find(", called from 0x"), std::string::npos) << r.fault->message;
}

// Only a write past the record's data buffer is a result longer than the
// buffer; a read there is a memory fault like any other.
TEST_P(Guards, OnlyAWritePastTheRecordsBufferIsAnOverflow) {
    Booted b(options());
    ReadReport overrun = b.m.data_edit(bytes("abc"), 1, 'O');
    ASSERT_TRUE(overrun.fault);
    const uint32_t past = overrun.fault->address;
    struct Case {
        const char *function;
        Fault::Kind kind;
        const char *message_start;
    } cases[] = {
        {"poke", Fault::Kind::RecordOverflow, "result longer than the record's buffer: write to unmapped "},
        {"load_word", Fault::Kind::Memory, "memory fault: read of unmapped "},
    };
    for (const auto &c : cases) {
        CallReport r = b.m.call(c.function, {past});
        ASSERT_TRUE(r.fault) << c.function;
        EXPECT_EQ(r.fault->kind, c.kind) << c.function;
        EXPECT_EQ(r.fault->message.rfind(c.message_start, 0), 0u) << r.fault->message;
        EXPECT_EQ(r.fault->address, past) << c.function;
    }
}

TEST_P(Guards, ShortOverrunsAreFoundWhateverTheSize) {
    // A heap block's alignment slack is checked when the block is released.
    Booted b(options());
    ReadReport slack = b.m.data_edit(bytes("a"), 1, 'T');
    EXPECT_FALSE(slack.fault);
    EXPECT_EQ(slack.heap.written_past_end.size(), 1u);
    EXPECT_TRUE(b.m.data_edit(bytes("a"), 1, 'K').heap.written_past_end.empty());

    // The record's data ends exactly at its capacity, odd ones included.
    for (uint32_t capacity : {5u, 8u}) {
        HostOptions o = options();
        o.record_capacity = capacity;
        Booted c(o);
        ReadReport r = c.m.data_edit(std::vector<uint8_t>(capacity, 'a'), 1, 'E');
        ASSERT_TRUE(r.fault) << capacity;
        EXPECT_EQ(r.fault->kind, Fault::Kind::RecordOverflow);
        EXPECT_EQ(r.fault->message.rfind("result longer than the record's buffer: ", 0), 0u) << r.fault->message;
        EXPECT_FALSE(c.m.data_edit(std::vector<uint8_t>(capacity - 1, 'a'), 1, 'E').fault) << capacity;
    }
}

TEST_P(Guards, UseAfterReleaseSeesPoisonAndWritesAreCaught) {
    Booted b(options());
    EXPECT_EQ(b.m.data_edit(bytes("a"), 1, 'F').ret, 0xDD);
    ReadReport w = b.m.data_edit(bytes("a"), 1, 'G');
    EXPECT_FALSE(w.fault);
    ASSERT_EQ(w.heap.written_after_release.size(), 1u);
    // The slot rests in quarantine: the next blocks of that size go elsewhere.
    std::vector<uint32_t> seen;
    Service svc(b.m);
    for (int i = 0; i < 8; ++i) {
        uint32_t a = uint32_t(svc(12, 16).ret);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), a), 0) << i;
        seen.push_back(a);
        svc(14, a);
    }
}

TEST_P(Guards, ScratchAndRecordAccessFromTheHost) {
    Machine m(mini(), options());
    uint32_t s = m.scratch(10);
    m.write(s, bytes("abc"));
    EXPECT_EQ(m.read(s, 3), bytes("abc"));
    EXPECT_THROW(m.read(s + 4096, 1), std::out_of_range);
    EXPECT_THROW(m.symbol_address("no_such_symbol"), std::out_of_range);
}

TEST_P(Counting, InstructionsAreRepeatableAndStackDepthGrows) {
    Booted b(options());
    uint64_t first = b.m.data_edit(bytes("hello")).instructions;
    EXPECT_GT(first, 100u);
    EXPECT_EQ(b.m.data_edit(bytes("hello")).instructions, first);
    EXPECT_GT(b.m.data_edit(bytes("hello world")).instructions, first);

    CallReport shallow = b.m.call("recurse", {5});
    CallReport deep = b.m.call("recurse", {25});
    EXPECT_GE(deep.peak_stack, shallow.peak_stack + 20 * 64);
    EXPECT_LE(deep.peak_stack, 26 * 128u);
    EXPECT_EQ(b.m.call("recurse", {5}).peak_stack, shallow.peak_stack);  // the stack is repainted
}

// The stack is mapped on demand from the top while code runs.
TEST_P(Counting, TheStackGrowsOnDemandDownToItsGuard) {
    Booted b(options());
    CallReport deep = b.m.call("recurse", {1500});
    ASSERT_FALSE(deep.fault) << deep.fault->message;
    EXPECT_GE(deep.peak_stack, 1500u * 64);
    CallReport over = b.m.call("recurse", {100000});
    ASSERT_TRUE(over.fault);
    EXPECT_NE(over.fault->message.find("stack overflow (guard below the stack)"), std::string::npos)
        << over.fault->message;
    EXPECT_FALSE(b.m.call("recurse", {5}).fault);
}

TEST_P(Calls, ArgumentsBeyondFourTravelOnTheStack) {
    Machine m(mini(), options());
    CallReport r = m.call("sum6", {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(r.ret, 1 + 4 + 9 + 16 + 25 + 36);
}

// The hook point for tracing and debugging: every pc, registers and memory
// while stopped there. It runs on Unicorn whatever the engine asked for.
TEST_P(Observer, SeesEveryInstructionAndTheRegisters) {
    HostOptions o = options();
    std::vector<uint32_t> pcs;
    Machine *machine = nullptr;
    uint32_t sum6 = 0, r5_seen = 0;
    o.instruction_observer = [&](uint32_t pc) {
        pcs.push_back(pc);
        if (pc == sum6) {
            machine->set_cpu_register(0, 10);  // a = 10 instead of 1
            r5_seen = machine->read_word(machine->cpu_register(13));  // e, the first stacked argument
        }
    };
    Machine m(mini(), o);
    machine = &m;
    sum6 = m.symbol_address("sum6");
    EXPECT_EQ(m.engine_name(), "unicorn");
    CallReport r = m.call("sum6", {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(r.ret, 10 + 4 + 9 + 16 + 25 + 36);
    EXPECT_EQ(r5_seen, 5u);
    EXPECT_EQ(pcs.size(), r.instructions);
    EXPECT_EQ(pcs.front(), sum6);
    EXPECT_EQ(m.cpu_register(15), 0x0F000000u);  // the stop address every call returns to
    EXPECT_THROW(m.cpu_register(17), std::out_of_range);
}

// Unaligned accesses of a call are listed in scan's text and JSON output:
// a word load as it is, a halfword load as a warning of unpredictable
// behaviour.
TEST(MachineOutput, UnalignedAccessesArePrinted) {
    const std::string object = "'" + fixture_path("guest_code.o") + "'";
    CliRun text = run_cli("scan " + object + " 'ab'");
    EXPECT_EQ(text.status, 0) << text.err;
    for (const char *line : {"  unaligned load at thumb_edit+0x8 (address ", "  warning: unaligned halfword load at thumb_edit+0xa (address "})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    EXPECT_NE(text.out.find("): unpredictable on ARMv5\n"), std::string::npos) << text.out;
    CliRun json = run_cli("scan " + object + " --json 'ab'");
    EXPECT_NE(json.out.find("\"unaligned\":[{\"pc\":"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"symbol\":\"thumb_edit+0xa\",\"times\":1,\"unpredictable\":true,"),
              std::string::npos) << json.out;
}

// A call's service counts are in the order of the service numbers, however
// many numbers it asks for (past the few kept in place too), and survive
// copies and moves.
TEST(ServiceCountsOfACall, KeepEveryNumberInOrder) {
    for (unsigned distinct : {3u, unsigned(ServiceCounts::kInPlace), unsigned(ServiceCounts::kInPlace) + 9}) {
        SCOPED_TRACE(distinct);
        ServiceCounts counts;
        std::map<unsigned, unsigned> counted;
        for (unsigned i = 0; i < 3 * distinct; ++i) {
            unsigned service = (i * 7919u) % distinct * 5 + 1;  // every number three times, out of order
            ++counts[service];
            ++counted[service];
        }
        const std::vector<ServiceCounts::value_type> expected(counted.begin(), counted.end());
        EXPECT_EQ(std::vector<ServiceCounts::value_type>(counts.begin(), counts.end()), expected);
        EXPECT_EQ(counts.at(1), 3u);
        EXPECT_EQ(counts.find(2), counts.end());
        EXPECT_THROW(counts.at(2), std::out_of_range);
        ServiceCounts copy = counts;
        EXPECT_EQ(copy, counts);
        ServiceCounts moved = std::move(copy);
        EXPECT_EQ(moved, counts);
        ++moved[1];
        EXPECT_NE(moved, counts);
        copy = moved;
        EXPECT_EQ(copy.at(1), 4u);
    }
}

}  // namespace
