// Runs commands repeatedly, in turn, and reports their wall time and peak
// memory:
//
//   spawn_stats RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...
//
// Each round runs every command once, so that a busy machine slows them
// alike. Prints one line per command, "MEDIAN_MS MIN_MS MAX_RSS_KB EXIT":
// the median and the fastest wall time, the largest resident set of any run
// (the kernel's getrusage of the child) and the exit status of the last run.
// Output goes to /dev/null, input comes from /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

struct Command {
    std::vector<char *> argv;
    std::vector<double> ms;
    long max_rss = 0;
    int exit_status = 0;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: spawn_stats RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    if (runs < 1) {
        std::fprintf(stderr, "spawn_stats: RUNS must be a positive number\n");
        return 2;
    }
    std::vector<Command> commands(1);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            commands.emplace_back();
        else
            commands.back().argv.push_back(argv[i]);
    }
    for (Command &c : commands) {
        if (c.argv.empty()) {
            std::fprintf(stderr, "spawn_stats: an empty command\n");
            return 2;
        }
        c.argv.push_back(nullptr);
    }
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    for (int round = 0; round < runs; ++round) {
        for (Command &c : commands) {
            const auto start = std::chrono::steady_clock::now();
            pid_t pid;
            if (posix_spawn(&pid, c.argv[0], &io, nullptr, c.argv.data(), environ) != 0) {
                std::fprintf(stderr, "spawn_stats: cannot run %s\n", c.argv[0]);
                return 2;
            }
            int status = 0;
            struct rusage usage {};
            if (wait4(pid, &status, 0, &usage) != pid) {
                std::fprintf(stderr, "spawn_stats: lost the child of %s\n", c.argv[0]);
                return 2;
            }
            c.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            c.max_rss = std::max(c.max_rss, usage.ru_maxrss);
            c.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    for (Command &c : commands) {
        std::sort(c.ms.begin(), c.ms.end());
        std::printf("%.3f %.3f %ld %d\n", c.ms[c.ms.size() / 2], c.ms[0], c.max_rss, c.exit_status);
    }
    return 0;
}
