// The main of every test binary: gtest's, with the coverage of a whole run
// when make coverage asks for it (every machine a test makes adds its lines).
#include <gtest/gtest.h>

#include <cstdio>

#include "debug/coverage.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    scanhost::set_standing_debug_hooks(scanhost::coverage_from_environment(
        [](const std::string &problem) { std::fprintf(stderr, "coverage: %s\n", problem.c_str()); }));
    return RUN_ALL_TESTS();
}
