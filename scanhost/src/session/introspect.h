// What scanhost can learn about a plugin from its object alone: the output
// settings of a GS1 deliverable and its menu keywords, read through the
// object's exported symbols (never through plugin sources).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "plugins/deliverables.h"

namespace scanhost {

// The settings as they stand in the machine; nullopt when the object lacks them.
std::optional<Settings> read_settings(const Machine &machine);

// The settings right after init_plugin on a fresh machine; nullopt when the
// plugin faulted there or lacks them.
std::optional<Settings> start_up_settings(const PluginObject &object, const HostOptions &host = {});

// A value no keyword sets: written to every setting before a menu text is
// scanned, so that a keyword that sets its setting's current value still shows.
constexpr uint32_t kSettingSentinel = 0xC0DE5E77u;
void write_setting_sentinels(Machine &machine);

// The keywords of the object's keyword table (kKeywordTableSymbol), in table
// order. What each one sets is observed: the keyword is scanned on a freshly
// started machine (with these host options) and the settings are compared.
// Empty when the object has no table.
std::vector<MenuKeyword> menu_keywords(const PluginObject &object, const HostOptions &host = {});

// The keyword fewest edits away from `text` (letters compared in any case),
// the first in table order among equals; nullptr when there are none.
const MenuKeyword *nearest_keyword(const std::vector<MenuKeyword> &keywords, const std::string &text);

}  // namespace scanhost
