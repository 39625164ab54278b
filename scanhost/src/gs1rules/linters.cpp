// The linters: one small pure function each, in the dictionary's names. A
// linter sees one component's characters after its character set passed.
#include "gs1rules/linters.h"

#include <algorithm>
#include <iterator>

namespace scanhost::gs1rules {

namespace {

// Checks the characters of one component and tells the first thing found wrong as a LintResult
// with the offset and length at fault. linter_function picks a check out of kLinters by the enum's
// value; each check works only on the view it is handed and on constant tables. Helpers for
// digits, ranges and dates hand their result upward, and since a LintResult is true when it holds
// an error, a caller can return it at once. The two coupon checks step through their data with a
// CouponReader, which keeps the first error. The error's value then picks its name and text from
// kLintErrors.
struct LintErrorRow {
    LintError error;
    const char *name, *text;
};
// Indexed directly by the value of a LintError, so the rows must stand in the order of the enum.
// The assert below compares only the counts: two rows swapped would still compile and give each
// error the other's text.
constexpr LintErrorRow kLintErrors[] = {
    {LintError::None, "none", "no error"},
    {LintError::NotDigit, "not-digit", "a character that must be a digit is none"},
    {LintError::CheckDigit, "check-digit", "the check digit is wrong"},
    {LintError::CheckPair, "check-pair", "the check character pair is wrong"},
    {LintError::CheckPairCharacter, "check-pair-character", "a check character is not one of the 32 allowed"},
    {LintError::TooShortForCheckPair, "too-short-for-check-pair", "too short to hold the check character pair"},
    {LintError::TooShortForGcp, "too-short-for-gcp", "too short to hold the shortest GS1 Company Prefix"},
    {LintError::GcpNotDigits, "gcp-not-digits", "the GS1 Company Prefix is not all digits"},
    {LintError::Month, "month", "no such month"},
    {LintError::Day, "day", "no such day in that month"},
    {LintError::Hour, "hour", "no such hour"},
    {LintError::Minute, "minute", "no such minute"},
    {LintError::Second, "second", "no such second"},
    {LintError::Country, "country", "not an ISO 3166 numeric country code"},
    {LintError::CountryAlpha2, "country-alpha2", "not an ISO 3166 alpha-2 country code"},
    {LintError::Currency, "currency", "not an ISO 4217 numeric currency code"},
    {LintError::Sex, "sex", "not an ISO/IEC 5218 code (0, 1, 2 or 9)"},
    {LintError::IbanTooShort, "iban-too-short", "too short for an IBAN"},
    {LintError::IbanCharacter, "iban-character", "an IBAN holds only digits and capital letters"},
    {LintError::IbanCountry, "iban-country", "the IBAN does not start with an ISO 3166 alpha-2 country code"},
    {LintError::IbanCheckDigits, "iban-check-digits", "the IBAN's check digits are not two digits"},
    {LintError::IbanCheck, "iban-check", "the IBAN's check digits are wrong"},
    {LintError::PercentEscape, "percent-escape", "a '%' is not followed by two hex digits"},
    {LintError::PieceZero, "piece-zero", "the piece number is zero"},
    {LintError::TotalZero, "total-zero", "the total count is zero"},
    {LintError::PieceOverTotal, "piece-over-total", "the piece number exceeds the total count"},
    {LintError::YesNo, "yes-no", "neither 0 (no) nor 1 (yes)"},
    {LintError::Zero, "zero", "must be 0"},
    {LintError::AllZeros, "all-zeros", "must not be zero"},
    {LintError::Winding, "winding", "not a winding direction (0, 1 or 9)"},
    {LintError::Latitude, "latitude", "a latitude beyond 90 degrees"},
    {LintError::Longitude, "longitude", "a longitude beyond 180 degrees"},
    {LintError::MediaType, "media-type", "not an AIDC media type (01 to 10, 80 to 99)"},
    {LintError::PackageType, "package-type", "not a package type code"},
    {LintError::ImporterIndex, "importer-index", "not an importer index character"},
    {LintError::Sequence, "sequence", "not a position in a sequence (position/total, 1 <= position <= total)"},
    {LintError::Hyphen, "hyphen", "must be '-'"},
    {LintError::ZeroPrefix, "zero-prefix", "starts with a zero"},
    {LintError::NoNonDigit, "no-non-digit", "holds digits only; at least one other character is needed"},
    {LintError::CouponEnded, "coupon-ended", "the coupon code ends inside a field"},
    {LintError::CouponLengthIndicator, "coupon-length-indicator", "a length indicator out of its range"},
    {LintError::CouponCode, "coupon-code", "a code out of its range"},
    {LintError::CouponField, "coupon-field", "not an optional field's indicator, or one out of order"},
    {LintError::CouponDate, "coupon-date", "not a date"},
    {LintError::CouponTrailing, "coupon-trailing", "characters after the last field"},
};
static_assert(std::size(kLintErrors) == kLintErrorCount, "one row per LintError");

constexpr bool digit(char c) { return c >= '0' && c <= '9'; }
// Does no checking of its own: both characters must exist and be digits before the call, or the
// value is meaningless.
constexpr int value2(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// Offsets and lengths are narrowed to the 16 bits that LintResult holds. The field name is kept as
// a pointer, not copied, so it has to outlive the result; the callers here pass string literals.
LintResult fail(LintError e, size_t position, size_t length, const char *field = nullptr) {
    return {e, uint16_t(position), uint16_t(length), field};
}

// Empty data passes, so a linter that needs at least one digit has to test for that itself.
LintResult first_non_digit(std::string_view d) {
    for (size_t i = 0; i < d.size(); ++i)
        if (!digit(d[i])) return fail(LintError::NotDigit, i, 1);
    return {};
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so callers must have refused anything outside 1 to 12 first.
int days_in(int month, int year) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// A date of six digits; day 00 stands for the month's last day when allowed.
// The year YY is of the century that keeps it within GS1's window, which
// for leap years only matters in 2100: a YY divisible by 4 is taken as leap.
LintResult date6(std::string_view d, bool day_zero) {
    // The digits are tested before value2 reads them, and the month before days_in uses it as an
    // index; the order of these three tests matters. Six characters are expected.
    if (LintResult r = first_non_digit(d.substr(0, 6))) return r;
    const int year = 2000 + value2(d, 0), month = value2(d, 2), day = value2(d, 4);
    if (month < 1 || month > 12) return fail(LintError::Month, 2, 2);
    // 240229 passes because 2024 is a leap year, while 230229 fails with offset 4 and length 2.
    // Day 00 gets past this line only when day_zero is set.
    if ((day == 0 && !day_zero) || day > days_in(month, year)) return fail(LintError::Day, 4, 2);
    return {};
}

// Tests all of the data for digits but takes the value from the first two characters, so callers
// cut out just the two they mean. The offsets it reports count from the start of that cut.
LintResult in_range(std::string_view d, int least, int most, LintError e) {
    if (LintResult r = first_non_digit(d)) return r;
    const int v = value2(d, 0);
    return v < least || v > most ? fail(e, 0, 2) : LintResult{};
}

LintResult lint_csum(std::string_view d) {
    if (LintResult r = first_non_digit(d)) return r;
    // Without this, the size minus one below would wrap round and back() would read from an empty
    // view.
    if (d.empty()) return fail(LintError::CheckDigit, 0, 0);
    const int expected = gs1_check_digit(d.substr(0, d.size() - 1));
    return d.back() - '0' == expected ? LintResult{} : fail(LintError::CheckDigit, d.size() - 1, 1);
}

LintResult lint_csumalpha(std::string_view d) {
    if (d.size() < 2) return fail(LintError::TooShortForCheckPair, 0, d.size());
    constexpr std::string_view kCset32 = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    // The pair's own characters are tested before the pair is computed, so one that can never
    // occur in a pair (0, 1, I, O or a small letter, say) is reported by itself and not as a wrong
    // pair.
    for (size_t i = d.size() - 2; i < d.size(); ++i)
        if (kCset32.find(d[i]) == std::string_view::npos) return fail(LintError::CheckPairCharacter, i, 1);
    char pair[3];
    // The result is a view into the local buffer, valid only within this call. It is empty when
    // the data is too long or has a character outside set 82; an empty view never equals two
    // characters, so such data ends as CheckPair.
    const std::string_view expected = gs1_check_pair(d.substr(0, d.size() - 2), pair);
    return expected == d.substr(d.size() - 2) ? LintResult{} : fail(LintError::CheckPair, d.size() - 2, 2);
}

// The offset lets a prefix start after a leading character: gcppos2 skips one, gcppos1 none. When
// the data ends before that offset the reported length is 0, which keeps the subtraction from
// wrapping.
LintResult gcp_at(std::string_view d, size_t at) {
    if (d.size() < at + kShortestCompanyPrefix) return fail(LintError::TooShortForGcp, at, d.size() > at ? d.size() - at : 0);
    for (size_t i = at; i < at + kShortestCompanyPrefix; ++i)
        if (!digit(d[i])) return fail(LintError::GcpNotDigits, i, 1);
    return {};
}
LintResult lint_gcppos1(std::string_view d) { return gcp_at(d, 0); }
LintResult lint_gcppos2(std::string_view d) { return gcp_at(d, 1); }

LintResult lint_yymmd0(std::string_view d) { return date6(d, true); }
LintResult lint_yymmdd(std::string_view d) { return date6(d, false); }

LintResult lint_yyyymmdd(std::string_view d) {
    if (LintResult r = first_non_digit(d.substr(0, 8))) return r;
    // All four digits of the year are given here, so the century rule for leap years applies in
    // full: 20000229 passes and 21000229 is refused for its day.
    const int year = value2(d, 0) * 100 + value2(d, 2), month = value2(d, 4), day = value2(d, 6);
    if (month < 1 || month > 12) return fail(LintError::Month, 4, 2);
    if (day < 1 || day > days_in(month, year)) return fail(LintError::Day, 6, 2);
    return {};
}

LintResult lint_hhmi(std::string_view d) {
    if (LintResult r = in_range(d.substr(0, 2), 0, 23, LintError::Hour)) return r;
    LintResult r = in_range(d.substr(2, 2), 0, 59, LintError::Minute);
    // The minute was checked as a piece of its own, so its offset is moved back into the whole
    // component: for 1260 the error is found at 0 and reported at 2. A result without an error is
    // left as it is.
    if (r) r.position += 2;
    return r;
}
LintResult lint_hh(std::string_view d) { return in_range(d.substr(0, 2), 0, 23, LintError::Hour); }
LintResult lint_mi(std::string_view d) { return in_range(d.substr(0, 2), 0, 59, LintError::Minute); }
LintResult lint_ss(std::string_view d) { return in_range(d.substr(0, 2), 0, 59, LintError::Second); }

LintResult lint_iso3166(std::string_view d) {
    return is_iso3166_numeric(d) ? LintResult{} : fail(LintError::Country, 0, d.size());
}
// Accepts 999 in addition to the listed country codes.
LintResult lint_iso3166999(std::string_view d) { return d == "999" ? LintResult{} : lint_iso3166(d); }
LintResult lint_iso3166alpha2(std::string_view d) {
    return is_iso3166_alpha2(d) ? LintResult{} : fail(LintError::CountryAlpha2, 0, d.size());
}
LintResult lint_iso4217(std::string_view d) {
    return is_iso4217_numeric(d) ? LintResult{} : fail(LintError::Currency, 0, d.size());
}
LintResult lint_iso5218(std::string_view d) {
    return d == "0" || d == "1" || d == "2" || d == "9" ? LintResult{} : fail(LintError::Sex, 0, d.size());
}

// ISO 13616: country, two check digits, the account; the whole moved
// four characters round and read as digits (A = 10 ... Z = 35) leaves 1
// modulo 97.
LintResult lint_iban(std::string_view d) {
    // Country, check digits and at least one character of the account make five. The size test
    // also guarantees that the fixed positions 0 to 3 read below exist.
    if (d.size() < 5) return fail(LintError::IbanTooShort, 0, d.size());
    for (size_t i = 0; i < d.size(); ++i)
        if (!digit(d[i]) && !(d[i] >= 'A' && d[i] <= 'Z')) return fail(LintError::IbanCharacter, i, 1);
    if (!is_iso3166_alpha2(d.substr(0, 2))) return fail(LintError::IbanCountry, 0, 2);
    if (!digit(d[2]) || !digit(d[3])) return fail(LintError::IbanCheckDigits, 2, 2);
    unsigned remainder = 0;
    for (size_t k = 0; k < d.size(); ++k) {
        // Starting at the fifth character and wrapping round puts the first four last without
        // building a second string.
        const char c = d[(k + 4) % d.size()];
        // A letter stands for two decimal digits, hence the factor 100. Reducing at each step
        // keeps the number below 10,000 however long the data is. DE091 is read as 1, 13, 14, 0,
        // 9, that is 1131409 = 97 * 11664 + 1, so it leaves 1.
        remainder = digit(c) ? (remainder * 10 + unsigned(c - '0')) % 97 : (remainder * 100 + unsigned(c - 'A' + 10)) % 97;
    }
    return remainder == 1 ? LintResult{} : fail(LintError::IbanCheck, 2, 2);
}

LintResult lint_pcenc(std::string_view d) {
    auto hex = [](char c) { return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    // The size is tested before the two characters after the '%' are read. For "a%4" the escape is
    // cut off, and the length reported is clipped to the 2 characters that are left.
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i] == '%' && (i + 2 >= d.size() || !hex(d[i + 1]) || !hex(d[i + 2])))
            return fail(LintError::PercentEscape, i, std::min<size_t>(3, d.size() - i));
    return {};
}

LintResult lint_pieceoftotal(std::string_view d) {
    if (LintResult r = first_non_digit(d)) return r;
    // An odd length cannot be split into two equal halves and is refused as a whole under
    // PieceOverTotal. Empty data goes on and is refused below as PieceZero.
    if (d.size() % 2) return fail(LintError::PieceOverTotal, 0, d.size());
    const std::string_view piece = d.substr(0, d.size() / 2), total = d.substr(d.size() / 2);
    if (piece.find_first_not_of('0') == std::string_view::npos) return fail(LintError::PieceZero, 0, piece.size());
    if (total.find_first_not_of('0') == std::string_view::npos)
        return fail(LintError::TotalZero, piece.size(), total.size());
    // Both halves are digits of equal length, so comparing them as text orders them as numbers:
    // 0203 passes and 0302 is refused.
    return piece > total ? fail(LintError::PieceOverTotal, 0, d.size()) : LintResult{};
}

LintResult lint_yesno(std::string_view d) { return d == "0" || d == "1" ? LintResult{} : fail(LintError::YesNo, 0, d.size()); }
LintResult lint_zero(std::string_view d) { return d == "0" ? LintResult{} : fail(LintError::Zero, 0, d.size()); }
LintResult lint_nonzero(std::string_view d) {
    if (LintResult r = first_non_digit(d)) return r;
    // Empty data has no digit other than zero either, so it is refused too.
    return d.find_first_not_of('0') == std::string_view::npos ? fail(LintError::AllZeros, 0, d.size()) : LintResult{};
}
LintResult lint_winding(std::string_view d) {
    return d == "0" || d == "1" || d == "9" ? LintResult{} : fail(LintError::Winding, 0, d.size());
}

// Ten digits: degrees offset to stay positive (latitude + 90, longitude +
// 180), times 10^7.
LintResult degrees(std::string_view d, uint64_t most, LintError e) {
    if (LintResult r = first_non_digit(d)) return r;
    // Ten digits can exceed what 32 bits hold, hence the 64-bit sum. The limits are 180 and 360
    // degrees times 10^7, and the limit itself passes: 1800000000 is accepted as a latitude and
    // 1800000001 is not.
    uint64_t v = 0;
    for (char c : d) v = v * 10 + uint64_t(c - '0');
    return v > most ? fail(e, 0, d.size()) : LintResult{};
}
LintResult lint_latitude(std::string_view d) { return degrees(d, 1'800'000'000, LintError::Latitude); }
LintResult lint_longitude(std::string_view d) { return degrees(d, 3'600'000'000, LintError::Longitude); }

LintResult lint_mediatype(std::string_view d) {
    if (LintResult r = first_non_digit(d)) return r;
    // Anything but two digits becomes -1, which lies in neither range, so value2 is never asked to
    // read a character that is not there.
    const int v = d.size() == 2 ? value2(d, 0) : -1;
    return (v >= 1 && v <= 10) || (v >= 80 && v <= 99) ? LintResult{} : fail(LintError::MediaType, 0, d.size());
}
LintResult lint_packagetype(std::string_view d) {
    return is_package_type(d) ? LintResult{} : fail(LintError::PackageType, 0, d.size());
}
LintResult lint_importeridx(std::string_view d) {
    const bool ok = d.size() == 1 && (digit(d[0]) || (d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z') ||
                                      d[0] == '-' || d[0] == '_');
    return ok ? LintResult{} : fail(LintError::ImporterIndex, 0, d.size());
}

// "1/3": a position from 1 to the total, both without leading zeros.
LintResult lint_posinseqslash(std::string_view d) {
    const size_t slash = d.find('/');
    // With no slash the total stays empty and number() refuses it. With a second slash, that slash
    // falls into the total and is refused as a character that is no digit.
    const std::string_view pos = d.substr(0, slash), total = slash == std::string_view::npos ? "" : d.substr(slash + 1);
    auto number = [](std::string_view s) {
        return !s.empty() && s[0] != '0' && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!number(pos) || !number(total)) return fail(LintError::Sequence, 0, d.size());
    // Neither number has leading zeros, so the one with more digits is the greater, and numbers of
    // equal length compare as text. 9/10 passes by its length and 10/9 fails by it; no conversion
    // means no limit on the digits.
    const bool in_order = pos.size() < total.size() || (pos.size() == total.size() && pos <= total);
    return in_order ? LintResult{} : fail(LintError::Sequence, 0, d.size());
}

LintResult lint_hyphen(std::string_view d) {
    // Checks every character, so a component of several hyphens passes, as does an empty one.
    for (size_t i = 0; i < d.size(); ++i)
        if (d[i] != '-') return fail(LintError::Hyphen, i, 1);
    return {};
}
LintResult lint_nozeroprefix(std::string_view d) {
    // A single 0 passes; only a zero with something after it counts as a prefix.
    return d.size() > 1 && d[0] == '0' ? fail(LintError::ZeroPrefix, 0, 1) : LintResult{};
}
LintResult lint_hasnondigit(std::string_view d) {
    // Empty data holds no such character and is refused.
    return d.find_first_not_of("0123456789") == std::string_view::npos ? fail(LintError::NoNonDigit, 0, d.size())
                                                                        : LintResult{};
}

// The coupon codes of AI (8110) and (8112), read field by field; a length
// indicator (VLI) gives the length of the field after it.
class CouponReader {
public:
    // Keeps a view of the data, which must outlive the reader.
    explicit CouponReader(std::string_view d) : d_(d) {}
    bool done() const { return at_ >= d_.size(); }
    size_t at() const { return at_; }
    // A field of n digits; nullopt-like -1 with the error kept.
    long digits(size_t n, const char *field) {
        // After the first error every read returns -1 and moves nothing. This lets the coupon
        // linters call one read after another without testing each.
        if (failed()) return -1;
        if (at_ + n > d_.size()) return error(fail(LintError::CouponEnded, at_, d_.size() - at_, field));
        long v = 0;
        for (size_t i = at_; i < at_ + n; ++i) {
            if (!digit(d_[i])) return error(fail(LintError::NotDigit, i, 1, field));
            v = v * 10 + (d_[i] - '0');
        }
        // Moves on only once the whole field has passed, so after an error at() still gives the
        // start of the field that failed, and it never goes beyond the end of the data.
        at_ += n;
        return v;
    }
    // One digit that must be one of `allowed`.
    long code(const char *allowed, const char *field) {
        // A successful read moves the position on, so the start is saved first to place an error
        // on the digit itself.
        const size_t start = at_;
        const long v = digits(1, field);
        if (v >= 0 && std::string_view(allowed).find(char('0' + v)) == std::string_view::npos)
            return error(fail(LintError::CouponCode, start, 1, field));
        return v;
    }
    // A length indicator from `least` to `most`, then a field of `base` more digits than it.
    void vli_field(long least, long most, long base, const char *field) {
        const size_t start = at_;
        const long vli = digits(1, field);
        if (vli < 0) return;
        // The range is tested before the indicator is used as a length, so a refused one never
        // decides how much is read.
        if (vli < least || vli > most) {
            error(fail(LintError::CouponLengthIndicator, start, 1, field));
            return;
        }
        // With base 6 an indicator of 1 means 7 digits follow; with base 0 an indicator of 3 means
        // 3. The return value can be dropped because a failure stays in the reader.
        digits(size_t(base + vli), field);
    }
    void date(const char *field) {
        const size_t start = at_;
        if (digits(6, field) < 0) return;
        // Day 00 is not allowed here. Whatever date6 finds, month or day, is reported as one
        // CouponDate over all six digits.
        if (date6(d_.substr(start, 6), false)) error(fail(LintError::CouponDate, start, 6, field));
    }
    bool failed() const { return bool(result_); }
    long error(LintResult r) {
        // The first error wins; later ones are dropped, so the result points at the earliest field
        // that failed.
        if (!result_) result_ = r;
        return -1;
    }
    LintResult result() const { return result_; }

private:
    std::string_view d_;
    size_t at_ = 0;
    LintResult result_;
};

// North American coupon code, AI (8110).
LintResult lint_couponcode(std::string_view d) {
    CouponReader c(d);
    // An indicator from 0 to 6 gives a prefix of 6 to 12 digits. The fields down to the family
    // code are mandatory and have no indicator of their own, so they must be read in exactly this
    // order.
    c.vli_field(0, 6, 6, "primary GS1 Company Prefix");
    c.digits(6, "offer code");
    c.vli_field(1, 5, 0, "save value");
    c.vli_field(1, 5, 0, "primary purchase requirement");
    c.code("012349", "primary purchase requirement code");
    c.digits(3, "primary purchase family code");
    // The last optional field seen. Indicators must rise strictly, which refuses both a field out
    // of order and a field given twice; starting at 0 also refuses an indicator of 0.
    int last = 0;
    // Runs until the data is used up, so whatever follows a complete field is taken as the next
    // indicator and no separate test for trailing characters is needed.
    while (!c.failed() && !c.done()) {
        const size_t start = c.at();
        const long field = c.digits(1, "optional field indicator");
        if (field < 0) break;
        // 7 and 8 name no field. After a field 3, an indicator of 1 is refused because 1 <= 3,
        // with the error placed on the indicator.
        if (field <= last || !(field <= 6 || field == 9)) {
            c.error(fail(LintError::CouponField, start, 1, "optional field indicator"));
            break;
        }
        last = int(field);
        switch (field) {
        case 1:  // second qualifying purchase
            c.code("0123", "additional purchase rules code");
            c.vli_field(1, 5, 0, "second purchase requirement");
            c.code("012349", "second purchase requirement code");
            c.digits(3, "second purchase family code");
            // Looks at the next digit without consuming it, after making sure there is one. A 9
            // stands alone with no prefix after it; otherwise the digit is a length indicator from
            // 0 to 6. If the data has ended, the other branch reports CouponEnded.
            if (!c.failed() && c.at() < d.size() && d[c.at()] == '9')
                c.digits(1, "second GS1 Company Prefix");  // 9: the primary prefix
            else
                c.vli_field(0, 6, 6, "second GS1 Company Prefix");
            break;
        case 2:  // third qualifying purchase
            c.vli_field(1, 5, 0, "third purchase requirement");
            c.code("012349", "third purchase requirement code");
            c.digits(3, "third purchase family code");
            // Same choice as for the second purchase: a lone 9, or an indicator and its prefix.
            if (!c.failed() && c.at() < d.size() && d[c.at()] == '9')
                c.digits(1, "third GS1 Company Prefix");
            else
                c.vli_field(0, 6, 6, "third GS1 Company Prefix");
            break;
        case 3: c.date("expiration date"); break;
        case 4: c.date("start date"); break;
        case 5: c.vli_field(0, 9, 6, "serial number"); break;
        case 6: c.vli_field(1, 7, 6, "retailer GS1 Company Prefix or GLN"); break;
        case 9:
            c.code("01256", "save value code");
            c.code("012", "save value applies to item");
            c.digits(1, "store coupon flag");
            c.code("01", "don't multiply flag");
            break;
        default: c.error(fail(LintError::CouponField, start, 1, "optional field indicator"));
        }
    }
    return c.result();
}

// Positive offer file coupon, AI (8112).
LintResult lint_couponposoffer(std::string_view d) {
    CouponReader c(d);
    // This code has four fields in a fixed order and no optional ones. The funder ID has 6 to 12
    // digits and the serial number 6 to 15, each led by its indicator.
    c.code("01", "coupon format");
    c.vli_field(0, 6, 6, "coupon funder ID");
    c.digits(6, "offer code");
    c.vli_field(0, 9, 6, "serial number");
    // Nothing above looks past the serial number, so leftover characters have to be caught here.
    // An earlier error is left to stand.
    if (!c.failed() && !c.done()) c.error(fail(LintError::CouponTrailing, c.at(), d.size() - c.at()));
    return c.result();
}

// linter_function indexes this by the value of a Linter, so a new linter's function goes at its
// enum position. The assert checks the count alone; a function in the wrong place would compile
// and run the wrong check.
constexpr LintFunction kLinters[] = {
    lint_csum, lint_csumalpha, lint_gcppos1, lint_gcppos2,
    lint_yymmd0, lint_yymmdd, lint_yyyymmdd, lint_hhmi, lint_hh, lint_mi, lint_ss,
    lint_iso3166, lint_iso3166999, lint_iso3166alpha2, lint_iso4217, lint_iso5218, lint_iban,
    lint_pcenc, lint_pieceoftotal, lint_yesno, lint_zero, lint_nonzero, lint_winding, lint_latitude, lint_longitude,
    lint_mediatype, lint_packagetype, lint_importeridx, lint_posinseqslash, lint_hyphen, lint_nozeroprefix,
    lint_hasnondigit, lint_couponcode, lint_couponposoffer,
};
static_assert(std::size(kLinters) == kLinterCount, "one function per linter, in the enum's order");

}  // namespace

// No bounds check is made here or in the two lookups after it: the argument must be one of the
// enum's own values.
const char *lint_error_text(LintError e) { return kLintErrors[size_t(e)].text; }
const char *lint_error_name(LintError e) { return kLintErrors[size_t(e)].name; }

LintFunction linter_function(Linter linter) { return kLinters[size_t(linter)]; }

int gs1_check_digit(std::string_view digits) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (!digit(digits[i])) return -1;
        // The weight depends on the distance from the right end, so the last digit given always
        // weighs 3, whatever the length. The check digit itself must not be among the digits.
        sum += (digits[i] - '0') * ((digits.size() - i) % 2 ? 3 : 1);
    }
    // The outer modulo turns a 10 into 0. For 1234567 the sum is 3+2+9+4+15+6+21 = 60, and (10 -
    // 0) % 10 gives check digit 0.
    return (10 - sum % 10) % 10;
}

// Each character's place in set 82 times a prime, the rightmost character
// weighted 2, the next 3, 5 and so on; the sum modulo 1021 gives the two
// characters of set 32 (its value divided by 32, and the remainder).
std::string_view gs1_check_pair(std::string_view data, char (&out)[3]) {
    static constexpr int kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83};
    constexpr std::string_view kCset32 = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    // There is one prime per character, so at most 23 characters can be weighted. Here and for a
    // character outside set 82 the buffer is left unwritten: callers must go by the returned view.
    if (data.size() > std::size(kPrimes)) return {};
    int sum = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const int v = cset82_index(uint8_t(data[i]));
        if (v < 0) return {};
        sum += v * kPrimes[data.size() - 1 - i];
    }
    // The remainder is at most 1020, so both its upper part (1020 >> 5 is 31) and its low five
    // bits fall within the 32 characters. A remainder of 100 is 3 * 32 + 4 and gives "56".
    sum %= 1021;
    out[0] = kCset32[size_t(sum >> 5)];
    out[1] = kCset32[size_t(sum & 31)];
    out[2] = 0;
    // The view points into the caller's buffer and is good only as long as that buffer is.
    return {out, 2};
}

}  // namespace scanhost::gs1rules
