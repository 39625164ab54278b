// A plugin that floods its console, through the command line on both
// engines: scan's text and JSON and check's lines say how much was cut, and
// the process's memory does not grow with the flood.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "cli_run.h"

using namespace scanhost_test;

namespace {

const std::string kMini = quoted(std::string(SCANHOST_FIXTURE_DIR) + "/mini.plugin");
constexpr uint64_t kFloodMiB = 64, kLimit = 1u << 20;  // the default --console-limit
// The read's banner, which arrives after the flood with the flush.
const uint64_t kBanner = std::string("\r\nQuarloPluginDataEdit\r\n").size();
const uint64_t kDropped = (kFloodMiB << 20) - kLimit + kBanner;  // per read

// Children under ASan hand freed memory back at once (no quarantine), so
// that their peak measures what scanhost keeps.
std::string environment() {
    const char *asan = std::getenv("ASAN_OPTIONS");
    return "LC_ALL=C ASAN_OPTIONS='" + std::string(asan ? asan : "") + ":quarantine_size_mb=0'";
}

// The peak resident memory of the largest child process waited for so far:
// a flood's growth over it bounds the flood's run against every run before.
uint64_t children_peak_rss_bytes() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return uint64_t(u.ru_maxrss) << 10;
}

size_t count(const std::string &s, const std::string &part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

// `{reads}`: a file of reads, each the MiB that read floods (code id Z).
struct Case {
    const char *name;
    std::string args;
    std::string cut;  // said once per read when the console was cut
    size_t reads;
};

TEST(ConsoleFlood, OutputSaysItWasCutAndMemoryStaysBounded) {
    const std::string n = std::to_string(kDropped);
    const Case cases[] = {
        {"scan text", "scan " + kMini + " --code-id Z --console --input {reads}",
         "\n    (cut: " + n + " more bytes not kept; raise --console-limit)\n", 1},
        {"scan json", "scan " + kMini + " --code-id Z --console --json --input {reads}", "\"console_dropped\":" + n + ",", 1},
        {"check -j 2", "check " + kMini + " --code-id Z --console -j 2 --format jsonl {reads}",
         "\"console_dropped\":" + n + ",", 6},
    };
    for (const char *engine : {"dynarmic", "unicorn"})
        for (const Case &c : cases) {
            const std::string what = std::string(c.name) + " on " + engine;
            auto run = [&](uint64_t mib) {
                std::string reads, args = c.args + " --engine " + engine;
                for (size_t i = 0; i < c.reads; ++i) reads += std::to_string(mib) + "\n";
                const std::string file = temp_file("reads", reads);
                args.replace(args.find("{reads}"), 7, quoted(file));
                return run_cli(args, "/dev/null", environment());
            };
            const CliRun calm = run(0);
            const uint64_t rss = children_peak_rss_bytes();
            const CliRun flood = run(kFloodMiB);
            EXPECT_LT(children_peak_rss_bytes() - rss, 64u << 20) << what;
            EXPECT_EQ(flood.status, 0) << what << ": " << flood.err;
            EXPECT_EQ(count(flood.out, c.cut), c.reads) << what << "\n" << flood.out.substr(0, 2000);
            EXPECT_EQ(calm.status, 0) << what << ": " << calm.err;
            for (const char *part : {"(cut:", "console_dropped"})
                EXPECT_EQ(calm.out.find(part), std::string::npos) << what << ": nothing was cut\n" << calm.out;
        }
}

TEST(ConsoleFlood, TheLimitIsACountOfBytes) {
    for (const char *bad : {"-1", "x", "1.5", "''", "99999999999999999999"}) {
        CliRun r = run_cli("scan " + kMini + " --console-limit " + bad + " ab");
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(lines(r.err), 1u) << bad << ": " << r.err;
    }
    CliRun none = run_cli("scan " + kMini + " --console --console-limit 0 --code-id Z 1");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out.find("    | "), std::string::npos) << none.out;
    EXPECT_NE(none.out.find("(cut: " + std::to_string((1u << 20) + kBanner) + " more bytes"), std::string::npos) << none.out;
}

}  // namespace
