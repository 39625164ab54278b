/*
 * Learns a plugin's settings and menu keywords by reading its memory and by trial. The keyword
 * texts come from the object's own table; what each one does is found by starting a machine,
 * overwriting the settings with a sentinel, scanning the keyword and looking for a setting that no
 * longer holds it. A separate search picks the keyword closest to a given text.
 */
#include "session/introspect.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "common/le32.h"

namespace scanhost {

// All or nothing: one setting that is undefined or not four bytes wide makes the whole result
// nullopt.
std::optional<Settings> read_settings(const Machine &machine) {
    Settings s{};
    for (size_t i = 0; i < kSettingNames.size(); ++i) {
        auto sym = machine.object().symbol(kSettingNames[i]);
        if (!sym || !sym->defined || sym->size != 4) return std::nullopt;
        s[i] = int32_t(machine.read_word(sym->guest_address));
    }
    return s;
}

std::optional<Settings> start_up_settings(const PluginObject &object, const HostOptions &host) {
    Machine m(object, host);
    if (m.init().fault) return std::nullopt;
    return read_settings(m);
}

// Looks the symbols up without checking them, so menu_keywords() calls read_settings() first.
void write_setting_sentinels(Machine &machine) {
    for (const char *name : kSettingNames) machine.write_word(machine.symbol_address(name), kSettingSentinel);
}

namespace {

uint32_t word_at(const PluginObject &object, uint32_t address) {
    return le32(object.bytes(address, 4).data());
}

std::string text_at(const PluginObject &object, uint32_t address) {
    std::string s;
    for (;; ++address) {
        uint8_t c = object.bytes(address, 1)[0];
        if (!c) return s;
        s += char(c);
    }
}

// Levenshtein distance, case blind.
size_t edit_distance(const std::string &a, const std::string &b) {
    auto same = [](char x, char y) { return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y)); };
    // A single row stands in for the full table, with `diagonal` keeping the value about to be
    // overwritten. For "AB" against "B" the row goes 0 1, then 1 1, then 2 1, giving 1.
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), size_t(0));
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

const MenuKeyword *nearest_keyword(const std::vector<MenuKeyword> &keywords, const std::string &text) {
    const MenuKeyword *best = nullptr;
    size_t best_distance = 0;
    for (const MenuKeyword &k : keywords) {
        const size_t d = edit_distance(text, k.text);
        if (!best || d < best_distance) best = &k, best_distance = d;
    }
    return best;
}

std::vector<MenuKeyword> menu_keywords(const PluginObject &object, const HostOptions &host) {
    std::vector<MenuKeyword> out;
    auto table = object.symbol(kKeywordTableSymbol);
    if (!table || !table->defined) return out;
    try {
        // Ends at a null pointer or at the symbol's size, whichever comes first.
        for (unsigned i = 0; i * 4 < table->size; ++i) {
            uint32_t p = word_at(object, table->guest_address + 4 * i);
            if (!p) break;
            out.push_back({i, text_at(object, p)});
        }
    } catch (const std::out_of_range &) {
        return {};
    }
    // Each keyword gets its own machine, so no earlier keyword can colour the result.
    for (MenuKeyword &k : out) {
        Machine m(object, host);
        if (m.init().fault || !read_settings(m)) break;
        write_setting_sentinels(m);
        m.processing_barcode(k.text);
        auto after = read_settings(m);
        // If a keyword changes several settings, the last in kSettingNames order is kept.
        for (size_t s = 0; after && s < after->size(); ++s)
            if (uint32_t((*after)[s]) != kSettingSentinel) k.setting = int(s), k.value = (*after)[s];
    }
    return out;
}

}  // namespace scanhost
