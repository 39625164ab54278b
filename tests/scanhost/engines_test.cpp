// The two CPU engines agree call for call: every plugin starts (also with a
// refused registration and on the local heap), takes the menu settings and
// reads the case tables of the GS1 checker and of Vandreth in both character
// forms, and every report is the same on dynarmic and on Unicorn: result,
// record, char count, console bytes, sequences, heap calls, services and the
// exact instruction count.
#include <gtest/gtest.h>

#include <fstream>

#include "gs1_cases.h"
#include "plugin_harness.h"
#include "vandreth_cases.h"

using namespace scanhost;

namespace {

bool built(const std::string &name) { return std::ifstream(quarlo_test::plugin_path(name)).good(); }

std::vector<uint8_t> wide(const std::vector<uint8_t> &narrow, uint8_t division) {
    std::vector<uint8_t> out;
    for (uint8_t b : narrow) out.push_back(b), out.push_back(division);
    return out;
}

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
    Pair(const std::string &plugin, HostOptions o)
        : fast(quarlo_test::plugin_image(plugin), with(o, Engine::Dynarmic)),
          reference(quarlo_test::plugin_image(plugin), with(o, Engine::Unicorn)) {}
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
    for (const auto &plugin : quarlo_test::all_plugins()) {
        if (!built(plugin)) continue;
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
    for (const auto &plugin : quarlo_test::gs1_plugins()) {
        if (!built(plugin)) continue;
        for (const auto &settings : kSettings) {
            Pair p(plugin, {});
            p.both([](Machine &m) { return m.init(); }, plugin + " init");
            for (const auto &menu : settings)
                p.both([&](Machine &m) { return m.processing_barcode(menu); }, plugin + " menu " + menu);
            for (const auto &c : cases) {
                std::vector<uint8_t> narrow = quarlo_test::bytes(c.text);
                std::string what = plugin + " " + c.name;
                p.both([&](Machine &m) { return m.data_edit(narrow, 1); }, what);
                p.both([&](Machine &m) { return m.data_edit(wide(narrow, 0x20), 2); }, what + " (two bytes)");
            }
        }
    }
}

TEST(Engines, VandrethConversionsAgree) {
    if (!built("Vandreth")) GTEST_SKIP() << "Vandreth not built";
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
    for (const auto &plugin : quarlo_test::all_plugins()) {
        if (!built(plugin)) continue;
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

// The record's buffer is sized per read by the family's growth bound: the
// longest check result fits, and an exact buffer one byte too small is
// reported as what it is.
TEST(Engines, ResultsLongerThanTheReadFitTheRecord) {
    if (!built("Umbrisa")) GTEST_SKIP() << "Umbrisa not built";
    for (Engine e : {Engine::Dynarmic, Engine::Unicorn}) {
        HostOptions o;
        o.engine = e;
        Machine m(quarlo_test::plugin_image("Umbrisa"), o);
        ASSERT_EQ(m.init().ret, 0);
        std::vector<uint8_t> read(8185, '9');
        EXPECT_EQ(m.record_capacity_for(8185, 1), 8195u);
        ReadReport r = m.data_edit(read);
        ASSERT_FALSE(r.fault) << r.fault->message;
        EXPECT_EQ(r.char_count, 8195);
        EXPECT_EQ(std::string(r.data.end() - 10, r.data.end()).substr(0, 7), ",ERROR ");

        m.set_record_capacity(8194);
        ReadReport tight = m.data_edit(read);
        ASSERT_TRUE(tight.fault);
        EXPECT_EQ(tight.fault->kind, Fault::Kind::RecordOverflow);
        EXPECT_EQ(tight.fault->message.rfind("result longer than the record's buffer: ", 0), 0u) << tight.fault->message;
        EXPECT_NE(tight.fault->message.find("(capacity 8194)"), std::string::npos) << tight.fault->message;
    }
}

// The record's buffer for a read of 100 bytes, per family and form.
TEST(Engines, EachFamilyHasItsGrowthBound) {
    struct Bound {
        const char *plugin;
        uint32_t one_byte, two_bytes;
    } bounds[] = {
        {"Orvinda", 100 + 270, 100 + 540}, {"Pellaro", 100 + 270, 100 + 540}, {"Quenlith", 100 + 270, 100 + 540},
        {"Rostiva", 100 + 10, 100 + 20},   {"Selvane", 100 + 10, 100 + 20},   {"Tirzello", 100 + 10, 100 + 20},
        {"Umbrisa", 100 + 10, 100 + 20},   {"Vandreth", 100 + 1000, 100 + 1000},
    };
    for (const Bound &b : bounds) {
        if (!built(b.plugin)) continue;
        Machine m(quarlo_test::plugin_image(b.plugin));
        EXPECT_EQ(m.record_capacity_for(100, 1), b.one_byte) << b.plugin;
        EXPECT_EQ(m.record_capacity_for(100, 2), b.two_bytes) << b.plugin;
    }
}

// The display style's longest results and Vandreth's largest growth fit the
// buffer sized per read.
TEST(Engines, TheLongestResultsOfEachFamilyFit) {
    const std::string e8008 = "8008251231153045";  // a date-time element: the most date punctuation
    struct Longest {
        std::string plugin;
        std::vector<std::string> keywords;
        std::string read;
        int32_t growth;  // characters
    } cases[] = {
        {"Quenlith", {"AIDATEON", "AIDATADIVPRT"}, gs1_cases::repeat(e8008 + GS, 30), 30 * 9 - 30},
        {"Orvinda", {"AIDATEON", "AINUMON", "AINUMDIVCRLF", "AIDATADIVCRLF"}, gs1_cases::repeat(e8008 + GS, 30),
         30 * 9 - 30 - 2},
        {"Pellaro", {"AIERRON"}, "9", 11},
        {"Vandreth", {}, std::string(250, '1'), 1000},  // each digit becomes five bytes
    };
    for (const Longest &c : cases) {
        if (!built(c.plugin)) continue;
        for (int32_t size : {1, 2}) {
            if (c.plugin == "Vandreth" && size == 2) continue;
            Machine m(quarlo_test::plugin_image(c.plugin));
            ASSERT_EQ(m.init().ret, 0);
            for (const auto &k : c.keywords) m.processing_barcode(k);
            std::vector<uint8_t> read = quarlo_test::bytes(c.read);
            ReadReport r = m.data_edit(size == 1 ? read : wide(read, 0x20), size);
            ASSERT_FALSE(r.fault) << c.plugin << " " << size << ": " << r.fault->message;
            EXPECT_EQ(r.char_count, int32_t(c.read.size()) + c.growth) << c.plugin << " " << size;
        }
    }
}

}  // namespace
