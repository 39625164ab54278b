// Shared helpers for tests that run the built plugin objects in scanhost, and
// the deliverables by name, read from the GS1 variant table.
#pragma once

#include <string>
#include <vector>

#include "plugin_objects.h"

// By its place in the tree, so that every user of this header (benchmarks too)
// reads the one deliverable table without an include path of its own. The GS1
// header it brings in shares a C name with Vandreth's (SetMultiByteDivision):
// Vandreth's suites include plugin_objects.h alone.
#include "../../gs1/variants.h"

namespace quarlo_test {

// The GS1 deliverables, in the order of their variant table.
inline const std::vector<std::string> &gs1_plugins() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Gs1Variant &v : kGs1Variants) n.push_back(v.short_name);
        return n;
    }();
    return names;
}

// The GS1 deliverables and Vandreth.
inline const std::vector<std::string> &all_plugins() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = gs1_plugins();
        n.push_back("Vandreth");
        return n;
    }();
    return names;
}

// The check-result deliverable whose rule mode is `mode` (each mode has one),
// or nullptr for a mode no deliverable writes.
inline const char *check_result_plugin_of_mode(int mode) {
    for (const Gs1Variant &v : kGs1Variants)
        if (v.style == OutputStyle::CheckResult && v.mode == mode) return v.short_name;
    return nullptr;
}

}  // namespace quarlo_test
