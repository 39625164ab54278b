// Date rendering for the display style: the date AIs' digits in pairs,
// joined by slashes, a blank and colons; no digit is moved or added.
#include <string.h>

#include "emit.h"

namespace {

// Date kinds.
enum DateKind : uint8_t { kNoDate = 0, kDate = 2, kDateHourMinute = 3, kDateUpToSeconds = 4 };

// Date AIs by dictionary row, in the order they are tried, with their kind.
struct DateAi {
    uint8_t row;
    uint8_t kind;
};
constexpr DateAi kDateAis[] = {
    {GS1_ROW_AI11, kDate}, {GS1_ROW_AI12, kDate}, {GS1_ROW_AI13, kDate}, {GS1_ROW_AI15, kDate}, {GS1_ROW_AI17, kDate},
    {GS1_ROW_AI7003, kDateHourMinute},   // YY/MM/DD hh:mm
    {GS1_ROW_AI8008, kDateUpToSeconds},  // YY/MM/DD hh[:mm[:ss]]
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

// The date kind of an AI text under a date-format setting: the first date
// AI whose dictionary text the element's AI text matches over its own length.
int date_kind(const char *ai, int date_format) {
    if (date_format != 1) return kNoDate;
    const size_t length = strlen(ai);
    for (const DateAi &date : kDateAis)
        if (memcmp(ai, ai_detail[date.row].ai, length) == 0) return date.kind;
    return kNoDate;
}

// 8008 carries 9 to 12 digits: the hour always, minutes from 10 digits on,
// seconds with all 12.
int emit_time_of_8008(unsigned char *buffer, int position, const char *data, ScanDataRecord *record) {
    const size_t length = strlen(data);
    position = emit_pattern(buffer, position, data + 6, " DD", record);
    if (length <= 9) return position;
    position = emit_pattern(buffer, position, data + 8, ":DD", record);
    if (length != 12) return position;
    return emit_pattern(buffer, position, data + 10, ":DD", record);
}

const char *data_of(int index) { return chk_format.slots[index].data; }

}  // namespace

extern "C" {

int Check_AI_Num_Date_Data(int index) { return date_kind(chk_format.slots[index].ai, g_Date_Format); }

int Get_AI_Data_Change_Date(unsigned char *buffer, int position, int index, int kind, ScanDataRecord *record) {
    position = emit_pattern(buffer, position, data_of(index), "DD/DD/DD", record);
    if (kind == kDateHourMinute) return Get_Change_Date_YYMMDDhhmm(buffer, position, index, record);
    if (kind == kDateUpToSeconds) return Get_Change_Date_YYMMDDhhmmss(buffer, position, index, record);
    return position;
}

int Get_Change_Date_YYMMDDhhmm(unsigned char *buffer, int position, int index, ScanDataRecord *record) {
    return emit_pattern(buffer, position, data_of(index) + 6, " DD:DD", record);
}

int Get_Change_Date_YYMMDDhhmmss(unsigned char *buffer, int position, int index, ScanDataRecord *record) {
    return emit_time_of_8008(buffer, position, data_of(index), record);
}

}  // extern "C"
