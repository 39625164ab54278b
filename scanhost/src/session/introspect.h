// What scanhost can learn about a plugin from its object alone: the output
// settings of a GS1 deliverable and its menu keywords, read through the
// object's exported symbols (never through plugin sources).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace scanhost {

// The six output settings of a GS1 deliverable, in this order.
constexpr std::array<const char *, 6> kSettingNames = {
    "g_AI_Num_Disp", "g_AI_Data_Disp", "g_AI_Err_Disp", "g_AI_Num_Div_Str", "g_AI_Data_Div_Str", "g_Date_Format",
};
using Settings = std::array<int32_t, 6>;

// The settings as they stand in the machine; nullopt when the object lacks them.
std::optional<Settings> read_settings(const Machine &machine);

struct MenuKeyword {
    unsigned position = 0;  // index in the object's keyword table
    std::string text;
    int setting = -1;       // index into kSettingNames, -1 when the keyword changes nothing
    int32_t value = 0;      // what it sets the setting to
};

// The keywords of the object's table `Ai_Check_Code`, in table order. What
// each one sets is observed: the keyword is scanned on a freshly started
// machine (with these host options) and the settings are compared. Empty
// when the object has no table.
std::vector<MenuKeyword> menu_keywords(const PluginObject &object, const HostOptions &host = {});

}  // namespace scanhost
