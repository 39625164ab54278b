// Smoke reads through the real plugin objects.
#include <gtest/gtest.h>

#include "plugin_harness.h"

using namespace scanhost;
using quarlo_test::bytes;

namespace {

// Runs one test body per plugin name: the name picks the object, whose descriptor must agree with
// it, and a Machine built on that object is initialised, then asked for its version, one read and
// the answer to one menu text. The order matters, because init() must succeed and leave the
// machine registered before the later calls mean anything. A separate test pins the exact bytes
// one plugin returns.
class PluginSmoke : public ::testing::TestWithParam<std::string> {};

TEST_P(PluginSmoke, LoadsStartsAndServesARead) {
    const std::string name = GetParam();
    REQUIRE_BUILT(name);
    const PluginObject &object = quarlo_test::plugin_object(name);
    EXPECT_EQ(object.descriptor().short_name, name);
    EXPECT_EQ(object.descriptor().file_name, name + ".plugin");
    EXPECT_EQ(object.descriptor().header_word, 1u);

    Machine m(object);
    CallReport init = m.init();
    ASSERT_FALSE(init.fault) << init.fault->message;
    EXPECT_EQ(init.ret, 0);
    ASSERT_TRUE(m.registered());

    CallReport v = m.get_version();
    EXPECT_EQ(v.ret, 0);
    // AI 01 is of predefined length: AI 10 follows it without a separator.
    ReadReport r = m.data_edit(bytes("0104912345678904" "10ABC"));
    ASSERT_FALSE(r.fault) << r.fault->message;
    EXPECT_EQ(r.ret, 0);
    EXPECT_TRUE(r.heap.unreleased.empty());
    EXPECT_TRUE(r.unserved.empty());
    CallReport menu = m.processing_barcode("NOSUCHKEYWORD");
    EXPECT_EQ(menu.ret, 0);
    ASSERT_EQ(menu.sequences.size(), 1u);
    EXPECT_EQ(menu.sequences[0].name, "MenuDifferentBeepSeq");
}

INSTANTIATE_TEST_SUITE_P(All, PluginSmoke, ::testing::ValuesIn(quarlo_test::all_plugins()),
                         [](const auto &info) { return info.param; });

TEST(PluginSmokeOrvinda, ExampleReadBecomesDigitsTabData) {
    REQUIRE_BUILT("Orvinda");
    Machine m(quarlo_test::plugin_object("Orvinda"));
    ASSERT_EQ(m.init().ret, 0);
    // AI 01 is of predefined length: AI 10 follows it without a separator.
    ReadReport r = m.data_edit(bytes("0104912345678904" "10ABC"));
    EXPECT_EQ(r.data, bytes("04912345678904\tABC"));
    // The count is that of the result, not of the 21 bytes sent: 14 digits, the tab and ABC make
    // 18, with both AI numbers gone.
    EXPECT_EQ(r.char_count, 18);
}

}  // namespace
