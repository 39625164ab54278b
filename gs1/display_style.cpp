// The display style's composer: a passing read becomes its AI numbers and
// data framed by the configured separators; a failing read stays as it came,
// optionally followed by the error report.
#include "emit.h"
#include "plugin_api.h"
#include "variants.h"

extern "C" const uint32_t ChkErrorBeepSeq[6] = {4, 1200, 800, 1200, 0, 0};

namespace {

// The bytes around an AI number (codes 8 to 14) or around data (15 to 21),
// in keyword order: none, parentheses, TAB, CR, LF, CR LF, comma.
struct Frame {
    char before[2];
    char after[3];
};
constexpr Frame kFrames[] = {{"", ""}, {"(", ")"}, {"", "\t"}, {"", "\r"}, {"", "\n"}, {"", "\r\n"}, {"", ","}};
constexpr int kFrameCount = sizeof kFrames / sizeof kFrames[0];

// The frame of a separator setting, counted from its group's "none" code; any
// other value frames with nothing.
const Frame &frame_of(int code, int none_code) {
    const unsigned i = static_cast<unsigned>(code - none_code);
    return i < static_cast<unsigned>(kFrameCount) ? kFrames[i] : kFrames[0];
}

// Whether the data of element `index` of `count` gets the data separator
// after it: the last element's only where the deliverable says so.
bool data_separator_follows(int index, int count) { return kVariant.data_separator_after_last || index != count - 1; }

}  // namespace

extern "C" {

int Get_AI_Num_Div_Str_Start(unsigned char *buffer, int position, ScanDataRecord *record) {
    return gs1::emit_text(buffer, position, frame_of(g_AI_Num_Div_Str, kNumDivNone).before, record);
}

int Get_AI_Num_Div_Str_End(unsigned char *buffer, int position, ScanDataRecord *record) {
    return gs1::emit_text(buffer, position, frame_of(g_AI_Num_Div_Str, kNumDivNone).after, record);
}

int Get_AI_Data_Div_Str_Start(unsigned char *buffer, int position, ScanDataRecord *record) {
    return gs1::emit_text(buffer, position, frame_of(g_AI_Data_Div_Str, kDataDivNone).before, record);
}

int Get_AI_Data_Div_Str_End(unsigned char *buffer, int position, ScanDataRecord *record) {
    return gs1::emit_text(buffer, position, frame_of(g_AI_Data_Div_Str, kDataDivNone).after, record);
}

int Set_AI_Num_String(unsigned char *buffer, int position, int index, ScanDataRecord *record) {
    if (g_AI_Num_Disp != 1) return position;
    position = Get_AI_Num_Div_Str_Start(buffer, position, record);
    position = gs1::emit_text(buffer, position, chk_format.slots[index].ai, record);
    return Get_AI_Num_Div_Str_End(buffer, position, record);
}

int Set_AI_Data_String(unsigned char *buffer, int position, int index, ScanDataRecord *record) {
    if (g_AI_Data_Disp != 1) return position;
    position = Get_AI_Data_Div_Str_Start(buffer, position, record);
    const int kind = Check_AI_Num_Date_Data(index);
    if (kind != 0)
        position = Get_AI_Data_Change_Date(buffer, position, index, kind, record);
    else
        position = gs1::emit_text(buffer, position, chk_format.slots[index].data, record);
    if (data_separator_follows(index, chk_format.count)) position = Get_AI_Data_Div_Str_End(buffer, position, record);
    return position;
}

int Set_Error_String(unsigned char *buffer, int position, ScanDataRecord *record) {
    if (g_AI_Err_Disp != 1) return position;
    position = gs1::emit_text(buffer, position, "\r\n", record);
    return gs1::emit_error_report(buffer, position, record);
}

void Set_Disp_Data(ScanDataRecord *record) {
    unsigned char *buffer = gs1::take_output_buffer(record);
    if (!buffer) return;
    int position = 0;
    if (chk_format.error != 0) {
        position = gs1::copy_input(buffer, record);
        position = Set_Error_String(buffer, position, record);
        quarlo_play(ChkErrorBeepSeq);
    } else {
        for (int i = 0; i < chk_format.count; ++i) {
            position = Set_AI_Num_String(buffer, position, i, record);
            position = Set_AI_Data_String(buffer, position, i, record);
        }
    }
    gs1::write_back(record, buffer, position);
}

}  // extern "C"
