// The check-result style end to end: the read stays and gets ",OK" or
// ",ERROR NNN", with ChkOKBeepSeq or ChkNGBeepSeq.
#include "output_harness.h"

namespace {

using namespace gs1_output;

const std::vector<uint32_t> kOkWords = {2, 600, 4000, 600, 0, 0};
const std::vector<uint32_t> kNgWords = {4, 1200, 800, 1200, 0, 0};

struct Check : PluginRead {
    std::string appended;
    std::string sequence;
};

std::vector<Check> checks() {
    const std::string a01_0 = "01" + gs1_output::gtin('0'), a01_1 = "01" + gs1_output::gtin('1'),
                      a01_9 = "01" + gs1_output::gtin('9');
    return {
        // A passing read of each deliverable's rule set.
        {"Umbrisa", {}, "10ABC", ",OK", "ChkOKBeepSeq"},
        {"Umbrisa", {}, "10ABC" GS "21XYZ", ",OK", "ChkOKBeepSeq"},
        {"Tirzello", {}, a01_1 + "17251231" "10L1", ",OK", "ChkOKBeepSeq"},
        {"Selvane", {}, a01_0 + "17251231", ",OK", "ChkOKBeepSeq"},
        {"Rostiva", {}, gs1_output::charge_element('5'), ",OK", "ChkOKBeepSeq"},
        // The group separators stay in the copied data.
        {"Umbrisa", {}, "10ABC" GS, ",OK", "ChkOKBeepSeq"},
        // Failing reads: the report without CR LF.
        {"Umbrisa", {}, "17ABCDEF", ",ERROR 012", "ChkNGBeepSeq"},
        {"Umbrisa", {}, "250ABC", ",ERROR 005", "ChkNGBeepSeq"},
        {"Tirzello", {}, "10ABC", ",ERROR 017", "ChkNGBeepSeq"},
        {"Tirzello", {}, "01" + gs1_output::gtin('2'), ",ERROR 019", "ChkNGBeepSeq"},
        {"Selvane", {}, "10ABC", ",ERROR 023", "ChkNGBeepSeq"},
        {"Selvane", {}, a01_9, ",ERROR 026", "ChkNGBeepSeq"},
        {"Rostiva", {}, a01_0, ",ERROR 030", "ChkNGBeepSeq"},
        {"Rostiva", {}, gs1_output::charge_element('1'), ",ERROR 032", "ChkNGBeepSeq"},
        {"Umbrisa", {}, GS "10ABC", ",ERROR 015", "ChkNGBeepSeq"},
        // A NUL fails where it stands, and the whole read is kept.
        {"Umbrisa", {}, "01" + gs1_output::gtin() + kNul + "garbage!!", ",ERROR 016", "ChkNGBeepSeq"},
        {"Umbrisa", {}, "10AB" + kNul + "C", ",ERROR 033", "ChkNGBeepSeq"},
        {"Tirzello", {}, a01_1 + "1725" + kNul + "101", ",ERROR 012", "ChkNGBeepSeq"},
        {"Selvane", {}, a01_0 + kNul, ",ERROR 016", "ChkNGBeepSeq"},
        {"Rostiva", {}, gs1_output::charge_element('5') + kNul, ",ERROR 016", "ChkNGBeepSeq"},
        // Reads of zero, one and two characters outgrow ten times the read.
        {"Umbrisa", {}, "", ",ERROR 016", "ChkNGBeepSeq"},
        {"Selvane", {}, "9", ",ERROR 016", "ChkNGBeepSeq"},
        {"Rostiva", {}, "91", ",ERROR 014", "ChkNGBeepSeq"},
        // Report off: the comma alone, still the failure sequence.
        {"Umbrisa", {"AIERROFF"}, "250ABC", ",", "ChkNGBeepSeq"},
        {"Tirzello", {"AIERROFF"}, "", ",", "ChkNGBeepSeq"},
        {"Umbrisa", {"AIERROFF"}, "10ABC", ",OK", "ChkOKBeepSeq"},
        {"Selvane", {"AIERROFF", "AIERRON"}, "10ABC", ",ERROR 023", "ChkNGBeepSeq"},
        // The display keywords are accepted and change nothing here.
        {"Umbrisa", {"AINUMON", "AINUMDIVPRT", "AIDATAON", "AIDATADIVCRLF", "AIDATEON"}, "17251231" "10ABC", ",OK",
         "ChkOKBeepSeq"},
        {"Umbrisa", {"AIDATAOFF", "AINUMOFF"}, "17251231", ",OK", "ChkOKBeepSeq"},
    };
}

class CheckResult : public testing::TestWithParam<Check> {};

TEST_P(CheckResult, ReadGetsTheCheckResult) {
    const Check &c = GetParam();
    REQUIRE_BUILT(c.plugin);
    Plugin p(c.plugin, c.keywords);
    const scanhost::ReadReport r = p.read(c.read);
    gs1_output::expect_kept_with_sequence(r, c.read, c.appended, c.sequence,
                                          c.sequence == "ChkOKBeepSeq" ? kOkWords : kNgWords);
    EXPECT_EQ(r.heap.taken, 3u);
    EXPECT_EQ(shown(r.console), shown("\r\nQuarloPluginDataEdit\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Reads, CheckResult, testing::ValuesIn(checks()));

// Two bytes per character: the copied read keeps its own second bytes, the
// appended characters carry the division byte, the count grows by their number.
TEST(CheckResultTwoByte, AppendedCharactersCarryTheDivisionByte) {
    const struct {
        std::string plugin, read;
        uint8_t division;
        std::string appended;
    } cases[] = {
        {"Umbrisa", "10ABC", 0x00, ",OK"},
        {"Umbrisa", "10ABC", 0x20, ",OK"},
        {"Tirzello", "10ABC", 0x81, ",ERROR 017"},
        {"Selvane", "", 0x00, ",ERROR 016"},
        {"Umbrisa", "10AB" + kNul + "C", 0x20, ",ERROR 033"},
    };
    for (const auto &c : cases) {
        REQUIRE_BUILT(c.plugin);
        Plugin p(c.plugin);
        const std::vector<uint8_t> read = wide(c.read, c.division, 0x05);
        const scanhost::ReadReport r = p.read(read, 2);
        EXPECT_EQ(r.data, read + emitted(c.appended, c.division)) << c.plugin << " " << c.read;
        EXPECT_EQ(r.char_count, static_cast<int32_t>(c.read.size() + c.appended.size())) << c.plugin;
    }
}

TEST(CheckResultTwoByte, ConsoleAnnouncesEachDivisionByte) {
    REQUIRE_BUILT("Umbrisa");
    Plugin p("Umbrisa");
    const scanhost::ReadReport r = p.read(wide("10A", 0x00), 2);
    EXPECT_EQ(shown(r.console), shown(division_console({7, 9, 11})));
}

}  // namespace
