#include "engines/armv5.h"

#include <cstddef>

namespace scanhost::armv5 {
namespace {

struct Encoding {
    uint32_t mask, value;
};

// Conditional ARM encodings that ARMv5TE does not allocate but later
// architectures do, and the privileged transfers.
struct Named {
    uint32_t mask, value;
    const char *name;
};
constexpr Named kLaterArm[] = {
    {0x0F8000F0, 0x01800090, "ldrex/strex (ARMv6)"},      // and their b, h, d forms (v6K)
    {0x0FC000F0, 0x00400090, "umaal/mls (ARMv6)"},        // mls: v6T2
    {0x0F2000F0, 0x002000B0, "ldrht/strht (ARMv6T2)"},
    {0x0F2000D0, 0x002000D0, "ldrsbt/ldrsht (ARMv6T2)"},  // and ldrd/strd post-indexed with writeback
    {0x0E000010, 0x06000010, "media instruction (ARMv6: uxtb, rev, ssat, bfi, ubfx, sdiv, ...)"},
    {0x0FB00000, 0x03000000, "movw/movt (ARMv6T2)"},
    {0x0FF000F0, 0x01600070, "smc (security extensions)"},
    {0x0FF000F0, 0x01400070, "hvc (virtualisation extensions)"},
    {0x0FF000F0, 0x01600060, "eret (virtualisation extensions)"},
    {0x0E400000, 0x08400000, "ldm/stm of the user registers or with an exception return (privileged)"},
    {0x0D200000, 0x04200000, "ldrt/strt (privileged: the user's permissions)"},
    {0x0FF000F0, 0x01400000, "mrs of the SPSR (privileged)"},
    {0x0FF000F0, 0x01600000, "msr of the SPSR (privileged)"},
    {0x0FF00000, 0x03600000, "msr of the SPSR (privileged)"},
    {0x0FB100F0, 0x01210000, "msr of the CPSR's mode or masks (privileged)"},
    {0x0FB200F0, 0x01220000, "msr of the CPSR's mode or masks (privileged)"},
    {0x0FB400F0, 0x01240000, "msr of the CPSR's mode or masks (privileged)"},
    {0x0FB10000, 0x03210000, "msr of the CPSR's mode or masks (privileged)"},
    {0x0FB20000, 0x03220000, "msr of the CPSR's mode or masks (privileged)"},
    {0x0FB40000, 0x03240000, "msr of the CPSR's mode or masks (privileged)"},
};

// Names of the unconditional encodings ARMv5TE lacks, first match wins.
constexpr Named kLaterUnconditional[] = {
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

template <class E, size_t N>
const E *first(const E (&table)[N], uint32_t word) {
    for (const E &e : table)
        if ((word & e.mask) == e.value) return &e;
    return nullptr;
}
template <class E, size_t N>
bool any(const E (&table)[N], uint32_t word) {
    return first(table, word) != nullptr;
}

// LDC, STC, MCRR, MRRC (bits 27-25 110) and CDP, MCR, MRC (bits 27-24 1110),
// with a condition or in their unconditional forms.
bool coprocessor(uint32_t w) { return (w >> 25 & 7) == 6 || (w >> 24 & 0xF) == 0xE; }

// ---- unpredictable ARM encodings ---------------------------------------------------------
// Register fields by the bit they start at, and as flags of the fields that
// may not name the pc.
constexpr unsigned kN = 16, kD = 12, kS = 8, kM = 0;
enum : uint8_t { kPcN = 1, kPcD = 2, kPcS = 4, kPcM = 8 };
constexpr unsigned kPc = 15;
unsigned reg(uint32_t w, unsigned at) { return w >> at & 0xF; }
bool bit(uint32_t w, unsigned n) { return w >> n & 1; }

// A class of encodings: the bits that should be zero and those that should
// be one, the fields that may not be the pc, and what else ARMv5 leaves
// unpredictable in it. The first class that covers a word decides.
struct Class {
    uint32_t mask, value;
    uint32_t zero, one;
    uint8_t no_pc;
    bool (*also)(uint32_t w);  // null when nothing else
};

bool none(uint32_t) { return false; }
// mul, mla: Rd (bits 19-16) may not be Rm (bits 3-0).
bool rd_is_rm(uint32_t w) { return reg(w, kN) == reg(w, kM); }
// umull, umlal, smull, smlal: RdHi, RdLo and Rm all differ.
bool long_multiply(uint32_t w) {
    return reg(w, kN) == reg(w, kD) || reg(w, kN) == reg(w, kM) || reg(w, kD) == reg(w, kM);
}
bool dual_destination(uint32_t w) { return reg(w, kN) == reg(w, kD); }  // smlalxy: RdHi, RdLo
// swp, swpb: the base is neither register.
bool swap(uint32_t w) { return reg(w, kN) == reg(w, kD) || reg(w, kN) == reg(w, kM); }
bool writeback(uint32_t w) { return !bit(w, 24) || bit(w, 21); }
// A single load or store that writes its base back: the base may be neither
// the pc nor the register transferred.
bool single_writeback(uint32_t w) { return writeback(w) && (reg(w, kN) == kPc || reg(w, kN) == reg(w, kD)); }
// ldrb, strb: not the pc.
bool single_byte(uint32_t w) { return single_writeback(w) || (bit(w, 22) && reg(w, kD) == kPc); }
// A register offset written back: not from the base itself.
bool offset_is_base(uint32_t w) { return writeback(w) && reg(w, kN) == reg(w, kM); }
bool register_writeback(uint32_t w) { return single_writeback(w) || offset_is_base(w); }
bool register_byte(uint32_t w) { return single_byte(w) || offset_is_base(w); }
// ldrd, strd: an even pair below the pc; the base written back and a load's
// offset register are neither of the pair.
bool doubleword(uint32_t w) {
    unsigned t = reg(w, kD), n = reg(w, kN), m = reg(w, kM);
    bool load = !bit(w, 5);
    if (t & 1 || t == 14) return true;
    if (writeback(w) && (n == kPc || n == t || n == t + 1)) return true;
    return !bit(w, 22) && (m == kPc || offset_is_base(w) || (load && (m == t || m == t + 1)));
}
// ldm, stm: a list of at least one register; a load that writes its base
// back does not load it, a store that does stores it first.
bool block(uint32_t w) {
    uint32_t list = w & 0xFFFF, base = 1u << reg(w, kN);
    if (!list || reg(w, kN) == kPc) return true;
    if (!bit(w, 21) || !(list & base)) return false;
    return bit(w, 20) || (list & (base - 1));
}
// Data processing: a compare (opcodes 10xx) sets no Rd, mov and mvn read no
// Rn; an S form writing the pc returns from an exception, which plugin code
// cannot.
bool data_processing(uint32_t w) {
    unsigned op = w >> 21 & 0xF;
    if ((op & 0xC) == 0x8) return reg(w, kD) != 0;
    if ((op == 0xD || op == 0xF) && reg(w, kN) != 0) return true;
    return bit(w, 20) && reg(w, kD) == kPc;
}
// Register-shifted register operands: none may be the pc.
bool shifted_by_register(uint32_t w) {
    return data_processing(w) || reg(w, kN) == kPc || reg(w, kD) == kPc || reg(w, kS) == kPc || reg(w, kM) == kPc;
}
bool conditional(uint32_t w) { return w >> 28 != 0xE; }  // bkpt
bool no_fields(uint32_t w) { return reg(w, kN) == 0; }   // msr (register)

constexpr Class kArmClasses[] = {
    {0x0FE000F0, 0x00000090, 0x0000F000, 0, kPcN | kPcS | kPcM, rd_is_rm},         // mul
    {0x0FE000F0, 0x00200090, 0, 0, kPcN | kPcD | kPcS | kPcM, rd_is_rm},           // mla
    {0x0F8000F0, 0x00800090, 0, 0, kPcN | kPcD | kPcS | kPcM, long_multiply},      // umull, umlal, smull, smlal
    {0x0FB000F0, 0x01000090, 0x00000F00, 0, kPcN | kPcD | kPcM, swap},             // swp, swpb
    {0x0E5000D0, 0x000000D0, 0x00000F00, 0, 0, doubleword},                         // ldrd, strd (register)
    {0x0E5000D0, 0x004000D0, 0, 0, 0, doubleword},                                  // ldrd, strd (immediate)
    {0x0E4000F0, 0x000000B0, 0x00000F00, 0, kPcD | kPcM, register_writeback},      // ldrh, strh (register)
    {0x0E5000D0, 0x001000D0, 0x00000F00, 0, kPcD | kPcM, register_writeback},      // ldrsb, ldrsh (register)
    {0x0E4000F0, 0x004000B0, 0, 0, kPcD, single_writeback},                        // ldrh, strh (immediate)
    {0x0E5000D0, 0x005000D0, 0, 0, kPcD, single_writeback},                        // ldrsb, ldrsh (immediate)
    {0x0FB000F0, 0x01000000, 0x00000F0F, 0x000F0000, kPcD, none},                  // mrs
    {0x0FB000F0, 0x01200000, 0x00000F00, 0x0000F000, kPcM, no_fields},             // msr (register)
    {0x0FF000F0, 0x01200010, 0, 0x000FFF00, 0, none},                              // bx
    {0x0FF000F0, 0x01200030, 0, 0x000FFF00, kPcM, none},                           // blx (register)
    {0x0FF000F0, 0x01600010, 0, 0x000F0F00, kPcD | kPcM, none},                    // clz
    {0x0F9000F0, 0x01000050, 0x00000F00, 0, kPcN | kPcD | kPcM, none},             // qadd, qsub, qdadd, qdsub
    {0x0FF000F0, 0x01200070, 0, 0, 0, conditional},                                // bkpt
    {0x0FF00090, 0x01000080, 0, 0, kPcN | kPcD | kPcS | kPcM, none},               // smlaxy
    {0x0FF000B0, 0x01200080, 0, 0, kPcN | kPcD | kPcS | kPcM, none},               // smlawy
    {0x0FF000B0, 0x012000A0, 0x0000F000, 0, kPcN | kPcS | kPcM, none},             // smulwy
    {0x0FF00090, 0x01400080, 0, 0, kPcN | kPcD | kPcS | kPcM, dual_destination},   // smlalxy
    {0x0FF00090, 0x01600080, 0x0000F000, 0, kPcN | kPcS | kPcM, none},             // smulxy
    {0x0FB00000, 0x03200000, 0, 0x0000F000, 0, none},                              // msr (immediate)
    {0x0E000090, 0x00000010, 0, 0, 0, shifted_by_register},                        // data processing
    {0x0C000000, 0x00000000, 0, 0, 0, data_processing},
    {0x0E400010, 0x06000000, 0, 0, kPcM, register_writeback},                      // str, ldr (register)
    {0x0E400010, 0x06400000, 0, 0, kPcM, register_byte},                           // strb, ldrb (register)
    {0x0E400000, 0x04000000, 0, 0, 0, single_writeback},                           // str, ldr (immediate)
    {0x0E400000, 0x04400000, 0, 0, 0, single_byte},                                // strb, ldrb (immediate)
    {0x0E000000, 0x08000000, 0, 0, 0, block},                                      // ldm, stm
};

// The miscellaneous space (bits 27-23 00010, bit 20 clear, bit 25 clear,
// not both bits 7 and 4) that ARMv5TE allocates; the rest (bxj among it) is
// undefined, as is the multiply and swap space but swp and swpb.
constexpr Encoding kMiscellaneous[] = {
    {0x0FB000F0, 0x01000000},  // mrs
    {0x0FB000F0, 0x01200000},  // msr (register)
    {0x0FF000D0, 0x01200010},  // bx, blx (register)
    {0x0FF000F0, 0x01600010},  // clz
    {0x0F9000F0, 0x01000050},  // qadd, qsub, qdadd, qdsub
    {0x0FF000F0, 0x01200070},  // bkpt
    {0x0F900090, 0x01000080},  // signed multiplies (halfwords)
};
bool unallocated(uint32_t w) {
    if ((w & 0x0F0000F0) == 0x01000090) return (w & 0x0FB00000) != 0x01000000;
    return (w & 0x0F900000) == 0x01000000 && (w & 0x90) != 0x90 && !any(kMiscellaneous, w);
}

// The unconditional ARM encodings ARMv5TE has (its coprocessor ones aside).
constexpr Class kUnconditionalArm[] = {
    {0xFE000000, 0xFA000000, 0, 0, 0, none},     // blx (immediate)
    {0xFF70F000, 0xF550F000, 0, 0, 0, none},     // pld (immediate)
    {0xFF70F010, 0xF750F000, 0, 0, kPcM, none},  // pld (register shifted by an immediate)
};

bool unpredictable_in(const Class &c, uint32_t w) {
    static constexpr unsigned kFields[] = {kN, kD, kS, kM};  // by kPcN, kPcD, kPcS, kPcM
    if (w & c.zero || (w & c.one) != c.one) return true;
    for (unsigned f = 0; f < 4; ++f)
        if (c.no_pc >> f & 1 && reg(w, kFields[f]) == kPc) return true;
    return c.also(w);
}

bool arm_unpredictable(uint32_t w) {
    const Class *c = first(kArmClasses, w);
    return c && unpredictable_in(*c, w);
}

// ---- unpredictable Thumb encodings -------------------------------------------------------
// Thumb fields: a high register operation's Rd/Rn (H1, bits 2-0) and Rm
// (bits 6-3, H2 first).
unsigned hi_d(uint16_t h) { return (h >> 4 & 8) | (h & 7); }
unsigned hi_m(uint16_t h) { return h >> 3 & 0xF; }
bool thumb_unpredictable(uint16_t h) {
    switch (h >> 8) {
    case 0x44:  // add Rd, Rm
        return (h & 0xC0) == 0 || (hi_d(h) == kPc && hi_m(h) == kPc);
    case 0x46:  // mov Rd, Rm
        return (h & 0xC0) == 0;
    case 0x45:  // cmp Rn, Rm
        return (h & 0xC0) == 0 || hi_d(h) == kPc || hi_m(h) == kPc;
    case 0x47:  // bx, blx Rm
        return (h & 7) != 0 || (bit(h, 7) && hi_m(h) == kPc);
    case 0xB4: case 0xB5: case 0xBC: case 0xBD:  // push, pop
        return (h & 0x1FF) == 0;
    default: break;
    }
    if ((h & 0xF000) == 0xC000) {  // stmia, ldmia Rn!, {list}
        uint32_t list = h & 0xFF, base = 1u << (h >> 8 & 7);
        return !list || (!bit(h, 11) && list & base && list & (base - 1));
    }
    return false;
}

}  // namespace

Verdict arm_verdict(uint32_t w) {
    if (coprocessor(w)) return Verdict::Undefined;
    if (w >> 28 == 0xF) {
        const Class *c = first(kUnconditionalArm, w);
        return !c ? Verdict::Undefined : unpredictable_in(*c, w) ? Verdict::Unpredictable : Verdict::Runs;
    }
    if (any(kLaterArm, w) || unallocated(w)) return Verdict::Undefined;
    return arm_unpredictable(w) ? Verdict::Unpredictable : Verdict::Runs;
}

Verdict thumb_verdict(uint16_t first, uint16_t second) {
    if (thumb_wide(first)) {
        // BL and BLX pairs: a 11110 prefix, then a 11111 (BL) or 11101 (BLX, bit 0 clear) suffix.
        bool bl = (second & 0xF800) == 0xF800, blx = (second & 0xF801) == 0xE800;
        return (first & 0xF800) == 0xF000 && (bl || blx) ? Verdict::Runs : Verdict::Undefined;
    }
    if ((first & 0xF000) == 0xB000 && !(kThumbMiscKept >> (first >> 8 & 0xF) & 1)) return Verdict::Undefined;
    return thumb_unpredictable(first) ? Verdict::Unpredictable : Verdict::Runs;
}

const char *arm_undefined_name(uint32_t w) {
    if (arm_verdict(w) != Verdict::Undefined) return nullptr;
    if (coprocessor(w)) {
        const uint32_t cp = w >> 8 & 0xF;
        return cp == 10 || cp == 11 ? "VFP/Advanced SIMD (coprocessor 10, 11)" : "coprocessor instruction";
    }
    if (w >> 28 == 0xF) return first(kLaterUnconditional, w)->name;
    if (const Named *e = first(kLaterArm, w)) return e->name;
    return "an encoding ARMv5TE does not allocate";
}

const char *thumb_undefined_name(uint16_t first_half, uint16_t second) {
    if (thumb_verdict(first_half, second) != Verdict::Undefined) return nullptr;
    return thumb_wide(first_half) ? "32-bit Thumb-2 encoding (ARMv6T2)"
                                  : "Thumb cbz/cbnz, it, extend, rev, cps or hint (ARMv6, ARMv6T2)";
}

bool condition_passes(uint32_t w, uint32_t cpsr) {
    const bool n = bit(cpsr, 31), z = bit(cpsr, 30), c = bit(cpsr, 29), v = bit(cpsr, 28);
    // eq, cs, mi, vs, hi, ge, gt, al; an odd condition is the even one's opposite.
    const bool even[8] = {z, c, n, v, c && !z, n == v, !z && n == v, true};
    const unsigned cond = w >> 28;
    return cond == 0xF || even[cond >> 1] != bool(cond & 1);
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
