// Shared helpers for tests that run plugin objects in scanhost: where the
// built objects are, whether they are built, each loaded once, and what every
// call must keep on the host heap. Free of the plugins' own headers, so that
// suites of either family can include it (plugin_harness.h adds the
// deliverable lists).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "quarlo_contract.h"
#include "machine/machine.h"

namespace quarlo_test {

// Path of a plugin object, e.g. plugin_path("Orvinda"); the debug builds
// keep the same names in their own folder.
inline std::string plugin_path(const std::string &short_name, const std::string &dir = QUARLO_PLUGIN_DIR) {
    return dir + "/" + short_name + ".plugin";
}

// `make` builds every object before any suite runs, so a test that needs a
// missing one fails: REQUIRE_BUILT("Orvinda"), REQUIRE_BUILT("Umbrisa", "Vandreth"),
// REQUIRE_BUILT(quarlo_test::all_plugins()).
inline std::string unbuilt_message(const std::vector<std::string> &names) {
    for (const std::string &name : names)
        if (!std::filesystem::exists(plugin_path(name)))
            return plugin_path(name) + " is not built: run make to build the plugin objects";
    return "";
}

#define REQUIRE_BUILT(...)                                                              \
    do {                                                                                \
        const std::string unbuilt_ = quarlo_test::unbuilt_message({__VA_ARGS__});       \
        if (!unbuilt_.empty()) FAIL() << unbuilt_;                                      \
    } while (0)

// Each object file is parsed and relocated once per test binary.
inline const scanhost::PluginObject &object_at(const std::string &path) {
    static std::map<std::string, scanhost::PluginObject> cache;
    auto it = cache.find(path);
    if (it == cache.end()) it = cache.emplace(path, scanhost::PluginObject::load_file(path)).first;
    return it->second;
}

inline const scanhost::PluginObject &plugin_object(const std::string &short_name) {
    return object_at(plugin_path(short_name));
}

inline std::vector<uint8_t> bytes(const std::string &text) { return {text.begin(), text.end()}; }

// A read in two bytes per character: each byte followed by `division`.
inline std::vector<uint8_t> two_bytes_each(const std::vector<uint8_t> &narrow, uint8_t division) {
    std::vector<uint8_t> out;
    for (uint8_t b : narrow) out.push_back(b), out.push_back(division);
    return out;
}

// Two calls played the same signal sequences: names, words and modes, in order.
inline void expect_same_sequences(const scanhost::CallReport &a, const scanhost::CallReport &b, const std::string &what) {
    ASSERT_EQ(a.sequences.size(), b.sequences.size()) << what;
    for (size_t i = 0; i < a.sequences.size(); ++i) {
        EXPECT_EQ(a.sequences[i].name, b.sequences[i].name) << what;
        EXPECT_EQ(a.sequences[i].words, b.sequences[i].words) << what;
        EXPECT_EQ(a.sequences[i].mode, b.sequences[i].mode) << what;
    }
}

// Host options that run the plugin on one engine.
inline scanhost::HostOptions on_engine(scanhost::Engine engine) {
    scanhost::HostOptions o;
    o.engine = engine;
    return o;
}

// What every plugin call must keep on the host heap: no release of an unknown
// block, no write after release, no write past a block's end.
inline void expect_sound_heap(const scanhost::CallReport &r) {
    EXPECT_TRUE(r.heap.bad_releases.empty()) << r.heap.bad_releases.size() << " bad releases";
    EXPECT_TRUE(r.heap.written_after_release.empty()) << "a block was written after its release";
    EXPECT_TRUE(r.heap.written_past_end.empty()) << "a block was written past its end";
}

}  // namespace quarlo_test
