// Values made from the dictionary's own rows: for every format component a
// value that keeps its character set, length and linters, and for every
// linter a value that breaks it (with the error expected), so that a test
// can walk every AI of today's dictionary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gs1rules/dictionary.h"
#include "gs1rules/linters.h"

namespace gs1rules_test {

using namespace scanhost::gs1rules;

inline bool has(const Component &c, Linter l) {
    for (size_t k = 0; k < c.linter_count; ++k)
        if (c.linters[k] == l) return true;
    return false;
}

// Characters of the set, n of them; X, Y and Z start with four digits (a
// GS1 Company Prefix can stand there) and go on with other characters.
inline std::string fill(Cset cset, size_t n) {
    static const std::string kX = "1234aZ_!%&()*+,-./:;<=>?\"'XYzb09", kY = "1234#-/ABCXYZ09", kZ = "1234abcXYZ-_09";
    static const std::string kN = "1234567890";
    const std::string &pattern = cset == Cset::X ? kX : cset == Cset::Y ? kY : cset == Cset::Z ? kZ : kN;
    std::string out;
    for (size_t i = 0; i < n; ++i) out += pattern[i % pattern.size()];
    return out;
}

inline std::string with_check_digit(std::string digits) {
    return digits + char('0' + gs1_check_digit(digits));
}

inline std::string with_check_pair(const std::string &data) {
    char pair[3];
    return data + std::string(gs1_check_pair(data, pair));
}

// A value that a linter takes, of the length it works on; nullopt for the
// linters that shape a fill (check characters, prefixes) rather than replace it.
inline std::optional<std::string> linter_sample(Linter l) {
    switch (l) {
    case Linter::yymmd0: return "251200";  // day 00: the month's last day
    case Linter::yymmdd: return "240229";
    case Linter::yyyymmdd: return "20240229";
    case Linter::hhmi: return "2359";
    case Linter::hh: return "23";
    case Linter::mi: return "59";
    case Linter::ss: return "59";
    case Linter::iso3166: return "756";
    case Linter::iso3166999: return "999";
    case Linter::iso3166alpha2: return "CH";
    case Linter::iso4217: return "978";
    case Linter::iso5218: return "9";
    case Linter::iban: return "GB82WEST12345698765432";
    case Linter::pcenc: return "Rue%20du%2F1";
    case Linter::pieceoftotal: return "0102";
    case Linter::yesno: return "1";
    case Linter::zero: return "0";
    case Linter::winding: return "9";
    case Linter::latitude: return "1800000000";
    case Linter::longitude: return "0000000000";
    case Linter::mediatype: return "80";
    case Linter::packagetype: return "BX";
    case Linter::importeridx: return "_";
    case Linter::posinseqslash: return "1/2";
    case Linter::hyphen: return "-";
    // Primary prefix 061414, offer 165432, save 5, requirement 1 of code 0,
    // family 123, expiry 2025-12-31, then the miscellaneous field.
    case Linter::couponcode: return "0061414165432151101233251231" "90000";
    // Format 1, funder 061414, offer 123456, serial 123456.
    case Linter::couponposoffer: return "1" "0061414" "123456" "0123456";
    default: return std::nullopt;
    }
}

// A value the component takes whole: `n` characters unless a linter fixes the value.
inline std::string valid_component(const Component &c, size_t n) {
    for (size_t k = 0; k < c.linter_count; ++k)
        if (std::optional<std::string> s = linter_sample(c.linters[k])) return *s;
    if (has(c, Linter::csum)) return with_check_digit(fill(Cset::N, n - 1));
    if (has(c, Linter::csumalpha)) return with_check_pair(fill(c.cset, n - 2));
    if (has(c, Linter::nonzero) || has(c, Linter::nozeroprefix)) return fill(Cset::N, n);  // starts with 1
    return fill(c.cset, n);
}

// The lengths worth taking for a component: its only one, or for a
// variable component its shortest and longest where no linter needs more.
inline std::vector<size_t> lengths(const Component &c) {
    if (c.min == c.max) return {c.max};
    if (c.linter_count) return {c.max};
    return {c.min, c.max};
}

// The element's data: every mandatory component, and the optional ones too
// when `optional`; variable components at length index `which` (0 short, 1 long).
inline std::string valid_data(const AiEntry &e, bool optional, size_t which) {
    std::string d;
    for (size_t k = 0; k < e.component_count; ++k) {
        const Component &c = e.components[k];
        if (c.optional && !optional) break;
        const std::vector<size_t> ls = lengths(c);
        d += valid_component(c, ls[std::min(which, ls.size() - 1)]);
    }
    return d;
}

// One value breaking a linter of the component, and the error it must
// give; nullopt where the component's set leaves no value that breaks only
// this linter (a GCP position on digits).
struct Broken {
    std::string value;
    LintError error;
    size_t position;  // within the component
};
inline std::optional<Broken> broken_component(const Component &c, Linter l, const std::string &valid) {
    switch (l) {
    case Linter::csum: {
        std::string v = valid;
        v.back() = char('0' + (v.back() - '0' + 1) % 10);
        return Broken{v, LintError::CheckDigit, v.size() - 1};
    }
    case Linter::csumalpha: {
        std::string v = valid;
        v.back() = v.back() == '2' ? '3' : '2';
        return Broken{v, LintError::CheckPair, v.size() - 2};
    }
    case Linter::gcppos1:
    case Linter::gcppos2: {
        if (c.cset == Cset::N) return std::nullopt;
        const size_t at = l == Linter::gcppos1 ? 0 : 1;
        std::string v = valid.substr(0, valid.size() - (has(c, Linter::csumalpha) ? 2 : 0));
        v[at + 2] = 'A';
        if (has(c, Linter::csumalpha)) v = with_check_pair(v);
        return Broken{v, LintError::GcpNotDigits, at + 2};
    }
    case Linter::hasnondigit: {
        // Digits only, with a check pair of digits where one is needed.
        for (int seed = 0; seed < 100000; ++seed) {
            std::string v = std::to_string(1000000 + seed);
            if (has(c, Linter::csumalpha)) v = with_check_pair(v);
            if (v.find_first_not_of("0123456789") == std::string::npos) return Broken{v, LintError::NoNonDigit, 0};
        }
        return std::nullopt;
    }
    case Linter::yymmd0: return Broken{"251301", LintError::Month, 2};
    case Linter::yymmdd: return Broken{"250229", LintError::Day, 4};
    case Linter::yyyymmdd: return Broken{"21000229", LintError::Day, 6};
    case Linter::hhmi: return Broken{"2360", LintError::Minute, 2};
    case Linter::hh: return Broken{"24", LintError::Hour, 0};
    case Linter::mi: return Broken{"60", LintError::Minute, 0};
    case Linter::ss: return Broken{"60", LintError::Second, 0};
    case Linter::iso3166: return Broken{"000", LintError::Country, 0};
    case Linter::iso3166999: return Broken{"998", LintError::Country, 0};
    case Linter::iso3166alpha2: return Broken{"QQ", LintError::CountryAlpha2, 0};
    case Linter::iso4217: return Broken{"001", LintError::Currency, 0};
    case Linter::iso5218: return Broken{"3", LintError::Sex, 0};
    case Linter::iban: return Broken{"GB82WEST12345698765423", LintError::IbanCheck, 2};
    case Linter::pcenc: return Broken{"Rue%2", LintError::PercentEscape, 3};
    case Linter::pieceoftotal: return Broken{"0302", LintError::PieceOverTotal, 0};
    case Linter::yesno: return Broken{"2", LintError::YesNo, 0};
    case Linter::zero: return Broken{"1", LintError::Zero, 0};
    case Linter::nonzero: return Broken{std::string(valid.size(), '0'), LintError::AllZeros, 0};
    case Linter::winding: return Broken{"2", LintError::Winding, 0};
    case Linter::latitude: return Broken{"1800000001", LintError::Latitude, 0};
    case Linter::longitude: return Broken{"3600000001", LintError::Longitude, 0};
    case Linter::mediatype: return Broken{"11", LintError::MediaType, 0};
    case Linter::packagetype: return Broken{"ZZZZ", LintError::PackageType, 0};
    case Linter::importeridx: return Broken{"!", LintError::ImporterIndex, 0};
    case Linter::posinseqslash: return Broken{"3/2", LintError::Sequence, 0};
    case Linter::hyphen: return Broken{"+", LintError::Hyphen, 0};
    case Linter::nozeroprefix: return Broken{"0" + valid.substr(1), LintError::ZeroPrefix, 0};
    case Linter::couponcode: return Broken{"0061414165432" "6", LintError::CouponLengthIndicator, 13};
    case Linter::couponposoffer: return Broken{"1" "0061414" "123456" "0123456" "7", LintError::CouponTrailing, 21};
    }
    return std::nullopt;
}

// A character outside the component's set.
inline char outside(Cset cset) { return cset == Cset::N ? 'A' : cset == Cset::X ? ' ' : cset == Cset::Y ? 'a' : '.'; }

}  // namespace gs1rules_test
