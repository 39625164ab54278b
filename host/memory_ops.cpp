// The C library's block and string primitives, in place of its own, which
// are built for size: a byte at a time for memcpy, four words per loop for
// memset. Zero-filling the per-read blocks and copying the records are most
// of a GS1 read's work otherwise. memset and memcpy store eight words per
// instruction where the addresses allow it; they read and write no byte
// outside the blocks they are given.
#include <stddef.h>
#include <stdint.h>

extern "C" {

// r0 block, r1 byte, r2 count; returns the block.
__attribute__((naked)) void *memset(void *, int, size_t) {
    asm volatile(
        "mov    r3, r0\n"
        "cmp    r2, #16\n"
        "blo    2f\n"
        // Byte stores up to a word boundary.
        "1:\n"
        "tst    r3, #3\n"
        "strneb r1, [r3], #1\n"
        "subne  r2, r2, #1\n"
        "bne    1b\n"
        "and    r1, r1, #0xff\n"
        "orr    r1, r1, r1, lsl #8\n"
        "orr    r1, r1, r1, lsl #16\n"
        "push   {r4-r9}\n"
        "mov    r4, r1\n"
        "mov    r5, r1\n"
        "mov    r6, r1\n"
        "mov    r7, r1\n"
        "mov    r8, r1\n"
        "mov    r9, r1\n"
        "mov    ip, r1\n"
        "subs   r2, r2, #32\n"
        "blo    4f\n"
        "3:\n"
        "stmia  r3!, {r1, r4-r9, ip}\n"
        "subs   r2, r2, #32\n"
        "bhs    3b\n"
        // The rest, below 32 bytes, by the low bits of the count.
        "4:\n"
        "tst    r2, #16\n"
        "stmneia r3!, {r1, r4, r5, ip}\n"
        "tst    r2, #8\n"
        "stmneia r3!, {r1, r4}\n"
        "tst    r2, #4\n"
        "strne  r1, [r3], #4\n"
        "tst    r2, #2\n"
        "strneh r1, [r3], #2\n"
        "tst    r2, #1\n"
        "strneb r1, [r3]\n"
        "pop    {r4-r9}\n"
        "bx     lr\n"
        // Fewer than 16 bytes.
        "2:\n"
        "subs   r2, r2, #1\n"
        "strhsb r1, [r3], #1\n"
        "bhi    2b\n"
        "bx     lr\n");
}

// r0 destination, r1 source, r2 count; returns the destination.
__attribute__((naked)) void *memcpy(void *, const void *, size_t) {
    asm volatile(
        "mov    ip, r0\n"
        "cmp    r2, #8\n"
        "blo    8f\n"
        "push   {r4-r10, lr}\n"
        // Byte copies up to a word boundary of the destination.
        "1:\n"
        "tst    ip, #3\n"
        "ldrneb r3, [r1], #1\n"
        "strneb r3, [ip], #1\n"
        "subne  r2, r2, #1\n"
        "bne    1b\n"
        "tst    r1, #3\n"
        "bne    5f\n"
        // Both aligned: eight words per load and store.
        "subs   r2, r2, #32\n"
        "blo    3f\n"
        "2:\n"
        "ldmia  r1!, {r3-r10}\n"
        "stmia  ip!, {r3-r10}\n"
        "subs   r2, r2, #32\n"
        "bhs    2b\n"
        "3:\n"
        "tst    r2, #16\n"
        "ldmneia r1!, {r3-r6}\n"
        "stmneia ip!, {r3-r6}\n"
        "tst    r2, #8\n"
        "ldmneia r1!, {r3-r4}\n"
        "stmneia ip!, {r3-r4}\n"
        "tst    r2, #4\n"
        "ldrne  r3, [r1], #4\n"
        "strne  r3, [ip], #4\n"
        "and    r2, r2, #3\n"
        "b      7f\n"
        // Source off by 1 to 3 bytes: r5 = 8 x the bytes up to its next word
        // boundary, gathered first into r3; then every aligned source word
        // completes one destination word and leaves its upper bytes in r3
        // (four at a time, then one at a time). A source word is loaded only
        // while all four of its bytes are still to be copied.
        "5:\n"
        "and    r4, r1, #3\n"
        "rsb    r5, r4, #4\n"
        "sub    r2, r2, r5\n"
        "mov    r5, r5, lsl #3\n"
        "rsb    r6, r5, #32\n"
        "mov    r3, #0\n"
        "mov    r7, #0\n"
        "6:\n"
        "ldrb   r8, [r1], #1\n"
        "orr    r3, r3, r8, lsl r7\n"
        "add    r7, r7, #8\n"
        "cmp    r7, r5\n"
        "blo    6b\n"
        // Four source words per loop while sixteen bytes are left.
        "subs   r2, r2, #16\n"
        "blo    12f\n"
        "13:\n"
        "ldmia  r1!, {r4, r7, r8, r9}\n"
        "orr    r3, r3, r4, lsl r5\n"
        "mov    r4, r4, lsr r6\n"
        "orr    r4, r4, r7, lsl r5\n"
        "mov    r7, r7, lsr r6\n"
        "orr    r7, r7, r8, lsl r5\n"
        "mov    r8, r8, lsr r6\n"
        "orr    r8, r8, r9, lsl r5\n"
        "stmia  ip!, {r3, r4, r7, r8}\n"
        "mov    r3, r9, lsr r6\n"
        "subs   r2, r2, #16\n"
        "bhs    13b\n"
        "12:\n"
        "adds   r2, r2, #12\n"
        "blo    9f\n"
        "10:\n"
        "ldr    r8, [r1], #4\n"
        "orr    r3, r3, r8, lsl r5\n"
        "str    r3, [ip], #4\n"
        "mov    r3, r8, lsr r6\n"
        "subs   r2, r2, #4\n"
        "bhs    10b\n"
        // The gathered bytes, then what is left of the source.
        "9:\n"
        "add    r2, r2, #4\n"
        "11:\n"
        "strb   r3, [ip], #1\n"
        "mov    r3, r3, lsr #8\n"
        "subs   r5, r5, #8\n"
        "bne    11b\n"
        "7:\n"
        "pop    {r4-r10, lr}\n"
        // Fewer than 8 bytes.
        "8:\n"
        "subs   r2, r2, #1\n"
        "ldrhsb r3, [r1], #1\n"
        "strhsb r3, [ip], #1\n"
        "bhi    8b\n"
        "bx     lr\n");
}

void *memchr(const void *block, int byte, size_t count) {
    const unsigned char *p = static_cast<const unsigned char *>(block);
    const unsigned char want = static_cast<unsigned char>(byte);
    for (const unsigned char *end = p + count; p != end; ++p)
        if (*p == want) return const_cast<unsigned char *>(p);
    return nullptr;
}

int memcmp(const void *a, const void *b, size_t count) {
    const unsigned char *p = static_cast<const unsigned char *>(a), *q = static_cast<const unsigned char *>(b);
    for (const unsigned char *end = p + count; p != end; ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}

size_t strlen(const char *text) {
    const char *p = text;
    while (*p != '\0') ++p;
    return static_cast<size_t>(p - text);
}

}  // extern "C"
