// The record's buffer on the real plugins: sized per read by the family's
// growth bound, and the longest result of each family fits it.
#include <gtest/gtest.h>

#include "gs1_cases.h"
#include "plugin_harness.h"

using namespace scanhost;

namespace {

// The record's buffer is sized per read by the family's growth bound: the
// longest check result fits, and an exact buffer one byte too small is
// reported as what it is.
TEST(RecordBuffer, ResultsLongerThanTheReadFitTheRecord) {
    REQUIRE_BUILT("Umbrisa");
    for (Engine e : {Engine::Dynarmic, Engine::Unicorn}) {
        HostOptions o;
        o.engine = e;
        Machine m(quarlo_test::plugin_object("Umbrisa"), o);
        ASSERT_EQ(m.init().ret, 0);
        std::vector<uint8_t> read(8185, '9');
        EXPECT_EQ(m.record_capacity_for(8185, 1), 8195u);
        ReadReport r = m.data_edit(read);
        ASSERT_FALSE(r.fault) << r.fault->message;
        EXPECT_EQ(r.char_count, 8195);
        EXPECT_EQ(std::string(r.data.end() - 10, r.data.end()).substr(0, 7), ",ERROR ");

        m.set_record_capacity(8194);
        ReadReport tight = m.data_edit(read);
        ASSERT_TRUE(tight.fault);
        EXPECT_EQ(tight.fault->kind, Fault::Kind::RecordOverflow);
        EXPECT_EQ(tight.fault->message.rfind("result longer than the record's buffer: ", 0), 0u) << tight.fault->message;
        EXPECT_NE(tight.fault->message.find("(capacity 8194)"), std::string::npos) << tight.fault->message;
    }
}

// The record's buffer for a read of 100 bytes, per family and form.
TEST(RecordBuffer, EachFamilyHasItsGrowthBound) {
    struct Bound {
        const char *plugin;
        uint32_t one_byte, two_bytes;
    } bounds[] = {
        {"Orvinda", 100 + 270, 100 + 540}, {"Pellaro", 100 + 270, 100 + 540}, {"Quenlith", 100 + 270, 100 + 540},
        {"Rostiva", 100 + 10, 100 + 20},   {"Selvane", 100 + 10, 100 + 20},   {"Tirzello", 100 + 10, 100 + 20},
        {"Umbrisa", 100 + 10, 100 + 20},   {"Vandreth", 100 + 1000, 100 + 1000},
    };
    for (const Bound &b : bounds) {
        REQUIRE_BUILT(b.plugin);
        Machine m(quarlo_test::plugin_object(b.plugin));
        EXPECT_EQ(m.record_capacity_for(100, 1), b.one_byte) << b.plugin;
        EXPECT_EQ(m.record_capacity_for(100, 2), b.two_bytes) << b.plugin;
    }
}

// The display style's longest results and Vandreth's largest growth fit the
// buffer sized per read.
TEST(RecordBuffer, TheLongestResultsOfEachFamilyFit) {
    const std::string e8008 = "8008251231153045";  // a date-time element: the most date punctuation
    struct Longest {
        std::string plugin;
        std::vector<std::string> keywords;
        std::string read;
        int32_t growth;  // characters
    } cases[] = {
        {"Quenlith", {"AIDATEON", "AIDATADIVPRT"}, gs1_cases::repeat(e8008 + GS, 30), 30 * 9 - 30},
        {"Orvinda", {"AIDATEON", "AINUMON", "AINUMDIVCRLF", "AIDATADIVCRLF"}, gs1_cases::repeat(e8008 + GS, 30),
         30 * 9 - 30 - 2},
        {"Pellaro", {"AIERRON"}, "9", 11},
        {"Vandreth", {}, std::string(250, '1'), 1000},  // each digit becomes five bytes
    };
    for (const Longest &c : cases) {
        REQUIRE_BUILT(c.plugin);
        for (int32_t size : {1, 2}) {
            if (c.plugin == "Vandreth" && size == 2) continue;
            Machine m(quarlo_test::plugin_object(c.plugin));
            ASSERT_EQ(m.init().ret, 0);
            for (const auto &k : c.keywords) m.processing_barcode(k);
            std::vector<uint8_t> read = quarlo_test::bytes(c.read);
            ReadReport r = m.data_edit(size == 1 ? read : quarlo_test::two_bytes_each(read, 0x20), size);
            ASSERT_FALSE(r.fault) << c.plugin << " " << size << ": " << r.fault->message;
            EXPECT_EQ(r.char_count, int32_t(c.read.size()) + c.growth) << c.plugin << " " << size;
        }
    }
}

}  // namespace
