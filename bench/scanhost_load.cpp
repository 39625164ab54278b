// scanhost benchmark: load and relocation time per plugin, machine start-up,
// host time and instructions per call for a typical read, reads per second
// through the emulator.
//
//   scanhost_load [OBJECT...]   (default: the eight built plugins)
//
// Instruction counts are exact and repeatable; host times are medians of
// repeated runs on this machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "plugin_harness.h"
#include "machine/machine.h"

using namespace scanhost;
using namespace bench;

namespace {

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty())
        for (const auto &n : quarlo_test::all_plugins()) paths.push_back(quarlo_test::plugin_path(n));

    std::printf("%-22s %9s %9s %9s %11s %9s %9s %10s\n", "object", "load ms", "start ms", "init ins", "read ins",
                "read us", "stack B", "reads/s");
    int measured = 0;
    for (const auto &path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::printf("%-22s (not built)\n", path.substr(path.rfind('/') + 1).c_str());
            continue;
        }
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = path.substr(path.rfind('/') + 1);
        try {
            double load = median_us(21, [&] { PluginObject::load_bytes(file); });
            PluginObject object = PluginObject::load_bytes(file);
            double start = median_us(11, [&] { Machine m(object); });

            Machine m(object);
            CallReport init = m.init();
            if (init.fault || !m.registered()) {
                std::printf("%-22s init failed: %s\n", name.c_str(), init.fault ? init.fault->message.c_str() : "");
                continue;
            }
            std::vector<uint8_t> read = typical_read(object);
            ReadReport first = m.data_edit(read);  // translates the code once
            const int reads = 2000;
            ReadReport last;
            double per_read = median_us(5, [&] {
                for (int i = 0; i < reads; ++i) last = m.data_edit(read);
            }) / reads;
            std::printf("%-22s %9.3f %9.3f %9llu %11llu %9.2f %9u %10.0f\n", name.c_str(), load / 1000, start / 1000,
                        (unsigned long long)init.instructions, (unsigned long long)last.instructions, per_read,
                        last.peak_stack, 1e6 / per_read);
            if (first.fault) std::printf("    first read stopped: %s\n", first.fault->message.c_str());
            ++measured;
        } catch (const std::exception &e) {
            std::printf("%-22s %s\n", name.c_str(), e.what());
        }
    }
    std::printf("\nThe native comparison (reads per second, ratio) is bench/native_ratio.\n");
    if (!measured) std::printf("No object measured (build the plugins, or pass object paths).\n");
    return 0;
}
