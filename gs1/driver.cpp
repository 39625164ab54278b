// The GS1 family's driver: start-up and the per-read flow that narrows the
// scanned data, parses it and hands the outcome to the deliverable's composer.
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "emit.h"
#include "gs1.h"
#include "plugin_api.h"
#include "record_length.h"
#include "variants.h"

extern "C" {

CheckFormatState chk_format;
ElementSlot *div_check;

int g_AI_Num_Disp;
int g_AI_Data_Disp;
int g_AI_Err_Disp;
int g_AI_Num_Div_Str;
int g_AI_Data_Div_Str;
int g_Date_Format;

namespace {

// The code ids of the symbologies that carry GS1 element strings.
constexpr uint8_t kAcceptedCodeIds[] = {0x49, 0x79, 0x7B, 0x7D};

bool accepted(uint8_t code_id) {
    for (uint8_t id : kAcceptedCodeIds)
        if (id == code_id) return true;
    return false;
}

void apply_defaults() {
    const Gs1Defaults &d = kVariant.defaults;
    g_AI_Num_Disp = d.num_disp;
    g_AI_Data_Disp = d.data_disp;
    g_AI_Err_Disp = d.err_disp;
    g_AI_Num_Div_Str = d.num_div;
    g_AI_Data_Div_Str = d.data_div;
    g_Date_Format = d.date_format;
}

}  // namespace

int init_plugin(uint32_t host_context) {
    quarlo_banner("     Kestrane Plugin");
    if (quarlo_register_entries(host_context) != 0) return -1;
    memset(&chk_format, 0, sizeof chk_format);
    apply_defaults();
    quarlo_banner("     AREA Initialize");
    return 0;
}

int QuarloPluginDataEdit(ScanDataRecord *record) {
    quarlo::console_line("\r\nQuarloPluginDataEdit");
    if (!accepted(record->code_id)) return 0;
    // Only the two character forms exist; anything else, and a read too long
    // for its output buffer, is passed on untouched.
    const int length = quarlo_data_length(record, gs1::kLongestReport);
    if (length < 0) return 0;
    const int char_size = record->char_size;

    div_check = static_cast<ElementSlot *>(malloc(sizeof(ElementSlot) * GS1_SLOT_COUNT));
    if (!div_check) {
        quarlo::console_line("Malloc div_check error");
        return -1;
    }
    memset(div_check, 0, sizeof(ElementSlot) * GS1_SLOT_COUNT);

    unsigned char *narrowed = static_cast<unsigned char *>(malloc(length + 1));
    if (!narrowed) {
        quarlo::console_line("Malloc bcd_buf error");
        free(div_check);
        div_check = nullptr;
        return -1;
    }
    memset(narrowed, 0, length + 1);
    int characters = 0;
    for (int from = 0; from < length; from += char_size) narrowed[characters++] = record->data[from];

    chk_format.source = narrowed;
    chk_format.separator = GS1_SEPARATOR;
    chk_format.slots = div_check;
    chk_format.count = characters;  // the parse's text length; it counts the slots from 0
    chk_format.error = 0;
    if constexpr (kVariant.mode != GS1_MODE_GENERAL) chk_format.mode = kVariant.mode;

    Check_GS1_Format(&chk_format);
    Set_Disp_Data(record);

    free(narrowed);
    free(div_check);
    div_check = nullptr;
    return 0;
}

}  // extern "C"
