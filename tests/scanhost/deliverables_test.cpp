// What scanhost knows of the deliverables, checked against the objects: the
// family each one is told to be, and the record growth the machine sizes
// its buffer by.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "plugin_harness.h"
#include "plugins/deliverables.h"

using namespace scanhost;

namespace {

struct Known {
    std::string name;
    const PluginObject *object;
    std::vector<Family> families;
};

// Every real object with the family its variant row (or its kind) gives it,
// and the mini fixture, which carries no family's sequence.
std::vector<Known> known_objects() {
    static const PluginObject mini = PluginObject::load_file(scanhost_test::fixture_path("mini.plugin"));
    std::vector<Known> out = {{"mini.plugin", &mini, {}}};
    for (const Gs1Variant &v : kGs1Variants)
        out.push_back({v.short_name, &quarlo_test::plugin_object(v.short_name),
                       {v.style == OutputStyle::Display ? Family::Display : Family::CheckResult}});
    out.push_back({"Vandreth", &quarlo_test::plugin_object("Vandreth"), {Family::Converter}});
    return out;
}

TEST(Deliverables, EachObjectIsToldItsFamily) {
    for (const Known &k : known_objects()) {
        EXPECT_EQ(families_of(*k.object), k.families) << k.name;
        EXPECT_EQ(has_converter_entry(*k.object), k.families == std::vector<Family>{Family::Converter}) << k.name;
    }
}

// The growth is the room the machine gives a read beyond its own length.
TEST(Deliverables, RecordGrowthIsWhatTheMachineSizesTheRecordBy) {
    for (const Known &k : known_objects()) {
        Machine m(*k.object);
        for (uint32_t size : {1u, 2u})
            EXPECT_EQ(record_growth(*k.object, size), m.record_capacity_for(100, int32_t(size)) - 100u)
                << k.name << " char size " << size;
    }
}

TEST(Deliverables, FamiliesAndRuleModesHaveTheirNames) {
    const std::pair<Family, const char *> families[] = {{Family::Display, "display"},
                                                        {Family::CheckResult, "check result"},
                                                        {Family::Converter, "converter"},
                                                        {Family::Unknown, "unknown"}};
    for (const auto &[f, name] : families) EXPECT_STREQ(family_name(f), name);
    const std::pair<uint8_t, const char *> modes[] = {{0, "general"},        {1, "general"},
                                                      {2, "pharmaceutical"}, {3, "medical device"},
                                                      {4, "bill payment"},   {5, "general"},
                                                      {255, "general"}};
    for (const auto &[mode, name] : modes) EXPECT_STREQ(gs1_rule_mode_name(mode), name) << int(mode);
}

}  // namespace
