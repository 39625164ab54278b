// Reads per second of `scanhost check` with one worker and with several:
// the same file of GS1 reads (passing and failing) through Umbrisa and
// Orvinda, and of Japanese text through Vandreth, timed end to end.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plugin_harness.h"

namespace {

constexpr int kReads = 30000;  // enough that the workers' start-up (a JIT each) is not what is measured

std::string reads_file(const std::string &plugin) {
    const std::string path = std::filesystem::temp_directory_path() / ("check_jobs." + plugin + ".txt");
    std::ofstream out(path);
    for (int i = 0; i < kReads; ++i) {
        if (plugin == "Vandreth")
            out << "\\xe6\\x97\\xa5\\xe6\\x9c\\xac ABC " << i << "\n";
        else if (i % 4 == 3)
            out << "30AB" << i << "\n";  // fails: a letter in AI 30
        else
            out << "0104912345678904" << "17250101" << "10LOT" << i << "\n";
    }
    return path;
}

double seconds_for(const std::string &plugin, const std::string &file, unsigned jobs) {
    const std::string cmd = std::string("'") + SCANHOST_CLI + "' check -j " + std::to_string(jobs) + " '" +
                            quarlo_test::plugin_path(plugin) + "' '" + file + "' >/dev/null 2>&1";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) > 1) std::printf("  (%s exited %d)\n", cmd.c_str(), rc);
    return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("scanhost check: %d reads per run, %u cores\n", kReads, cores);
    std::printf("%-10s %5s %12s %9s\n", "plugin", "jobs", "reads/s", "speed-up");
    for (const char *plugin : {"Umbrisa", "Orvinda", "Vandreth"}) {
        if (!std::filesystem::exists(quarlo_test::plugin_path(plugin))) {
            std::printf("%-10s not built\n", plugin);
            continue;
        }
        const std::string file = reads_file(plugin);
        double one = 0;
        for (unsigned jobs : {1u, 2u, 4u, 8u}) {
            if (jobs > 1 && jobs > cores) break;
            const double s = seconds_for(plugin, file, jobs);
            if (jobs == 1) one = s;
            std::printf("%-10s %5u %12.0f %8.2fx\n", plugin, jobs, kReads / s, one / s);
        }
        std::filesystem::remove(file);
    }
    return 0;
}
