// Vandreth: UTF-8 to Shift-JIS conversion with framed-code output.
//
// The code-point table and its lookup, the output encoding and the globals
// they share with the data-edit driver.
#ifndef SJIS_VANDRETH_H
#define SJIS_VANDRETH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One table entry: three 32-bit words.
typedef struct ChangeSetEntry {
    uint32_t code_point;  // Unicode code point
    uint32_t sjis_lead;   // first Shift-JIS byte (low eight bits)
    uint32_t sjis_trail;  // second Shift-JIS byte, 0 for a one-byte code
} ChangeSetEntry;

enum { kChangeSetCount = 7369 };

// Sorted by code_point, strictly ascending (generated: tools/gen_change_set).
extern const ChangeSetEntry change_set[kChangeSetCount];

// The code of a code point the table lacks: the katakana middle dot.
extern const unsigned char Vandreth_Nothing_Char_1;  // 0x81
extern const unsigned char Vandreth_Nothing_Char_2;  // 0x45

// Writes the Shift-JIS code of `code_point` to sjis[0] (and sjis[1]) and
// returns its length, 1 or 2. A missing code point gives the fallback pair.
// A coarse step of 100 entries (at most 74 probes), then a backward scan of
// at most 100.
int SearchChangeSet(uint32_t code_point, unsigned char *sjis);

// Bytes per character of the record in hand (1 or 2) and its division byte;
// the driver sets both at the start of every data edit.
extern int32_t g_Charctor_Size;
extern unsigned char g_Division_Char;

// The four encoding entries work in the form the globals hold.
// Appends g_Division_Char when g_Charctor_Size is 2.
void SetMultiByteDivision(unsigned char *buffer, int32_t *length);
// Encodes input[*position] and the byte g_Charctor_Size after it as a
// five-digit framed code; a lead byte whose trail lies at or beyond
// input_length gives the fallback pair's code instead.
void MakeMultiByteData(unsigned char *output, int32_t *length, const unsigned char *input,
                       int32_t *position, int32_t input_length);
// Encodes input[*position] as a three-digit framed code.
void MakeHalfKanaData(unsigned char *output, int32_t *length, const unsigned char *input,
                      int32_t *position);
// Appends the encoded form of input[0 .. input_length) to output.
void CheckCharctorData(unsigned char *output, int32_t *length, const unsigned char *input,
                       int32_t input_length);

// "OVERFLOW", one letter per two-byte character with 0x01 as the second byte.
extern const unsigned char ErrorStringData[16];

#ifdef __cplusplus
}

namespace vandreth {

// The character form of the record in hand: bytes per character (the
// input's stride; 2 adds a division byte after every byte written) and the
// division byte.
struct CharForm {
    int32_t size;
    unsigned char division;
};

// SetMultiByteDivision in the given form.
inline void append_division(unsigned char *buffer, int32_t *length, CharForm form) {
    if (form.size == 2) buffer[(*length)++] = form.division;
}
// CheckCharctorData in the given form.
void encode(unsigned char *output, int32_t *length, const unsigned char *input, int32_t input_length,
            CharForm form);

}  // namespace vandreth
#endif

#endif
