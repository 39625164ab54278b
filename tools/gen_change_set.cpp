// Generates sjis/change_set.cpp, Vandreth's Unicode to Shift-JIS table.
//
// Source of the mapping: glibc's CP932 converter (iconv, part of libc6).
// Every two-byte code of the three regions the plugin carries is decoded
// (JIS X 0208 rows, NEC row 13, IBM extensions); a code point reached from
// several codes keeps the first in that region order. On top of that:
//   - one-byte codes follow JIS X 0201 (U+00A5 -> 0x5C, U+203E -> 0x7E;
//     U+005C and U+007E are absent), half-width katakana U+FF61..U+FF9F;
//   - Greek and Cyrillic letters and U+30FB are left out (U+30FB's code is
//     the lookup's fallback, so it still converts the same);
//   - U+91D7 and U+91DA carry 0xFC 0xA1 and 0xFC 0xA0.
// The result is cross-checked against the converter's encoding direction
// and against the expected counts by kind; any difference stops the tool.
//
// Usage: gen_change_set <output file>   (or "-" for standard output)
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

enum Kind { kJis0208, kNecRow13, kIbm, kExtra, kOneByte, kHalfKana, kKinds };
const char *const kKindNames[kKinds] = {"JIS X 0208", "NEC row 13", "IBM extension",
                                        "extra", "one-byte", "half-width katakana"};
const int kExpected[kKinds] = {6764, 74, 371, 2, 95, 63};
constexpr int kTotal = 7369;

struct Entry {
    uint32_t lead = 0;
    uint32_t trail = 0;
    Kind kind = kJis0208;
};

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "gen_change_set: %s\n", what.c_str());
    std::exit(1);
}

bool is_trail(int t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC); }

Kind region_of(int lead, int trail) {
    if (lead == 0x87) return trail <= 0x9C ? kNecRow13 : kKinds;
    if ((lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) ||
        (lead >= 0xE0 && lead <= 0xEA))
        return kJis0208;
    if (lead == 0xFA || lead == 0xFB || (lead == 0xFC && trail <= 0x4B)) return kIbm;
    return kKinds;
}

// One iconv conversion of a short byte string; false when the converter rejects it.
bool convert(iconv_t cd, const std::vector<unsigned char> &in, std::vector<unsigned char> &out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[32];
    char *src = reinterpret_cast<char *>(const_cast<unsigned char *>(in.data()));
    size_t src_left = in.size();
    char *dst = buffer;
    size_t dst_left = sizeof buffer;
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return false;
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) return false;
    out.assign(buffer, dst);
    return src_left == 0;
}

bool excluded(uint32_t c) {
    return (c >= 0x0391 && c <= 0x03A1) || (c >= 0x03A3 && c <= 0x03A9) ||
           (c >= 0x03B1 && c <= 0x03C1) || (c >= 0x03C3 && c <= 0x03C9) || c == 0x0401 ||
           (c >= 0x0410 && c <= 0x044F) || c == 0x0451 || c == 0x30FB;
}

std::map<uint32_t, Entry> build() {
    iconv_t decoder = iconv_open("UTF-32LE", "CP932");
    iconv_t encoder = iconv_open("CP932", "UTF-32LE");
    if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1))
        fail("glibc has no CP932 converter (gconv module CP932 missing)");

    std::map<uint32_t, Entry> table;
    // Region order decides between several codes of one code point.
    for (int pass = kJis0208; pass <= kIbm; ++pass) {
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!is_trail(trail) || region_of(lead, trail) != pass) continue;
                std::vector<unsigned char> out;
                if (!convert(decoder, {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)},
                             out))
                    continue;
                if (out.size() != 4) fail("a two-byte code decoded to several characters");
                uint32_t c = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
                if (c > 0xFFFF || c < 0x80 || excluded(c) || table.count(c)) continue;
                table[c] = Entry{static_cast<uint32_t>(lead), static_cast<uint32_t>(trail),
                                 static_cast<Kind>(pass)};
            }
        }
    }

    // The converter's own encoding direction must pick the same codes.
    for (const auto &[c, e] : table) {
        std::vector<unsigned char> in = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8), 0, 0};
        std::vector<unsigned char> out;
        if (!convert(encoder, in, out) || out.size() != 2 || out[0] != e.lead || out[1] != e.trail) {
            char text[96];
            std::snprintf(text, sizeof text, "CP932 encodes U+%04X differently from its decode direction",
                          static_cast<unsigned>(c));
            fail(text);
        }
    }
    iconv_close(decoder);
    iconv_close(encoder);

    for (uint32_t c : {0x91D7u, 0x91DAu})
        if (!table.count(c) || table[c].lead != 0xFB) fail("U+91D7/U+91DA not at 0xFB in CP932");
    table[0x91D7] = Entry{0xFC, 0xA1, kExtra};
    table[0x91DA] = Entry{0xFC, 0xA0, kExtra};

    auto add_single = [&table](uint32_t c, uint32_t byte, Kind kind) {
        if (table.count(c)) fail("one-byte code point also has a two-byte code");
        table[c] = Entry{byte, 0, kind};
    };
    for (uint32_t c = 0x20; c <= 0x7E; ++c)
        if (c != 0x5C && c != 0x7E) add_single(c, c, kOneByte);
    add_single(0x00A5, 0x5C, kOneByte);
    add_single(0x203E, 0x7E, kOneByte);
    for (uint32_t c = 0xFF61; c <= 0xFF9F; ++c) add_single(c, c - 0xFF61 + 0xA1, kHalfKana);

    std::array<int, kKinds> counts{};
    for (const auto &[c, e] : table) ++counts[e.kind];
    for (int k = 0; k < kKinds; ++k)
        if (counts[k] != kExpected[k])
            fail(std::string("count of ") + kKindNames[k] + " entries is " + std::to_string(counts[k]) +
                 ", expected " + std::to_string(kExpected[k]));
    if (static_cast<int>(table.size()) != kTotal) fail("wrong number of entries");
    return table;
}

void write(FILE *f, const std::map<uint32_t, Entry> &table) {
    std::fprintf(f,
                 "// Generated by tools/gen_change_set from glibc's CP932 converter. Do not edit.\n"
                 "//\n"
                 "// Unicode to Shift-JIS, sorted by code point: JIS X 0208 (6764), NEC row 13 (74),\n"
                 "// IBM extensions (371), U+91D7 and U+91DA (2), one-byte codes (95) and\n"
                 "// half-width katakana (63).\n"
                 "#include \"vandreth.h\"\n"
                 "\n"
                 "extern \"C\" const ChangeSetEntry change_set[kChangeSetCount] = {\n");
    int column = 0;
    for (const auto &[c, e] : table) {
        std::fprintf(f, "%s{0x%04X, 0x%02X, 0x%02X},", column == 0 ? "    " : " ", static_cast<unsigned>(c),
                     static_cast<unsigned>(e.lead), static_cast<unsigned>(e.trail));
        if (++column == 4) {
            std::fputc('\n', f);
            column = 0;
        }
    }
    if (column != 0) std::fputc('\n', f);
    std::fprintf(f, "};\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_change_set <output file | ->\n");
        return 2;
    }
    const auto table = build();
    const bool to_stdout = std::strcmp(argv[1], "-") == 0;
    FILE *f = to_stdout ? stdout : std::fopen(argv[1], "w");
    if (!f) fail(std::string("cannot write ") + argv[1] + ": " + std::strerror(errno));
    write(f, table);
    if (!to_stdout && std::fclose(f) != 0) fail(std::string("cannot write ") + argv[1]);
    return 0;
}
