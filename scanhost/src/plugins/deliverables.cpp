// The deliverables' families: one table of their names, the signal sequence
// that tells each and how far a result may outgrow its read.
#include "plugins/deliverables.h"

#include <algorithm>
#include <cstdio>

namespace scanhost {

namespace {

// How much longer than its read a family's result may be: `chars`
// characters (times the record's char_size) plus `bytes` bytes.
struct FamilyRow {
    Family family;
    const char *name;
    const char *sequence;  // carried by this family alone; nullptr: none tells it
    uint32_t chars, bytes;
};
constexpr FamilyRow kFamilies[] = {
    {Family::Display, "display", "ChkErrorBeepSeq", 270, 0},  // 9 per element, 30 elements; a failing read gains 11
    {Family::CheckResult, "check result", "ChkOKBeepSeq", 10, 0},  // ",OK" or ",ERROR NNN"
    {Family::Converter, "converter", "OverFlowBeepSeq", 0, 1000},  // longer results become the 16-byte overflow text
    {Family::Unknown, "unknown", nullptr, 0, 0},
};

const FamilyRow &row(Family f) {
    return *std::find_if(std::begin(kFamilies), std::end(kFamilies), [f](const FamilyRow &r) { return r.family == f; });
}

}  // namespace

const char *family_name(Family family) { return row(family).name; }

std::vector<Family> families_of(const PluginObject &object) {
    std::vector<Family> out;
    for (const FamilyRow &r : kFamilies)
        if (r.sequence && object.symbol(r.sequence)) out.push_back(r.family);
    return out;
}

uint64_t record_growth(const PluginObject &object, uint32_t char_size) {
    const std::vector<Family> families = families_of(object);
    uint64_t grow = 0;
    for (const FamilyRow &r : kFamilies)
        if (families.empty() || std::count(families.begin(), families.end(), r.family))
            grow = std::max<uint64_t>(grow, uint64_t(r.chars) * char_size + r.bytes);
    return grow;
}

bool has_converter_entry(const PluginObject &object) {
    auto c = object.symbol(kConverterEntrySymbol);
    return c && c->defined && c->function;
}

std::vector<SymbolInfo> signal_sequences(const PluginObject &object) {
    const std::string suffix = kSignalSequenceSuffix;
    std::vector<SymbolInfo> out;
    for (const auto &s : object.symbols())
        if (s.defined && !s.function && s.name.size() > suffix.size() &&
            s.name.compare(s.name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(s);
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.guest_address < b.guest_address; });
    return out;
}

std::string setting_value_text(size_t setting, int32_t value) {
    const SettingMeaning &m = kSettingMeanings.at(setting);
    if (!m.first_code) {
        if (value == 1 || value == 0) return value ? m.on : m.off;
        return std::string(m.off) + " (value " + std::to_string(value) + ")";
    }
    const int64_t i = int64_t(value) - m.first_code;
    if (i >= 0 && i < int64_t(kSeparatorNames.size())) return kSeparatorNames[size_t(i)];
    return std::string(kSeparatorNames[0]) + " (code " + std::to_string(value) + ")";
}

std::string setting_text(size_t setting, int32_t value) {
    return std::string(kSettingMeanings.at(setting).meaning) + ": " + setting_value_text(setting, value);
}

std::vector<uint8_t> display_error_result(const std::vector<uint8_t> &read, unsigned error) {
    char report[16];
    const int n = std::snprintf(report, sizeof report, "\r\nERROR %03u", error);
    std::vector<uint8_t> out = read;
    out.insert(out.end(), report, report + n);
    return out;
}

}  // namespace scanhost
