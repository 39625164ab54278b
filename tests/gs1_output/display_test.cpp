// The display style end to end: layouts with their defaults and after each
// separator keyword, AI numbers and data on and off, dates, the two-byte form
// and the error report of a failing read.
#include "output_harness.h"

namespace {

using namespace gs1_output;

struct Layout : PluginRead {
    std::string result;
};

const std::string kTwo = "10ABC" GS "21XYZ";  // AI 10 ABC, AI 21 XYZ

std::vector<Layout> layouts() {
    std::vector<Layout> cases = {
        // Defaults of the three deliverables.
        {"Orvinda", {}, kTwo, "ABC\tXYZ"},
        {"Pellaro", {}, kTwo, "ABC\rXYZ"},
        {"Quenlith", {}, kTwo, "(10)ABC(21)XYZ"},
        {"Orvinda", {}, "01" + gs1_output::gtin() + "10ABC", "04912345678904\tABC"},
        {"Orvinda", {}, "01" + gs1_output::gtin(), "04912345678904"},
        // The read's own separators are not carried over, also after the last element.
        {"Orvinda", {}, "10ABC" GS "17251231" "21XYZ" GS, "ABC\t251231\tXYZ"},
        {"Quenlith", {}, "3103001234" "10A", "(3103)001234(10)A"},
        // The data separator after the last element: Quenlith emits it, Orvinda and Pellaro do not.
        {"Quenlith", {"AIDATADIVTAB"}, kTwo, "(10)ABC\t(21)XYZ\t"},
        {"Orvinda", {"AINUMON", "AINUMDIVPRT"}, kTwo, "(10)ABC\t(21)XYZ"},
        {"Orvinda", {"AIDATADIVPRT"}, kTwo, "(ABC)(XYZ"},
        {"Pellaro", {"AIDATADIVPRT"}, kTwo, "(ABC)(XYZ"},
        // The AI number's closing separator is emitted for the last element too.
        {"Orvinda", {"AINUMON", "AINUMDIVCRLF", "AIDATAOFF"}, kTwo, "10\r\n21\r\n"},
        {"Pellaro", {"AINUMON", "AINUMDIVCAMMA"}, kTwo, "10,ABC\r21,XYZ"},
        // Numbers on and off, data off, both off.
        {"Quenlith", {"AINUMOFF"}, kTwo, "ABCXYZ"},
        {"Quenlith", {"AIDATAOFF"}, kTwo, "(10)(21)"},
        {"Orvinda", {"AINUMOFF", "AIDATAOFF"}, kTwo, ""},
        {"Quenlith", {"AINUMOFF", "AIDATAOFF"}, kTwo, ""},
        {"Pellaro", {"AIDATAOFF"}, kTwo, ""},
        // A switch back restores the layout.
        {"Quenlith", {"AIDATAOFF", "AIDATAON", "AINUMOFF", "AINUMON"}, kTwo, "(10)ABC(21)XYZ"},
    };
    // Every AI-number separator (Quenlith, data without separators) and every
    // data separator in a deliverable that omits it after the last element and
    // in one that emits it.
    const struct {
        std::string suffix, before, after;
    } frames[] = {{"NONE", "", ""}, {"PRT", "(", ")"}, {"TAB", "", "\t"}, {"CR", "", "\r"},
                  {"LF", "", "\n"}, {"CRLF", "", "\r\n"}, {"CAMMA", "", ","}};
    for (const auto &f : frames) {
        cases.push_back({"Quenlith", {"AINUMDIV" + f.suffix}, kTwo,
                         f.before + "10" + f.after + "ABC" + f.before + "21" + f.after + "XYZ"});
        for (const char *omits_last : {"Orvinda", "Pellaro"})
            cases.push_back({omits_last, {"AIDATADIV" + f.suffix}, kTwo, f.before + "ABC" + f.after + f.before + "XYZ"});
        cases.push_back({"Pellaro", {"AINUMON", "AINUMDIV" + f.suffix}, kTwo,
                         f.before + "10" + f.after + "ABC\r" + f.before + "21" + f.after + "XYZ"});
        cases.push_back({"Quenlith", {"AINUMDIVNONE", "AIDATADIV" + f.suffix}, kTwo,
                         "10" + f.before + "ABC" + f.after + "21" + f.before + "XYZ" + f.after});
    }
    return cases;
}

std::vector<Layout> dates() {
    const std::string d17 = "17251231";
    return {
        {"Orvinda", {"AIDATEON"}, d17, "25/12/31"},
        {"Orvinda", {"AIDATEON", "AIDATEOFF"}, d17, "251231"},
        {"Orvinda", {}, d17, "251231"},
        {"Orvinda", {"AIDATEON"}, "11250102", "25/01/02"},
        {"Orvinda", {"AIDATEON"}, "12250102", "25/01/02"},
        {"Orvinda", {"AIDATEON"}, "13250102", "25/01/02"},
        {"Orvinda", {"AIDATEON"}, "15250102", "25/01/02"},
        {"Orvinda", {"AIDATEON"}, "17251200", "25/12/00"},  // day 00 stays
        {"Orvinda", {"AIDATEON"}, "70032512311530", "25/12/31 15:30"},
        // 8008 by its length: hour only, with minutes (an eleventh digit not shown), with seconds.
        {"Orvinda", {"AIDATEON"}, "8008251231159", "25/12/31 15"},
        {"Orvinda", {"AIDATEON"}, "80082512311530", "25/12/31 15:30"},
        {"Orvinda", {"AIDATEON"}, "800825123115307", "25/12/31 15:30"},
        {"Orvinda", {"AIDATEON"}, "8008251231153045", "25/12/31 15:30:45"},
        {"Pellaro", {}, "8008251231153045", "251231153045"},
        // Digits of other AIs stay plain.
        {"Orvinda", {"AIDATEON"}, "10251231" GS "70041231" GS "8005123456", "251231\t1231\t123456"},
        // Separators frame the rendered date as they frame plain data.
        {"Quenlith", {"AIDATEON"}, d17, "(17)25/12/31"},
        {"Quenlith", {"AIDATEON"}, d17 + "10ABC", "(17)25/12/31(10)ABC"},
        {"Orvinda", {"AIDATEON", "AIDATADIVPRT"}, d17 + "8008251231153045", "(25/12/31)(25/12/31 15:30:45"},
        {"Quenlith", {"AIDATEON", "AIDATADIVCAMMA"}, "10ABC" GS + d17, "(10)ABC,(17)25/12/31,"},
        {"Pellaro", {"AIDATEON", "AINUMON", "AINUMDIVTAB"}, "70032512311530" GS "10A", "7003\t25/12/31 15:30\r10\tA"},
        // Data off: nothing of the data, date or not.
        {"Quenlith", {"AIDATEON", "AIDATAOFF"}, d17, "(17)"},
    };
}

class DisplayLayout : public testing::TestWithParam<Layout> {};

TEST_P(DisplayLayout, PassingReadBecomesTheLayout) {
    const Layout &c = GetParam();
    REQUIRE_BUILT(c.plugin);
    Plugin p(c.plugin, c.keywords);
    const scanhost::ReadReport r = p.read(c.read);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(shown(text_of(r.data)), shown(c.result));
    EXPECT_EQ(r.char_count, static_cast<int32_t>(c.result.size()));
    EXPECT_TRUE(r.sequences.empty()) << "a passing read plays nothing";
    EXPECT_EQ(r.heap.taken, 3u);
    EXPECT_TRUE(r.heap.unreleased.empty());
}

INSTANTIATE_TEST_SUITE_P(Separators, DisplayLayout, testing::ValuesIn(layouts()));
INSTANTIATE_TEST_SUITE_P(Dates, DisplayLayout, testing::ValuesIn(dates()));

// The two-byte form: every emitted byte followed by the first character's
// second byte, and the character count half the bytes written.
struct Wide : PluginRead {
    uint8_t division;
    std::string result;
};

std::ostream &operator<<(std::ostream &os, const Wide &c) {
    return os << static_cast<const PluginRead &>(c) << " division " << int(c.division);
}

class DisplayTwoByte : public testing::TestWithParam<Wide> {};

TEST_P(DisplayTwoByte, EveryEmittedByteCarriesTheDivisionByte) {
    const Wide &c = GetParam();
    REQUIRE_BUILT(c.plugin);
    Plugin p(c.plugin, c.keywords);
    // Only the first character's second byte counts; the others differ from it.
    const scanhost::ReadReport r = p.read(wide(c.read, c.division, 0x7F), 2);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.data, emitted(c.result, c.division));
    EXPECT_EQ(r.char_count, static_cast<int32_t>(c.result.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DisplayTwoByte,
    testing::Values(Wide{"Orvinda", {}, kTwo, 0x00, "ABC\tXYZ"}, Wide{"Orvinda", {}, kTwo, 0x20, "ABC\tXYZ"},
                    Wide{"Pellaro", {"AINUMON", "AINUMDIVCRLF"}, kTwo, 0x81, "10\r\nABC\r21\r\nXYZ"},
                    Wide{"Quenlith", {"AIDATEON"}, "17251231", 0x00, "(17)25/12/31"},
                    Wide{"Quenlith", {"AIDATEON"}, "17251231", 0xFF, "(17)25/12/31"},
                    Wide{"Orvinda", {"AIDATEON"}, "8008251231153045", 0x20, "25/12/31 15:30:45"},
                    Wide{"Quenlith", {"AINUMOFF", "AIDATAOFF"}, kTwo, 0x20, ""}));

// Each division byte is announced on the console with the position it is
// stored at.
TEST(DisplayTwoByte, ConsoleAnnouncesEachDivisionByte) {
    REQUIRE_BUILT("Orvinda");
    Plugin p("Orvinda");
    const scanhost::ReadReport r = p.read(wide("10AB", 0x00), 2);
    EXPECT_EQ(shown(r.console), shown(division_console({1, 3})));
    EXPECT_EQ(text_of(r.data), std::string("A\0B\0", 4));
}

TEST(DisplayTwoByte, OneByteFormWritesNoDivisionLines) {
    REQUIRE_BUILT("Quenlith");
    Plugin p("Quenlith");
    const scanhost::ReadReport r = p.read(kTwo);
    EXPECT_EQ(shown(r.console), shown("\r\nQuarloPluginDataEdit\r\n"));
}

// A failing read: unchanged, followed by the report when it is on, and
// ChkErrorBeepSeq either way.
struct Failing : PluginRead {
    std::string appended;
};

class DisplayFailing : public testing::TestWithParam<Failing> {};

TEST_P(DisplayFailing, ReadStaysAndGetsTheReport) {
    const Failing &c = GetParam();
    REQUIRE_BUILT(c.plugin);
    Plugin p(c.plugin, c.keywords);
    const scanhost::ReadReport r = p.read(c.read);
    gs1_output::expect_kept_with_sequence(r, c.read, c.appended, "ChkErrorBeepSeq", {4, 1200, 800, 1200, 0, 0});
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DisplayFailing,
    testing::Values(
        Failing{"Orvinda", {}, "250ABC", ""},  // report off by default
        Failing{"Pellaro", {}, "250ABC", ""}, Failing{"Quenlith", {}, "250ABC", ""},
        Failing{"Orvinda", {"AIERRON"}, "250ABC", "\r\nERROR 005"},
        Failing{"Quenlith", {"AIERRON"}, "250ABC", "\r\nERROR 005"},
        Failing{"Pellaro", {"AIERRON", "AIERROFF"}, "250ABC", ""},
        Failing{"Orvinda", {"AIERRON"}, "02" + gs1_output::gtin('1'), "\r\nERROR 001"},
        Failing{"Orvinda", {"AIERRON"}, "171234", "\r\nERROR 014"},
        Failing{"Orvinda", {"AIERRON"}, "17ABCDEF", "\r\nERROR 012"},
        // The group separators of the read stay in the copied data.
        Failing{"Orvinda", {"AIERRON"}, GS "10ABC", "\r\nERROR 015"},
        Failing{"Orvinda", {"AIERRON"}, "01" + gs1_output::gtin() + GS "10ABC", "\r\nERROR 015"},
        // Reads of zero, one and two characters: the report outgrows ten times the read.
        Failing{"Orvinda", {"AIERRON"}, "", "\r\nERROR 016"},
        Failing{"Quenlith", {"AIERRON"}, "9", "\r\nERROR 016"},
        Failing{"Pellaro", {"AIERRON"}, "80", "\r\nERROR 016"},
        Failing{"Orvinda", {}, "", ""},
        // A NUL is a character of the read: it fails where it stands, and the
        // whole read is kept.
        Failing{"Orvinda", {}, "01" + gs1_output::gtin() + kNul + "garbage!!", ""},
        Failing{"Orvinda", {"AIERRON"}, "01" + gs1_output::gtin() + kNul + "garbage!!", "\r\nERROR 016"},
        Failing{"Pellaro", {"AIERRON"}, "1725" + kNul + "101", "\r\nERROR 012"},
        Failing{"Quenlith", {"AIERRON"}, "10AB" + kNul + "C", "\r\nERROR 033"},
        Failing{"Quenlith", {"AIERRON"}, "310" + kNul + "001234", "\r\nERROR 016"},
        // The display settings do not touch a failing read.
        Failing{"Quenlith", {"AIERRON", "AIDATEON", "AIDATADIVPRT", "AINUMOFF"}, "17251231" GS, "\r\nERROR 015"}));

TEST(DisplayFailing, TwoByteReportKeepsTheCopiedInput) {
    for (const std::string name : {"Orvinda", "Quenlith"}) {
        REQUIRE_BUILT(name);
        Plugin p(name, {"AIERRON"});
        const std::vector<uint8_t> read = wide("250ABC", 0x20, 0x01);
        const scanhost::ReadReport r = p.read(read, 2);
        EXPECT_EQ(r.data, read + emitted("\r\nERROR 005", 0x20)) << name;
        EXPECT_EQ(r.char_count, 6 + 11) << name;
    }
}

TEST(DisplayFailing, EmptyTwoByteReadReportsWithDivisionByteZero) {
    REQUIRE_BUILT("Orvinda");
    Plugin p("Orvinda", {"AIERRON"});
    const scanhost::ReadReport r = p.read({}, 2);
    EXPECT_EQ(r.data, emitted("\r\nERROR 016", 0x00));
    EXPECT_EQ(r.char_count, 11);
}

}  // namespace
