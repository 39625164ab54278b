// The two CPU engines agree call for call: every plugin starts (also with a
// refused registration and on the local heap), takes the menu settings and
// reads the case tables of the GS1 checker and of Vandreth in both character
// forms, and every report is the same on dynarmic and on Unicorn: result,
// record, char count, console bytes, sequences, heap calls, services and the
// exact instruction count. On the machine's small plugin every guard stops
// both at the same instruction, and unaligned loads read alike.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "gs1_cases.h"
#include "plugin_harness.h"
#include "vandreth_cases.h"

using namespace scanhost;

namespace {

const PluginObject &mini() { return quarlo_test::object_at(scanhost_test::fixture_path("mini.plugin")); }

void expect_same_heap(const HeapStats &a, const HeapStats &b, const std::string &what) {
    EXPECT_EQ(a.taken, b.taken) << what;
    EXPECT_EQ(a.released, b.released) << what;
    EXPECT_EQ(a.refused, b.refused) << what;
    EXPECT_EQ(a.live_blocks, b.live_blocks) << what;
    EXPECT_EQ(a.live_bytes, b.live_bytes) << what;
    EXPECT_EQ(a.peak_bytes, b.peak_bytes) << what;
    EXPECT_EQ(a.unreleased, b.unreleased) << what;
    EXPECT_EQ(a.sbrk_total, b.sbrk_total) << what;
    EXPECT_EQ(a.bad_releases, b.bad_releases) << what;
    EXPECT_EQ(a.written_after_release, b.written_after_release) << what;
    EXPECT_EQ(a.written_past_end, b.written_past_end) << what;
}

void expect_same(const CallReport &a, const CallReport &b, const std::string &what) {
    EXPECT_EQ(a.ret, b.ret) << what;
    ASSERT_EQ(a.fault.has_value(), b.fault.has_value()) << what;
    if (a.fault) {
        EXPECT_EQ(a.fault->message, b.fault->message) << what;
    }
    EXPECT_EQ(a.instructions, b.instructions) << what;
    EXPECT_EQ(a.peak_stack, b.peak_stack) << what;
    EXPECT_EQ(a.console, b.console) << what;
    quarlo_test::expect_same_sequences(a, b, what);
    expect_same_heap(a.heap, b.heap, what);
    EXPECT_EQ(a.unserved.size(), b.unserved.size()) << what;
    EXPECT_EQ(a.service_counts, b.service_counts) << what;
}

void expect_same(const ReadReport &a, const ReadReport &b, const std::string &what) {
    expect_same(static_cast<const CallReport &>(a), static_cast<const CallReport &>(b), what);
    EXPECT_EQ(a.data, b.data) << what;
    EXPECT_EQ(a.char_count, b.char_count) << what;
    EXPECT_EQ(a.record_changed, b.record_changed) << what;
}

// One plugin on both engines, driven in step.
struct Pair {
    Machine fast, reference;
    Pair(const PluginObject &object, HostOptions o)
        : fast(object, with(o, Engine::Dynarmic)), reference(object, with(o, Engine::Unicorn)) {}
    Pair(const std::string &plugin, HostOptions o) : Pair(quarlo_test::plugin_object(plugin), o) {}
    static HostOptions with(HostOptions o, Engine e) {
        o.engine = e;
        return o;
    }
    template <class F>
    void both(F &&call, const std::string &what) {
        auto a = call(fast), b = call(reference);
        expect_same(a, b, what);
    }
};

const std::vector<std::vector<std::string>> kSettings = {
    {},
    {"AIERRON"},
    {"AINUMON", "AINUMDIVPRT", "AIDATADIVTAB", "AIDATEON"},
    {"AINUMON", "AINUMDIVCRLF", "AIDATAOFF", "AIERRON"},
    {"AIERROFF", "AIDATADIVCAMMA", "AINUMDIVCAMMA", "AINUMON"},
};

TEST(Engines, StartUpAgrees) {
    struct Host {
        const char *what;
        void (*set)(HostOptions &);
    } hosts[] = {
        {"defaults", [](HostOptions &) {}},
        {"refused registration", [](HostOptions &o) { o.accept_registration = false; }},
        {"local heap", [](HostOptions &o) { o.heap_selection = 0; }},
        {"failing fstat", [](HostOptions &o) { o.fstat_result = -1; }},
    };
    REQUIRE_BUILT(quarlo_test::all_plugins());
    for (const auto &plugin : quarlo_test::all_plugins()) {
        for (const Host &h : hosts) {
            HostOptions o;
            h.set(o);
            Pair p(plugin, o);
            p.both([](Machine &m) { return m.init(); }, plugin + " init, " + h.what);
            if (!p.fast.registered()) continue;
            p.both([](Machine &m) { return m.get_version(); }, plugin + " get_version, " + h.what);
            p.both([](Machine &m) { return m.reserved_entry("text"); }, plugin + " reserved entry, " + h.what);
            p.both([](Machine &m) { return *m.flush_console(); }, plugin + " flush, " + h.what);
            p.both([](Machine &m) { return m.cleanup(); }, plugin + " cleanup, " + h.what);
        }
    }
}

TEST(Engines, GS1CaseTablesAgreeInEverySetting) {
    const auto cases = gs1_cases::all_cases();
    REQUIRE_BUILT(quarlo_test::gs1_plugins());
    for (const auto &plugin : quarlo_test::gs1_plugins()) {
        for (const auto &settings : kSettings) {
            Pair p(plugin, {});
            p.both([](Machine &m) { return m.init(); }, plugin + " init");
            for (const auto &menu : settings)
                p.both([&](Machine &m) { return m.processing_barcode(menu); }, plugin + " menu " + menu);
            for (const auto &c : cases) {
                std::vector<uint8_t> narrow = quarlo_test::bytes(c.text);
                std::string what = plugin + " " + c.name;
                p.both([&](Machine &m) { return m.data_edit(narrow, 1); }, what);
                p.both([&](Machine &m) { return m.data_edit(quarlo_test::two_bytes_each(narrow, 0x20), 2); }, what + " (two bytes)");
            }
        }
    }
}

TEST(Engines, VandrethConversionsAgree) {
    REQUIRE_BUILT("Vandreth");
    Pair p("Vandreth", {});
    p.both([](Machine &m) { return m.init(); }, "init");
    p.both([](Machine &m) { return m.processing_barcode("AINUMON"); }, "menu");
    for (const auto &c : vandreth_cases::conversions()) {
        p.both([&](Machine &m) { return m.data_edit(c.input, 1); }, c.why);
        p.both([&](Machine &m) { return m.data_edit(vandreth_cases::two_byte_input(c.input, 0x20), 2); },
               std::string(c.why) + " (two bytes)");
    }
    p.both([](Machine &m) { return m.data_edit(vandreth_cases::kConsoleSampleInput, 1); }, "console sample");
    p.both([](Machine &m) { return m.data_edit(std::vector<uint8_t>(251, '1'), 1); }, "overflow");
}

// Faults stop both engines at the same instruction with the same report.
TEST(Engines, RefusedHeapAndLongReadsAgree) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    for (const auto &plugin : quarlo_test::all_plugins()) {
        Pair p(plugin, {});
        p.both([](Machine &m) { return m.init(); }, plugin + " init");
        for (unsigned k = 1; k <= 3; ++k) {
            p.fast.set_heap_refusal({false, k});
            p.reference.set_heap_refusal({false, k});
            p.both([](Machine &m) { return m.data_edit(quarlo_test::bytes("0104912345678904" "10ABC")); },
                   plugin + " refusing request " + std::to_string(k));
        }
        p.fast.set_heap_refusal({});
        p.reference.set_heap_refusal({});
        p.both([](Machine &m) { return m.data_edit(std::vector<uint8_t>(3000, '7')); }, plugin + " long read");
    }
}

// ---- the small plugin of the machine's tests ------------------------------------

// A call stopped by a fault or the budget reports the same on both engines:
// the message (with the pc and the caller), the instructions of the blocks
// before the faulting one, and all the rest of the report.
TEST(EnginesAgree, OnEveryGuard) {
    HostOptions o;
    o.instruction_budget = 100000;
    o.record_capacity = 64;
    Pair p(mini(), o);
    p.both(
        [](Machine &m) {
            CallReport r = m.init();
            EXPECT_FALSE(r.fault);
            EXPECT_EQ(r.ret, 0);
            return r;
        },
        "init");
    for (char code : {'O', 'C', 'H', 'T', 'E', 'F', 'G', 'S', 'N', 'J', 'W', 'X', 'P', 'L', 'K', 'R', 'I'})
        p.both([&](Machine &m) { return m.data_edit(quarlo_test::bytes("abc"), 1, uint8_t(code)); },
               std::string("code ") + code);
}

// Neither engine rotates an unaligned word load as the ARM926 does with
// alignment checking off; both load the four bytes, alike.
TEST(EnginesAgree, OnUnalignedWordLoads) {
    std::vector<int32_t> seen[2];
    for (Engine e : {Engine::Dynarmic, Engine::Unicorn}) {
        Machine m(mini(), quarlo_test::on_engine(e));
        uint32_t s = m.scratch(16);
        m.write(s, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
        for (uint32_t off = 0; off < 4; ++off) seen[int(e)].push_back(m.call("load_word", {s + off}).ret);
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0][1], 0x55443322);
}

}  // namespace
