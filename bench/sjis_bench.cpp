// Vandreth under emulation: instructions per converted character (ASCII,
// kana, kanji, one- and two-byte form), the share of the debug console
// lines, and the cost of the two code-point searches.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using scanhost::Machine;

struct Text {
    const char *name;
    Bytes character;    // one character's UTF-8
    int sjis_bytes;     // Shift-JIS bytes it converts to
};

Bytes repeat(const Bytes &unit, int count, int32_t char_size) {
    Bytes out;
    for (int i = 0; i < count; ++i)
        for (uint8_t b : unit) {
            out.push_back(b);
            if (char_size == 2) out.push_back(0x00);
        }
    return out;
}

uint64_t edit_cost(Machine &m, const Bytes &data, int32_t char_size) {
    const auto r = m.data_edit(data, char_size);
    if (r.fault || r.ret != 0) {
        std::fprintf(stderr, "data edit failed: %s\n", r.fault ? r.fault->message.c_str() : "-1");
        std::exit(1);
    }
    return r.instructions;
}

uint32_t guest_text(Machine &m, const std::string &text) {
    const uint32_t at = m.scratch(static_cast<uint32_t>(text.size() + 1));
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    m.write(at, bytes);
    return at;
}

// Mean cost of one "Shift-JIS is[k]" line over a run of k, as the driver writes them.
double shift_jis_line_cost(Machine &m, int lines) {
    const uint32_t format = guest_text(m, "Shift-JIS is[%d]: [0x%02x]\r\n");
    uint64_t total = 0;
    for (int k = 0; k < lines; ++k) total += m.call("printf", {format, static_cast<uint32_t>(k), 0x82u}).instructions;
    return static_cast<double>(total) / lines;
}

}  // namespace

int main() {
    const auto &image = quarlo_test::plugin_image("Vandreth");
    Machine m(image);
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
    const double line = shift_jis_line_cost(m, kLong);

    std::printf("Vandreth data edit, instructions per character (difference of %d and %d characters)\n", kLong,
                kShort);
    std::printf("%-16s %5s %12s %16s %14s\n", "text", "form", "per char", "read of 140", "console share");
    for (const Text &t : texts) {
        for (int32_t char_size : {1, 2}) {
            const uint64_t a = edit_cost(m, repeat(t.character, kShort, char_size), char_size);
            const uint64_t b = edit_cost(m, repeat(t.character, kLong, char_size), char_size);
            const double per_char = static_cast<double>(b - a) / (kLong - kShort);
            const double console = line * t.sjis_bytes * char_size;
            std::printf("%-16s %4d %12.0f %16llu %13.0f%%\n", t.name, char_size, per_char,
                        static_cast<unsigned long long>(b),
                        100.0 * console / per_char);
        }
    }
    std::printf("one \"Shift-JIS is\" line: %.0f instructions\n\n", line);

    // The lookup alone: the binary search against the stepwise one.
    const uint32_t out = m.scratch(4);
    struct Sample {
        const char *name;
        std::vector<uint32_t> code_points;
    };
    std::vector<uint32_t> every_entry;
    const auto table = image.symbol("change_set");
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
    std::printf("%-12s %10s %10s %10s\n", "sample", "binary", "stepwise", "saved");
    for (const Sample &s : samples) {
        uint64_t fast = 0, step = 0;
        for (uint32_t c : s.code_points) {
            fast += m.call("SearchChangeSet", {c, out}).instructions;
            step += m.call("SearchChangeSetStepwise", {c, out}).instructions;
        }
        const double n = static_cast<double>(s.code_points.size());
        std::printf("%-12s %10.0f %10.0f %10.0f\n", s.name, fast / n, step / n, (step - fast) / n);
    }
    return 0;
}
