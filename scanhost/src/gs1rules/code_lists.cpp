// The code lists that linters look codes up in, each sorted.
//
// ISO 3166-1 (numeric and alpha-2) and ISO 4217 (numeric, current codes):
// Debian's iso-codes 4.15.0 (/usr/share/iso-codes/json). Package types: the
// codes of UN/ECE Recommendation 21 (its current list, deleted codes left
// out) and the three-character codes GS1 adds for AI (7041).
#include <algorithm>
#include <iterator>
#include <string_view>

#include "gs1rules/linters.h"

namespace scanhost::gs1rules {

namespace {

// Each entry is a three-character string, not a number, so leading zeros count: "004" is an entry
// and "4" is not. With all entries the same width, text order and numeric order agree, and a new
// code goes in at its numeric place. The last entry is "894", so "999" misses here and a caller
// that wants to accept it has to test for it separately.
constexpr std::string_view kIso3166Numeric[] = {
    "004", "008", "010", "012", "016", "020", "024", "028", "031", "032", "036", "040", "044", "048", "050", "051",
    "052", "056", "060", "064", "068", "070", "072", "074", "076", "084", "086", "090", "092", "096", "100", "104",
    "108", "112", "116", "120", "124", "132", "136", "140", "144", "148", "152", "156", "158", "162", "166", "170",
    "174", "175", "178", "180", "184", "188", "191", "192", "196", "203", "204", "208", "212", "214", "218", "222",
    "226", "231", "232", "233", "234", "238", "239", "242", "246", "248", "250", "254", "258", "260", "262", "266",
    "268", "270", "275", "276", "288", "292", "296", "300", "304", "308", "312", "316", "320", "324", "328", "332",
    "334", "336", "340", "344", "348", "352", "356", "360", "364", "368", "372", "376", "380", "384", "388", "392",
    "398", "400", "404", "408", "410", "414", "417", "418", "422", "426", "428", "430", "434", "438", "440", "442",
    "446", "450", "454", "458", "462", "466", "470", "474", "478", "480", "484", "492", "496", "498", "499", "500",
    "504", "508", "512", "516", "520", "524", "528", "531", "533", "534", "535", "540", "548", "554", "558", "562",
    "566", "570", "574", "578", "580", "581", "583", "584", "585", "586", "591", "598", "600", "604", "608", "612",
    "616", "620", "624", "626", "630", "634", "638", "642", "643", "646", "652", "654", "659", "660", "662", "663",
    "666", "670", "674", "678", "682", "686", "688", "690", "694", "702", "703", "704", "705", "706", "710", "716",
    "724", "728", "729", "732", "740", "744", "748", "752", "756", "760", "762", "764", "768", "772", "776", "780",
    "784", "788", "792", "795", "796", "798", "800", "804", "807", "818", "826", "831", "832", "833", "834", "840",
    "850", "854", "858", "860", "862", "876", "882", "887", "894"
};

// Upper case only, in plain character order. Nothing folds case before the search, so "DE" is
// found and "de" is not. It has 249 entries, as many as the numeric country table above, but the
// two are sorted independently: the same index in both does not mean the same country.
constexpr std::string_view kIso3166Alpha2[] = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA", "BB",
    "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ", "BR", "BS", "BT", "BV", "BW", "BY",
    "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CU", "CV", "CW", "CX",
    "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK",
    "FM", "FO", "FR", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR", "GS",
    "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IM", "IN", "IO", "IQ", "IR",
    "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH", "MK",
    "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE",
    "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM",
    "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE", "SG",
    "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "SS", "ST", "SV", "SX", "SY", "SZ", "TC", "TD", "TF",
    "TG", "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY",
    "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "YE", "YT", "ZA", "ZM", "ZW"
};

// Kept apart from the country numbers although many values occur in both. "840" is in each table,
// but "276" is only a country here and "978" only a currency, so searching the wrong table would
// give plausible answers for some codes and wrong ones for others. Leading zeros are part of the
// entry, as in "008".
constexpr std::string_view kIso4217Numeric[] = {
    "008", "012", "032", "036", "044", "048", "050", "051", "052", "060", "064", "068", "072", "084", "090", "096",
    "104", "108", "116", "124", "132", "136", "144", "152", "156", "170", "174", "188", "191", "192", "203", "208",
    "214", "222", "230", "232", "238", "242", "262", "270", "292", "320", "324", "328", "332", "340", "344", "348",
    "352", "356", "360", "364", "368", "376", "388", "392", "398", "400", "404", "408", "410", "414", "417", "418",
    "422", "426", "430", "434", "446", "454", "458", "462", "480", "484", "496", "498", "504", "512", "516", "524",
    "532", "533", "548", "554", "558", "566", "578", "586", "590", "598", "600", "604", "608", "634", "643", "646",
    "654", "682", "690", "694", "702", "704", "706", "710", "728", "748", "752", "756", "760", "764", "776", "780",
    "784", "788", "800", "807", "818", "826", "834", "840", "858", "860", "882", "886", "901", "925", "926", "927",
    "928", "929", "930", "931", "932", "933", "934", "936", "938", "940", "941", "943", "944", "946", "947", "948",
    "949", "950", "951", "952", "953", "955", "956", "957", "958", "959", "960", "961", "962", "963", "964", "965",
    "967", "968", "969", "970", "971", "972", "973", "975", "976", "977", "978", "979", "980", "981", "984", "985",
    "986", "990", "994", "997", "999"
};

// Two- and three-character codes share one sorted table, so the order is that of strings and not
// of lengths. Digits come before letters ("44" before "4A", "B4" before "BA"), and a code comes
// directly before the longer ones it begins: "AP", "APE", "AT". Appending the three-character
// codes at the end, or grouping them by length, would break the binary search.
constexpr std::string_view kPackageTypes[] = {
    "1A", "1B", "1D", "1F", "1G", "1W", "2C", "3A", "3H", "43", "44", "4A", "4B", "4C", "4D", "4F", "4G", "4H",
    "5H", "5L", "5M", "6H", "6P", "7A", "7B", "8A", "8B", "8C", "AA", "AB", "AC", "AD", "AE", "AF", "AG", "AH",
    "AI", "AJ", "AL", "AM", "AP", "APE", "AT", "AV", "B4", "BA", "BB", "BC", "BD", "BE", "BF", "BG", "BH", "BI",
    "BJ", "BK", "BL", "BM", "BN", "BO", "BP", "BQ", "BR", "BRI", "BS", "BT", "BU", "BV", "BW", "BX", "BY", "BZ",
    "CA", "CB", "CBL", "CC", "CCE", "CD", "CE", "CF", "CG", "CH", "CI", "CJ", "CK", "CL", "CM", "CN", "CO", "CP",
    "CQ", "CR", "CS", "CT", "CU", "CV", "CW", "CX", "CY", "CZ", "DA", "DB", "DC", "DG", "DH", "DI", "DJ", "DK",
    "DL", "DM", "DN", "DP", "DPB", "DPC", "DPT", "DR", "DS", "DT", "DU", "DV", "DW", "DX", "DY", "EC", "ED", "EE",
    "EF", "EG", "EH", "EI", "EN", "FB", "FC", "FD", "FE", "FI", "FL", "FO", "FOB", "FP", "FR", "FT", "FW", "FX",
    "GB", "GI", "GL", "GR", "GU", "GY", "GZ", "HA", "HB", "HC", "HG", "HN", "HR", "IA", "IB", "IC", "ID", "IE",
    "IF", "IG", "IH", "IK", "IL", "IN", "IZ", "JB", "JC", "JG", "JR", "JT", "JY", "KG", "KI", "LAB", "LE", "LG",
    "LT", "LU", "LV", "LZ", "MA", "MB", "MC", "ME", "MPE", "MR", "MS", "MT", "MW", "MX", "NA", "NE", "NF", "NG",
    "NS", "NT", "NU", "NV", "O1", "O2", "O3", "O4", "O5", "O6", "O7", "O8", "O9", "OA", "OB", "OC", "OD", "OE",
    "OF", "OG", "OH", "OI", "OJ", "OK", "OL", "OM", "ON", "OP", "OQ", "OR", "OS", "OT", "OU", "OV", "OW", "OX",
    "OY", "OZ", "P1", "P2", "P3", "P4", "PA", "PB", "PC", "PD", "PE", "PF", "PG", "PH", "PI", "PJ", "PK", "PL",
    "PLP", "PN", "PO", "POP", "PP", "PR", "PT", "PU", "PUE", "PV", "PX", "PY", "PZ", "QA", "QB", "QC", "QD", "QF",
    "QG", "QH", "QJ", "QK", "QL", "QM", "QN", "QP", "QQ", "QR", "QS", "RB1", "RB2", "RB3", "RCB", "RD", "RG", "RJ",
    "RK", "RL", "RO", "RT", "RZ", "SA", "SB", "SC", "SD", "SE", "SEC", "SH", "SI", "SK", "SL", "SM", "SO", "SP",
    "SS", "ST", "STL", "SU", "SV", "SW", "SY", "SZ", "T1", "TB", "TC", "TD", "TE", "TEV", "TG", "TI", "TK", "TL",
    "TN", "TO", "TR", "TRE", "TS", "TT", "TTE", "TU", "TV", "TW", "TWE", "TY", "TZ", "UC", "UN", "VA", "VG", "VI",
    "VK", "VL", "VN", "VO", "VP", "VQ", "VR", "VS", "VY", "WA", "WB", "WC", "WD", "WF", "WG", "WH", "WJ", "WK",
    "WL", "WM", "WN", "WP", "WQ", "WR", "WRP", "WS", "WT", "WU", "WV", "WW", "WX", "WY", "WZ", "X11", "X12", "X15",
    "X16", "X17", "X18", "X19", "X20", "XA", "XB", "XC", "XD", "XF", "XG", "XH", "XJ", "XK", "YA", "YB", "YC", "YD",
    "YF", "YG", "YH", "YJ", "YK", "YL", "YM", "YN", "YP", "YQ", "YR", "YS", "YT", "YV", "YW", "YX", "YY", "YZ",
    "ZA", "ZB", "ZC", "ZD", "ZF", "ZG", "ZH", "ZJ", "ZK", "ZL", "ZM", "ZN", "ZP", "ZQ", "ZR", "ZS", "ZT", "ZU",
    "ZV", "ZW", "ZX", "ZY", "ZZ"
};

// Taking the array by reference lets the compiler deduce N, so std::end knows where each table
// stops and no count has to be kept in step when a code is added. A plain pointer parameter would
// lose that size. The code is a view with its own length, so a slice of a longer element string
// can be looked up without a copy or a terminating zero.
template <size_t N> bool listed(const std::string_view (&list)[N], std::string_view code) {
    // Needs the table in ascending string_view order, which nothing here checks: an entry out of
    // place can make codes that are present come back as missing. The search finds the first entry
    // not less than the code, then asks whether the two are equal. For "005" in the numeric
    // country table it stops at "008" and returns false; for "900" it runs off the end, also
    // false. An empty code sorts before every entry and is false too.
    return std::binary_search(std::begin(list), std::end(list), code);
}

}  // namespace

// The whole view must equal an entry, so the caller passes exactly the three digits. Two country
// codes run together, such as "276250", are not split here and give false.
bool is_iso3166_numeric(std::string_view code) { return listed(kIso3166Numeric, code); }
// Takes the two letters as they stand in the data; a lower-case or padded code gives false.
bool is_iso3166_alpha2(std::string_view code) { return listed(kIso3166Alpha2, code); }
// Tells only that the currency number is listed. An amount that follows the code in the same data
// must be cut off first, since "9781250" matches no entry while "978" does.
bool is_iso4217_numeric(std::string_view code) { return listed(kIso4217Numeric, code); }
// No prefix matching: "APE" is found as its own entry, not through "AP", and "APX" is false
// although "AP" is listed. A two-character code filled up with a blank to three characters is
// false as well.
bool is_package_type(std::string_view code) { return listed(kPackageTypes, code); }

}  // namespace scanhost::gs1rules
