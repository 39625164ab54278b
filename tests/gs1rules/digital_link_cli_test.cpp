// Decoded fields and GS1 Digital Link as a user meets them: lint --uri,
// --elements and --digital-link, the digital_link field of JSON Lines, and
// explain through a real ARM plugin with today's titles beside the plugin's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_run.h"

using namespace scanhost_test;

namespace {

TEST(DigitalLinkCli, LintTakesUrisAndGivesThem) {
    const std::string f = temp_file("uris.txt",
                                    "https://example.com/01/09520123456788/10/ABC?17=271231\n"
                                    "https://example.com/01/09520123456788/21/S/10/L\n");
    const CliRun r = run_cli("lint --uri --elements --digital-link --dl-base https://example.org/dl " + quoted(f));
    EXPECT_EQ(r.status, 1);  // the second is bad input
    EXPECT_NE(r.out.find(":1 (read 1): valid  \"https://example.com/01/09520123456788/10/ABC?17=271231\"\n"
                         "    element string (01)09520123456788(10)ABC(17)271231\n"
                         "    (01) GTIN \"09520123456788\" = check digit 8 right\n"
                         "    (10) BATCH/LOT \"ABC\"\n"
                         "    (17) USE BY or EXPIRY \"271231\" = 2027-12-31\n"
                         "    digital link https://example.org/dl/01/09520123456788/10/ABC?17=271231\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(":2: not a GS1 Digital Link URI: key qualifiers out of order: (21) before (10)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(run_cli("lint --uri --hri " + quoted(f)).status, 2);  // one form at a time
}

TEST(DigitalLinkCli, JsonLinesCarryUrisAndDecodedData) {
    const std::string f = temp_file("dl.jsonl",
                                    "{\"digital_link\": \"https://id.gs1.org/01/95201238?3103=001250\"}\n"
                                    "{\"hri\": \"(10)ABC\"}\n"
                                    "{\"digital_link\": \"https://id.gs1.org/01/95201238\", \"hri\": \"(10)A\"}\n");
    const CliRun r = run_cli("lint --jsonl --format jsonl --digital-link " + quoted(f));
    std::istringstream lines(r.out);
    std::string line;
    std::vector<nlohmann::json> j;
    while (std::getline(lines, line)) j.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(j.size(), 4u) << r.out;
    EXPECT_EQ(j[0]["element_string"], "(01)00000095201238(3103)001250");
    EXPECT_EQ(j[0]["elements"][1]["decoded"], "1.250 kg");
    EXPECT_EQ(j[0]["digital_link"], "https://id.gs1.org/01/00000095201238?3103=001250");
    EXPECT_TRUE(j[1]["digital_link"].is_null());
    EXPECT_EQ(j[1]["digital_link_error"], "no GS1 Digital Link primary key among the elements (such as (01), (00), (414))");
    EXPECT_EQ(j[2]["reason"], "give exactly one of data, hri, hex and digital_link");
}

// explain on the ARM object: the plugin's own titles stay, today's title
// and the decoded data follow each element.
TEST(DigitalLinkCli, ExplainShowsTodaysTitlesAndDecodedData) {
    const CliRun r = run_cli("explain --uri " + plugin("Umbrisa") +
                             " 'https://example.com/01/09520123456788/10/ABC?17=270200&3103=001250'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("    element 1 at offset 0: AI (01) "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"09520123456788\"\n        today: GTIN: check digit 8 right\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"ABC\"\n        today: BATCH/LOT\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"270200\"\n        today: USE BY or EXPIRY: 2027-02-28 (day 00: the month's last)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"001250\"\n        today: NET WEIGHT (kg): 1.250 kg\n"), std::string::npos) << r.out;
    // A failing read: the elements before the stop are decoded too.
    const CliRun bad = run_cli("explain --hri " + plugin("Umbrisa") + " '(01)09520123456789(10)ABC'");
    EXPECT_NE(bad.out.find("today: GTIN: check digit 9 wrong (should be 8)"), std::string::npos) << bad.out;
}

}  // namespace
