// `scanhost check` over workers, timed end to end: reads per second with one
// worker and the speed-up with several, for each output format, on a file of
// GS1 reads (passing and failing) through Umbrisa and of Japanese text
// through Vandreth; and the peak memory of a run at 10k and at 1M reads,
// which the streaming batch keeps the same. Each time is the median of a few
// runs (CHECK_JOBS_RUNS, 3 by default); CHECK_JOBS_READS sets the reads of
// the timed runs (300000), CHECK_JOBS_CLI another scanhost to time. The
// cores the machine gives meanwhile are measured before and after.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "plugin_harness.h"

extern char **environ;

namespace {

const char *cli() {
    const char *v = std::getenv("CHECK_JOBS_CLI");
    return v && *v ? v : SCANHOST_CLI;
}

size_t from_env(const char *name, size_t fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string reads_file(const std::string &plugin, size_t reads) {
    return bench::write_reads_file(std::filesystem::temp_directory_path() /
                                       ("check_jobs." + std::to_string(getpid()) + "." + plugin + "." +
                                        std::to_string(reads) + ".txt"),
                                   plugin, reads);
}

struct Run {
    double seconds = 0;
    long peak_kib = 0;
};

// One run of the command, its output to /dev/null.
Run run_check(const std::string &plugin, const std::string &file, unsigned jobs, const char *format) {
    const std::string jobs_text = std::to_string(jobs), plugin_path = quarlo_test::plugin_path(plugin);
    std::vector<const char *> argv = {cli(), "check", "-j", jobs_text.c_str(), "--format", format,
                                      plugin_path.c_str(), file.c_str(), nullptr};
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Run r;
    if (posix_spawn(&pid, cli(), &io, nullptr, const_cast<char **>(argv.data()), environ) != 0) {
        std::printf("  (cannot start %s)\n", cli());
        return r;
    }
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_kib = use.ru_maxrss;
    posix_spawn_file_actions_destroy(&io);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) std::printf("  (check -j %u %s exited %d)\n", jobs, format, status);
    return r;
}

double median_seconds(size_t runs, const std::string &plugin, const std::string &file, unsigned jobs,
                      const char *format) {
    std::vector<double> t;
    for (size_t i = 0; i < std::max<size_t>(1, runs); ++i) t.push_back(run_check(plugin, file, jobs, format).seconds);
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// How many cores the machine gives right now: the speed of 14 threads of
// plain arithmetic over that of one. On a shared machine the speed-ups are
// read against it.
double free_cores(unsigned threads) {
    auto spin = [](unsigned n) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> t;
        for (unsigned i = 0; i < n; ++i)
            t.emplace_back([] {
                volatile uint64_t x = 0;
                for (uint64_t i = 0; i < 100'000'000; ++i) x = x + i;
            });
        for (std::thread &one : t) one.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    return threads * spin(1) / spin(threads);
}

}  // namespace

int main() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t reads = from_env("CHECK_JOBS_READS", 300000), runs = from_env("CHECK_JOBS_RUNS", 3);
    const std::vector<unsigned> jobs = {1, 2, 4, 8, 14};
    std::printf("scanhost check: %zu reads per run, median of %zu, %u cores; 14 busy threads now run %.1fx one\n",
                reads, runs, cores, free_cores(14));
    std::printf("%-9s %-6s %10s", "plugin", "format", "reads/s j1");
    for (unsigned j : jobs)
        if (j > 1) std::printf(" %6s", ("j" + std::to_string(j)).c_str());
    std::printf("   (speed-up over j1)\n");
    const char *const plugins[] = {"Umbrisa", "Vandreth"};
    for (const char *plugin : plugins) {
        if (!std::filesystem::exists(quarlo_test::plugin_path(plugin))) {
            std::printf("%-9s not built\n", plugin);
            continue;
        }
        const std::string file = reads_file(plugin, reads);
        for (const char *format : {"text", "csv", "jsonl"}) {
            const double one = median_seconds(runs, plugin, file, 1, format);
            std::printf("%-9s %-6s %10.0f", plugin, format, double(reads) / one);
            for (unsigned j : jobs)
                if (j > 1) {
                    if (j > cores) {
                        std::printf(" %6s", "-");
                        continue;
                    }
                    std::printf(" %5.2fx", one / median_seconds(runs, plugin, file, j, format));
                    std::fflush(stdout);
                }
            std::printf("\n");
        }
        std::filesystem::remove(file);
    }
    std::printf("afterwards 14 busy threads run %.1fx one\n", free_cores(14));
    // Memory does not grow with the reads: the peak of a run of 1M reads
    // over that of 10k, with one worker and with 14 (CHECK_JOBS_MEMORY=0
    // leaves it out).
    if (!from_env("CHECK_JOBS_MEMORY", 1)) return 0;
    std::printf("\npeak memory (text format): %-9s %5s %10s %10s %7s\n", "plugin", "jobs", "10k reads", "1M reads",
                "ratio");
    for (const char *plugin : plugins) {
        if (!std::filesystem::exists(quarlo_test::plugin_path(plugin))) continue;
        const std::string small = reads_file(plugin, 10000), large = reads_file(plugin, 1000000);
        for (unsigned j : {1u, 14u}) {
            const long a = run_check(plugin, small, j, "text").peak_kib, b = run_check(plugin, large, j, "text").peak_kib;
            std::printf("%26s %-9s %5u %7.1f MB %7.1f MB %6.2fx\n", "", plugin, j, a / 1024.0, b / 1024.0,
                        a ? double(b) / double(a) : 0.0);
        }
        std::filesystem::remove(small);
        std::filesystem::remove(large);
    }
    return 0;
}
