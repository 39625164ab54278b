// The generated rows turned into entries with their associations parsed,
// and an index by AI.
#include "gs1rules/dictionary.h"

#include <iterator>
#include <stdexcept>

namespace scanhost::gs1rules {

namespace {

#include "gs1_dictionary.inc"

// Builds the dictionary of AIs from generated rows and answers lookups in it. The constructor
// parses the text lists of each row into an entry and records its position by slot and its AI
// length by first two digits. find goes through the slot, while match first uses the length to cut
// the AI off the front of a longer text. The remaining functions test characters against the sets
// and describe an entry's format and length limits.
constexpr const char *kLinterNames[] = {
    "csum", "csumalpha", "gcppos1", "gcppos2",
    "yymmd0", "yymmdd", "yyyymmdd", "hhmi", "hh", "mi", "ss",
    "iso3166", "iso3166999", "iso3166alpha2", "iso4217", "iso5218", "iban",
    "pcenc", "pieceoftotal", "yesno", "zero", "nonzero", "winding", "latitude", "longitude",
    "mediatype", "packagetype", "importeridx", "posinseqslash", "hyphen", "nozeroprefix", "hasnondigit",
    "couponcode", "couponposoffer",
};
// Checks the count only. The names are indexed by the Linter value, so their order must follow the
// enum.
static_assert(std::size(kLinterNames) == kLinterCount, "one name per linter");

// An empty string gives an empty list, so an empty column adds nothing to an entry. Empty fields
// between separators are kept.
std::vector<std::string> split(std::string_view s, char by) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    size_t start = 0;
    for (size_t at; (at = s.find(by, start)) != std::string_view::npos; start = at + 1)
        out.emplace_back(s.substr(start, at - start));
    out.emplace_back(s.substr(start));
    return out;
}

// An AI's slot in the index: two-digit AIs first, then three, then four.
int index_slot(std::string_view ai) {
    if (ai.size() < 2 || ai.size() > 4) return -1;
    int value = 0;
    for (char c : ai) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    // The offsets keep AIs of equal value but different length apart: "01" is slot 1, "001" slot
    // 101 and "0001" slot 1101. The highest slot is 11099.
    return ai.size() == 2 ? value : ai.size() == 3 ? 100 + value : 1100 + value;
}

constexpr char kCset39[] = "#-/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// cset82_index returns positions in this string, so reordering it changes the value of each
// character moved.
constexpr char kCset82[] = "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
static_assert(sizeof kCset82 - 1 == 82 && sizeof kCset39 - 1 == 39);

}  // namespace

char cset_letter(Cset cset) { return "NXYZ"[size_t(cset)]; }

const char *linter_name(Linter linter) { return kLinterNames[size_t(linter)]; }

int cset82_index(uint8_t c) {
    for (size_t i = 0; i < 82; ++i)
        if (uint8_t(kCset82[i]) == c) return int(i);
    return -1;
}

bool in_cset(Cset cset, uint8_t c) {
    switch (cset) {
    case Cset::N: return c >= '0' && c <= '9';
    case Cset::X: return c && cset82_index(c) >= 0;
    case Cset::Y: return c && std::string_view(kCset39).find(char(c)) != std::string_view::npos;
    case Cset::Z:
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    }
    return false;
}

// An 'n' in the pattern stands for one digit: "310n" matches "3103" but not "310" or "310n".
bool AiPattern::matches(std::string_view ai) const {
    if (ai.size() != text.size()) return false;
    for (size_t i = 0; i < ai.size(); ++i)
        if (text[i] != ai[i] && !(text[i] == 'n' && ai[i] >= '0' && ai[i] <= '9')) return false;
    return true;
}

size_t AiEntry::min_length() const {
    size_t n = 0;
    for (size_t i = 0; i < component_count; ++i)
        if (!components[i].optional) n += components[i].min;
    return n;
}

size_t AiEntry::max_length() const {
    size_t n = 0;
    for (size_t i = 0; i < component_count; ++i) n += components[i].max;
    return n;
}

// A range shows its maximum only, so the minimum is lost: an optional X component of 1 to 20
// characters prints as "[X..20]".
std::string AiEntry::format() const {
    std::string out;
    for (size_t i = 0; i < component_count; ++i) {
        const Component &c = components[i];
        std::string type = std::string(1, cset_letter(c.cset)) + (c.min == c.max ? "" : "..") + std::to_string(c.max);
        out += (i ? " " : "") + (c.optional ? "[" + type + "]" : type);
        for (size_t k = 0; k < c.linter_count; ++k) out += std::string(",") + linter_name(c.linters[k]);
    }
    return out;
}

Dictionary::Dictionary() : release_(kDictionaryRelease) {
    entries_.reserve(std::size(kRows));
    for (const AiRow &row : kRows) {
        AiEntry e;
        e.ai = row.ai;
        e.title = row.title;
        e.predefined_length = row.predefined_length;
        e.data_attribute = row.data_attribute;
        // Points into the generated component table; the components are not copied.
        e.components = kComponents + row.first_component;
        e.component_count = row.component_count;
        // Spaces part requirements, commas the groups in one, and plus signs the AIs in a group:
        // "a,b+c d" gives two requirements, the first with groups {a} and {b, c}.
        for (const std::string &req : split(row.req, ' ')) {
            Requirement r;
            for (const std::string &group : split(req, ',')) {
                AiGroup g;
                for (const std::string &ai : split(group, '+')) g.push_back({ai});
                r.push_back(std::move(g));
            }
            e.requirements.push_back(std::move(r));
        }
        for (const std::string &ex : split(row.ex, ' '))
            for (const std::string &ai : split(ex, ',')) e.excludes.push_back({ai});
        e.dlpkey = row.dlpkey;
        for (const std::string &seq : split(row.dlpkey_qualifiers, '|')) e.dlpkey_qualifiers.push_back(split(seq, ','));
        const int slot = index_slot(e.ai);
        if (slot < 0) throw std::logic_error("the generated table holds the AI \"" + e.ai + "\"");
        // Stored as position plus one, since find reads 0 as no entry. It must run before the
        // push_back below, while the size is still this entry's position.
        index_[size_t(slot)] = int16_t(entries_.size() + 1);
        // Keeps one length for each pair of leading digits, so AIs that share the pair must be
        // equally long, or match cuts wrongly.
        ai_length_[size_t((e.ai[0] - '0') * 10 + (e.ai[1] - '0'))] = uint8_t(e.ai.size());
        entries_.push_back(std::move(e));
    }
}

// Built on the first call and shared from then on; the language makes this initialisation
// thread-safe.
const Dictionary &Dictionary::today() {
    static const Dictionary dictionary;
    return dictionary;
}

const AiEntry *Dictionary::find(std::string_view ai) const {
    const int slot = index_slot(ai);
    if (slot < 0 || !index_[size_t(slot)]) return nullptr;
    return &entries_[size_t(index_[size_t(slot)] - 1)];
}

// The text may run on past the AI: "3103001250" has length 4 for "31", so "3103" is looked up. An
// unknown pair or a text cut short gives nullptr.
const AiEntry *Dictionary::match(std::string_view text) const {
    if (text.size() < 2) return nullptr;
    const size_t length = ai_length(text.substr(0, 2));
    return length && text.size() >= length ? find(text.substr(0, length)) : nullptr;
}

size_t Dictionary::ai_length(std::string_view two) const {
    if (two.size() != 2 || two[0] < '0' || two[0] > '9' || two[1] < '0' || two[1] > '9') return 0;
    return ai_length_[size_t((two[0] - '0') * 10 + (two[1] - '0'))];
}

}  // namespace scanhost::gs1rules
