// Reads per second through the emulator against the same work done natively.
//
//   GS1:      Check_GS1_Format on a three-element read (01, 17, 10), general
//             rules, natively and in Umbrisa.plugin through Machine::call;
//             and Umbrisa's whole data edit for comparison.
//   Vandreth: the conversion of a kanji/ASCII text by its pieces (lookup of
//             every code point, then CheckCharctorData), natively and in
//             Vandreth.plugin one call per piece; and the plugin's whole data
//             edit, which also writes a console line per Shift-JIS byte.
//
// Times are medians of repeated runs on this machine; the native code is
// built without sanitizers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gs1.h"
#include "plugin_harness.h"
// Each plugin family has its own SetMultiByteDivision; this file calls
// neither, so Vandreth's is renamed here to let both headers in.
#define SetMultiByteDivision SetMultiByteDivision_Vandreth
#include "vandreth.h"
#undef SetMultiByteDivision

using scanhost::Machine;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Median time of one call of `f` in microseconds, over 7 runs of `n` calls.
double per_call_us(int n, const std::function<void()> &f) {
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r) {
        auto start = Clock::now();
        for (int i = 0; i < n; ++i) f();
        runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

struct Row {
    std::string work;
    double native_us, emulated_us;
    uint64_t instructions;
};

void print(const std::vector<Row> &rows) {
    std::printf("%-44s %12s %12s %8s %12s\n", "work", "native/s", "emulated/s", "ratio", "instructions");
    for (const Row &r : rows) {
        if (r.native_us > 0)
            std::printf("%-44s %12.0f %12.0f %7.0fx %12llu\n", r.work.c_str(), 1e6 / r.native_us, 1e6 / r.emulated_us,
                        r.emulated_us / r.native_us, static_cast<unsigned long long>(r.instructions));
        else
            std::printf("%-44s %12s %12.0f %8s %12llu\n", r.work.c_str(), "-", 1e6 / r.emulated_us, "-",
                        static_cast<unsigned long long>(r.instructions));
    }
}

bool built(const char *name) { return std::filesystem::exists(quarlo_test::plugin_path(name)); }

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "native_ratio: %s\n", what.c_str());
    std::exit(1);
}

void check(const scanhost::CallReport &r, const char *what) {
    if (r.fault) fail(std::string(what) + ": " + r.fault->message);
}

// ---- GS1 ----------------------------------------------------------------------

const std::string kGs1Read = "0104912345678904" "17250101" "10ABC123";

std::vector<Row> gs1_rows() {
    // Native.
    ElementSlot slots[GS1_SLOT_COUNT];
    CheckFormatState state;
    auto native_check = [&] {
        std::memset(slots, 0, sizeof slots);
        state = CheckFormatState{reinterpret_cast<const unsigned char *>(kGs1Read.c_str()), GS1_SEPARATOR,
                                 GS1_MODE_GENERAL, slots, static_cast<int32_t>(kGs1Read.size()), 0};
        Check_GS1_Format(&state);
    };
    native_check();
    if (state.error != 0 || state.count != 3) fail("native Check_GS1_Format did not accept the read");
    const double native = per_call_us(20000, native_check);

    // The same call in the object; the state and slots in guest memory, with
    // the 32-bit layouts of the target.
    constexpr uint32_t kSlotBytes = 76, kStateBytes = 20, kOffSlots = 8, kOffCount = 12, kOffError = 16;
    Machine m(quarlo_test::plugin_object("Umbrisa"));
    check(m.init(), "Umbrisa init");
    Bytes text(kGs1Read.begin(), kGs1Read.end());
    text.push_back(0);
    const uint32_t g_slots = m.scratch(GS1_SLOT_COUNT * kSlotBytes), g_state = m.scratch(kStateBytes),
                   g_source = m.scratch(uint32_t(text.size()));
    m.write(g_source, text);
    const Bytes zero_slots(GS1_SLOT_COUNT * kSlotBytes, 0);
    scanhost::CallReport r;
    auto emulated_check = [&] {
        m.write(g_slots, zero_slots);
        m.write(g_state, Bytes(kStateBytes, 0));
        m.write_word(g_state, g_source);
        m.write(g_state + 4, {GS1_SEPARATOR, GS1_MODE_GENERAL});
        m.write_word(g_state + kOffSlots, g_slots);
        m.write_word(g_state + kOffCount, uint32_t(kGs1Read.size()));
        r = m.call("Check_GS1_Format", {g_state});
    };
    emulated_check();
    check(r, "Check_GS1_Format");
    if (m.read(g_state + kOffError, 1)[0] != 0 || m.read_word(g_state + kOffCount) != 3)
        fail("Check_GS1_Format in the object did not accept the read");
    const double emulated = per_call_us(2000, emulated_check);
    const uint64_t check_instructions = r.instructions;

    scanhost::ReadReport edit;
    const double data_edit = per_call_us(2000, [&] { edit = m.data_edit(quarlo_test::bytes(kGs1Read)); });
    check(edit, "Umbrisa data edit");
    return {{"GS1 Check_GS1_Format, 01 17 10", native, emulated, check_instructions},
            {"GS1 whole data edit (Umbrisa)", 0, data_edit, edit.instructions}};
}

// ---- Vandreth -------------------------------------------------------------------

const std::string kVandrethText = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 ABC-123 \xe6\x97\xa5\xe6\x9c\xac";  // テスト ABC-123 日本

// The code points of well-formed UTF-8 text (the data edit's decoder on such text).
std::vector<uint32_t> code_points(const std::string &utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : 2;
        uint32_t c = more == 0 ? b : more == 1 ? b & 0x1F : b & 0x0F;
        for (int k = 1; k <= more; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(c);
        i += size_t(more) + 1;
    }
    return out;
}

std::vector<Row> vandreth_rows() {
    const std::vector<uint32_t> cps = code_points(kVandrethText);

    // Native: lookups, then the output encoding.
    g_Charctor_Size = 1;
    unsigned char sjis[64], output[640];
    int32_t length = 0;
    auto native_convert = [&] {
        int32_t n = 0;
        for (uint32_t c : cps) n += SearchChangeSet(c, sjis + n);
        length = 0;
        CheckCharctorData(output, &length, sjis, n);
    };
    native_convert();
    const Bytes native_result(output, output + length);
    const double native = per_call_us(20000, native_convert);

    // The same pieces in the object, one call each.
    Machine m(quarlo_test::plugin_object("Vandreth"));
    check(m.init(), "Vandreth init");
    m.write_word(m.symbol_address("g_Charctor_Size"), 1);
    const uint32_t g_code = m.scratch(4), g_sjis = m.scratch(64), g_output = m.scratch(640), g_length = m.scratch(4);
    uint64_t instructions = 0;
    auto emulated_convert = [&] {
        Bytes bytes;
        instructions = 0;
        for (uint32_t c : cps) {
            scanhost::CallReport r = m.call("SearchChangeSet", {c, g_code});
            Bytes code = m.read(g_code, uint32_t(r.ret));
            bytes.insert(bytes.end(), code.begin(), code.end());
            instructions += r.instructions;
        }
        m.write(g_sjis, bytes);
        m.write_word(g_length, 0);
        scanhost::CallReport r = m.call("CheckCharctorData", {g_output, g_length, g_sjis, uint32_t(bytes.size())});
        check(r, "CheckCharctorData");
        instructions += r.instructions;
    };
    emulated_convert();
    if (m.read(g_output, m.read_word(g_length)) != native_result) fail("the object's conversion differs from the native one");
    const double emulated = per_call_us(500, emulated_convert);
    const uint64_t piece_instructions = instructions;

    scanhost::ReadReport edit;
    const Bytes text(kVandrethText.begin(), kVandrethText.end());
    const double data_edit = per_call_us(500, [&] { edit = m.data_edit(text); });
    check(edit, "Vandreth data edit");
    if (edit.data != native_result) fail("the data edit's result differs from the native conversion");
    return {{"Vandreth lookups + CheckCharctorData", native, emulated, piece_instructions},
            {"Vandreth whole data edit (console lines too)", 0, data_edit, edit.instructions}};
}

}  // namespace

int main() {
    std::vector<Row> rows;
    if (built("Umbrisa")) {
        auto g = gs1_rows();
        rows.insert(rows.end(), g.begin(), g.end());
    }
    if (built("Vandreth")) {
        auto v = vandreth_rows();
        rows.insert(rows.end(), v.begin(), v.end());
    }
    if (rows.empty()) {
        std::printf("No plugin built: nothing measured.\n");
        return 0;
    }
    print(rows);

    // What one host call costs before the plugin does anything.
    Machine m(quarlo_test::plugin_object(built("Umbrisa") ? "Umbrisa" : "Vandreth"));
    check(m.init(), "init");
    const double empty = per_call_us(5000, [&] { m.cleanup(); });
    std::printf("\none emulated call of an empty function (cleanup_plugin): %.2f us\n", empty);
    return 0;
}
