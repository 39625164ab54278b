// What an ARM926EJ-S (ARMv5TEJ) makes of instruction words, in one place for
// both engines: the encodings it does not have, the length of Thumb code, and
// which loads rotate an unaligned word.
#pragma once

#include <cstdint>

namespace scanhost::armv5 {

// What the ARM926 makes of an encoding: it runs it, it is an undefined
// instruction, or ARMv5 leaves its result unpredictable (a pc operand where
// none may be, an empty register list, should-be-zero bits set, writeback to
// a register the instruction also loads, ...). Both engines run the first and
// stop the call at the others, each reported at its pc as what it is.
enum class Verdict { Runs, Undefined, Unpredictable };

// An ARM-state word. Undefined, whatever its condition: the encodings of
// ARMv6 and later (exclusive access, media instructions, movw/movt,
// barriers, smc, ...), every coprocessor instruction (the machine has no
// coprocessors), and ldm/stm of the user registers or with an exception
// return, ldrt/strt, the SPSR's mrs/msr and msr of the CPSR's fields but
// the flags (privileged forms that plugin code has no use for, which dynarmic
// cannot run).
Verdict arm_verdict(uint32_t word);

// A Thumb halfword that starts a 32-bit encoding.
inline bool thumb_wide(uint16_t first) { return first >= 0xE800; }
// A Thumb instruction (`second` is the next halfword). Every 32-bit encoding
// but the BL and BLX (immediate) pairs is undefined.
Verdict thumb_verdict(uint16_t first, uint16_t second);

// The name of what makes an undefined encoding so ("movw/movt (ARMv6T2)",
// "dmb (ARMv7)", "ldrt/strt (privileged)"), or nullptr when the core runs it
// or ARMv5 only leaves its result unpredictable.
const char *arm_undefined_name(uint32_t word);
const char *thumb_undefined_name(uint16_t first, uint16_t second);

// Whether an ARM word's condition passes with the CPSR's flags (the
// unconditional space passes).
bool condition_passes(uint32_t word, uint32_t cpsr);

// Instructions in `size` bytes of Thumb code (a 32-bit encoding counts once).
uint32_t thumb_instructions(const uint8_t *code, uint32_t size);

// An instruction's memory access, by what an unaligned address does to it.
enum class Transfer {
    Other,     // none, bytes, or aligned by construction
    Word,      // ldr, str, swp: a load reads the aligned word rotated right by
               // 8 * (address & 3), a store writes the aligned word
    Multiple,  // ldm, stm, push, pop: the low two address bits are ignored
    Half,      // ldrh, strh, ldrsh: unpredictable when unaligned
    Double,    // ldrd, strd: unpredictable unless doubleword-aligned; the low
               // two address bits are ignored here
};
Transfer transfer(uint32_t word, bool thumb);
// The alignment below which an access of this kind is unaligned.
inline uint32_t alignment(Transfer t) { return t == Transfer::Half ? 2 : t == Transfer::Double ? 8 : 4; }
// Unaligned accesses of this kind have no defined result on ARMv5.
inline bool unpredictable(Transfer t) { return t == Transfer::Half || t == Transfer::Double; }
// The signed offset (U applied) of an ARM single load or store (Word, Half,
// Double), given the value of its Rm and the carry flag.
uint32_t transfer_offset(uint32_t word, uint32_t rm, bool carry);
// The aligned word at `aligned` as a word load from `address` reads it.
inline uint32_t rotated(uint32_t aligned, uint32_t address) {
    unsigned r = 8 * (address & 3);
    return r ? aligned >> r | aligned << (32 - r) : aligned;
}

}  // namespace scanhost::armv5
