// The two CPU engines agree call for call: every plugin starts (also with a
// refused registration and on the local heap), takes the menu settings and
// reads the case tables of the GS1 checker and of Vandreth in both character
// forms, and every report is the same on dynarmic and on Unicorn: result,
// record, char count, console bytes, sequences, heap calls, services and the
// exact instruction count. On the machine's small plugin every guard stops
// both at the same instruction, and unaligned loads read alike. On the guest
// code fixture both are an ARM926: instructions it does not have are
// undefined, Thumb code runs and counts alike, a fault names its own
// instruction, and unaligned accesses give the ARMv5 results and are reported.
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
    ASSERT_EQ(a.unaligned.size(), b.unaligned.size()) << what;
    for (size_t i = 0; i < a.unaligned.size(); ++i) {
        EXPECT_EQ(a.unaligned[i].pc, b.unaligned[i].pc) << what;
        EXPECT_EQ(a.unaligned[i].address, b.unaligned[i].address) << what;
        EXPECT_EQ(a.unaligned[i].size, b.unaligned[i].size) << what;
        EXPECT_EQ(a.unaligned[i].store, b.unaligned[i].store) << what;
        EXPECT_EQ(a.unaligned[i].times, b.unaligned[i].times) << what;
    }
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

// An unaligned word load reads the aligned word rotated right by
// 8 * (address & 3), as on the ARM926, on both engines, and is reported.
TEST(EnginesAgree, OnUnalignedWordLoads) {
    std::vector<int32_t> seen[2];
    for (Engine e : {Engine::Dynarmic, Engine::Unicorn}) {
        Machine m(mini(), quarlo_test::on_engine(e));
        uint32_t s = m.scratch(16);
        m.write(s, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
        for (uint32_t off = 0; off < 4; ++off) {
            CallReport r = m.call("load_word", {s + off});
            seen[int(e)].push_back(r.ret);
            ASSERT_EQ(r.unaligned.size(), off ? 1u : 0u) << m.engine_name() << " +" << off;
            if (off) {
                EXPECT_EQ(r.unaligned[0].symbol, "load_word");
            }
        }
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], (std::vector<int32_t>{0x44332211, 0x11443322, 0x22114433, 0x33221144}));
}

// ---- guest code the ARM926 runs its own way -------------------------------------

const PluginObject &guest_code() { return quarlo_test::object_at(scanhost_test::fixture_path("guest_code.o")); }

constexpr uint32_t kArmReturn = 0xE12FFF1E;  // bx lr
constexpr uint16_t kThumbReturn = 0x4770;    // bx lr

// The fixture on both engines; `slot` runs the words a test puts there.
struct GuestPair : Pair {
    explicit GuestPair(HostOptions o = {}) : Pair(guest_code(), o) {}
    CallReport run_slot(const std::vector<uint32_t> &arm, const std::vector<uint32_t> &args = {}) {
        std::vector<uint8_t> code;
        for (uint32_t w : arm) code.insert(code.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)});
        code.insert(code.end(), {uint8_t(kArmReturn), uint8_t(kArmReturn >> 8), uint8_t(kArmReturn >> 16),
                                 uint8_t(kArmReturn >> 24)});
        return both_at(code, 0, args);
    }
    CallReport run_thumb_slot(const std::vector<uint16_t> &thumb, const std::vector<uint32_t> &args = {}) {
        std::vector<uint8_t> code;
        for (uint16_t h : thumb) code.insert(code.end(), {uint8_t(h), uint8_t(h >> 8)});
        code.insert(code.end(), {uint8_t(kThumbReturn), uint8_t(kThumbReturn >> 8)});
        return both_at(code, 1, args);
    }
    CallReport both_at(const std::vector<uint8_t> &code, uint32_t thumb, const std::vector<uint32_t> &args) {
        uint32_t slot = fast.symbol_address("slot");
        CallReport r[2];
        Machine *ms[2] = {&fast, &reference};
        for (int i = 0; i < 2; ++i) {
            ms[i]->write(slot, code);
            r[i] = ms[i]->call(slot | thumb, args);
            for (unsigned n = 0; n < kRegCount; ++n)
                EXPECT_EQ(ms[i]->cpu_register(n), ms[0]->cpu_register(n)) << "register " << n;
        }
        expect_same(r[0], r[1], "slot");
        return r[0];
    }
};

// Every exclusive access and clrex (ARMv6K) is an undefined instruction at
// its own pc on both engines, and the machine goes on with the next call.
TEST(EnginesAgree, ExclusiveAccessIsUndefined) {
    GuestPair p;
    uint32_t cell = p.fast.symbol_address("cell");
    for (const char *f : {"excl_ldrex", "excl_strex", "excl_ldrexb", "excl_strexb", "excl_ldrexh", "excl_strexh",
                          "excl_ldrexd", "excl_strexd", "excl_clrex"}) {
        p.both(
            [&](Machine &m) {
                CallReport r = m.call(f, {cell});
                EXPECT_TRUE(r.fault && r.fault->kind == Fault::Kind::Cpu) << f;
                if (r.fault) {
                    EXPECT_EQ(r.fault->pc, m.symbol_address(f)) << f;
                    EXPECT_NE(r.fault->message.find("undefined instruction"), std::string::npos) << r.fault->message;
                }
                EXPECT_EQ(r.instructions, 0u) << f;
                return r;
            },
            f);
        p.both([&](Machine &m) { return m.call("ldr_at", {cell}); }, std::string("after ") + f);
    }
}

struct Encoding {
    const char *name;
    uint32_t word;
    bool undefined;
};

// ARM encodings of later architectures are undefined, whatever their
// condition (the flags are clear on entry: EQ fails); those of ARMv5TE run.
TEST(EnginesAgree, ArmEncodingsOfLaterArchitecturesAreUndefined) {
    const Encoding cases[] = {
        {"movw r1, #0x1234", 0xE3011234, true},      {"movt r1, #0x1234", 0xE3411234, true},
        {"uxtb r0, r1", 0xE6EF0071, true},            {"sxth r0, r1", 0xE6BF0071, true},
        {"rev r0, r1", 0xE6BF0F31, true},             {"sel r0, r1, r2", 0xE6810FB2, true},
        {"pkhbt r0, r1, r2", 0xE6810012, true},       {"bfi r0, r1, #4, #8", 0xE7CB0211, true},
        {"ubfx r0, r1, #4, #8", 0xE7E70251, true},    {"sbfx r0, r1, #4, #8", 0xE7A70251, true},
        {"mls r0, r1, r2, r3", 0xE0603291, true},     {"umaal r0, r1, r2, r3", 0xE0410392, true},
        {"udiv r0, r1, r2", 0xE730F211, true},        {"sdiv r0, r1, r2", 0xE710F211, true},
        {"ldrht r0, [r1]", 0xE0F100B0, true},         {"smc #0", 0xE1600070, true},
        {"dmb sy", 0xF57FF05F, true},                 {"dsb sy", 0xF57FF04F, true},
        {"isb sy", 0xF57FF06F, true},                 {"clrex", 0xF57FF01F, true},
        {"cpsid i", 0xF10C0080, true},                {"setend be", 0xF1010200, true},
        {"ldrexne r1, [r0]", 0x11901F9F, true},       {"mcr p15 (no coprocessors)", 0xEE010F10, true},
        {"ldrexeq (condition fails)", 0x01901F9F, true}, {"movweq (condition fails)", 0x03011234, true},
        {"ldmia r0, {r1}^ (user registers)", 0xE8D00002, true}, {"addeq r0, r0, r0", 0x00800000, false},
        {"nop (msr, no fields)", 0xE320F000, false},  {"wfi (msr, no fields)", 0xE320F003, false},
        {"yield (msr, no fields)", 0xE320F001, false}, {"ldrd r2, [sp, #-8]", 0xE14D20D8, false},
        {"msr cpsr_, #0x2000000 (no fields)", 0xE320F402, false},
        {"pld [r0]", 0xF5D0F000, false},              {"clz r0, r1", 0xE16F0F11, false},
        {"pld [pc, r1]", 0xF7DFF001, false},          {"pld [r0, -r1, lsl #2]", 0xF750F101, false},
        {"qadd r0, r1, r2", 0xE1020051, false},       {"smlabb r0, r1, r2, r3", 0xE1003281, false},
    };
    GuestPair p;
    uint32_t cell = p.fast.symbol_address("cell");
    for (const Encoding &c : cases) {
        SCOPED_TRACE(c.name);
        CallReport r = p.run_slot({0xE1A00000, c.word}, {cell, 7, 9, 11});  // mov r0, r0 first: not a block's start
        ASSERT_EQ(r.fault.has_value(), c.undefined) << (r.fault ? r.fault->message : "");
        if (!c.undefined) continue;
        EXPECT_EQ(r.fault->pc, p.fast.symbol_address("slot") + 4);
        EXPECT_NE(r.fault->message.find("undefined instruction"), std::string::npos) << r.fault->message;
        EXPECT_EQ(r.instructions, 1u);
    }
}

// In Thumb state the ARMv5T set: 32-bit encodings but the BL and BLX pairs,
// and the ARMv6 16-bit ones, are undefined.
TEST(EnginesAgree, ThumbEncodingsOfLaterArchitecturesAreUndefined) {
    struct Thumb {
        const char *name;
        std::vector<uint16_t> code;
        bool undefined;
    } cases[] = {
        {"ldr.w r1, [r0]", {0xF8D0, 0x1000}, true},   {"mov.w r0, #1", {0xF04F, 0x0001}, true},
        {"a BL suffix alone", {0xF800}, true},        {"a BLX suffix alone", {0xE800}, true},
        {"cbz r0", {0xB100}, true},                   {"sxth r0, r1", {0xB208}, true},
        {"rev r0, r1", {0xBA08}, true},               {"cpsid i", {0xB672}, true},
        {"it eq", {0xBF08}, true},                    {"nop (v6T2)", {0xBF00}, true},
        {"push, pop", {0xB401, 0xBC01}, false},       {"adds, lsls", {0x1840, 0x0049}, false},
        {"sub sp, ldr r1, [sp], add sp", {0xB082, 0x9900, 0xB002}, false},
    };
    GuestPair p;
    for (const Thumb &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> code{0x46C0};  // mov r8, r8 first
        code.insert(code.end(), c.code.begin(), c.code.end());
        CallReport r = p.run_thumb_slot(code);
        ASSERT_EQ(r.fault.has_value(), c.undefined) << (r.fault ? r.fault->message : "");
        if (!c.undefined) continue;
        EXPECT_EQ(r.fault->pc, p.fast.symbol_address("slot") + 2);
        EXPECT_NE(r.fault->message.find("undefined instruction"), std::string::npos) << r.fault->message;
        EXPECT_EQ(r.instructions, 1u);
    }
}

// Encodings whose result ARMv5 leaves unpredictable stop the call at their
// own pc on both engines, and so do the privileged forms the ARM926 has but
// plugin code has no use for (undefined).
TEST(EnginesAgree, UnpredictableAndPrivilegedEncodingsStopTheCall) {
    const char *const kUnpredictable = "unpredictable instruction", *const kUndefined = "undefined instruction";
    const struct {
        const char *name;
        uint32_t word;
        const char *trap;
    } arm[] = {
        {"ldm r0, {} (no registers)", 0xE8900000, kUnpredictable},
        {"ldm r0!, {r0, r1} (writeback, base loaded)", 0xE8B00003, kUnpredictable},
        {"stm r1!, {r0, r1} (writeback, base not the lowest)", 0xE8A10003, kUnpredictable},
        {"ldm pc, {r1}", 0xE89F0002, kUnpredictable},
        {"add pc, r1, r2, lsl r3 (pc, shift by register)", 0xE081F312, kUnpredictable},
        {"add r0, pc, r2, lsl r3", 0xE08F0312, kUnpredictable},
        {"movs pc, r1 (an exception return)", 0xE1B0F001, kUnpredictable},
        {"cmp r1, r2 with Rd set (should be zero)", 0xE1510002 | 0x1000, kUnpredictable},
        {"mov r0, r1 with Rn set (should be zero)", 0xE1A00001 | 0x10000, kUnpredictable},
        {"bx r1 with should-be-one bits clear", 0xE12FFF11 & ~0x100, kUnpredictable},
        {"mul r0, r0, r1 (Rd is Rm)", 0xE0000190, kUnpredictable},
        {"umull r0, r0, r1, r2 (RdHi is RdLo)", 0xE0800291, kUnpredictable},
        {"swp r0, r1, [r0] (base is Rd)", 0xE1000091, kUnpredictable},
        {"ldr r0, [r0], #4 (writeback, base loaded)", 0xE4900004, kUnpredictable},
        {"str r0, [r0, -r0]! (writeback, offset is the base)", 0xE7200000, kUnpredictable},
        {"ldrb pc, [r0]", 0xE5D0F000, kUnpredictable},
        {"ldrh r1, [r0, pc]", 0xE19010BF, kUnpredictable},
        {"ldrd r1, [r0] (odd pair)", 0xE1C010D0, kUnpredictable},
        {"ldrd r2, [r0, r2] (offset in the pair)", 0xE18020D2, kUnpredictable},
        {"clz pc, r1", 0xE16FFF11, kUnpredictable},
        {"bkpt with a condition", 0x01200070, kUnpredictable},
        {"ldrt r1, [r0]", 0xE4B01000, kUndefined},
        {"strbt r1, [r0]", 0xE4E01000, kUndefined},
        {"mrs r0, spsr", 0xE14F0000, kUndefined},
        {"msr spsr_f, r0", 0xE168F000, kUndefined},
        {"msr cpsr_c, #0x10 (to user mode)", 0xE321F010, kUndefined},
        {"bxj r0", 0xE12FFF20, kUndefined},
        {"pld [r4, -r2, lsr pc] (no such form)", 0xF754FF32, kUndefined},
        {"pld [r0, pc]", 0xF7D0F00F, kUnpredictable},
        {"pld [r0, -pc, lsl #2]", 0xF750F10F, kUnpredictable},
    };
    GuestPair p;
    uint32_t cell = p.fast.symbol_address("cell");
    for (const auto &c : arm) {
        SCOPED_TRACE(c.name);
        CallReport r = p.run_slot({0xE1A00000, c.word}, {cell, cell, cell, 4});
        ASSERT_TRUE(r.fault && r.fault->kind == Fault::Kind::Cpu) << (r.fault ? r.fault->message : "runs");
        EXPECT_EQ(r.fault->pc, p.fast.symbol_address("slot") + 4);
        EXPECT_NE(r.fault->message.find(c.trap), std::string::npos) << r.fault->message;
        EXPECT_EQ(r.instructions, 1u);
    }
    const struct {
        const char *name;
        uint16_t half;
    } thumb[] = {
        {"mov r0, r1 (both low: ARMv6)", 0x4608}, {"add r0, r1 (both low)", 0x4408}, {"cmp r0, r1 (both low)", 0x4508},
        {"add pc, pc", 0x44FF},                   {"cmp r8, pc", 0x45F8},           {"bx r1 with bits 2-0 set", 0x4709},
        {"blx pc", 0x47F8},                       {"push {}", 0xB400},              {"pop {}", 0xBC00},
        {"ldmia r0!, {}", 0xC800},                {"stmia r1!, {r0, r1}", 0xC103},
    };
    for (const auto &c : thumb) {
        SCOPED_TRACE(c.name);
        CallReport r = p.run_thumb_slot({0x46C0, c.half});
        ASSERT_TRUE(r.fault && r.fault->kind == Fault::Kind::Cpu) << (r.fault ? r.fault->message : "runs");
        EXPECT_EQ(r.fault->pc, p.fast.symbol_address("slot") + 2);
        EXPECT_NE(r.fault->message.find(kUnpredictable), std::string::npos) << r.fault->message;
        EXPECT_EQ(r.instructions, 1u);
    }
}

// What the guest code fuzz target found the engines doing apart, on both:
// a Thumb jump into the service stub, ldrd from unmapped memory, ARM jumps to
// an address with bit 1 set, the budget's stop, and calls after Thumb code
// that holds an `it`.
TEST(EnginesAgree, OnWhatTheFuzzerFound) {
    GuestPair p;
    const uint32_t slot = p.fast.symbol_address("slot"), stub = p.fast.symbol_address("quarlo_syscall");
    auto expect_fault = [](const CallReport &r, uint32_t pc, const std::string &text) {
        ASSERT_TRUE(r.fault);
        EXPECT_EQ(r.fault->pc, pc);
        EXPECT_NE(r.fault->message.find(text), std::string::npos) << r.fault->message;
    };
    // bx r0 to the stub in Thumb state: its ARM word read as Thumb code
    // starts with a lone BL suffix.
    expect_fault(p.run_thumb_slot({0x4700}, {stub | 1}), stub, "undefined instruction");
    // ldrd, strd: two word accesses; the fault names the first word that faults.
    expect_fault(p.run_slot({0xE1C040D0}, {0x00300000}), slot, "read of unmapped 0x00300000 (4 bytes");
    expect_fault(p.run_slot({0xE1C040F0}, {0x00300000}), slot, "write to unmapped 0x00300000 (4 bytes");
    expect_fault(p.run_slot({0xE1C040D0}, {layout::kStopAddress + 0xFFC}), slot, "read of unmapped 0x0f001000 (4 bytes");
    // bx r0, ldr pc to ARM code at an address with bit 1 set: the word it is in runs.
    for (const std::vector<uint32_t> &code : {std::vector<uint32_t>{0xE12FFF10, 0xE3A00007, 0xE3A00001},
                                              std::vector<uint32_t>{0xE59FF000, 0xE3A00007, slot + 0xE, 0xE3A00001}}) {
        CallReport r = p.run_slot(code, {slot + 0xA});
        EXPECT_FALSE(r.fault) << r.fault->message;
        EXPECT_EQ(r.ret, 1);
    }
    expect_fault(p.run_slot({0xE12FFF10}, {0x00300002}), 0x00300000, "jump to unmapped 0x00300000");
    // An unaligned ldm that writes its base back, here to the pc, runs again
    // from the base it had: the aligned word at slot + 8 is the target.
    for (const std::vector<uint32_t> &code :
         {std::vector<uint32_t>{0xE8B08000, 0xE3A00007, slot + 12, 0xE3A00001},       // ldmia r0!, {pc}
          std::vector<uint32_t>{0xE9308000, 0xE3A00007, 0xE3A00007, slot + 16, 0xE3A00001}}) {  // ldmdb r0!, {pc}
        CallReport r = p.run_slot(code, {code[0] == 0xE8B08000 ? slot + 10 : slot + 18});
        EXPECT_FALSE(r.fault) << r.fault->message;
        EXPECT_EQ(r.ret, 1) << std::hex << code[0];
    }
    // An unaligned ldm whose second word faults: the fault, no unaligned access.
    CallReport ldm = p.run_slot({0xE8900006}, {layout::kStopAddress + 0xFFE});
    expect_fault(ldm, slot, "read of unmapped 0x0f001000 (4 bytes");
    EXPECT_TRUE(ldm.unaligned.empty());
    // An unaligned stm into the record's guard page: its aligned second word faults.
    expect_fault(p.run_slot({0xE8800006}, {0x10FFFFFF}), slot, "write to unmapped 0x11000000 (4 bytes");  // the data ends at 0x11000000
    // After Thumb code holding an `it` (undefined here), an ARM call still
    // stops before its unpredictable mul, which does not run (the registers
    // are compared).
    expect_fault(p.run_thumb_slot({0xBF08, 0xDE00}), slot, "undefined instruction");
    expect_fault(p.run_slot({0xE1A00000, 0xE0000190}, {5, 6}), slot + 4, "unpredictable instruction");
}

// The budget stops a call before the instruction past it, at that one's pc,
// on both engines whatever their blocks.
TEST(EnginesAgree, TheBudgetStopsAtOneInstruction) {
    HostOptions o;
    o.instruction_budget = 1000;
    GuestPair p(o);
    const uint32_t slot = p.fast.symbol_address("slot");
    struct Case {
        const char *name;
        std::vector<uint32_t> code;
        int stop_offset;  // -1: wherever, alike on both
    } cases[] = {
        {"b .", {0xEAFFFFFE}, 0},
        {"a loop of three", {0xE2811001, 0xE2822001, 0xEAFFFFFC}, 4},           // 333 rounds and an add
        {"a call into the middle", {0x1B000000, 0xC0000001, 0x00010000}, -1},  // blne, then back by bx lr
        // Indirect branches the JIT follows without its dispatcher.
        {"bx lr to itself", {0xE24FE004, 0xE12FFF1E}, 4},                      // sub lr, pc, #4; bx lr
        {"bx r3 back to the start", {0xE24F3008, 0xE12FFF13}, 0},              // sub r3, pc, #8; bx r3
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CallReport r = p.run_slot(c.code);
        ASSERT_TRUE(r.fault && r.fault->kind == Fault::Kind::Budget);
        EXPECT_EQ(r.instructions, 1000u);
        if (c.stop_offset >= 0) {
            EXPECT_EQ(r.fault->pc, slot + uint32_t(c.stop_offset));
        }
    }
}

// A data_edit entry with bit 0 set runs in Thumb state; Thumb code calls ARM
// code by BLX and Thumb code by BL, ARM code calls Thumb code by BLX (to a
// label and through a register); instructions count alike, a BL pair as one.
TEST(EnginesAgree, ThumbCodeRunsAsOnTheArm926) {
    GuestPair p;
    p.both([](Machine &m) { return m.init(); }, "init");
    ASSERT_EQ(p.fast.entry_table(), p.fast.symbol_address("entries"));
    EXPECT_EQ(p.fast.read_word(*p.fast.entry_table() + 4) & 1, 1u);  // data_edit: a Thumb function
    p.both(
        [](Machine &m) {
            ReadReport r = m.data_edit(quarlo_test::bytes("ab"));
            EXPECT_FALSE(r.fault);
            EXPECT_EQ(r.data, quarlo_test::bytes("db"));  // 'a' + 1 + the char count
            EXPECT_EQ(r.instructions, 19u);
            EXPECT_EQ(r.unaligned.size(), 2u);
            return r;
        },
        "data_edit");
    p.both(
        [](Machine &m) {
            CallReport r = m.call(m.symbol_address("thumb_sum") | 1, {10});
            EXPECT_EQ(r.ret, 55);
            EXPECT_EQ(r.instructions, 33u);  // movs, 10 times adds subs bne, movs, bx
            return r;
        },
        "thumb_sum");
    p.both(
        [](Machine &m) {
            CallReport r = m.call("arm_calls_thumb", {5});
            EXPECT_EQ(r.ret, 24);
            EXPECT_EQ(r.instructions, 10u);
            return r;
        },
        "arm_calls_thumb");
}

// A store that faults inside a block is reported at its own pc, with the
// instructions before it counted, in ARM and in Thumb code.
TEST(EnginesAgree, FaultsNameTheirInstruction) {
    struct Case {
        const char *function;
        uint32_t thumb, offset;
    } cases[] = {{"store_mid", 0, 8}, {"thumb_store_mid", 1, 4}};
    GuestPair p;
    uint32_t read_only = p.fast.symbol_address("slot");
    for (const Case &c : cases)
        for (uint32_t target : {0u, read_only})
            p.both(
                [&](Machine &m) {
                    CallReport r = m.call(m.symbol_address(c.function) | c.thumb, {target});
                    EXPECT_TRUE(r.fault && r.fault->kind == Fault::Kind::Memory);
                    if (r.fault) {
                        EXPECT_EQ(r.fault->pc, (m.symbol_address(c.function) & ~1u) + c.offset);
                    }
                    EXPECT_EQ(r.instructions, 2u);
                    return r;
                },
                c.function);
}

// Unaligned accesses give the ARMv5 results: a word load the aligned word
// rotated, a word store and ldm/stm the aligned words; halfword and
// doubleword ones are reported as unpredictable.
TEST(EnginesAgree, UnalignedAccessesAreArmv5s) {
    GuestPair p;
    uint32_t s = p.fast.scratch(64);
    ASSERT_EQ(p.reference.scratch(64), s);
    const std::vector<uint8_t> bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    struct Case {
        const char *function;
        uint32_t offset, arg;
        int32_t ret;
        uint32_t size;
        bool store;
        std::vector<uint8_t> after;  // the bytes after the call, when it changes them
    } cases[] = {
        {"ldr_at", 1, 0, 0x11443322, 4, false, {}},
        {"ldr_at", 3, 0, 0x33221144, 4, false, {}},
        {"str_at", 2, 0xA0B0C0D0, 0, 4, true, {0xD0, 0xC0, 0xB0, 0xA0, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}},
        {"ldm_at", 5, 0, int32_t(0x88776655), 4, false, {}},
        {"stm_at", 6, 0xA0B0C0D0, 0, 4, true, {0x11, 0x22, 0x33, 0x44, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0}},
        {"ldrh_at", 1, 0, 0x3322, 2, false, {}},
        {"ldrd_at", 4, 0, int32_t(0x88776655), 8, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " +" + std::to_string(c.offset));
        p.fast.write(s, bytes);
        p.reference.write(s, bytes);
        CallReport got[2];
        Machine *ms[2] = {&p.fast, &p.reference};
        for (int i = 0; i < 2; ++i) {
            got[i] = ms[i]->call(c.function, {s + c.offset, c.arg, 0});
            if (!c.after.empty()) {
                EXPECT_EQ(ms[i]->read(s, 12), c.after) << ms[i]->engine_name();
            }
        }
        expect_same(got[0], got[1], c.function);
        ASSERT_FALSE(got[0].fault) << got[0].fault->message;
        if (!c.store) {
            EXPECT_EQ(got[0].ret, c.ret);
        }
        ASSERT_EQ(got[0].unaligned.size(), 1u);
        const UnalignedAccess &u = got[0].unaligned[0];
        EXPECT_EQ(u.pc, p.fast.symbol_address(c.function));
        EXPECT_EQ(u.symbol, c.function);
        EXPECT_EQ(u.address, s + c.offset);
        EXPECT_EQ(u.size, c.size);
        EXPECT_EQ(u.store, c.store);
        EXPECT_EQ(u.unpredictable(), c.size != 4);
    }
}

// An unaligned word access reaches its aligned word alone, as on the ARM926,
// whatever the kind: the bytes past that word that run into memory the guest
// may not touch (the unmapped page after a scratch block, a host-heap block's
// guard page) neither fault nor change.
TEST(EnginesAgree, UnalignedWordAccessesReachTheirAlignedWordAlone) {
    GuestPair p;
    const uint32_t s = p.fast.scratch(64), last = s + 0xFF8;  // the page's last two words; nothing after it
    ASSERT_EQ(p.reference.scratch(64), s);
    const std::vector<uint8_t> bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
        stored{0x11, 0x22, 0x33, 0x44, 0xD0, 0xC0, 0xB0, 0xA0};
    struct Case {
        const char *name;
        std::vector<uint32_t> arm;
        std::vector<uint16_t> thumb;  // Thumb code, else `arm`
        uint32_t offset;
        std::optional<int32_t> ret;
        const std::vector<uint8_t> &after;
    } cases[] = {
        {"ldr", {0xE5900000}, {}, 5, 0x55887766, bytes},
        {"ldr, 3 past", {0xE5900000}, {}, 7, 0x77665588, bytes},
        {"str", {0xE5801000}, {}, 6, {}, stored},
        {"ldm r0, {r0}", {0xE8900001}, {}, 5, int32_t(0x88776655), bytes},
        {"stm r0, {r1}", {0xE8800002}, {}, 7, {}, stored},
        {"swp r2, r1, [r0]", {0xE1002091, 0xE1A00002}, {}, 5, 0x55887766, stored},
        {"thumb ldr", {}, {0x6800}, 7, 0x77665588, bytes},
        {"thumb str", {}, {0x6001}, 5, {}, stored},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.fast.write(last, bytes);
        p.reference.write(last, bytes);
        CallReport r = c.thumb.empty() ? p.run_slot(c.arm, {last + c.offset, 0xA0B0C0D0})
                                       : p.run_thumb_slot(c.thumb, {last + c.offset, 0xA0B0C0D0});
        ASSERT_FALSE(r.fault) << r.fault->message;
        if (c.ret) {
            EXPECT_EQ(r.ret, *c.ret);
        }
        EXPECT_EQ(r.unaligned.size(), 1u);
        EXPECT_EQ(p.fast.read(last, 8), c.after);
        EXPECT_EQ(p.reference.read(last, 8), c.after);
    }
    // An 8-byte host-heap block ends where its guard page starts: str r1 at
    // 3 past its second word, then ldr from 1 past it.
    std::vector<uint8_t> request(28, 0);
    request[0] = 12;  // malloc
    request[4] = 8;
    const uint32_t block = p.fast.scratch(64);
    ASSERT_EQ(p.reference.scratch(64), block);
    p.fast.write(block, request);
    p.reference.write(block, request);
    CallReport r = p.run_slot({0xE1A0500E, 0xE1A0E00F, 0xE12FFF12,  // mov r5, lr; mov lr, pc; bx r2 (malloc)
                               0xE5801007, 0xE5900005, 0xE12FFF15},  // str r1, [r0, #7]; ldr r0, [r0, #5]; bx r5
                              {block, 0x44332211, p.fast.symbol_address("quarlo_syscall")});
    ASSERT_FALSE(r.fault) << r.fault->message;
    EXPECT_EQ(r.ret, 0x11443322);
    EXPECT_EQ(r.unaligned.size(), 2u);
    EXPECT_TRUE(r.heap.written_past_end.empty());
}

// swp and swpb at an unaligned address: swp loads the aligned word rotated
// and stores its own there, swpb swaps its byte; a failed condition runs
// neither.
TEST(EnginesAgree, SwapsAtUnalignedAddressesAreArmv5s) {
    GuestPair p;
    const uint32_t s = p.fast.scratch(64);
    ASSERT_EQ(p.reference.scratch(64), s);
    const std::vector<uint8_t> bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    struct Case {
        const char *name;
        uint32_t word, offset;
        int32_t ret;  // r2 after it, 7 before
        std::vector<uint8_t> after;
    } cases[] = {
        {"swp r2, r1, [r0]", 0xE1002091, 1, 0x11443322, {0xD0, 0xC0, 0xB0, 0xA0, 0x55, 0x66, 0x77, 0x88}},
        {"swp, 3 past", 0xE1002091, 7, int32_t(0x77665588), {0x11, 0x22, 0x33, 0x44, 0xD0, 0xC0, 0xB0, 0xA0}},
        {"swpcc (the carry is clear)", 0x31002091, 2, 0x22114433, {0xD0, 0xC0, 0xB0, 0xA0, 0x55, 0x66, 0x77, 0x88}},
        {"swpcs (not run)", 0x21002091, 1, 7, bytes},
        {"swpb r2, r1, [r0]", 0xE1402091, 3, 0x44, {0x11, 0x22, 0x33, 0xD0, 0x55, 0x66, 0x77, 0x88}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.fast.write(s, bytes);
        p.reference.write(s, bytes);
        CallReport r = p.run_slot({0xE3A02007, c.word, 0xE1A00002}, {s + c.offset, 0xA0B0C0D0});
        ASSERT_FALSE(r.fault) << r.fault->message;
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(r.instructions, 4u);
        EXPECT_EQ(p.fast.read(s, 8), c.after);
        EXPECT_EQ(p.reference.read(s, 8), c.after);
    }
}

// Code and constant data are read where they are, every load alike on both
// engines (an unaligned one rotated and reported), a host write to them is
// read back at once, and every kind of store to them faults at its own
// instruction without changing a byte, in ARM and in Thumb code.
TEST(EnginesAgree, ReadOnlyMemoryIsReadAndNeverWritten) {
    GuestPair p;
    const uint32_t slot = p.fast.symbol_address("slot"), code = p.fast.symbol_address("arm_add");
    const std::vector<uint8_t> before = p.fast.read(code - 8, 16);
    struct Load {
        const char *name;
        uint32_t word, offset;
        bool unaligned;
    } loads[] = {
        {"ldr", 0xE5900000, 0, false},  {"ldr, unaligned", 0xE5900000, 1, true}, {"ldrb", 0xE5D00000, 3, false},
        {"ldrh", 0xE1D000B0, 2, false}, {"ldrh, unaligned", 0xE1D000B0, 1, true},
        {"ldrd r2, r3", 0xE1C020D0, 0, false}, {"ldm r0, {r2, r3}", 0xE890000C, 0, false},
    };
    for (const Load &l : loads) {
        SCOPED_TRACE(l.name);
        CallReport r = p.run_slot({0xE1A00000, l.word}, {code + l.offset});
        ASSERT_FALSE(r.fault) << r.fault->message;
        EXPECT_EQ(r.unaligned.size(), l.unaligned ? 1u : 0u);
    }
    EXPECT_EQ(p.run_slot({0xE1A00000, 0xE5900000}, {code}).ret, int32_t(0xE0800001));  // add r0, r0, r1
    // The words after the slot's code: a load from there sees each write.
    for (uint32_t word : {0x01020304u, 0xA0B0C0D0u})
        EXPECT_EQ(p.run_slot({0xE5900000, 0xE12FFF1E, word}, {slot + 8}).ret, int32_t(word));

    struct Store {
        const char *name;
        std::vector<uint16_t> thumb;  // Thumb code, else `arm`
        uint32_t arm, offset;
    } stores[] = {
        {"str", {}, 0xE5801000, 0},          {"str, unaligned", {}, 0xE5801000, 2},
        {"strb", {}, 0xE5C01000, 1},         {"strh", {}, 0xE1C010B0, 2},
        {"stm r0, {r1, r2}", {}, 0xE8800006, 0}, {"stmdb r0!, {r1, r2}", {}, 0xE9200006, 0},
        {"swp r2, r1", {}, 0xE1002091, 0},     {"swp r2, r1, unaligned", {}, 0xE1002091, 1},
        {"thumb str", {0x6001}, 0, 0},       {"thumb strb", {0x7001}, 0, 3},
        {"thumb strh", {0x8001}, 0, 2},      {"thumb stmia r0!, {r1, r2}", {0xC006}, 0, 0},
    };
    for (const Store &st : stores) {
        SCOPED_TRACE(st.name);
        const bool thumb = !st.thumb.empty();
        std::vector<uint8_t> words;
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) words.push_back(uint8_t(v >> 8 * i));
        };
        if (thumb) {
            put(0x46C0, 2);  // mov r8, r8 first: the store is inside the block
            for (uint16_t h : st.thumb) put(h, 2);
            put(kThumbReturn, 2);
        } else {
            put(0xE1A00000, 4);
            put(st.arm, 4);
            put(kArmReturn, 4);
        }
        CallReport r = p.both_at(words, thumb ? 1 : 0, {code + st.offset, 0x55AA55AA, 0x66BB66BB, 0x77CC77CC});
        ASSERT_TRUE(r.fault);
        EXPECT_EQ(r.fault->kind, Fault::Kind::Memory);
        EXPECT_NE(r.fault->message.find("write to read-only"), std::string::npos) << r.fault->message;
        EXPECT_EQ(r.fault->pc, slot + (thumb ? 2 : 4));
        EXPECT_EQ(r.instructions, 1u);
        EXPECT_EQ(p.fast.read(code - 8, 16), before);
        EXPECT_EQ(p.reference.read(code - 8, 16), before);
    }
}

}  // namespace

