// Menu-barcode configuration: 24 keywords, tried in six groups, each of which
// switches one output setting.
#include "gs1.h"
#include "plugin_api.h"

extern "C" const char *const Ai_Check_Code[GS1_KEYWORDS + 1] = {
    "MEDICON",       "MEDICOFF",      "AINUMON",       "AINUMOFF",     "AIDATAON",      "AIDATAOFF",
    "AIERRON",       "AIERROFF",      "AINUMDIVNONE",  "AINUMDIVPRT",  "AINUMDIVTAB",   "AINUMDIVCR",
    "AINUMDIVLF",    "AINUMDIVCRLF",  "AINUMDIVCAMMA", "AIDATADIVNONE", "AIDATADIVPRT", "AIDATADIVTAB",
    "AIDATADIVCR",   "AIDATADIVLF",   "AIDATADIVCRLF", "AIDATADIVCAMMA", "AIDATEON",     "AIDATEOFF",
    nullptr,
};

namespace {

// A group's keywords are the positions first..last of Ai_Check_Code. An
// on/off pair sets 1 for its first keyword and 0 for its second; a separator
// group sets the keyword's position.
struct KeywordGroup {
    int *setting;
    uint8_t first;
    uint8_t last;
    bool on_off;
};
enum { kNumDisp, kDataDisp, kErrDisp, kNumDiv, kDataDiv, kDateSet };
constexpr KeywordGroup kGroups[] = {
    {&g_AI_Num_Disp, 2, 3, true},     {&g_AI_Data_Disp, 4, 5, true},   {&g_AI_Err_Disp, 6, 7, true},
    {&g_AI_Num_Div_Str, 8, 14, false}, {&g_AI_Data_Div_Str, 15, 21, false}, {&g_Date_Format, 22, 23, true},
};

// The text's n bytes against the keyword's first n bytes, its terminating
// zero included: a keyword of k characters can match at most k + 1 bytes.
bool matches(const char *text, int length, const char *keyword) {
    if (length < 0) return false;
    for (int i = 0; i < length; ++i) {
        if (text[i] != keyword[i]) return false;
        if (keyword[i] == '\0') return i == length - 1;
    }
    return true;
}

int check_group(int group, const char *text, int length) {
    const KeywordGroup &g = kGroups[group];
    for (int position = g.first; position <= g.last; ++position) {
        if (!matches(text, length, Ai_Check_Code[position])) continue;
        *g.setting = g.on_off ? (position == g.first ? 1 : 0) : position;
        return 0;
    }
    return -1;
}

}  // namespace

extern "C" {

int Check_AI_Num_Disp_Flg_Data(const char *text, int length) { return check_group(kNumDisp, text, length); }
int Check_AI_Data_Disp_Flg_Data(const char *text, int length) { return check_group(kDataDisp, text, length); }
int Check_AI_Err_Disp_Flg_Data(const char *text, int length) { return check_group(kErrDisp, text, length); }
int Check_AI_Num_Div_Str_Data(const char *text, int length) { return check_group(kNumDiv, text, length); }
int Check_AI_Data_Div_Str_Data(const char *text, int length) { return check_group(kDataDiv, text, length); }
int Check_AI_Date_Set_Flg_Data(const char *text, int length) { return check_group(kDateSet, text, length); }

int QuarloPluginProcessingBarcode(const char *text, int length) {
    quarlo_menu_common(text);
    using GroupCheck = int (*)(const char *, int);
    static constexpr GroupCheck kInOrder[] = {
        Check_AI_Num_Disp_Flg_Data, Check_AI_Data_Disp_Flg_Data, Check_AI_Err_Disp_Flg_Data,
        Check_AI_Num_Div_Str_Data,  Check_AI_Data_Div_Str_Data,  Check_AI_Date_Set_Flg_Data,
    };
    for (GroupCheck check : kInOrder)
        if (check(text, length) == 0) break;
    return 0;
}

}  // extern "C"
