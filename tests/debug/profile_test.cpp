// Profiles: the instructions a profile counts are the instructions the
// machine counts, and calls and inclusive costs follow the call tree.
#include <gtest/gtest.h>

#include "plugin_harness.h"
#include "debug/profile.h"

using namespace scanhost;

namespace {

const Profile::FunctionCost &cost_of(const std::vector<Profile::FunctionCost> &all, const std::string &name) {
    for (const auto &f : all)
        if (f.name == name) return f;
    static const Profile::FunctionCost none;
    ADD_FAILURE() << "no function " << name;
    return none;
}

TEST(Profile, CountsWhatTheMachineCounts) {
    const PluginObject &object = quarlo_test::plugin_object("Vandreth");
    Machine m(object, quarlo_test::on_engine(Engine::Unicorn));  // the debugging tools' engine
    Profile profile(object, nullptr);
    m.set_debug_hooks(&profile);
    uint64_t total = m.init().instructions;
    ReadReport r = m.data_edit({'A', 0xE3, 0x81, 0x82, '1'});
    total += r.instructions;
    EXPECT_EQ(profile.total(), total);
    auto fns = profile.functions();
    const auto &edit = cost_of(fns, "QuarloPluginDataEdit");
    EXPECT_EQ(edit.inclusive, r.instructions);
    EXPECT_EQ(edit.calls, 1u);
    EXPECT_EQ(cost_of(fns, "(host)").inclusive, total);
    EXPECT_EQ(cost_of(fns, "init_plugin").calls, 1u);
    uint64_t exclusive = 0;
    for (const auto &f : fns) exclusive += f.exclusive;
    EXPECT_EQ(exclusive, total);
}

TEST(Profile, RecursionCallsAndInclusiveCosts) {
    PluginObject object = PluginObject::load_file(DEBUG_FIXTURE);
    Machine m(object, quarlo_test::on_engine(Engine::Unicorn));  // the debugging tools' engine
    Profile profile(object, nullptr);
    m.set_debug_hooks(&profile);
    CallReport r = m.call("recurse", {5});
    ASSERT_FALSE(r.fault);
    auto fns = profile.functions();
    EXPECT_EQ(cost_of(fns, "recurse").calls, 6u);  // the host's call and five from itself
    EXPECT_EQ(cost_of(fns, "recurse").exclusive, r.instructions);
}

}  // namespace
