/*
 * Works out, from the code-point table inside a plugin object, which characters of a read a
 * Shift-JIS conversion would replace, cut off or drop. find() copies the table's code points and
 * the two fallback bytes out of the object. losses() then walks the read's UTF-8, asks has() about
 * each complete character of one to three bytes, and lets describe() word the losses once the walk
 * is over. dropped_offsets() needs nothing but that finished list. A default-built table answers
 * yes for every character, so only cut-off and dropped losses come out of it.
 */
#include "session/sjis_losses.h"

#include <algorithm>
#include <cstdio>

#include "common/le32.h"

namespace scanhost {

namespace {

constexpr uint32_t kEntryBytes = 12;  // code_point, sjis_lead, sjis_trail: three words

// Characters that Unicode-to-Shift-JIS converters disagree on: the JIS
// mapping's character on the left, the one the CP932 table carries instead.
const struct {
    uint32_t from, to;
} kLookAlikes[] = {
    {0x301C, 0xFF5E},  // WAVE DASH -> FULLWIDTH TILDE
    {0x2212, 0xFF0D},  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE -> PARALLEL TO
    {0x2014, 0x2015},  // EM DASH -> HORIZONTAL BAR
    {0x00A2, 0xFFE0},  // CENT SIGN -> FULLWIDTH CENT SIGN
    {0x00A3, 0xFFE1},  // POUND SIGN -> FULLWIDTH POUND SIGN
    {0x00AC, 0xFFE2},  // NOT SIGN -> FULLWIDTH NOT SIGN
    {0x00A6, 0xFFE4},  // BROKEN BAR -> FULLWIDTH BROKEN BAR
    {0x005C, 0xFF3C},  // REVERSE SOLIDUS -> FULLWIDTH REVERSE SOLIDUS
    {0x007E, 0xFF5E},  // TILDE -> FULLWIDTH TILDE
};

// The fallback 0x81 0x45 is itself the Shift-JIS code of U+30FB KATAKANA
// MIDDLE DOT, which the table leaves out: that character arrives intact.
constexpr uint32_t kMiddleDot = 0x30FB;

std::string utf8(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Shifts bind tighter than | here, so each term is a marker with six bits of the
        // character, the lead byte holding what is left above them. U+301C gives 0xE3, 0x80, 0x9C.
        out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// "U+301C 〜"; control characters, surrogates and the like without a glyph.
std::string character(uint32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(c));
    // losses() decodes three-byte forms without rejecting surrogates, so 0xED 0xA0 0x80 arrives
    // here as U+D800. Writing such a value back would put ill-formed UTF-8 into the text, so it is
    // shown by number alone.
    const bool printable = c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xD800 && c < 0xE000);
    return printable ? std::string(name) + " " + utf8(c) : name;
}

}  // namespace

const char *loss_kind_name(ShiftJisLoss::Kind kind) {
    switch (kind) {
    case ShiftJisLoss::Kind::Replaced: return "replaced";
    case ShiftJisLoss::Kind::CutOff: return "cut off";
    case ShiftJisLoss::Kind::Dropped: return "dropped";
    }
    return "";
}

std::optional<ShiftJisTable> ShiftJisTable::find(const PluginObject &object) {
    const auto table = object.symbol("change_set");
    const auto first = object.symbol("Vandreth_Nothing_Char_1"), second = object.symbol("Vandreth_Nothing_Char_2");
    if (!table || !table->defined || !first || !second || table->size < kEntryBytes) return std::nullopt;
    try {
        ShiftJisTable out;
        out.known_ = true;
        const std::vector<uint8_t> bytes = object.bytes(table->guest_address, table->size);
        // A tail shorter than one entry is left out: a size of 30 yields the entries at 0 and 12.
        for (uint32_t at = 0; at + kEntryBytes <= table->size; at += kEntryBytes)
            out.code_points_.push_back(le32(bytes.data() + at));
        // has() searches by halving, which gives wrong answers on unsorted values, so an object
        // whose table is out of order counts as having none.
        if (!std::is_sorted(out.code_points_.begin(), out.code_points_.end())) return std::nullopt;
        out.fallback_[0] = object.bytes(first->guest_address, 1)[0];
        out.fallback_[1] = object.bytes(second->guest_address, 1)[0];
        return out;
    } catch (const std::out_of_range &) {
        return std::nullopt;
    }
}

bool ShiftJisTable::has(uint32_t code_point) const {
    return !known_ || std::binary_search(code_points_.begin(), code_points_.end(), code_point);
}

std::vector<ShiftJisLoss> ShiftJisTable::losses(const std::vector<uint8_t> &data, unsigned char_size) const {
    std::vector<ShiftJisLoss> out;
    // p counts bytes and stride is the width of one character unit. With two-byte units the first
    // byte of each is read and the second stepped over, so byte 6 is reported as offset 3.
    const size_t stride = char_size == 2 ? 2 : 1, n = data.size();
    const auto offset = [&](size_t p) { return unsigned(p / stride); };
    // The middle dot is exempt only while the object's own fallback is 0x81 0x45; with another
    // fallback it is a replacement like any other missing character.
    const bool middle_dot_is_fallback = fallback_[0] == 0x81 && fallback_[1] == 0x45;
    const auto replaced = [&](uint32_t c, size_t at) {
        if (has(c) || (c == kMiddleDot && middle_dot_is_fallback)) return;
        ShiftJisLoss loss{ShiftJisLoss::Kind::Replaced, offset(at), 1, c, true, std::nullopt, {}};
        // A look-alike is offered only when the table really carries it, so the hint names a
        // character that would get through.
        for (const auto &row : kLookAlikes)
            if (row.from == c && has(row.to)) loss.look_alike = row.to;
        out.push_back(loss);
    };
    for (size_t p = 0; p < n; p += stride) {
        const size_t start = p;
        const unsigned b = data[p];
        if (b < 0x80) {
            replaced(b, start);
            continue;
        }
        // A continuation byte where a character should start. The branches below take theirs along
        // with the lead byte, so one that reaches this point is a stray.
        if (b < 0xC0) {
            out.push_back({ShiftJisLoss::Kind::Dropped, offset(start), 1, b, false, std::nullopt, {}});
            continue;
        }
        if (b >= 0xF0) {
            // The deliverable drops the lead byte and then each continuation
            // byte: one loss for the whole character when it is one.
            uint32_t c = b & 0x07;
            // q looks ahead while p stays on the lead byte. 0xF0 0x9F 0x98 0x80 ends with more at
            // 0 and c at 0x1F600, giving one loss of length 4. If the sequence breaks off early or
            // the lead is 0xF8 or above, only the lead is reported and the loop meets the
            // following bytes again as strays.
            size_t q = p, more = 3;
            for (; more > 0 && q + stride < n && (data[q + stride] & 0xC0) == 0x80; --more) {
                q += stride;
                c = c << 6 | (data[q] & 0x3F);
            }
            const bool whole = more == 0 && b < 0xF8;
            out.push_back({ShiftJisLoss::Kind::Dropped, offset(start), whole ? 4u : 1u, whole ? c : b, whole,
                           std::nullopt, {}});
            if (whole) p = q;
            continue;
        }
        // Unlike the four-byte case, the following bytes are taken without a test that they are
        // continuation bytes: 0xC3 0x41 becomes U+00C1 and uses up both.
        int more = b < 0xE0 ? 1 : 2;
        uint32_t c = b < 0xE0 ? (b & 0x1F) : (b & 0x0F);
        bool cut_off = false;
        for (; more > 0; --more) {
            if (p + stride >= n) {
                cut_off = true;
                break;
            }
            p += stride;
            c = c << 6 | (data[p] & 0x3F);
        }
        if (cut_off) {
            // The length covers the lead byte and what followed before the end: 0xE3 0x80 as the
            // last two bytes gives length 2. code_point holds the lead byte, which describe()
            // prints as a byte.
            out.push_back({ShiftJisLoss::Kind::CutOff, offset(start), unsigned(offset(p) - offset(start) + 1), b, false,
                           std::nullopt, {}});
        } else {
            replaced(c, start);
        }
    }
    for (ShiftJisLoss &loss : out) loss.text = describe(loss);
    return out;
}

std::string ShiftJisTable::describe(const ShiftJisLoss &loss) const {
    char code[24];
    std::snprintf(code, sizeof code, "0x%02X 0x%02X", fallback_[0], fallback_[1]);
    char byte[16];
    std::snprintf(byte, sizeof byte, "byte 0x%02X", unsigned(loss.code_point));
    const std::string at = " at " + std::to_string(loss.offset);
    switch (loss.kind) {
    case ShiftJisLoss::Kind::Replaced: {
        std::string line = character(loss.code_point) + at + " replaced by " + code;
        if (loss.look_alike) line += " (" + character(*loss.look_alike) + " has a code)";
        return line;
    }
    case ShiftJisLoss::Kind::CutOff:
        return std::string(byte) + at + " begins a character the data cuts off: " + code;
    case ShiftJisLoss::Kind::Dropped:
        if (loss.whole) return character(loss.code_point) + at + " dropped (four-byte UTF-8)";
        return std::string(byte) + at + " dropped (no character starts with it)";
    }
    return "";
}

// A whole four-byte character at offset 5 contributes 5, 6, 7 and 8. Replaced and cut-off
// characters add nothing, because the fallback code stands in their place.
std::vector<size_t> dropped_offsets(const std::vector<ShiftJisLoss> &losses) {
    std::vector<size_t> out;
    for (const ShiftJisLoss &loss : losses)
        if (loss.kind == ShiftJisLoss::Kind::Dropped)
            for (unsigned i = 0; i < loss.length; ++i) out.push_back(loss.offset + i);
    return out;
}

}  // namespace scanhost
