// The data length of a scanned-data record, for records of a form the
// plugins know.
#ifndef HOST_RECORD_LENGTH_H
#define HOST_RECORD_LENGTH_H

#include <stdint.h>

#include "quarlo_contract.h"

// Both families work in buffers of ten times the record's data length. It
// holds either family's largest growth: seven bytes for one in Vandreth (a
// one-byte character converting to a two-byte code), nine characters per
// element in a GS1 layout.
enum { QUARLO_BUFFER_FACTOR = 10 };

// The record's data length in bytes (char_count times char_size), or -1 when
// the record has no known form: char_size other than 1 or 2, a negative
// char_count, or a length whose working buffer (QUARLO_BUFFER_FACTOR times the
// length, plus room for `room_chars` more characters) would not fit in 32 bits.
// A record of no known form is passed on untouched.
static inline int32_t quarlo_data_length(const ScanDataRecord *record, uint32_t room_chars) {
    const int32_t size = record->char_size;
    if ((size != 1 && size != 2) || record->char_count < 0) return -1;
    const uint64_t length = static_cast<uint64_t>(record->char_count) * static_cast<uint64_t>(size);
    const uint64_t buffer = length * QUARLO_BUFFER_FACTOR + static_cast<uint64_t>(room_chars) * size;
    if (buffer > UINT32_MAX) return -1;
    return static_cast<int32_t>(length);
}

#endif
