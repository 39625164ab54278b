// Date rendering for the display style: the date AIs' digits in pairs,
// joined by slashes, a blank and colons; no digit is moved or added.
#include <string.h>

#include "emit.h"

namespace {

// Date AIs by dictionary row, in the order they are tried, with their kind.
struct DateAi {
    uint8_t row;
    uint8_t kind;
};
constexpr DateAi kDateAis[] = {
    {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2},  // 11, 12, 13, 15, 17: YY/MM/DD
    {114, 3},                                // 7003: YY/MM/DD hh:mm
    {123, 4},                                // 8008: YY/MM/DD hh[:mm[:ss]]
};

// Emits a pattern in which each 'D' stands for the next data character and
// every other character for itself.
int emit_pattern(unsigned char *buffer, int position, const char *data, const char *pattern,
                 ScanDataRecord *record) {
    for (; *pattern != '\0'; ++pattern) {
        const char c = *pattern == 'D' ? *data++ : *pattern;
        position = gs1::emit_byte(buffer, position, static_cast<unsigned char>(c), record);
    }
    return position;
}

const char *data_of(int index) { return chk_format.slots[index].data; }

// The element's AI text against a dictionary row's, over the element's own
// length.
bool same_ai(const char *ai, uint8_t row) { return memcmp(ai, ai_detail[row].ai, strlen(ai)) == 0; }

}  // namespace

extern "C" {

int Check_AI_Num_Date_Data(int index) {
    if (g_Date_Format != 1) return 0;
    const char *ai = chk_format.slots[index].ai;
    for (const DateAi &date : kDateAis)
        if (same_ai(ai, date.row)) return date.kind;
    return 0;
}

int Get_AI_Data_Change_Date(unsigned char *buffer, int position, int index, int kind, ScanDataRecord *record) {
    position = emit_pattern(buffer, position, data_of(index), "DD/DD/DD", record);
    if (kind == 3) return Get_Change_Date_YYMMDDhhmm(buffer, position, index, record);
    if (kind == 4) return Get_Change_Date_YYMMDDhhmmss(buffer, position, index, record);
    return position;
}

int Get_Change_Date_YYMMDDhhmm(unsigned char *buffer, int position, int index, ScanDataRecord *record) {
    return emit_pattern(buffer, position, data_of(index) + 6, " DD:DD", record);
}

// 8008 carries 9 to 12 digits: the hour always, minutes from 10 digits on,
// seconds with all 12.
int Get_Change_Date_YYMMDDhhmmss(unsigned char *buffer, int position, int index, ScanDataRecord *record) {
    const char *data = data_of(index);
    const size_t length = strlen(data);
    position = emit_pattern(buffer, position, data + 6, " DD", record);
    if (length <= 9) return position;
    position = emit_pattern(buffer, position, data + 8, ":DD", record);
    if (length != 12) return position;
    return emit_pattern(buffer, position, data + 10, ":DD", record);
}

}  // extern "C"
