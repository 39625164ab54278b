// What scanhost knows of the eight deliverables: the names their objects
// export, the families they fall into and how much a family's result may
// outgrow its read, the output settings and menu keywords of the GS1
// checkers, their rule modes and error numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/plugin_object.h"

namespace scanhost {

// ---- exported names -------------------------------------------------------------

// GS1 checkers: the parse state, the checker entry, the AI dictionary, its
// per-row checks (variable length first), the error texts (Shift-JIS) and
// the menu keyword table.
constexpr const char *kParseStateSymbol = "chk_format";
constexpr const char *kCheckerEntrySymbol = "Check_GS1_Format";
constexpr const char *kDictionarySymbol = "ai_detail";
constexpr const char *kDictionaryChecksSymbol = "detail_chk";
constexpr const char *kErrorTextsSymbol = "Ai_Err_Code";
constexpr const char *kKeywordTableSymbol = "Ai_Check_Code";
// The converter: the function that walks its UTF-8 input.
constexpr const char *kConverterEntrySymbol = "CheckCharctorData";
// Every signal sequence's name ends so.
constexpr const char *kSignalSequenceSuffix = "BeepSeq";

// The six output settings of a GS1 checker, in this order.
constexpr std::array<const char *, 6> kSettingNames = {
    "g_AI_Num_Disp", "g_AI_Data_Disp", "g_AI_Err_Disp", "g_AI_Num_Div_Str", "g_AI_Data_Div_Str", "g_Date_Format",
};
using Settings = std::array<int32_t, 6>;

// What each setting means, parallel to kSettingNames: flags read `on` for 1
// and `off` for any other value; separators read their name from
// kSeparatorNames, counted from the code of "none".
struct SettingMeaning {
    const char *meaning;
    const char *on, *off;  // flags
    int first_code;        // separators; 0 for flags
};
constexpr std::array<SettingMeaning, 6> kSettingMeanings = {{
    {"AI numbers shown", "yes", "no", 0},
    {"element data shown", "yes", "no", 0},
    {"error report appended", "yes", "no", 0},
    {"separator around AI numbers", nullptr, nullptr, 8},
    {"separator around element data", nullptr, nullptr, 15},
    {"date format", "YY/MM/DD", "as read", 0},
}};
// Separator codes 8 to 14 (AI numbers) and 15 to 21 (data), in code order;
// any other code emits nothing.
constexpr std::array<const char *, 7> kSeparatorNames = {"none", "parentheses", "TAB", "CR", "LF", "CR LF", "comma"};

// A setting's value by what it means: "yes", "TAB"; a value no keyword sets
// also shows its number ("no (value 5)", "none (code 3)").
std::string setting_value_text(size_t setting, int32_t value);
// "AI numbers shown: yes".
std::string setting_text(size_t setting, int32_t value);

struct MenuKeyword {
    unsigned position = 0;  // index in the object's keyword table
    std::string text;
    int setting = -1;       // index into kSettingNames, -1 when the keyword changes nothing
    int32_t value = 0;      // what it sets the setting to
};

// ---- families -------------------------------------------------------------------

// Display: the GS1 checkers that rewrite a read; CheckResult: those that
// append ",OK" or ",ERROR NNN"; Converter: UTF-8 to Shift-JIS.
enum class Family { Display, CheckResult, Converter, Unknown };
const char *family_name(Family family);  // "display", "check result", "converter", "unknown"

// The families an object belongs to, each known by a signal sequence only it
// carries; empty when it carries none of them.
std::vector<Family> families_of(const PluginObject &object);

// How many bytes longer than its read a result of the object may be, for
// records of char_size bytes per character: the largest bound of its
// families, or of all families when it belongs to none.
uint64_t record_growth(const PluginObject &object, uint32_t char_size);

// Whether the object carries the converter's UTF-8 walk.
bool has_converter_entry(const PluginObject &object);

// Every signal sequence the object carries, by address.
std::vector<SymbolInfo> signal_sequences(const PluginObject &object);

// ---- GS1 results ----------------------------------------------------------------

// The check-result style gives the read unchanged, this separator, then "OK"
// or "ERROR NNN".
constexpr uint8_t kCheckResultSeparator = ',';

// What the display style gives for a failed read with its error report on:
// the read's characters, CR LF, "ERROR NNN".
std::vector<uint8_t> display_error_result(const std::vector<uint8_t> &read, unsigned error);

// ---- GS1 rule modes and errors --------------------------------------------------

constexpr unsigned kGs1ErrorCodes = 36;  // error numbers 0 to 35

// English rendering of a GS1 error number; nullptr outside 0 to 35.
const char *gs1_error_gloss(unsigned error);

// The rule over the elements that a read of `elements` elements broke with
// this error number in this rule mode, once every element was accepted;
// nullptr when no combination rule gives that error.
const char *gs1_combination_rule(uint8_t mode, unsigned error, size_t elements);

// Name of a rule mode: "pharmaceutical" (2), "medical device" (3), "bill
// payment" (4), "general" (0 and every other number).
const char *gs1_rule_mode_name(uint8_t mode);

}  // namespace scanhost
