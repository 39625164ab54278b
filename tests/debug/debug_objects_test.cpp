// The debug objects are the shipped objects plus DWARF: same sections, same
// placed bytes, and a line table that scanhost maps onto its placement.
#include <gtest/gtest.h>

#include "debug/debug_session.h"
#include "debug/dwarf_lines.h"
#include "plugin_harness.h"

using namespace scanhost;

namespace {

// The debug object has the shipped object's name and differs only in its directory.
std::string debug_path(const std::string &name) { return quarlo_test::plugin_path(name, QUARLO_DEBUG_PLUGIN_DIR); }

PluginObject debug_image(const std::string &name) {
    try {
        return PluginObject::load_file(debug_path(name));
    } catch (const LoadError &e) {
        // The hint goes into the test's report first; the rethrow then ends the test, as there is
        // no image to return.
        ADD_FAILURE() << e.what() << " (make debug-plugins builds it)";
        throw;
    }
}

TEST(DebugObjects, PlaceTheSameBytesAsTheShippedObjects) {
    for (const auto &name : quarlo_test::all_plugins()) {
        SCOPED_TRACE(name);
        const PluginObject &shipped = quarlo_test::plugin_object(name);
        PluginObject debug = debug_image(name);
        std::vector<SectionInfo> a, b;
        // Sections that are not loaded, such as the DWARF ones, exist on one side only and would
        // upset the pairing by index.
        auto loaded = [](const PluginObject &object) {
            std::vector<SectionInfo> out;
            for (const auto &s : object.sections())
                if (s.loaded) out.push_back(s);
            return out;
        };
        a = loaded(shipped), b = loaded(debug);
        // Fatal, because the loop indexes `b` by the size of `a`.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(a[i].name);
            EXPECT_EQ(a[i].name, b[i].name);
            EXPECT_EQ(a[i].guest_address, b[i].guest_address);
            ASSERT_EQ(a[i].size, b[i].size);
            // A nobits section has a size but no contents in the object file, so there are no
            // bytes to compare.
            if (!a[i].nobits) {
                EXPECT_EQ(shipped.bytes(a[i].guest_address, a[i].size), debug.bytes(b[i].guest_address, b[i].size));
            }
        }
        EXPECT_EQ(shipped.syscall_address(), debug.syscall_address());
    }
}

TEST(DebugObjects, LineTableNamesTheEntryPointsSource) {
    for (const auto &name : quarlo_test::all_plugins()) {
        SCOPED_TRACE(name);
        const PluginObject &shipped = quarlo_test::plugin_object(name);
        // The line table comes from the debug file but is placed by the shipped object, so an
        // address taken from the shipped symbol can be looked up in it.
        DwarfLines lines = DwarfLines::load(debug_path(name), shipped);
        auto entry = shipped.symbol("QuarloPluginDataEdit");
        ASSERT_TRUE(entry);
        auto at = lines.find(entry->guest_address);
        ASSERT_TRUE(at);
        // Vandreth has an entry source of its own; the other plugins share one driver. Only the
        // path's end is compared, which leaves the build directory open.
        const std::string driver = name == "Vandreth" ? "/sjis/vandreth.cpp" : "/gs1/driver.cpp";
        const std::string &file = lines.files()[at->file];
        EXPECT_EQ(file.substr(file.size() - driver.size()), driver);
        EXPECT_GT(at->line, 0u);
    }
}

TEST(DebugObjects, AnotherObjectsLayoutIsRefused) {
    // The lines of one plugin must not be laid over the placement of another.
    EXPECT_THROW(DwarfLines::load(debug_path("Vandreth"), quarlo_test::plugin_object("Orvinda")), std::runtime_error);
    EXPECT_THROW(DwarfLines::load(quarlo_test::plugin_path("Vandreth"), quarlo_test::plugin_object("Vandreth")),
                 std::runtime_error);  // stripped: no line table
}

TEST(DebugObjects, FoundNextToTheShippedObject) {
    EXPECT_EQ(find_debug_object(quarlo_test::plugin_path("Umbrisa")), debug_path("Umbrisa"));
    // With no debug object to be found, the path comes back unchanged.
    EXPECT_EQ(find_debug_object("/nowhere/x.plugin"), "/nowhere/x.plugin");
    std::string cmd = add_symbol_file_command(debug_path("Umbrisa"), quarlo_test::plugin_object("Umbrisa"));
    // rfind with position 0 tests for a prefix: .text must be at 0x00010000, while the .rodata
    // address and what follows are left open.
    EXPECT_EQ(cmd.rfind("add-symbol-file " + debug_path("Umbrisa") + " -s .text 0x00010000 -s .rodata 0x", 0), 0u) << cmd;
}

}  // namespace
