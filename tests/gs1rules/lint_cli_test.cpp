// scanhost lint and check --lint as a user runs them: statuses, the three
// output forms, and the two verdicts side by side through a real ARM plugin.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_run.h"

using namespace scanhost_test;

namespace {

// One read the plugins and today's rules agree on, and one of each way they differ.
const char *kReads =
    "# today's rules beside the plugin's\n"
    "(01)09520123456788(17)251231(10)ABC\n"
    "(01)09520123456788(7240)PROTO1\n"
    "(01)09520123456788(8100)123456\n"
    "(01)09520123456789(10)ABC\n";

// Status 0 needs input whose reads break no rule. One problem in a file is enough for 1, and an
// input or option that cannot be used gives 2.
TEST(LintCli, StatusesFollowTheReads) {
    const std::string valid = temp_file("valid.txt", "(01)09520123456788(10)ABC\n(00)095201234567891235\n");
    EXPECT_EQ(run_cli("lint --hri " + quoted(valid)).status, 0);
    const std::string mixed = temp_file("mixed.txt", kReads);
    const CliRun r = run_cli("lint --hri " + quoted(mixed));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(":4 (read 3): 1 problem  \"(01)09520123456788(8100)123456\""), std::string::npos) << r.out;
    // Positions count from 0 in the text as written, brackets included: "(01)" takes 0 to 3, the
    // GTIN 4 to 17, the next bracket 18, so the digits of 8100 start at 19.
    EXPECT_NE(r.out.find("    at 19: AI (8100) is not in today's dictionary"), std::string::npos) << r.out;
    // The check digit is the last of the fourteen GTIN digits, at 4 + 13 = 17. The digits before
    // it call for 8, and the read has 9.
    EXPECT_NE(r.out.find("    at 17: AI (01): the check digit is wrong: \"9\" [csum]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  valid          2\n  invalid        2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("needs GS1's prefix-length data and was not checked"), std::string::npos) << r.out;
    // Raw reads from standard input, GS as \x1d.
    const std::string raw = temp_file("raw.txt", "0109520123456788\\x1d10ABC\\x1d\n");
    // In the raw form the GTIN element takes 16 bytes, the separator 1 and the lot element 5, so
    // the last separator lies at 22. The one after the GTIN is not needed, but it is accepted.
    const CliRun s = run_cli("lint -", raw);
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.out.find("at 22: a separator after the last element"), std::string::npos) << s.out;
    // Bad input is 1, an input not read 2 (over 1).
    const std::string empty_value = temp_file("empty.txt", "(10)(11)251231\n");
    // An empty value in brackets cannot be split into elements, so the reason goes to stderr and
    // not into the list of problems.
    const CliRun b = run_cli("lint --hri " + quoted(empty_value));
    EXPECT_EQ(b.status, 1);
    EXPECT_NE(b.err.find("(10) has no data in \"(10)(11)251231\""), std::string::npos) << b.err;
    // The mixed file alone gives 1. The unreadable second input raises the status to 2, so a
    // script can tell an incomplete run from one that found bad reads.
    EXPECT_EQ(run_cli("lint --hri " + quoted(mixed) + " /nonexistent/reads.txt").status, 2);
    // The same file gave 0 above, so the 2 comes from the symbology name alone.
    EXPECT_EQ(run_cli("lint --symbology code39 " + quoted(valid)).status, 2);
}

// The text stays the same throughout and only the options change, so a different status can come
// only from the symbology's rules.
TEST(LintCli, SymbologyByCodeIdOrOption) {
    const std::string f = temp_file("sym.txt", "(01)09520123456788(10)ABC\n");
    EXPECT_EQ(run_cli("lint --hri " + quoted(f)).status, 0);                 // 'I': GS1-128
    EXPECT_EQ(run_cli("lint --hri --code-id y " + quoted(f)).status, 1);     // GS1 DataBar: (01) alone
    EXPECT_EQ(run_cli("lint --hri --symbology databar " + quoted(f)).status, 1);
    // The option wins over the code id: y alone gave 1 above, and with none no symbology rule is
    // applied.
    EXPECT_EQ(run_cli("lint --hri --code-id y --symbology none " + quoted(f)).status, 0);
}

// A label read back through the image path: its symbology's rules apply.
TEST(LintCli, ImagesAreLintedByTheirSymbology) {
    const std::string png = temp_path("label.png");
    // The label has a second element after the GTIN. DataBar Expanded may carry it and plain
    // DataBar may not, which the two lint runs below depend on.
    ASSERT_EQ(run_cli("label --hri '(01)09520123456788(7240)PROTO-7' --symbology databar-expanded -o " + quoted(png)).status, 0);
    const CliRun r = run_cli("lint --format jsonl --image " + quoted(png));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // With jsonl there is one object per line and the summary comes last, so the text is cut at
    // the first newline before parsing.
    const nlohmann::json first = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(first["elements"][1]["ai"], "7240");
    // Naming a symbology overrides the one found in the image, and the same label then fails.
    EXPECT_EQ(run_cli("lint --symbology databar --image " + quoted(png)).status, 1);  // (01) alone
    EXPECT_EQ(run_cli("lint").status, 2);  // nothing to read
}

TEST(LintCli, CsvHasARowPerProblemAndJsonAnObjectPerRead) {
    const std::string f = temp_file("forms.txt", kReads);
    const CliRun csv = run_cli("lint --hri --format csv " + quoted(f));
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "read,label,verdict,kind,ai,position,length,linter,error,message");
    // The row gives position 17 and length 1, so just the check digit is marked, with the linter
    // and the error's name beside it.
    EXPECT_NE(csv.out.find(",invalid,content,01,17,1,csum,check-digit,"), std::string::npos) << csv.out;
    // An unknown AI is found before any linter runs on its data, so the linter and error columns
    // stay empty. The length 4 covers the digits of the AI.
    EXPECT_NE(csv.out.find(",invalid,unknown-ai,8100,19,4,,,"), std::string::npos) << csv.out;
    // The header and four rows: a valid read gets a row too, and the two invalid reads have one
    // problem each.
    EXPECT_EQ(lines(csv.out), 5u);
    const CliRun j = run_cli("lint --hri --format jsonl " + quoted(f));
    std::istringstream in(j.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
    // Four reads and the summary. The count is asserted first because the lines below index up to
    // 4.
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[1]["elements"][1]["title"], "PROTOCOL");
    EXPECT_TRUE(objects[1]["valid"].get<bool>());
    EXPECT_EQ(objects[3]["problems"][0]["linter"], "csum");
    EXPECT_EQ(objects[4]["summary"]["invalid"], 2);
    EXPECT_EQ(objects[4]["summary"]["dictionary_release"], "2026-01-27");
}

// The two verdicts through the ARM object: a refusal of an AI valid today,
// an acceptance of a withdrawn one, each marked with its reason, and counted.
TEST(LintCli, CheckGivesBothVerdictsAndTellsWhereTheyDiffer) {
    const std::string f = temp_file("check.txt", kReads);
    const CliRun r = run_cli("check --lint --hri " + plugin("Orvinda") + " " + quoted(f));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(":3 (read 2): ERROR 016 (no such AI)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    differs: the plugin refuses AI 7240, valid in today's dictionary\n"
                         "    today's rules: valid\n"),
              std::string::npos)
        << r.out;
    // The plugin passes this read, yet it is listed, because a disagreement is enough to show it.
    EXPECT_NE(r.out.find(":4 (read 3): passed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    differs: the plugin accepts AI 8100, withdrawn from it\n"
                         "    today's rules: at 19: AI (8100) is not in today's dictionary\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    differs: the plugin accepts AI 01, which today's rules refuse: AI (01): the check digit "
                         "is wrong: \"9\" [csum]"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("(read 1)"), std::string::npos) << r.out;  // both pass it: not listed
    EXPECT_EQ(r.out.find("rule mode"), std::string::npos) << r.out;  // no explanation unless asked
    // The total is the sum of the four kinds, 1 + 1 + 0 + 1. A refusal or acceptance explained by
    // the dictionary is counted under its AI line and not again under the general ones.
    EXPECT_NE(r.out.find("disagreements    3\n"
                         "  plugin refuses an AI valid today       1\n"
                         "  plugin accepts a withdrawn AI          1\n"
                         "  plugin refuses, today's rules accept   0\n"
                         "  plugin accepts, today's rules refuse   1\n"),
              std::string::npos)
        << r.out;
    // Several workers give the same output.
    EXPECT_EQ(run_cli("check --lint -j 3 --hri " + plugin("Orvinda") + " " + quoted(f)).out, r.out);
    // Without --lint, check is what it was.
    const CliRun plain = run_cli("check --hri " + plugin("Orvinda") + " " + quoted(f));
    EXPECT_EQ(plain.out.find("today's rules"), std::string::npos);
    EXPECT_EQ(plain.out.find("disagreements"), std::string::npos);

    const CliRun j = run_cli("check --lint --hri --format jsonl " + plugin("Umbrisa") + " " + quoted(f));
    std::istringstream in(j.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), 5u);
    // The jsonl form lists the agreed read as well, with null for the disagreement, so read n is
    // at index n - 1.
    EXPECT_EQ(objects[0]["lint"]["disagreement"], nullptr);
    EXPECT_EQ(objects[1]["lint"]["disagreement"], "refuses-valid-ai");
    EXPECT_EQ(objects[2]["lint"]["disagreement"], "accepts-withdrawn-ai");
    EXPECT_EQ(objects[2]["lint"]["why"], "the plugin accepts AI 8100, withdrawn from it");
    EXPECT_EQ(objects[4]["summary"]["disagreements"]["total"], 3);

    const CliRun csv = run_cli("check --lint --hri --format csv " + plugin("Umbrisa") + " " + quoted(f));
    // The lint columns come after the hint column and end the header.
    EXPECT_NE(csv.out.find(",hint,lint,lint_problems,disagreement,why\n"), std::string::npos) << csv.out;
    // The problems column is empty because today's rules accept the read. The reason contains a
    // comma and is therefore quoted.
    EXPECT_NE(csv.out.find(",valid,,refuses-valid-ai,\"the plugin refuses AI 7240, valid in today's dictionary\"\n"),
              std::string::npos)
        << csv.out;

    // The converter has no GS1 verdict to compare.
    EXPECT_EQ(run_cli("check --lint " + plugin("Vandreth") + " " + quoted(f)).status, 2);
}

}  // namespace
