// Element data decoded by today's dictionary: a table of each kind, read on
// a fixed day so that the century of two-digit years is known.
#include <gtest/gtest.h>

#include "gs1rules/decode.h"
#include "gs1rules/linters.h"

using namespace scanhost::gs1rules;

namespace {

constexpr CivilDate kToday{2026, 12, 24};

std::string decoded(const char *ai, const char *data) {
    const AiEntry *entry = Dictionary::today().find(ai);
    EXPECT_NE(entry, nullptr) << ai;
    return entry ? decode_element(*entry, data, kToday) : "";
}

// GS1's window: up to 50 years ahead stays in this century, 51 or more
// ahead is the previous one, 50 or more behind the next one.
TEST(Decoded, CenturyOfTwoDigitYears) {
    struct Case {
        int yy, current, year;
    } const cases[] = {
        {26, 2026, 2026}, {76, 2026, 2076}, {77, 2026, 1977}, {99, 2026, 1999}, {0, 2026, 2000},
        {50, 2000, 2050}, {51, 2000, 1951}, {31, 2080, 2031}, {30, 2080, 2130}, {0, 2099, 2100},
        {49, 2099, 2149}, {50, 2099, 2050},
    };
    for (const Case &c : cases) EXPECT_EQ(full_year(c.yy, c.current), c.year) << c.yy << " in " << c.current;
}

TEST(Decoded, EachKind) {
    struct Case {
        const char *ai, *data, *text;
    } const cases[] = {
        // dates, day 00 as the month's last day, the century by the window
        {"17", "271231", "2027-12-31"},
        {"17", "270200", "2027-02-28 (day 00: the month's last)"},
        {"15", "280200", "2028-02-29 (day 00: the month's last)"},
        {"11", "760101", "2076-01-01"},
        {"11", "770101", "1977-01-01"},
        {"7250", "19800115", "1980-01-15"},
        // times onto their dates
        {"7003", "2712311345", "2027-12-31T13:45"},
        {"7251", "198001151230", "1980-01-15T12:30"},
        {"8008", "27123113", "2027-12-31T13"},
        {"8008", "271231134530", "2027-12-31T13:45:30"},
        {"7011", "271231", "2027-12-31"},
        // measures: the AI's last digit places the decimal point
        {"3103", "001250", "1.250 kg"},
        {"3100", "000042", "42 kg"},
        {"3205", "000001", "0.00001 lb"},
        {"3140", "000100", "100 m²"},
        {"3372", "000150", "1.50 kg/m²"},
        {"3612", "000150", "1.50 gal (US)"},
        {"3695", "123456", "1.23456 yd³"},
        // amounts: local, with their ISO 4217 currency, percentages
        {"3922", "1250", "12.50 in the local currency"},
        {"3932", "97812345", "123.45 EUR"},
        {"3911", "8401", "0.1 USD"},
        {"3941", "0125", "12.5 %"},
        {"3952", "000125", "1.25 in the local currency per unit of measure"},
        // countries by their alpha codes
        {"422", "276", "DE/DEU Germany"},
        {"423", "276250", "DE/DEU Germany, FR/FRA France"},
        {"4307", "JP", "JP/JPN Japan"},
        {"7030", "999ABC", "999 (no ISO 3166 country)"},
        // check digits and check pairs, right and wrong
        {"01", "09520123456788", "check digit 8 right"},
        {"01", "09520123456789", "check digit 9 wrong (should be 8)"},
        {"00", "106141412345678908", "check digit 8 right"},
        {"8013", "1987654Ad4X4bL5ttr2310c2K", "check characters 2K right"},
        {"8013", "1987654Ad4X4bL5ttr2310c2L", "check characters 2L wrong (should be 2K)"},
        {"8006", "095201234567880102", "check digit 8 right, piece 1 of 2"},
        // the smaller code lists
        {"7252", "1", "male"},
        {"4321", "1", "yes"},
        {"4309", "14252000001934050000", "latitude 52.5200000, longitude 13.4050000"},
        {"4309", "00000000000000000001", "latitude -90.0000000, longitude -179.9999999"},
        {"8001", "01234567890111", "winding face in"},
        // nothing to decode, or a part its linter refuses (the lint says why)
        {"10", "ABC", ""},
        {"17", "271301", ""},
        {"422", "000", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(decoded(c.ai, c.data), c.text) << "(" << c.ai << ")" << c.data;
}

// Every measure and amount of the dictionary has its unit in the table.
TEST(Decoded, EveryMeasureHasItsUnit) {
    size_t measures = 0;
    for (const AiEntry &e : Dictionary::today().entries()) {
        const bool measure = e.ai.size() == 4 && ((e.ai >= "3100" && e.ai < "3700") || (e.ai >= "3900" && e.ai < "3960"));
        if (!measure) continue;
        ++measures;
        EXPECT_NE(measure_unit(e.ai), nullptr) << e.ai << " " << e.title;
    }
    EXPECT_GT(measures, 300u);
    EXPECT_EQ(measure_unit("3700"), nullptr);
    EXPECT_STREQ(measure_unit("3105"), "kg");
}

// The names hold every code the linters take, and no other.
TEST(Decoded, CodeNamesMatchTheLintersLists) {
    for (int n = 0; n < 1000; ++n) {
        const std::string code = std::string(1, char('0' + n / 100)) + char('0' + n / 10 % 10) + char('0' + n % 10);
        EXPECT_EQ(country_by_numeric(code) != nullptr, is_iso3166_numeric(code)) << code;
        EXPECT_EQ(currency_by_numeric(code) != nullptr, is_iso4217_numeric(code)) << code;
    }
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b) {
            const std::string code{a, b};
            EXPECT_EQ(country_by_alpha2(code) != nullptr, is_iso3166_alpha2(code)) << code;
        }
    EXPECT_STREQ(country_by_numeric("392")->alpha3, "JPN");
    EXPECT_STREQ(currency_by_numeric("392")->alpha3, "JPY");
}

}  // namespace
