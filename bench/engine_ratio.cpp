// The engine's worth on a whole run: `scanhost check` of 40,000 reads with
// one worker on dynarmic and on Unicorn, end to end (start-up, every read,
// the output), for a GS1 checker and for Vandreth. The ratio is of the
// processor time the command used (user and system), which other work on a
// shared machine disturbs less than the wall time printed beside it.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "plugin_harness.h"

namespace {

constexpr int kReads = 40000;

std::string reads_file(const std::string &plugin) {
    return bench::write_reads_file(std::filesystem::temp_directory_path() / ("engine_ratio." + plugin + ".txt"), plugin,
                                   kReads);
}

double cpu_seconds_of_children() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double wall = -1, cpu = -1;  // seconds; negative when the run did not end as a check does
};

Run run_check(const std::string &plugin, const std::string &file, const char *engine) {
    const std::string cmd = std::string("'") + SCANHOST_CLI + "' check --engine " + engine + " '" +
                            quarlo_test::plugin_path(plugin) + "' '" + file + "' >/dev/null 2>&1";
    const double cpu = cpu_seconds_of_children();
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) > 1) {
        std::printf("  (%s exited %d)\n", cmd.c_str(), rc);
        return {};
    }
    return {std::chrono::duration<double>(end - start).count(), cpu_seconds_of_children() - cpu};
}

}  // namespace

int main() {
    std::printf("scanhost check -j 1 of %d reads, dynarmic against Unicorn:\n", kReads);
    std::printf("%-10s %18s %18s %8s\n", "plugin", "dynarmic cpu/wall", "unicorn cpu/wall", "ratio");
    for (const char *plugin : {"Umbrisa", "Vandreth"}) {
        if (!std::filesystem::exists(quarlo_test::plugin_path(plugin))) {
            std::printf("%-10s not built\n", plugin);
            continue;
        }
        const std::string file = reads_file(plugin);
        const Run fast = run_check(plugin, file, "dynarmic"), reference = run_check(plugin, file, "unicorn");
        if (fast.cpu > 0 && reference.cpu > 0)
            std::printf("%-10s %8.3f/%8.3fs %8.3f/%8.3fs %7.1fx\n", plugin, fast.cpu, fast.wall, reference.cpu,
                        reference.wall, reference.cpu / fast.cpu);
        std::filesystem::remove(file);
    }
    return 0;
}
