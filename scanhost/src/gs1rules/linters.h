// The content checks that the dictionary names per format component: pure
// functions of one component's characters, each checking one thing and
// telling what failed and where, as one value of LintError and the offset and
// length of the characters at fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gs1rules/dictionary.h"

namespace scanhost::gs1rules {

enum class LintError : uint8_t {
    None,
    NotDigit,              // a character that must be a digit is none
    CheckDigit,            // csum
    CheckPair,             // csumalpha
    CheckPairCharacter,
    TooShortForCheckPair,
    TooShortForGcp,        // gcppos1, gcppos2
    GcpNotDigits,
    Month,                 // yymmd0, yymmdd, yyyymmdd
    Day,
    Hour,                  // hhmi, hh
    Minute,                // hhmi, mi
    Second,                // ss
    Country,               // iso3166, iso3166999
    CountryAlpha2,         // iso3166alpha2
    Currency,              // iso4217
    Sex,                   // iso5218
    IbanTooShort,          // iban
    IbanCharacter,
    IbanCountry,
    IbanCheckDigits,
    IbanCheck,
    PercentEscape,         // pcenc
    PieceZero,             // pieceoftotal
    TotalZero,
    PieceOverTotal,
    YesNo,                 // yesno
    Zero,                  // zero
    AllZeros,              // nonzero
    Winding,               // winding
    Latitude,              // latitude
    Longitude,             // longitude
    MediaType,             // mediatype
    PackageType,           // packagetype
    ImporterIndex,         // importeridx
    Sequence,              // posinseqslash
    Hyphen,                // hyphen
    ZeroPrefix,            // nozeroprefix
    NoNonDigit,            // hasnondigit
    CouponEnded,           // couponcode, couponposoffer
    CouponLengthIndicator,
    CouponCode,
    CouponField,
    CouponDate,
    CouponTrailing,
};
constexpr size_t kLintErrorCount = size_t(LintError::CouponTrailing) + 1;
// What the value means, in a few words: "the check digit is wrong".
const char *lint_error_text(LintError error);
// Its name in CSV and JSON output: "check-digit".
const char *lint_error_name(LintError error);

// What a linter found: the error, the offset and length of the characters at
// fault in the data it was given, and for some errors the field concerned.
struct LintResult {
    LintError error = LintError::None;
    uint16_t position = 0, length = 0;
    const char *field = nullptr;  // "save value", "month"
    explicit operator bool() const { return error != LintError::None; }
};

using LintFunction = LintResult (*)(std::string_view data);
LintFunction linter_function(Linter linter);
inline LintResult lint(Linter linter, std::string_view data) { return linter_function(linter)(data); }

// GS1's check digit (modulus 10, weights 3 and 1 from the right) of the
// digits given; -1 when one is not a digit.
int gs1_check_digit(std::string_view digits);
// The two check characters of GS1's alphanumeric check pair over the data
// (the characters of set 82 before the pair); empty when it has none.
std::string_view gs1_check_pair(std::string_view data, char (&out)[3]);

// The code lists (code_lists.cpp), sorted.
bool is_iso3166_numeric(std::string_view code);
bool is_iso3166_alpha2(std::string_view code);
bool is_iso4217_numeric(std::string_view code);
bool is_package_type(std::string_view code);

// The shortest GS1 Company Prefix: the GCP-position checks see that a
// prefix this long can stand there. Whether the prefix there is one that
// GS1 allocated needs GS1's table of prefix lengths, which they do not hold.
constexpr size_t kShortestCompanyPrefix = 4;

}  // namespace scanhost::gs1rules
