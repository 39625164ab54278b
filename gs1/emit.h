// What both output styles share: byte emission with the division byte, the
// output buffer and its write-back into the record, the error report.
#ifndef GS1_EMIT_H
#define GS1_EMIT_H

#include "gs1.h"

namespace gs1 {

// CR, LF and "ERROR NNN": the longest report either style appends, in
// characters.
constexpr int kLongestReport = 11;

// Stores `byte` at `position`, then the division byte in the two-byte form.
// Returns the new position.
int emit_byte(unsigned char *buffer, int position, unsigned char byte, ScanDataRecord *record);
// Emits every character of a NUL-terminated text.
int emit_text(unsigned char *buffer, int position, const char *text, ScanDataRecord *record);
// "ERROR " and chk_format's error as three decimal digits.
int emit_error_report(unsigned char *buffer, int position, ScanDataRecord *record);

// Takes the zero-filled output buffer for one composition; on refusal writes
// "Malloc out_buf error" and returns null.
unsigned char *take_output_buffer(const ScanDataRecord *record);
// Copies the record's data unchanged to the buffer's start; returns its length.
int copy_input(unsigned char *buffer, const ScanDataRecord *record);
// Writes the first `position` bytes back into the record, sets its character
// count and releases the buffer.
void write_back(ScanDataRecord *record, unsigned char *buffer, int position);

}  // namespace gs1

#endif
