// An element's data as its reader means it: dates in ISO 8601, times,
// quantities with their implied decimal point and unit, amounts with their
// currency, ISO codes by their alpha codes, check digits right or wrong.
// Driven by the dictionary's format components and linters, and for the
// measures and amounts by a table of AI ranges.
#pragma once

#include <string>
#include <string_view>

#include "gs1rules/dictionary.h"

namespace scanhost::gs1rules {

struct CivilDate {
    int year = 2000, month = 1, day = 1;
};
CivilDate today_utc();

// The year of a two-digit year YY read in `current_year`, by GS1's sliding
// window: more than 50 years ahead is the previous century, 50 or more
// years behind the next one, otherwise the current century.
int full_year(int yy, int current_year);

// Days in a month of a year (Gregorian).
int days_in_month(int year, int month);

// The unit of a measure, or what an amount counts, of a four-digit AI
// 310n to 369n or 390n to 395n; nullptr for the others.
const char *measure_unit(std::string_view ai);

// The data decoded, its parts separated by ", ": "2027-12-31",
// "1.250 kg", "12.50 EUR", "DE/DEU Germany", "check digit 8 right".
// Empty when the data says nothing beyond its characters (a lot number),
// and for a part that fails its linter (the lint says why), save a check
// digit, which is stated as wrong.
std::string decode_element(const AiEntry &entry, std::string_view data, CivilDate today);
inline std::string decode_element(const AiEntry &entry, std::string_view data) {
    return decode_element(entry, data, today_utc());
}

// The ISO code lists by numeric code (code_names.cpp).
struct Country {
    const char *numeric, *alpha2, *alpha3, *name;
};
struct Currency {
    const char *numeric, *alpha3, *name;
};
const Country *country_by_numeric(std::string_view code);
const Country *country_by_alpha2(std::string_view code);
const Currency *currency_by_numeric(std::string_view code);

}  // namespace scanhost::gs1rules
