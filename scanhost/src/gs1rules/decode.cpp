// Decoded element data: each format component through its linters, the
// measures and amounts through the table of their AI ranges.
#include "gs1rules/decode.h"

#include <ctime>
#include <iterator>
#include <optional>
#include <vector>

#include "gs1rules/linters.h"

namespace scanhost::gs1rules {

namespace {

// Turns the data of one element into readable text. decode_element first looks the AI up in
// kMeasures; a hit goes to decode_measure, which formats the number with its unit or currency and
// asks no linter. For other AIs, component_parts cuts the data by the entry's components and
// linter_piece may give a Piece for each linter of a component. The pieces are joined with commas,
// except that a time is merged into the date or time before it. The current date is passed in
// because two-digit years depend on it.
enum class Counts : uint8_t {
    Measure,   // a quantity in the unit
    Amount,    // money of the single monetary area the read belongs to
    Priced,    // money in the currency of the first component (ISO 4217)
    Percent,
    PerUnit,   // money of the single monetary area per unit of measure
};

// The measures and amounts, by the first three digits of their AI; the
// fourth digit is the number of digits after the decimal point.
struct MeasureRow {
    const char *prefix;
    // Empty for Priced rows, whose currency is read from the data instead. measure_unit hands this
    // text out as it stands.
    const char *unit;
    Counts counts;
};
// measure_row takes the first row that matches, so a prefix must appear only once; the order of
// the rows does not matter otherwise.
constexpr MeasureRow kMeasures[] = {
    {"310", "kg", Counts::Measure},      {"311", "m", Counts::Measure},       {"312", "m", Counts::Measure},
    {"313", "m", Counts::Measure},       {"314", "m²", Counts::Measure},      {"315", "l", Counts::Measure},
    {"316", "m³", Counts::Measure},      {"320", "lb", Counts::Measure},      {"321", "in", Counts::Measure},
    {"322", "ft", Counts::Measure},      {"323", "yd", Counts::Measure},      {"324", "in", Counts::Measure},
    {"325", "ft", Counts::Measure},      {"326", "yd", Counts::Measure},      {"327", "in", Counts::Measure},
    {"328", "ft", Counts::Measure},      {"329", "yd", Counts::Measure},      {"330", "kg", Counts::Measure},
    {"331", "m", Counts::Measure},       {"332", "m", Counts::Measure},       {"333", "m", Counts::Measure},
    {"334", "m²", Counts::Measure},      {"335", "l", Counts::Measure},       {"336", "m³", Counts::Measure},
    {"337", "kg/m²", Counts::Measure},   {"340", "lb", Counts::Measure},      {"341", "in", Counts::Measure},
    {"342", "ft", Counts::Measure},      {"343", "yd", Counts::Measure},      {"344", "in", Counts::Measure},
    {"345", "ft", Counts::Measure},      {"346", "yd", Counts::Measure},      {"347", "in", Counts::Measure},
    {"348", "ft", Counts::Measure},      {"349", "yd", Counts::Measure},      {"350", "in²", Counts::Measure},
    {"351", "ft²", Counts::Measure},     {"352", "yd²", Counts::Measure},     {"353", "in²", Counts::Measure},
    {"354", "ft²", Counts::Measure},     {"355", "yd²", Counts::Measure},     {"356", "troy oz", Counts::Measure},
    {"357", "oz", Counts::Measure},      {"360", "qt (US)", Counts::Measure}, {"361", "gal (US)", Counts::Measure},
    {"362", "qt (US)", Counts::Measure}, {"363", "gal (US)", Counts::Measure}, {"364", "in³", Counts::Measure},
    {"365", "ft³", Counts::Measure},     {"366", "yd³", Counts::Measure},     {"367", "in³", Counts::Measure},
    {"368", "ft³", Counts::Measure},     {"369", "yd³", Counts::Measure},
    {"390", "in the local currency", Counts::Amount},
    {"391", "", Counts::Priced},
    {"392", "in the local currency", Counts::Amount},
    {"393", "", Counts::Priced},
    {"394", "%", Counts::Percent},
    {"395", "in the local currency per unit of measure", Counts::PerUnit},
};

// The fourth character must be a digit because decode_measure turns it into the number of decimals
// without another check. "3103" finds the row "310", while "310" and "310n" find none.
const MeasureRow *measure_row(std::string_view ai) {
    if (ai.size() != 4 || ai[3] < '0' || ai[3] > '9') return nullptr;
    for (const MeasureRow &row : kMeasures)
        if (ai.substr(0, 3) == row.prefix) return &row;
    return nullptr;
}

// An empty string counts as not digits, so a measure with no value decodes to nothing.
bool digits_only(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// Checks nothing: linter_piece calls it only on parts that passed the lint. Up to nine digits fit
// an int, and an empty string gives 0.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// The digits with a decimal point before the last `decimals`, leading zeros
// of the whole part left out: "001250", 3 -> "1.250".
std::string with_point(std::string_view digits, size_t decimals) {
    std::string d(digits);
    // Pads on the left until at least one digit stands before the point: "5" with 3 decimals
    // becomes "0005", then "0.005".
    if (d.size() <= decimals) d.insert(0, decimals + 1 - d.size(), '0');
    std::string whole = d.substr(0, d.size() - decimals);
    const size_t first = whole.find_first_not_of('0');
    // A whole part of nothing but zeros is kept as a single "0".
    whole = first == std::string::npos ? "0" : whole.substr(first);
    return decimals ? whole + "." + d.substr(d.size() - decimals) : whole;
}

// Holds for 0 to 99 only, as each half must be a single digit: 7 gives "07".
std::string two(int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

std::string iso_date(int year, int month, int day) { return std::to_string(year) + "-" + two(month) + "-" + two(day); }

std::string country_text(const Country &c) { return std::string(c.alpha2) + "/" + c.alpha3 + " " + c.name; }

// Degrees of a latitude or longitude in ten-millionths, offset so that the
// digits are never negative.
std::string degrees(std::string_view digits, long long offset) {
    long long v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    v -= offset;
    // The sign is taken off before the point is placed, since with_point pads with zeros and would
    // put them ahead of a minus. For a latitude, 0338651300 less 900000000 is -561348700, written
    // "-56.1348700".
    const char *sign = v < 0 ? "-" : "";
    const std::string text = with_point(std::to_string(v < 0 ? -v : v), 7);
    return sign + text;
}

// The kind decides whether a following time may be merged: Date and Time accept one, Plain does
// not.
struct Piece {
    enum Kind : uint8_t { Plain, Date, Time };
    std::string text;
    Kind kind = Plain;  // a time is written onto the date before it
};

// What one linter says of its component; nullopt when it says nothing or
// the component fails it.
std::optional<Piece> linter_piece(Linter linter, std::string_view part, CivilDate today) {
    // Both check character linters are handled ahead of the general lint, which would drop a
    // failing part; here a wrong check digit must be reported along with the right one.
    if (linter == Linter::csum) {
        if (part.empty()) return std::nullopt;
        const int want = gs1_check_digit(part.substr(0, part.size() - 1));
        // A negative result means that no check digit could be computed, so nothing is said about
        // the part.
        if (want < 0 || part.back() < '0' || part.back() > '9') return std::nullopt;
        const char got = part.back();
        if (got - '0' == want) return Piece{std::string("check digit ") + got + " right"};
        return Piece{std::string("check digit ") + got + " wrong (should be " + char('0' + want) + ")"};
    }
    if (linter == Linter::csumalpha) {
        char pair[3];
        // Two check characters need at least one character before them to be computed from.
        if (part.size() < 3) return std::nullopt;
        const std::string_view want = gs1_check_pair(part.substr(0, part.size() - 2), pair);
        if (want.empty()) return std::nullopt;
        const std::string got(part.substr(part.size() - 2));
        if (got == want) return Piece{"check characters " + got + " right"};
        return Piece{"check characters " + got + " wrong (should be " + std::string(want) + ")"};
    }
    // lint gives a true value on failure. The fixed positions and the table index in the cases
    // below rely on the part having passed.
    if (lint(linter, part)) return std::nullopt;
    switch (linter) {
    case Linter::yymmd0:
    case Linter::yymmdd: {
        const int year = full_year(number(part.substr(0, 2)), today.year), month = number(part.substr(2, 2));
        const int day = number(part.substr(4, 2));
        // Day 00 is resolved through the length of the month: 270200 read in 2026 gives
        // 2027-02-28. The note starts with " (", which decode_element searches for when it inserts
        // a time, so the two must stay in step.
        if (day == 0) return Piece{iso_date(year, month, days_in_month(year, month)) + " (day 00: the month's last)", Piece::Date};
        return Piece{iso_date(year, month, day), Piece::Date};
    }
    case Linter::yyyymmdd:
        return Piece{iso_date(number(part.substr(0, 4)), number(part.substr(4, 2)), number(part.substr(6, 2))),
                     Piece::Date};
    case Linter::hhmi: return Piece{two(number(part.substr(0, 2))) + ":" + std::string(part.substr(2, 2)), Piece::Time};
    case Linter::hh: return Piece{std::string(part), Piece::Time};
    case Linter::mi:
    // The colon is part of the piece, so minutes and seconds can be appended directly to the hours
    // before them.
    case Linter::ss: return Piece{":" + std::string(part), Piece::Time};
    case Linter::iso3166:
    case Linter::iso3166999:
        // Answered before the lookup, since 999 stands for no country.
        if (part == "999") return Piece{"999 (no ISO 3166 country)"};
        if (const Country *c = country_by_numeric(part)) return Piece{country_text(*c)};
        return std::nullopt;
    case Linter::iso3166alpha2:
        if (const Country *c = country_by_alpha2(part)) return Piece{country_text(*c)};
        return std::nullopt;
    case Linter::iso4217:
        if (const Currency *c = currency_by_numeric(part)) return Piece{std::string(c->alpha3) + " " + c->name};
        return std::nullopt;
    case Linter::iso5218: {
        static constexpr const char *kSexes[] = {"not known", "male", "female", "", "", "", "", "", "", "not applicable"};
        return Piece{kSexes[part[0] - '0']};
    }
    case Linter::yesno: return Piece{part == "1" ? "yes" : "no"};
    case Linter::winding: return Piece{part == "0" ? "winding face out" : part == "1" ? "winding face in" : "winding undefined"};
    case Linter::pieceoftotal: {
        // The two halves have equal width, and number drops their leading zeros: "0205" gives
        // "piece 2 of 5".
        const size_t half = part.size() / 2;
        return Piece{"piece " + std::to_string(number(part.substr(0, half))) + " of " +
                     std::to_string(number(part.substr(half)))};
    }
    case Linter::latitude: return Piece{"latitude " + degrees(part, 900000000)};
    case Linter::longitude: return Piece{"longitude " + degrees(part, 1800000000)};
    default: return std::nullopt;
    }
}

// The components' parts of the data, as the lint splits them; stops where
// the data is too short for a component.
std::vector<std::string_view> component_parts(const AiEntry &entry, std::string_view data) {
    // Parts are added in component order without gaps, so parts[k] belongs to entry.components[k];
    // decode_element depends on that.
    std::vector<std::string_view> parts;
    size_t at = 0;
    for (size_t k = 0; k < entry.component_count; ++k) {
        const Component &c = entry.components[k];
        const size_t left = data.size() - at;
        // Ends the split rather than skipping a component, which would shift the later ones. An
        // optional component with no data left gives no part, not an empty one.
        if ((left == 0 && c.optional) || left < c.min) break;
        // Each component takes as much as its maximum allows, so one of variable length leaves
        // data for the next only beyond that maximum.
        const size_t take = std::min<size_t>(left, c.max);
        parts.push_back(data.substr(at, take));
        at += take;
    }
    return parts;
}

// The value is the last part, whatever comes before it. The fourth digit of the AI places the
// point: with AI 3103, "001250" becomes "1.250 kg".
std::string decode_measure(const MeasureRow &row, const AiEntry &entry, std::string_view data) {
    const std::vector<std::string_view> parts = component_parts(entry, data);
    const size_t decimals = size_t(entry.ai[3] - '0');
    if (parts.empty() || !digits_only(parts.back())) return "";
    const std::string value = with_point(parts.back(), decimals);
    switch (row.counts) {
    case Counts::Measure: return value + " " + row.unit;
    case Counts::Percent: return value + " %";
    case Counts::Amount:
    case Counts::PerUnit: return value + " " + row.unit;
    case Counts::Priced: {
        // A priced amount needs both parts, currency first: with AI 3932, "978" and "1250" give
        // "12.50 EUR". An unknown currency empties the whole result, so that no bare number is
        // shown as money.
        const Currency *c = parts.size() == 2 ? currency_by_numeric(parts[0]) : nullptr;
        return c ? value + " " + c->alpha3 : "";
    }
    }
    return "";
}

}  // namespace

CivilDate today_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // gmtime_r fills the local t, so concurrent calls share no buffer. Its years count from 1900
    // and its months from 0, hence the additions below.
    gmtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

// Measures the distance within the current century, then moves by a century when it is out of the
// window. Read in 2027, 77 is 50 ahead and stays 2077, while 78 is 51 ahead and becomes 1978. Read
// in 2060, 10 is 50 behind and becomes 2110.
int full_year(int yy, int current_year) {
    const int century = current_year - current_year % 100;
    const int ahead = yy - current_year % 100;
    if (ahead > 50) return century - 100 + yy;
    if (ahead <= -50) return century + 100 + yy;
    return century + yy;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be at least 1; the remainder wraps months past 12, so 13 counts as January.
    return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

const char *measure_unit(std::string_view ai) {
    const MeasureRow *row = measure_row(ai);
    return row ? row->unit : nullptr;
}

std::string decode_element(const AiEntry &entry, std::string_view data, CivilDate today) {
    // Measures leave here, so their components never add pieces of their own, such as a separate
    // currency name.
    if (const MeasureRow *row = measure_row(entry.ai)) return decode_measure(*row, entry, data);
    const std::vector<std::string_view> parts = component_parts(entry, data);
    std::vector<Piece> pieces;
    for (size_t k = 0; k < parts.size(); ++k) {
        const Component &c = entry.components[k];
        for (size_t l = 0; l < c.linter_count; ++l) {
            std::optional<Piece> p = linter_piece(c.linters[l], parts[k], today);
            if (!p) continue;
            // Only the last piece is looked at. A time with nothing suitable before it becomes a
            // piece itself, and later minutes or seconds can still join it.
            if (p->kind == Piece::Time && !pieces.empty() && pieces.back().kind != Piece::Plain) {
                // A time after its date: "2027-12-31T13:45".
                std::string &before = pieces.back().text;
                // The time goes ahead of a note in brackets: "2027-02-28 (day 00: ...)" becomes
                // "2027-02-28T13:45 (day 00: ...)".
                const size_t note = before.find(" (");
                const std::string time = (pieces.back().kind == Piece::Date ? "T" : "") + p->text;
                before.insert(note == std::string::npos ? before.size() : note, time);
                // Marks that the "T" has been written: after "T13", a following ":45" is added
                // without a second one.
                pieces.back().kind = Piece::Time;
            } else {
                pieces.push_back(std::move(*p));
            }
        }
    }
    std::string out;
    for (const Piece &p : pieces) out += (out.empty() ? "" : ", ") + p.text;
    return out;
}

}  // namespace scanhost::gs1rules
