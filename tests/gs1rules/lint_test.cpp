// The linters on known values, and the lint of whole element strings: the
// split of the raw and bracketed forms, where problems are placed, the
// associations, repeats and the symbologies' rules; the table's generator
// on broken dictionary files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "gs1rules/lint.h"

using namespace scanhost::gs1rules;

namespace {

// One call of one linter on the data of one component, without its AI, and the first error
// expected from it.
struct LinterCase {
    Linter linter;
    const char *data;
    LintError error;
    // Offset from 0 in data where the error begins. For the GTIN ending in 7 it is 13, the check
    // digit. For 230229 it is 4, the day, since 2023 has no 29 February. Rows without an error
    // carry 0, which is not compared.
    uint16_t position;
};

// Published values where there are some (GTINs, the GMN and IBAN examples).
const LinterCase kLinterCases[] = {
    {Linter::csum, "09520123456788", LintError::None, 0},
    {Linter::csum, "09520123456787", LintError::CheckDigit, 13},
    {Linter::csum, "4006381333931", LintError::None, 0},
    {Linter::csum, "376104250021234569", LintError::None, 0},
    {Linter::csumalpha, "1987654Ad4X4bL5ttr2310c2K", LintError::None, 0},
    {Linter::csumalpha, "1987654Ad4X4bL5ttr2310c2L", LintError::CheckPair, 23},
    {Linter::csumalpha, "1987654Ad4X4bL5ttr2310c1K", LintError::CheckPairCharacter, 23},
    {Linter::csumalpha, "K", LintError::TooShortForCheckPair, 0},
    {Linter::gcppos1, "952A", LintError::GcpNotDigits, 3},
    {Linter::gcppos1, "952", LintError::TooShortForGcp, 0},
    {Linter::gcppos2, "09520", LintError::None, 0},
    {Linter::gcppos2, "0952", LintError::TooShortForGcp, 1},
    {Linter::yymmd0, "240200", LintError::None, 0},
    {Linter::yymmd0, "240229", LintError::None, 0},
    {Linter::yymmd0, "230229", LintError::Day, 4},
    {Linter::yymmd0, "241301", LintError::Month, 2},
    {Linter::yymmd0, "240001", LintError::Month, 2},
    {Linter::yymmdd, "240100", LintError::Day, 4},
    {Linter::yymmdd, "240431", LintError::Day, 4},
    {Linter::yyyymmdd, "20000229", LintError::None, 0},
    {Linter::yyyymmdd, "19000229", LintError::Day, 6},
    {Linter::hhmi, "0000", LintError::None, 0},
    {Linter::hhmi, "2400", LintError::Hour, 0},
    {Linter::hh, "23", LintError::None, 0},
    {Linter::ss, "60", LintError::Second, 0},
    {Linter::iso3166, "392", LintError::None, 0},
    {Linter::iso3166, "999", LintError::Country, 0},
    {Linter::iso3166999, "999", LintError::None, 0},
    {Linter::iso3166alpha2, "JP", LintError::None, 0},
    {Linter::iso3166alpha2, "jp", LintError::CountryAlpha2, 0},
    {Linter::iso4217, "392", LintError::None, 0},
    {Linter::iso4217, "393", LintError::Currency, 0},
    {Linter::iso5218, "2", LintError::None, 0},
    {Linter::iban, "DE89370400440532013000", LintError::None, 0},
    {Linter::iban, "DE89370400440532013001", LintError::IbanCheck, 2},
    {Linter::iban, "XX89370400440532013000", LintError::IbanCountry, 0},
    {Linter::iban, "DE8937040044053201300a", LintError::IbanCharacter, 21},
    {Linter::iban, "DEX9", LintError::IbanTooShort, 0},
    {Linter::pcenc, "a%2Fb%41", LintError::None, 0},
    {Linter::pcenc, "a%2G", LintError::PercentEscape, 1},
    {Linter::pcenc, "ab%", LintError::PercentEscape, 2},
    {Linter::pieceoftotal, "0101", LintError::None, 0},
    {Linter::pieceoftotal, "0001", LintError::PieceZero, 0},
    {Linter::pieceoftotal, "0100", LintError::TotalZero, 2},
    {Linter::nonzero, "0010", LintError::None, 0},
    {Linter::winding, "1", LintError::None, 0},
    {Linter::latitude, "0000000000", LintError::None, 0},
    {Linter::longitude, "3600000000", LintError::None, 0},
    {Linter::mediatype, "10", LintError::None, 0},
    {Linter::mediatype, "00", LintError::MediaType, 0},
    {Linter::mediatype, "79", LintError::MediaType, 0},
    {Linter::packagetype, "1A", LintError::None, 0},
    {Linter::packagetype, "SX", LintError::PackageType, 0},  // deleted from the list
    {Linter::importeridx, "-", LintError::None, 0},
    {Linter::posinseqslash, "2/2", LintError::None, 0},
    {Linter::posinseqslash, "0/2", LintError::Sequence, 0},
    {Linter::posinseqslash, "1-2", LintError::Sequence, 0},
    {Linter::nozeroprefix, "0", LintError::None, 0},
    {Linter::hasnondigit, "12A", LintError::None, 0},
    // Primary prefix 0614141 (VLI 1), offer 123456, save value 12 (VLI 2),
    // requirement 1, code 0, family 456; a second purchase of the primary
    // prefix (9); serial 1234567890 (VLI 4).
    {Linter::couponcode, "10614141123456212110456" "121411239" "541234567890", LintError::None, 0},
    {Linter::couponcode, "0061414165432151101233251231" "90000", LintError::None, 0},
    {Linter::couponcode, "7061414165432", LintError::CouponLengthIndicator, 0},
    {Linter::couponcode, "00614141654321511012", LintError::CouponEnded, 18},
    {Linter::couponcode, "0061414165432151101239000033251231", LintError::CouponField, 26},  // 3 after 9
    {Linter::couponcode, "0061414165432151101233251301", LintError::CouponDate, 22},
    {Linter::couponcode, "0061414165432151151233251231", LintError::CouponCode, 17},
    {Linter::couponcode, "006141416543215110123A", LintError::NotDigit, 21},
    {Linter::couponposoffer, "0" "212345678" "000001" "3123456789", LintError::None, 0},
    {Linter::couponposoffer, "2", LintError::CouponCode, 0},
    {Linter::couponposoffer, "0" "7", LintError::CouponLengthIndicator, 1},
};

// Pairs of rows show where a rule turns. Day 00 passes yymmd0 and fails yymmdd, 29 February passes
// in 2000 and fails in 1900, and country 999 passes iso3166999 alone. A new linter needs a row
// that passes and one that fails at a known position.
TEST(Gs1Linters, KnownValues) {
    for (const LinterCase &c : kLinterCases) {
        const LintResult r = lint(c.linter, c.data);
        EXPECT_EQ(r.error, c.error) << linter_name(c.linter) << " " << c.data << ": " << lint_error_text(r.error);
        // The position has a meaning only together with an error, so nothing is required of it
        // after a pass.
        if (c.error != LintError::None) {
            EXPECT_EQ(r.position, c.position) << linter_name(c.linter) << " " << c.data;
        }
    }
}

// Walks the error values by number up to kLintErrorCount, so an error added to the enum without a
// name or text of its own is caught here.
TEST(Gs1Linters, EveryErrorHasANameAndAText) {
    std::set<std::string> names;
    for (size_t e = 0; e < kLintErrorCount; ++e) {
        // insert reports false for a name already in the set. Two errors with one name could not
        // be told apart in output that gives the name alone. The texts need only be non-empty.
        EXPECT_TRUE(names.insert(lint_error_name(LintError(e))).second) << e;
        EXPECT_STRNE(lint_error_text(LintError(e)), "");
    }
}

// The ISO code lists against Debian's iso-codes, which they were taken
// from: every code there is accepted, and no other.
TEST(Gs1Linters, CodeListsAreIsoCodesLists) {
    // Collects one field of the rows of a list as a set, so order and repeats in the JSON file do
    // not matter.
    auto codes = [](const char *file, const char *list, const char *field) {
        std::ifstream in(std::string("/usr/share/iso-codes/json/") + file);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a lambda that returns a set. The empty set returned below then fails the comparisons
        // too.
        EXPECT_TRUE(in) << file << ": the iso-codes package (scripts/setup.sh) is missing";
        std::set<std::string> out;
        if (!in) return out;
        const nlohmann::json j = nlohmann::json::parse(in);
        // Rows without the field are passed over, since at() would throw on them.
        for (const auto &row : j.at(list))
            if (row.contains(field)) out.insert(row.at(field).get<std::string>());
        return out;
    };
    const std::set<std::string> numeric = codes("iso_3166-1.json", "3166-1", "numeric");
    const std::set<std::string> alpha2 = codes("iso_3166-1.json", "3166-1", "alpha_2");
    const std::set<std::string> currencies = codes("iso_4217.json", "4217", "numeric");
    std::set<std::string> accepted_numeric, accepted_currencies, accepted_alpha2;
    // Tries the thousand three-digit codes, so the comparison finds codes accepted in excess as
    // well as codes refused wrongly.
    for (int n = 0; n < 1000; ++n) {
        char code[4];
        // The zeros in front belong to the code: 8 is tried as "008". Three digits and the closing
        // NUL fill the four bytes.
        std::snprintf(code, sizeof code, "%03d", n);
        if (is_iso3166_numeric(code)) accepted_numeric.insert(code);
        if (is_iso4217_numeric(code)) accepted_currencies.insert(code);
    }
    // The 676 pairs of capital letters. Small letters are covered by the "jp" row of the linter
    // table.
    for (char a = 'A'; a <= 'Z'; ++a)
        for (char b = 'A'; b <= 'Z'; ++b)
            if (is_iso3166_alpha2(std::string{a, b})) accepted_alpha2.insert(std::string{a, b});
    // Keeps the comparison from passing on two empty or nearly empty sets.
    EXPECT_GT(numeric.size(), 240u);
    EXPECT_EQ(accepted_numeric, numeric);
    EXPECT_EQ(accepted_alpha2, alpha2);
    EXPECT_EQ(accepted_currencies, currencies);
}

// A whole read and the exact list of problems expected from it, in the order they are reported. An
// empty list means a valid read.
struct ReadCase {
    const char *text;
    // Chooses the parser: lint_hri for text with bracketed AIs, lint_raw for element strings with
    // GS bytes.
    bool hri;
    Symbology symbology;
    // The AI is empty where a problem belongs to no single element, such as a stray separator or a
    // read too long for its symbology. The position counts from 0 in text. It points at the AI for
    // associations and repeats, and at the data or the offending character for bad content.
    std::vector<std::tuple<ProblemKind, std::string, size_t>> problems;  // kind, AI, position
};

// In the too-long row the lot's data starts at 18 and runs on over "21X" to 22 characters; 20 are
// allowed, so the excess begins at 18 + 20 = 38. The literals are split after \x1d because the hex
// escape would otherwise take in the digits that follow. The long (10)(21) read has 16 + 22 + 14 =
// 52 characters, above the 48 of GS1-128. The last row has 56 and still fits DataBar Expanded,
// where digits take less room than letters.
const ReadCase kReads[] = {
    {"(01)09520123456788(17)251231(10)ABC", true, Symbology::Gs1_128, {}},
    {"010952012345678817251231" "10ABC", false, Symbology::Gs1_128, {}},
    // Separators: none needed after predefined-length elements, one accepted there.
    {"0109520123456788\x1d" "10ABC", false, Symbology::None, {}},
    {"\x1d" "0109520123456788", false, Symbology::None, {{ProblemKind::Separator, "", 0}}},
    {"10ABC\x1d\x1d" "0109520123456788", false, Symbology::None, {{ProblemKind::Separator, "", 6}}},
    {"0109520123456788" "10ABC\x1d", false, Symbology::None, {{ProblemKind::Separator, "", 21}}},
    // A missing separator: the lot swallows the next AI.
    {"0109520123456788" "10ABC" "17251231", false, Symbology::None, {}},
    {"0109520123456788" "10ABCDEFGHIJKLMNOPQRS" "21X", false, Symbology::None, {{ProblemKind::TooLong, "10", 38}}},
    // AIs not in today's dictionary, named by their length where it is known.
    {"0109520123456788" "8100123456", false, Symbology::None, {{ProblemKind::UnknownAi, "8100", 16}}},
    {"0109520123456788" "05123", false, Symbology::None, {{ProblemKind::UnknownAi, "0512", 16}}},
    {"(01)09520123456788(8101)1", true, Symbology::None, {{ProblemKind::UnknownAi, "8101", 19}}},
    {"", false, Symbology::None, {{ProblemKind::NoData, "", 0}}},
    {"0109520123456788" "10", false, Symbology::None, {{ProblemKind::NoData, "10", 16}}},
    // Positions in the bracketed text, escapes counted as written.
    {"(01)09520123456788(10)A\\(B\\)C(21)1 2", true, Symbology::None, {{ProblemKind::CharacterSet, "21", 34}}},
    {"(01)0952012345678(10)A", true, Symbology::None, {{ProblemKind::TooShort, "01", 4}}},
    // Associations and repeats.
    {"(10)ABC", true, Symbology::None, {{ProblemKind::Requires, "10", 1}}},
    {"(01)09520123456788(02)09520123456788(37)1(00)095201234567891235", true, Symbology::None,
     {{ProblemKind::Excludes, "01", 1}, {ProblemKind::Excludes, "02", 19}}},
    {"(250)A(01)09520123456788", true, Symbology::None, {{ProblemKind::Requires, "250", 1}}},
    {"(250)A(01)09520123456788(21)B", true, Symbology::None, {}},
    {"(7004)12(01)09520123456788", true, Symbology::None, {{ProblemKind::Requires, "7004", 1}}},
    {"(01)09520123456788(10)A(10)B", true, Symbology::None, {{ProblemKind::Duplicate, "10", 24}}},
    {"(01)09520123456788(10)A(10)A", true, Symbology::None, {}},
    {"(01)09520123456788(3103)000100(3102)001000", true, Symbology::None, {{ProblemKind::Excludes, "3103", 19}}},
    // Symbologies.
    {"(01)09520123456788", true, Symbology::DataBar, {}},
    {"(01)09520123456788(10)A", true, Symbology::DataBar, {{ProblemKind::Symbology, "", 0}}},
    {"(01)29520123456782", true, Symbology::DataBarLimited, {{ProblemKind::Symbology, "01", 4}}},
    {"(01)09520123456788(10)ABCDEFGHIJKLMNOPQRST(21)ABCDEFGHIJKL", true, Symbology::Gs1_128,
     {{ProblemKind::Symbology, "", 0}}},
    {"(01)09520123456788(10)ABCDEFGHIJKLMNOPQRST(21)ABCDEFGHIJKL", true, Symbology::DataBarExpanded,
     {{ProblemKind::Symbology, "", 0}}},
    {"(01)09520123456788(10)ABCDEFGHIJKLMNOPQRST(21)ABCDEFGHIJKL", true, Symbology::DataMatrix, {}},
    {"(01)09520123456788(3103)001234(15)251231(10)12345678901234567890", true, Symbology::DataBarExpanded, {}},
};

// Compares kind, AI and position but not the message, so the wording can change without touching
// the table.
TEST(Gs1Lint, ReadsAndWhereTheirProblemsLie) {
    for (const ReadCase &c : kReads) {
        const LintReport r = c.hri ? lint_hri(c.text, c.symbology) : lint_raw(c.text, c.symbology);
        std::string got;
        // Gathers the problems found into one text, shown with any failure below, since a bare
        // count would not say which problem was unexpected.
        for (const Problem &p : r.problems) got += "\n  " + std::string(problem_kind_name(p.kind)) + " " + p.ai + " at " +
                                                   std::to_string(p.position) + ": " + p.message;
        // The sizes must agree before the loop below indexes both lists. A failed ASSERT leaves
        // the test, so later rows are not tried. The read is escaped so that GS bytes show in the
        // message.
        ASSERT_EQ(r.problems.size(), c.problems.size()) << scanhost::escape_bytes({c.text, c.text + strlen(c.text)}) << got;
        for (size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_EQ(r.problems[i].kind, std::get<0>(c.problems[i])) << c.text << got;
            EXPECT_EQ(r.problems[i].ai, std::get<1>(c.problems[i])) << c.text << got;
            EXPECT_EQ(r.problems[i].position, std::get<2>(c.problems[i])) << c.text << got;
        }
    }
}

// Text that cannot be split into AIs and values throws and gives no report, unlike a read that
// splits well and breaks a rule. The cases include an empty value, an open bracket, AIs of one
// digit or with a letter, and a backslash before a character that needs none.
TEST(Gs1Lint, BracketedTextThatIsNoElementStringIsRefused) {
    for (const char *bad : {"(10)(11)251231", "01)x", "(01", "(1)x", "(01a)x", "", "(10)A(21)", "(10)A\\q"})
        EXPECT_THROW(lint_hri(bad), std::invalid_argument) << bad;
    // Data is given without its backslashes while positions count them: "(10)" takes 0 to 3, the
    // escaped lot 4 to 9 and the bracket 10, so the second AI is at 11. The lot may come before
    // the GTIN it requires.
    const LintReport r = lint_hri("(10)A\\(B\\)(01)09520123456788");
    ASSERT_EQ(r.elements.size(), 2u);
    EXPECT_EQ(r.elements[0].data, "A(B)");
    EXPECT_EQ(r.elements[1].position, 11u);
    EXPECT_TRUE(r.valid());
}

TEST(Gs1Lint, ElementsCarryTheirDictionaryRows) {
    const LintReport r = lint_raw("0109520123456788" "7240PROTO");
    ASSERT_EQ(r.elements.size(), 2u);
    // A null entry would crash the next check, so the test stops here instead.
    ASSERT_NE(r.elements[1].entry, nullptr);
    EXPECT_EQ(r.elements[1].entry->title, "PROTOCOL");
    EXPECT_EQ(r.elements[0].entry->title, "GTIN");
}

// The generator stops with the file, the line and the reason.
TEST(Gs1DictionaryGenerator, BrokenFilesStopIt) {
    // One dictionary line and a part of the message it must cause. An empty reason marks a line
    // the generator has to accept.
    struct Case {
        const char *line, *reason;
    } cases[] = {
        {"01  *?  N14,csum", ""},
        {"01  *!  N14,csum", ""},
        {"01  *#  N14", "no format component"},
        {"01  *&  Q14", "no format component"},
        {"01  *   N..14,csum", "predefined-length AI with a variable component"},
        {"22      X..20 X2", "a variable-length component is not the last"},
        {"22      [X2] X2", "a mandatory component follows an optional one"},
        {"22      X..20 req=1", "is no attribute"},
        {"22      X..20 lot=01", "is no attribute"},
        {"3105-3100  N6", "no AI or range"},
        {"22      X..20\n22      X..20", "is listed on line 2 already"},
        {"22      X..20\n220     X..20", "differs in length"},
    };
    const std::string dir = ::testing::TempDir();
    for (const Case &c : cases) {
        const std::string in = dir + "/gs1dict.txt", out = dir + "/gs1dict.inc", err = dir + "/gs1dict.err";
        std::ofstream(in) << "# Release: 2099-01-01\n" << c.line << "\n";
        // The paths are quoted for the shell, and stderr goes to a file because std::system hands
        // back only a status.
        const std::string cmd = std::string("'") + GEN_GS1_DICTIONARY_EXE + "' '" + in + "' '" + out + "' 2>'" + err + "'";
        const int rc = std::system(cmd.c_str());
        std::ifstream e(err);
        const std::string message((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
        // Accepted lines end here: status 0 is required, and there is no message to look for.
        if (!*c.reason) {
            EXPECT_EQ(WEXITSTATUS(rc), 0) << c.line << ": " << message;
            continue;
        }
        // Exactly 1, since the shell gives 127 when it cannot find the program, which must not
        // pass as a refusal.
        EXPECT_EQ(WEXITSTATUS(rc), 1) << c.line;
        // The message has to name the input file, followed by a colon, before the reason is looked
        // for.
        EXPECT_NE(message.find(in + ":"), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.line << ": " << message;
    }
    // A file without entries, and one without its release line.
    const std::string in = dir + "/gs1dict.txt";
    // The first file has a release and no entries, the second an entry and no release. Either one
    // alone must stop the generator.
    for (const char *content : {"# Release: 2099-01-01\n# nothing\n", "01  *  N14\n"}) {
        std::ofstream(in) << content;
        // The output and the messages are thrown away, as only the status is checked here.
        const std::string cmd = std::string("'") + GEN_GS1_DICTIONARY_EXE + "' '" + in + "' /dev/null 2>/dev/null";
        EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1) << content;
    }
}

}  // namespace
