// The two CPU engines side by side, in one run on this machine:
//   - load plus relocation time per object;
//   - machine start-up per engine;
//   - reads per second on one core and host ns per guest instruction for
//     every plugin's typical read, dynarmic against Unicorn (the counts are
//     the same on both; the ratio is what the engine buys);
//   - the cost of 20,000 live host-heap blocks taken in one call.
//
//   engines [OBJECT...]   (default: the eight built plugins)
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

const char *name_of(Engine e) { return e == Engine::Dynarmic ? "dynarmic" : "unicorn"; }

// Holds the figures for one engine on one object. ok stays false until the last step of measure,
// so zeros left by an early return are not taken for timings.
struct Speed {
    double start_ms = 0, read_us = 0;
    uint64_t instructions = 0;
    bool ok = false;
};

// Start-up is timed on throwaway machines, reads on one machine kept for all batches, so the read
// figure holds no start-up.
Speed measure(const PluginObject &object, Engine engine) {
    HostOptions o;
    o.engine = engine;
    Speed s;
    // Each run builds and destroys a Machine, so teardown is in the figure but init is not. The
    // division turns microseconds into milliseconds.
    s.start_ms = median_us(5, [&] { Machine m(object, o); }) / 1000;
    Machine m(object, o);
    if (m.init().fault || !m.registered()) return s;
    std::vector<uint8_t> read = typical_read(object);
    ReadReport r = m.data_edit(read);  // translates the code once
    if (r.fault) return s;
    // Unicorn gets a tenth of the reads to keep its run short; dividing the batch median by reads
    // makes both figures microseconds per read.
    const int reads = engine == Engine::Dynarmic ? 20000 : 2000;
    s.read_us = median_us(5, [&] {
                    for (int i = 0; i < reads; ++i) r = m.data_edit(read);
                }) / reads;
    s.instructions = r.instructions;
    s.ok = true;
    return s;
}

// Times the heap both while it fills and while it already holds 20,000 blocks, on each engine.
void heap_cost() {
    std::ifstream probe(MINI_PLUGIN_PATH);
    if (!probe) {
        std::printf("\n(mini fixture not built: no heap measure)\n");
        return;
    }
    PluginObject object = PluginObject::load_file(MINI_PLUGIN_PATH);
    std::printf("\n20,000 live 16-byte host-heap blocks taken in one call, then 20,000 more taken and released:\n");
    for (Engine e : {Engine::Dynarmic, Engine::Unicorn}) {
        HostOptions o;
        o.engine = e;
        // 64 MiB leaves ample room: 40,000 live blocks of 16 bytes ask for 640,000 bytes.
        o.host_heap_bytes = 64u << 20;
        double hold = 0, cycle = 0;
        uint64_t ins = 0;
        // A fresh machine for each run, or the blocks held by the run before would still be live.
        hold = median_us(3, [&] {
            Machine m(object, o);
            ins = m.call("hold_blocks", {20000, 16, 0}).instructions;
        });
        // This machine keeps its first 20,000 blocks, since the last argument is 0; the timed
        // calls pass 1 to release what they take, so each starts from the same live count.
        Machine m(object, o);
        m.call("hold_blocks", {20000, 16, 0});
        cycle = median_us(3, [&] { m.call("hold_blocks", {20000, 16, 1}); });
        std::printf("  %-8s  take 20,000: %8.2f ms (with machine start), take+release 20,000 more: %8.2f ms, %llu instructions\n",
                    name_of(e), hold / 1000, cycle / 1000, (unsigned long long)ins);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty())
        for (const auto &n : quarlo_test::all_plugins()) paths.push_back(quarlo_test::plugin_path(n));

    std::printf("%-16s %8s %10s | %9s %10s %7s | %9s %10s %7s | %6s\n", "object", "load ms", "read ins", "dyn start",
                "dyn read/s", "dyn ns", "uc start", "uc read/s", "uc ns", "ratio");
    for (const auto &path : paths) {
        std::ifstream in(path, std::ios::binary);
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as
        // the name.
        std::string name = path.substr(path.rfind('/') + 1);
        if (!in) {
            std::printf("%-16s (not built)\n", name.c_str());
            continue;
        }
        // The file is read into memory once, so the load time below leaves out the disk.
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            double load = median_us(21, [&] { PluginObject::load_bytes(file); });
            PluginObject object = PluginObject::load_bytes(file);
            Speed d = measure(object, Engine::Dynarmic), u = measure(object, Engine::Unicorn);
            if (!d.ok || !u.ok) {
                std::printf("%-16s a call failed\n", name.c_str());
                continue;
            }
            // A difference is reported but the row is still printed, with each engine's ns worked
            // out from its own count.
            if (d.instructions != u.instructions) std::printf("%-16s COUNTS DIFFER\n", name.c_str());
            // At 5 us a read and 2,000 instructions, this prints 200,000 reads/s and 2.50 ns per
            // instruction. A ratio above 1 means dynarmic is the faster.
            std::printf("%-16s %8.3f %10llu | %8.2fms %10.0f %7.2f | %8.2fms %10.0f %7.2f | %5.1fx\n", name.c_str(),
                        load / 1000, (unsigned long long)d.instructions, d.start_ms, 1e6 / d.read_us,
                        d.read_us * 1000 / d.instructions, u.start_ms, 1e6 / u.read_us,
                        u.read_us * 1000 / u.instructions, u.read_us / d.read_us);
        } catch (const std::exception &e) {
            // An object that throws while loading or running costs only its own row.
            std::printf("%-16s %s\n", name.c_str(), e.what());
        }
    }
    heap_cost();
    return 0;
}
