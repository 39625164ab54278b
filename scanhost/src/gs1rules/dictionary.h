// Today's GS1 Application Identifiers: the table generated at build time
// from the GS1 Barcode Syntax Dictionary (third_party/gs1-syntax-dictionary),
// one row per AI with its format components, linters, associations, GS1
// Digital Link attributes and title.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scanhost::gs1rules {

// The character sets of a component: N digits, X GS1's set of 82
// characters, Y its set of 39, Z base64url.
enum class Cset : uint8_t { N, X, Y, Z };
char cset_letter(Cset cset);  // 'N', 'X', 'Y', 'Z'

// Every content check the dictionary names, spelt as it spells them.
enum class Linter : uint8_t {
    csum, csumalpha, gcppos1, gcppos2,
    yymmd0, yymmdd, yyyymmdd, hhmi, hh, mi, ss,
    iso3166, iso3166999, iso3166alpha2, iso4217, iso5218, iban,
    pcenc, pieceoftotal, yesno, zero, nonzero, winding, latitude, longitude,
    mediatype, packagetype, importeridx, posinseqslash, hyphen, nozeroprefix, hasnondigit,
    couponcode, couponposoffer,
};
constexpr size_t kLinterCount = size_t(Linter::couponposoffer) + 1;
const char *linter_name(Linter linter);  // "csum"

// One format component: "N6,yymmd0", "[X..17]".
struct Component {
    Cset cset;
    uint8_t min, max;  // characters; min == max for a fixed length
    bool optional;     // written in brackets: may be left out once the data is used up
    uint8_t linter_count;
    std::array<Linter, 3> linters;
};

// The row as the generator writes it.
struct AiRow {
    const char *ai;
    uint16_t first_component;
    uint8_t component_count;
    bool predefined_length;  // '*': its length is fixed by its first two digits, no separator after it
    bool data_attribute;     // '?': a GS1 Digital Link data attribute
    const char *req;         // each req= value, separated by blanks
    const char *ex;          // each ex= value, separated by blanks
    bool dlpkey;             // a GS1 Digital Link primary key
    const char *dlpkey_qualifiers;  // its qualifier sequences, "22,10,21|235"
    const char *title;
};

// An AI of an association: two to four digits, 'n' standing for any digit.
struct AiPattern {
    std::string text;
    bool matches(std::string_view ai) const;
};
// Elements that must all be present ("01+21").
using AiGroup = std::vector<AiPattern>;
// One req= attribute: one of its groups must be present.
using Requirement = std::vector<AiGroup>;

// One AI of today's dictionary.
struct AiEntry {
    std::string ai;
    std::string title;
    bool predefined_length = false;
    bool data_attribute = false;
    const Component *components = nullptr;
    size_t component_count = 0;
    std::vector<Requirement> requirements;  // every req= attribute must be met
    std::vector<AiPattern> excludes;     // none of these may stand beside it (its own AI excepted)
    bool dlpkey = false;
    std::vector<std::vector<std::string>> dlpkey_qualifiers;  // alternative ordered sequences
    size_t min_length() const;  // of the data
    size_t max_length() const;
    // Its format as the dictionary writes it: "N3,iso3166 [N3],iso3166".
    std::string format() const;
};

class Dictionary {
public:
    // The one table of today's AIs, built once from the generated rows.
    static const Dictionary &today();
    const std::string &release() const { return release_; }  // "2026-01-27"
    const std::vector<AiEntry> &entries() const { return entries_; }
    // The entry of an AI given as its digits; nullptr when it has none.
    const AiEntry *find(std::string_view ai) const;
    // The entry whose AI begins `text`; nullptr when none does.
    const AiEntry *match(std::string_view text) const;
    // How many digits the AIs starting with these two digits have; 0 when
    // the dictionary has no AI starting so.
    size_t ai_length(std::string_view first_two) const;

private:
    Dictionary();
    std::string release_;
    std::vector<AiEntry> entries_;
    std::array<int16_t, 11100> index_{};  // by AI length and value: entry + 1
    std::array<uint8_t, 100> ai_length_{};
};

// Whether a character belongs to a set.
bool in_cset(Cset cset, uint8_t c);
// The place of a character in GS1's set of 82 (the check pair's values); -1
// when it is not in it.
int cset82_index(uint8_t c);

}  // namespace scanhost::gs1rules
