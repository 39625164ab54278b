// Code-point lookup in change_set: a coarse step of 100 entries, then a
// backward scan of at most 100.
#include "vandreth.h"

extern "C" {
const unsigned char Vandreth_Nothing_Char_1 = 0x81;
const unsigned char Vandreth_Nothing_Char_2 = 0x45;
}

namespace {
constexpr int kStep = 100;
}  // namespace

#ifdef __arm__
static_assert(sizeof(ChangeSetEntry) == 12 && kChangeSetCount == 7369 && kStep == 100,
              "the search below is written for this table and step");

// r0 code point, r1 the result bytes; returns the code's length: the low
// byte of sjis_lead, then that of sjis_trail unless it is zero; the fallback
// pair when no entry matches.
//
// Coarse stage: the entries 0, 100, ..., 7300 in turn (74 of them, two per
// loop) up to the first whose code point is not below r0: entry k, or k =
// 7400 when entry 7300 is still below r0. Fine stage: from entry min(k,
// 7368) down to entry max(k - 99, 0), one by one, four per loop: 100 entries,
// 68 when k is 7400, entry 0 alone when k is 0. No entry beyond 7368 is read.
extern "C" __attribute__((naked)) int SearchChangeSet(uint32_t, unsigned char *) {
    asm volatile(
        "ldr    r2, 1f\n"               // entry 0
        "add    r3, r2, #0x15000\n"
        "add    r3, r3, #0x0630\n"      // entry 7300, 87600 bytes on
        "2:\n"
        "ldr    ip, [r2], #1200\n"
        "cmp    ip, r0\n"
        "bhs    3f\n"
        "ldr    ip, [r2], #1200\n"
        "cmp    ip, r0\n"
        "bhs    3f\n"
        "cmp    r2, r3\n"
        "bls    2b\n"
        // k = 7400: from entry 7368 down to 7301; r3 stays on entry 7300,
        // where the scan ends.
        "add    r2, r3, #816\n"
        "b      4f\n"
        // Stopped on entry k (the probe stepped one sample on).
        "3:\n"
        "sub    r2, r2, #1200\n"
        "ldr    r3, 1f\n"
        "cmp    r2, r3\n"
        "beq    6f\n"
        "sub    r3, r2, #1200\n"        // entry k - 100, where the scan ends
        "4:\n"
        "ldr    ip, [r2], #-12\n"
        "cmp    ip, r0\n"
        "beq    5f\n"
        "ldr    ip, [r2], #-12\n"
        "cmp    ip, r0\n"
        "beq    5f\n"
        "ldr    ip, [r2], #-12\n"
        "cmp    ip, r0\n"
        "beq    5f\n"
        "ldr    ip, [r2], #-12\n"
        "cmp    ip, r0\n"
        "beq    5f\n"
        "cmp    r2, r3\n"
        "bne    4b\n"
        // No match: the fallback pair.
        "7:\n"
        "ldr    r2, 8f\n"
        "ldrb   r2, [r2]\n"
        "strb   r2, [r1]\n"
        "ldr    r2, 9f\n"
        "ldrb   r2, [r2]\n"
        "strb   r2, [r1, #1]\n"
        "mov    r0, #2\n"
        "bx     lr\n"
        // k = 0: entry 0 alone.
        "6:\n"
        "ldr    ip, [r2], #-12\n"
        "cmp    ip, r0\n"
        "bne    7b\n"
        // The match is the entry just above r2.
        "5:\n"
        "ldr    r3, [r2, #16]\n"
        "strb   r3, [r1]\n"
        "ldr    r3, [r2, #20]\n"
        "ands   r3, r3, #0xff\n"
        "moveq  r0, #1\n"
        "strneb r3, [r1, #1]\n"
        "movne  r0, #2\n"
        "bx     lr\n"
        ".align 2\n"
        "1: .word change_set\n"
        "8: .word Vandreth_Nothing_Char_1\n"
        "9: .word Vandreth_Nothing_Char_2\n");
}
#else
// The same two stages in C++, for the native builds of this file.
extern "C" int SearchChangeSet(uint32_t code_point, unsigned char *sjis) {
    int k = 0;
    while (k < kChangeSetCount && change_set[k].code_point < code_point) k += kStep;
    const int first = k < kChangeSetCount - 1 ? k : kChangeSetCount - 1;
    const int last = k - (kStep - 1) > 0 ? k - (kStep - 1) : 0;
    for (int i = first; i >= last; --i) {
        if (change_set[i].code_point != code_point) continue;
        sjis[0] = static_cast<unsigned char>(change_set[i].sjis_lead);
        const unsigned char trail = static_cast<unsigned char>(change_set[i].sjis_trail);
        if (trail == 0) return 1;
        sjis[1] = trail;
        return 2;
    }
    sjis[0] = Vandreth_Nothing_Char_1;
    sjis[1] = Vandreth_Nothing_Char_2;
    return 2;
}
#endif
