// Shared helpers for tests that run the built plugin objects in scanhost.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "quarlo_contract.h"
#include "scanhost/scanhost.h"

namespace quarlo_test {

// Path of a built plugin object, e.g. plugin_path("Orvinda").
inline std::string plugin_path(const std::string &short_name) {
    return std::string(QUARLO_PLUGIN_DIR) + "/" + short_name + ".plugin";
}

// Each object is parsed and relocated once per test binary.
inline const scanhost::PluginImage &plugin_image(const std::string &short_name) {
    static std::map<std::string, scanhost::PluginImage> cache;
    auto it = cache.find(short_name);
    if (it == cache.end())
        it = cache.emplace(short_name, scanhost::PluginImage::load_file(plugin_path(short_name))).first;
    return it->second;
}

inline std::vector<uint8_t> bytes(const std::string &text) { return {text.begin(), text.end()}; }

// What every plugin call must keep on the host heap: no release of an unknown
// block, no write after release, no write past a block's end.
inline void expect_sound_heap(const scanhost::CallReport &r) {
    EXPECT_TRUE(r.heap.bad_releases.empty()) << r.heap.bad_releases.size() << " bad releases";
    EXPECT_TRUE(r.heap.written_after_release.empty()) << "a block was written after its release";
    EXPECT_TRUE(r.heap.written_past_end.empty()) << "a block was written past its end";
}

inline const std::vector<std::string> &gs1_plugins() {
    static const std::vector<std::string> names = {"Orvinda", "Pellaro", "Quenlith", "Rostiva",
                                                   "Selvane", "Tirzello", "Umbrisa"};
    return names;
}

inline const std::vector<std::string> &all_plugins() {
    static const std::vector<std::string> names = {"Orvinda", "Pellaro", "Quenlith", "Rostiva",
                                                   "Selvane", "Tirzello", "Umbrisa", "Vandreth"};
    return names;
}

}  // namespace quarlo_test
