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
    const char *before;
    const char *after;
};
constexpr Frame kFrames[] = {{"", ""}, {"(", ")"}, {"", "\t"}, {"", "\r"}, {"", "\n"}, {"", "\r\n"}, {"", ","}};
constexpr int kFrameCount = sizeof kFrames / sizeof kFrames[0];

// The frame of a separator setting, counted from its group's "none" code; any
// other value frames with nothing.
const Frame &frame_of(int code, int none_code) {
    const unsigned i = static_cast<unsigned>(code - none_code);
    return i < static_cast<unsigned>(kFrameCount) ? kFrames[i] : kFrames[0];
}

// A text between the two halves of its frame.
int emit_framed(unsigned char *buffer, int position, const Frame &frame, const char *text, ScanDataRecord *record) {
    position = gs1::emit_text(buffer, position, frame.before, record);
    position = gs1::emit_text(buffer, position, text, record);
    return gs1::emit_text(buffer, position, frame.after, record);
}

// An element's data: as a date when `date_kind` names one, else as it
// stands; the frame's closing half only when `close` is set.
int emit_data(unsigned char *buffer, int position, const ElementSlot &slot, const Frame &frame, int date_kind,
              bool close, ScanDataRecord *record) {
    position = gs1::emit_text(buffer, position, frame.before, record);
    if (date_kind != 0)
        position = gs1::emit_date(buffer, position, slot.data, date_kind, record);
    else
        position = gs1::emit_text(buffer, position, slot.data, record);
    return close ? gs1::emit_text(buffer, position, frame.after, record) : position;
}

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
    return emit_framed(buffer, position, frame_of(g_AI_Num_Div_Str, kNumDivNone), chk_format.slots[index].ai, record);
}

int Set_AI_Data_String(unsigned char *buffer, int position, int index, ScanDataRecord *record) {
    if (g_AI_Data_Disp != 1) return position;
    const bool close = kVariant.data_separator_after_last || index != chk_format.count - 1;
    return emit_data(buffer, position, chk_format.slots[index], frame_of(g_AI_Data_Div_Str, kDataDivNone),
                     gs1::date_kind(chk_format.slots[index].ai, g_Date_Format), close, record);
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
