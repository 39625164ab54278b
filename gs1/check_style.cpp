// The check-result style's composer: the read stays as it came and gets a
// comma and OK, or a comma and the error report, with a sequence for either.
#include "emit.h"
#include "plugin_api.h"

extern "C" {

const uint32_t ChkOKBeepSeq[6] = {2, 600, 4000, 600, 0, 0};
const uint32_t ChkNGBeepSeq[6] = {4, 1200, 800, 1200, 0, 0};

int Set_Error_String(unsigned char *buffer, int position, ScanDataRecord *record) {
    if (g_AI_Err_Disp != 1) return position;
    return gs1::emit_error_report(buffer, position, record);
}

void Set_Disp_Data(ScanDataRecord *record) {
    unsigned char *buffer = gs1::take_output_buffer(record);
    if (!buffer) return;
    int position = gs1::copy_input(buffer, record);
    position = gs1::emit_byte(buffer, position, ',', record);
    if (chk_format.error != 0) {
        position = Set_Error_String(buffer, position, record);
        quarlo_play(ChkNGBeepSeq);
    } else {
        position = gs1::emit_text(buffer, position, "OK", record);
        quarlo_play(ChkOKBeepSeq);
    }
    gs1::write_back(record, buffer, position);
}

}  // extern "C"
