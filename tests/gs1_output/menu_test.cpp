// Menu barcodes: the 24 keywords, their prefixes and lengths, the groups'
// order, the acknowledgement, persistence and restart.
#include <array>
#include <cctype>

#include "output_harness.h"

namespace {

using gs1_output::Plugin;
using gs1_output::shown;
using gs1_output::text_of;

// The position in this list is the setting number used everywhere below: in Menu::setting, in the
// keyword table and in the defaults[i] lookups of the restart test. Reordering it means changing
// all of them.
const char *const kSettings[] = {"g_AI_Num_Disp",     "g_AI_Data_Disp",    "g_AI_Err_Disp",
                                 "g_AI_Num_Div_Str",  "g_AI_Data_Div_Str", "g_Date_Format"};
using Settings = std::array<int32_t, 6>;

// Looks each global up by its symbol in the plugin's memory, so the tests see the stored value
// itself and not its effect on a read.
Settings settings_of(Plugin &p) {
    Settings s{};
    for (size_t i = 0; i < s.size(); ++i) s[i] = p.setting(kSettings[i]);
    return s;
}

// The tests compare these strings rather than the arrays, so a failure prints all six settings by
// name.
std::string describe(const Settings &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) out += std::string(kSettings[i]) + "=" + std::to_string(s[i]) + " ";
    return out;
}

// A menu text with its length, the keywords applied before it, and the one
// setting it changes.
struct Menu {
    std::string name;
    std::vector<std::string> before;  // keywords applied first
    std::vector<uint8_t> text;
    // Passed to the plugin apart from the text, so it can be shorter than the text, count a
    // trailing NUL, or be negative.
    int32_t length;
    int setting;  // index into kSettings, -1: nothing changes
    // Ignored when setting is -1.
    int32_t value;
};

std::ostream &operator<<(std::ostream &os, const Menu &m) { return os << m.name; }

std::vector<uint8_t> bytes_of(const std::string &s) { return quarlo_test::bytes(s); }

// Builds 84 cases: three for each of the 22 table rows, then 18 edge cases.
std::vector<Menu> menus() {
    // Keyword position -> (setting, value), and a keyword that moves the
    // setting away from that value first.
    const struct {
        const char *keyword;
        int setting;
        int32_t value;
        // Must be a keyword of the same setting with a different value, or the precondition in the
        // test fails.
        const char *away;
    } table[] = {
        {"AINUMON", 0, 1, "AINUMOFF"},          {"AINUMOFF", 0, 0, "AINUMON"},
        {"AIDATAON", 1, 1, "AIDATAOFF"},        {"AIDATAOFF", 1, 0, "AIDATAON"},
        {"AIERRON", 2, 1, "AIERROFF"},          {"AIERROFF", 2, 0, "AIERRON"},
        {"AINUMDIVNONE", 3, 8, "AINUMDIVPRT"},  {"AINUMDIVPRT", 3, 9, "AINUMDIVNONE"},
        {"AINUMDIVTAB", 3, 10, "AINUMDIVNONE"}, {"AINUMDIVCR", 3, 11, "AINUMDIVNONE"},
        {"AINUMDIVLF", 3, 12, "AINUMDIVNONE"},  {"AINUMDIVCRLF", 3, 13, "AINUMDIVNONE"},
        {"AINUMDIVCAMMA", 3, 14, "AINUMDIVNONE"}, {"AIDATADIVNONE", 4, 15, "AIDATADIVPRT"},
        {"AIDATADIVPRT", 4, 16, "AIDATADIVNONE"}, {"AIDATADIVTAB", 4, 17, "AIDATADIVNONE"},
        {"AIDATADIVCR", 4, 18, "AIDATADIVNONE"}, {"AIDATADIVLF", 4, 19, "AIDATADIVNONE"},
        {"AIDATADIVCRLF", 4, 20, "AIDATADIVNONE"}, {"AIDATADIVCAMMA", 4, 21, "AIDATADIVNONE"},
        {"AIDATEON", 5, 1, "AIDATEOFF"},        {"AIDATEOFF", 5, 0, "AIDATEON"},
    };
    std::vector<Menu> out;
    for (const auto &t : table) {
        const std::string k = t.keyword;
        const int32_t n = static_cast<int32_t>(k.size());
        out.push_back({k, {t.away}, bytes_of(k), n, t.setting, t.value});
        // A length that counts the terminating zero.
        out.push_back({k + " with its NUL", {t.away}, bytes_of(k + '\0'), n + 1, t.setting, t.value});
        // One byte more than the keyword and its zero never matches it.
        out.push_back({k + " and one more byte", {t.away}, bytes_of(k + '\0' + 'X'), n + 2, -1, 0});
    }
    // These pin down the matching rule: the counted bytes need only begin a keyword, and the first
    // keyword tried wins. AINUMDIVC with length 9 begins the CR, CRLF and CAMMA keywords, and CR
    // (11) is expected; AINUMOFF with length 5 counts only AINUM, so AINUMON is expected to win
    // and store 1. Cases that expect a change but apply no keyword first rely on the start-up
    // value being a different one.
    const std::vector<Menu> edges = {
        {"MEDICON changes nothing", {}, bytes_of("MEDICON"), 7, -1, 0},
        {"MEDICOFF changes nothing", {}, bytes_of("MEDICOFF"), 8, -1, 0},
        {"AIDATADIVCR is not AIDATADIVCRLF", {"AIDATADIVNONE"}, bytes_of("AIDATADIVCR"), 11, 4, 18},
        {"AIDATADIVCRL begins only AIDATADIVCRLF", {}, bytes_of("AIDATADIVCRL"), 12, 4, 20},
        {"AIDATA: AIDATAON is tried first", {"AIDATAOFF"}, bytes_of("AIDATA"), 6, 1, 1},
        {"AINUMDIV: AINUMDIVNONE is tried first", {"AINUMDIVTAB"}, bytes_of("AINUMDIV"), 8, 3, 8},
        {"AI: the first group wins", {"AINUMOFF"}, bytes_of("AI"), 2, 0, 1},
        {"empty text matches AINUMON", {"AINUMOFF"}, bytes_of(""), 0, 0, 1},
        {"AIE begins AIERRON", {"AIERROFF"}, bytes_of("AIE"), 3, 2, 1},
        {"AIDATE begins AIDATEON", {}, bytes_of("AIDATE"), 6, 5, 1},
        {"AIDATAD begins AIDATADIVNONE", {"AIDATADIVCR"}, bytes_of("AIDATAD"), 7, 4, 15},
        {"AINUMDIVC begins AINUMDIVCR first", {}, bytes_of("AINUMDIVC"), 9, 3, 11},
        {"AINUMDIVCA begins AINUMDIVCAMMA", {}, bytes_of("AINUMDIVCA"), 10, 3, 14},
        {"AINUMONX matches nothing", {"AINUMOFF"}, bytes_of("AINUMONX"), 8, -1, 0},
        {"lower case matches nothing", {"AINUMOFF"}, bytes_of("ainumon"), 7, -1, 0},
        {"length shorter than the text: its beginning counts", {"AINUMOFF"}, bytes_of("AINUMOFF"), 5, 0, 1},
        {"NUL inside the counted bytes", {"AINUMOFF"}, bytes_of(std::string("AINUMON\0", 8) + "FF"), 10, -1, 0},
        // A length below zero counts no bytes of any keyword: nothing matches.
        {"negative length matches nothing", {"AINUMOFF"}, bytes_of("AINUMON"), -1, -1, 0},
    };
    out.insert(out.end(), edges.begin(), edges.end());
    return out;
}

class MenuKeyword : public testing::TestWithParam<Menu> {};

// Takes the settings after the preparing keywords, alters at most one in that copy, and compares
// all six after the call, so a side effect on another setting fails too.
TEST_P(MenuKeyword, ChangesExactlyItsSetting) {
    const Menu &c = GetParam();
    for (const std::string &name : quarlo_test::gs1_plugins()) {
        REQUIRE_BUILT(name);
        // A new plugin for each case keeps settings from leaking between cases.
        Plugin p(name, c.before);
        Settings expected = settings_of(p);
        if (c.setting >= 0) {
            // Without this, a keyword that did nothing would pass whenever the setting already
            // held the value.
            ASSERT_NE(expected[c.setting], c.value) << name << ": the start must differ";
            expected[c.setting] = c.value;
        }
        // Goes past Plugin::menu, which takes no separate length.
        const scanhost::CallReport r = p.machine().processing_barcode(c.text, c.length);
        EXPECT_EQ(r.ret, 0) << name;
        EXPECT_EQ(describe(settings_of(p)), describe(expected)) << name;
        // Expected for unmatched text as well: the acknowledgement does not tell whether a setting
        // changed.
        EXPECT_EQ(gs1_output::sequence_names(r), std::vector<std::string>{"MenuDifferentBeepSeq"}) << name;
        EXPECT_EQ(r.heap.taken, 0u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Keywords, MenuKeyword, testing::ValuesIn(menus()),
                         [](const testing::TestParamInfo<Menu> &info) {
                             // Test names may hold only letters, digits and underscores, and
                             // replacing the rest could make two names equal; the index keeps them
                             // unique, as in 1_AINUMON_with_its_NUL. Inserting a case renumbers
                             // those after it.
                             std::string n = std::to_string(info.index) + "_";
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(Menu, TextIsWrittenVerbatim) {
    // The percent signs would come out changed if the text were ever used as a format string; the
    // empty text must still give the whole message.
    for (const std::string text : {"AINUMON", "100%s %d %n%%", ""}) {
        REQUIRE_BUILT("Orvinda");
        Plugin p("Orvinda");
        p.menu(text);
        // The constructor has already flushed the start-up output, so only this menu call is on
        // the console.
        EXPECT_EQ(shown(p.flush()),
                  shown("\r\nQuarloPluginProcessingBarcode\r\nMenu Data is: " + text + "\r\n"));
    }
}

// A keyword is read on the next scan and holds until changed or restarted.
TEST(Menu, SettingsHoldUntilChangedOrRestarted) {
    REQUIRE_BUILT("Orvinda");
    Plugin p("Orvinda", {"AINUMON", "AINUMDIVPRT"});
    // GS ends the variable-length data of AI 10; the output shows the data divider in its place.
    const std::string read = "10ABC" GS "21XYZ";
    EXPECT_EQ(shown(text_of(p.read(read).data)), shown("(10)ABC\t(21)XYZ"));
    p.menu("MEDICON");
    EXPECT_EQ(shown(text_of(p.read(read).data)), shown("(10)ABC\t(21)XYZ")) << "still held";
    // Only the divider turns from tab to CR; the AI numbers and their brackets stay from the first
    // two keywords.
    p.menu("AIDATADIVCR");
    EXPECT_EQ(shown(text_of(p.read(read).data)), shown("(10)ABC\r(21)XYZ"));
    // Starts the same machine again, since a new Plugin would have default settings anyway and
    // prove nothing.
    ASSERT_EQ(p.machine().init().ret, 0);
    EXPECT_EQ(shown(text_of(p.read(read).data)), shown("ABC\tXYZ")) << "restart restores the defaults";
}

TEST(Menu, RestartRestoresEveryDefault) {
    for (const std::string &name : quarlo_test::gs1_plugins()) {
        REQUIRE_BUILT(name);
        Plugin p(name);
        // Read from the plugin instead of written here, so the on/off keywords below can pick the
        // opposite of each start value.
        const Settings defaults = settings_of(p);
        // Move every setting away from its default.
        p.menu(defaults[0] ? "AINUMOFF" : "AINUMON");
        p.menu(defaults[1] ? "AIDATAOFF" : "AIDATAON");
        p.menu(defaults[2] ? "AIERROFF" : "AIERRON");
        // The two dividers have more than two values, so a fixed keyword is used; it works only
        // while it is not the default, which the loop below checks.
        p.menu("AINUMDIVLF");
        p.menu("AIDATADIVCAMMA");
        p.menu(defaults[5] ? "AIDATEOFF" : "AIDATEON");
        const Settings changed = settings_of(p);
        // A setting that never moved would make the final comparison pass without a restart
        // restoring it.
        for (size_t i = 0; i < changed.size(); ++i) ASSERT_NE(changed[i], defaults[i]) << name << " " << kSettings[i];
        ASSERT_EQ(p.machine().init().ret, 0) << name;
        EXPECT_EQ(describe(settings_of(p)), describe(defaults)) << name;
    }
}

}  // namespace
