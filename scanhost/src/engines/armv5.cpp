#include "engines/armv5.h"

#include <cstddef>

namespace scanhost::armv5 {
namespace {

struct Encoding {
    uint32_t mask, value;
    const char *name;  // what the encoding is, for reports
};

// Conditional ARM encodings that ARMv5TE does not allocate but later
// architectures do, and the privileged block transfers.
constexpr Encoding kLaterArm[] = {
    {0x0F8000F0, 0x01800090, "ldrex/strex (ARMv6)"},      // and their b, h, d forms (v6K)
    {0x0FC000F0, 0x00400090, "umaal/mls (ARMv6)"},        // mls: v6T2
    {0x0F2000F0, 0x002000B0, "ldrht/strht (ARMv6T2)"},
    {0x0F2000D0, 0x002000D0, "ldrsbt/ldrsht (ARMv6T2)"},  // and ldrd/strd post-indexed with writeback
    {0x0E000010, 0x06000010, "media instruction (ARMv6: uxtb, rev, ssat, bfi, ubfx, sdiv, ...)"},
    {0x0FB00000, 0x03000000, "movw/movt (ARMv6T2)"},
    {0x0FF000F0, 0x01600070, "smc (security extensions)"},
    {0x0FF000F0, 0x01400070, "hvc (virtualisation extensions)"},
    {0x0FF000F0, 0x01600060, "eret (virtualisation extensions)"},
    {0x0E400000, 0x08400000, "ldm/stm of the user registers or with an exception return"},
};

// The unconditional ARM encodings ARMv5TE has (its coprocessor ones aside).
constexpr Encoding kUnconditionalArm[] = {
    {0xFE000000, 0xFA000000, "blx"},
    {0xFD70F000, 0xF550F000, "pld"},
};

// Names of the unconditional encodings it lacks, first match wins.
constexpr Encoding kLaterUnconditional[] = {
    {0xFFFFFFF0, 0xF57FF040, "dsb (ARMv7)"},
    {0xFFFFFFF0, 0xF57FF050, "dmb (ARMv7)"},
    {0xFFFFFFF0, 0xF57FF060, "isb (ARMv7)"},
    {0xFFFFFFFF, 0xF57FF01F, "clrex (ARMv6K)"},
    {0xFE000000, 0xF2000000, "Advanced SIMD (NEON) data processing"},
    {0xFF100000, 0xF4000000, "Advanced SIMD (NEON) load/store"},
    {0xFFF10020, 0xF1000000, "cps (ARMv6)"},
    {0xFFFFFDFF, 0xF1010000, "setend (ARMv6)"},
    {0x00000000, 0x00000000, "unconditional instruction of ARMv6 or later (srs, rfe, pli, ...)"},
};

// The miscellaneous 16-bit Thumb space 1011 xxxx that ARMv5T has: add/sub
// sp, push, pop, bkpt. The rest is cbz/cbnz, extends, cps, setend, rev, it
// and hints (v6, v6T2).
constexpr uint16_t kThumbMiscKept = 1u << 0x0 | 1u << 0x4 | 1u << 0x5 | 1u << 0xC | 1u << 0xD | 1u << 0xE;

template <size_t N>
const Encoding *first(const Encoding (&table)[N], uint32_t word) {
    for (const Encoding &e : table)
        if ((word & e.mask) == e.value) return &e;
    return nullptr;
}

// LDC, STC, MCRR, MRRC (bits 27-25 110) and CDP, MCR, MRC (bits 27-24 1110),
// with a condition or in their unconditional forms.
bool coprocessor(uint32_t w) { return (w >> 25 & 7) == 6 || (w >> 24 & 0xF) == 0xE; }

}  // namespace

bool arm_undefined(uint32_t w) { return arm_later_encoding(w) != nullptr; }

const char *arm_later_encoding(uint32_t w) {
    if (coprocessor(w)) {
        const uint32_t cp = w >> 8 & 0xF;
        return cp == 10 || cp == 11 ? "VFP/Advanced SIMD (coprocessor 10, 11)" : "coprocessor instruction";
    }
    if (w >> 28 == 0xF) return first(kUnconditionalArm, w) ? nullptr : first(kLaterUnconditional, w)->name;
    const Encoding *e = first(kLaterArm, w);
    return e ? e->name : nullptr;
}

const char *thumb_later_encoding(uint16_t first, uint16_t second) {
    if (!thumb_undefined(first, second)) return nullptr;
    return thumb_wide(first) ? "32-bit Thumb-2 encoding (ARMv6T2)"
                             : "Thumb cbz/cbnz, it, extend, rev, cps or hint (ARMv6, ARMv6T2)";
}

bool thumb_undefined(uint16_t first, uint16_t second) {
    if (thumb_wide(first)) {
        // BL and BLX pairs: a 11110 prefix, then a 11111 (BL) or 11101 (BLX, bit 0 clear) suffix.
        bool bl = (second & 0xF800) == 0xF800, blx = (second & 0xF801) == 0xE800;
        return (first & 0xF800) != 0xF000 || !(bl || blx);
    }
    return (first & 0xF000) == 0xB000 && !(kThumbMiscKept >> (first >> 8 & 0xF) & 1);
}

uint32_t thumb_instructions(const uint8_t *code, uint32_t size) {
    uint32_t n = 0;
    for (uint32_t at = 0; at + 2 <= size; ++n) at += thumb_wide(uint16_t(code[at] | code[at + 1] << 8)) ? 4 : 2;
    return n;
}

Transfer transfer(uint32_t w, bool thumb) {
    if (thumb) {
        // 0101 ooo: str, strh, strb, ldrsb, ldr, ldrh, ldrb, ldrsh (register offset)
        static const Transfer kRegisterForms[8] = {Transfer::Word, Transfer::Half, Transfer::Other, Transfer::Other,
                                                   Transfer::Word, Transfer::Half, Transfer::Other, Transfer::Half};
        switch (w >> 12 & 0xF) {
        case 0x5: return kRegisterForms[w >> 9 & 7];
        case 0x6:
        case 0x9: return Transfer::Word;  // immediate and sp-relative ldr, str
        case 0x8: return Transfer::Half;
        case 0xB: return (w & 0x0600) == 0x0400 ? Transfer::Multiple : Transfer::Other;  // push, pop
        case 0xC: return Transfer::Multiple;
        default: return Transfer::Other;
        }
    }
    if (w >> 28 == 0xF) return Transfer::Other;
    if ((w & 0x0C000000) == 0x04000000 && (w & 0x02000010) != 0x02000010)
        return w & 0x00400000 ? Transfer::Other : Transfer::Word;  // ldr, str (ldrb, strb)
    if ((w & 0x0FB00FF0) == 0x01000090) return Transfer::Word;     // swp
    if ((w & 0x0E000000) == 0x08000000) return Transfer::Multiple;
    if ((w & 0x0E000090) == 0x00000090 && (w & 0x60)) {
        bool load = w & 0x00100000;
        switch (w >> 5 & 3) {
        case 1: return Transfer::Half;                                 // ldrh, strh
        case 2: return load ? Transfer::Other : Transfer::Double;      // ldrsb, ldrd
        default: return load ? Transfer::Half : Transfer::Double;      // ldrsh, strd
        }
    }
    return Transfer::Other;
}

uint32_t transfer_offset(uint32_t w, uint32_t rm, bool carry) {
    uint32_t off = 0;
    if ((w & 0x0C000000) == 0x00000000) {  // halfword, doubleword: imm8 or Rm
        off = w & 0x00400000 ? (w >> 4 & 0xF0) | (w & 0xF) : rm;
    } else if (!(w & 0x02000000)) {
        off = w & 0xFFF;
    } else {  // Rm shifted by an immediate
        unsigned amount = w >> 7 & 31;
        switch (w >> 5 & 3) {
        case 0: off = rm << amount; break;
        case 1: off = amount ? rm >> amount : 0; break;
        case 2: off = uint32_t(int32_t(rm) >> (amount ? amount : 31)); break;
        default: off = amount ? rm >> amount | rm << (32 - amount) : uint32_t(carry) << 31 | rm >> 1; break;
        }
    }
    return w & 0x00800000 ? off : 0u - off;
}

}  // namespace scanhost::armv5
