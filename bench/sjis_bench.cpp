// Vandreth under emulation: instructions per converted character (ASCII,
// kana, kanji, one- and two-byte form) and the cost of the code-point search.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using scanhost::Machine;

// One row of the conversion table. The byte count is only printed beside the measured cost;
// nothing here compares it with the plugin's output.
struct Text {
    const char *name;
    Bytes character;    // one character's UTF-8
    int sjis_bytes;     // Shift-JIS bytes it converts to
};

// Builds a read of count characters in the given form. In the two-byte form a 0 follows each UTF-8
// byte, not each character, so 40 kanji make 120 bytes with char_size 1 and 240 with 2.
Bytes repeat(const Bytes &unit, int count, int32_t char_size) {
    Bytes out;
    for (int i = 0; i < count; ++i)
        for (uint8_t b : unit) {
            out.push_back(b);
            if (char_size == 2) out.push_back(0x00);
        }
    return out;
}

// Ends the whole program on a fault or a nonzero return, so that no failed edit enters the
// averages.
uint64_t edit_cost(Machine &m, const Bytes &data, int32_t char_size) {
    const auto r = m.data_edit(data, char_size);
    if (r.fault || r.ret != 0) {
        std::fprintf(stderr, "data edit failed: %s\n", r.fault ? r.fault->message.c_str() : "-1");
        std::exit(1);
    }
    return r.instructions;
}

}  // namespace

int main() {
    const auto &object = quarlo_test::plugin_object("Vandreth");
    Machine m(object);
    if (m.init().ret != 0) {
        std::fprintf(stderr, "init_plugin failed\n");
        return 1;
    }

    const Text texts[] = {
        {"ASCII letters", {'A'}, 1},
        {"digits", {'7'}, 1},
        {"hiragana", {0xE3, 0x81, 0x82}, 2},
        {"half-width kana", {0xEF, 0xBD, 0xB1}, 1},
        {"kanji", {0xE6, 0xBC, 0xA2}, 2},
    };
    constexpr int kShort = 40, kLong = 140;

    std::printf("Vandreth data edit, instructions per character (difference of %d and %d characters)\n", kLong,
                kShort);
    std::printf("%-16s %5s %10s %12s %16s\n", "text", "form", "sjis bytes", "per char", "read of 140");
    for (const Text &t : texts) {
        for (int32_t char_size : {1, 2}) {
            // The same char_size must go to repeat and to the edit, since it sets both the layout
            // of the bytes and how they are declared.
            const uint64_t a = edit_cost(m, repeat(t.character, kShort, char_size), char_size);
            const uint64_t b = edit_cost(m, repeat(t.character, kLong, char_size), char_size);
            // Subtracting the short read removes the cost both reads share, leaving that of 100
            // more characters: 40,000 and 130,000 instructions would give 900 each.
            const double per_char = static_cast<double>(b - a) / (kLong - kShort);
            std::printf("%-16s %4d %10d %12.0f %16llu\n", t.name, char_size, t.sjis_bytes, per_char,
                        static_cast<unsigned long long>(b));
        }
    }
    std::printf("\n");

    // The lookup alone.
    const uint32_t out = m.scratch(4);
    struct Sample {
        const char *name;
        std::vector<uint32_t> code_points;
    };
    std::vector<uint32_t> every_entry;
    const auto table = object.symbol("change_set");
    // Entries are 12 bytes apart with the code point in the first word, so entry 2 is read at
    // offset 24 and the last, 7368, at 88416.
    if (table)
        for (uint32_t i = 0; i < 7369; ++i) every_entry.push_back(m.read_word(table->guest_address + 12 * i));
    const Sample samples[] = {
        {"ASCII", {'A', 'z', '!', '@'}},
        {"kana", {0x3042, 0x30A2, 0xFF71, 0x3093}},
        {"kanji", {0x6F22, 0x4E9C, 0x9ED1, 0x5B57}},
        {"missing", {0x000D, 0x0391, 0xFFE6, 0xD800}},
        {"every entry", every_entry},
    };
    std::printf("code-point search, instructions per call\n");
    std::printf("%-12s %12s\n", "sample", "instructions");
    for (const Sample &s : samples) {
        uint64_t total = 0;
        for (uint32_t c : s.code_points) total += m.call("SearchChangeSet", {c, out}).instructions;
        // A plain mean, in which each code point of the sample weighs the same.
        std::printf("%-12s %12.0f\n", s.name, static_cast<double>(total) / static_cast<double>(s.code_points.size()));
    }
    return 0;
}
