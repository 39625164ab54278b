// Byte emission, the division byte and the output buffer, shared by both
// output styles and the date rendering.
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "decimal.h"
#include "emit.h"
#include "record_length.h"

namespace {

// The lines around a division byte's position: 41 asterisks, the position
// line, 41 asterisks; the asterisks as part of the texts before and after
// the number, so that each is one copy.
#define GS1_STARS "*****************************************"
alignas(4) constexpr char kDivisionHead[] = GS1_STARS "\r\ndivision string Start[";
alignas(4) constexpr char kDivisionTail[] = "]\r\n" GS1_STARS "\r\n";
#undef GS1_STARS

// The second byte of the read's first character; an empty read has none.
unsigned char division_byte(const ScanDataRecord *record) {
    return record->char_count > 0 ? record->data[1] : 0;
}

}  // namespace

extern "C" void SetMultiByteDivision(unsigned char *buffer, int *position, ScanDataRecord *record) {
    if (record->char_size != 2) return;
    quarlo::ConsoleLine().text(kDivisionHead).decimal(*position).text(kDivisionTail).close();
    buffer[(*position)++] = division_byte(record);
}

namespace gs1 {

int emit_byte(unsigned char *buffer, int position, unsigned char byte, ScanDataRecord *record) {
    buffer[position++] = byte;
    SetMultiByteDivision(buffer, &position, record);
    return position;
}

int emit_text(unsigned char *buffer, int position, const char *text, ScanDataRecord *record) {
    for (; *text != '\0'; ++text) position = emit_byte(buffer, position, static_cast<unsigned char>(*text), record);
    return position;
}

int emit_error_report(unsigned char *buffer, int position, ScanDataRecord *record) {
    const uint32_t code = chk_format.error;
    const uint32_t tens = quarlo::div10(code), hundreds = quarlo::div10(tens);
    const char digits[] = {static_cast<char>('0' + hundreds), static_cast<char>('0' + (tens - hundreds * 10)),
                           static_cast<char>('0' + (code - tens * 10)), '\0'};
    position = emit_text(buffer, position, "ERROR ", record);
    return emit_text(buffer, position, digits, record);
}

// Ten times the data length holds every passing layout; the report's
// characters on top hold a failing read's report and the check result even
// for reads of zero or one character.
unsigned char *take_output_buffer(const ScanDataRecord *record) {
    const size_t size = static_cast<size_t>(record->char_count * record->char_size) * QUARLO_BUFFER_FACTOR +
                        static_cast<size_t>(kLongestReport * record->char_size);
    unsigned char *buffer = static_cast<unsigned char *>(malloc(size));
    if (!buffer) {
        quarlo::console_line("Malloc out_buf error");
        return nullptr;
    }
    memset(buffer, 0, size);
    return buffer;
}

int copy_input(unsigned char *buffer, const ScanDataRecord *record) {
    const int length = record->char_count * record->char_size;
    memcpy(buffer, record->data, static_cast<size_t>(length));
    return length;
}

void write_back(ScanDataRecord *record, unsigned char *buffer, int position) {
    // char_size is 1 or 2 here: a shift, not a division call.
    record->char_count = record->char_size == 2 ? position / 2 : position;
    memcpy(record->data, buffer, static_cast<size_t>(position));
    free(buffer);
}

}  // namespace gs1
