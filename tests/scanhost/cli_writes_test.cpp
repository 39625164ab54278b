// No write is lost: standard output that cannot be written ends the run with
// status 2 (a reader that went away ends it quietly), and the files scanhost
// makes replace the old ones whole or not at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli_run.h"
#include "common/atomic_file.h"
#include "fixtures.h"

using namespace scanhost_test;
namespace fs = std::filesystem;

namespace {

const std::string mini = quoted(fixture_path("mini.plugin"));

// Runs a bash script (pipefail on; $S is scanhost); its status and stderr.
CliRun shell(const std::string &lines) {
    const std::string script =
        temp_file("script.sh", "set -o pipefail\nS=" + quoted(SCANHOST_CLI) + "\n" + lines + "\n");
    const std::string err = temp_path("shell.err");
    int rc = std::system(("LC_ALL=C bash " + quoted(script) + " 2>" + quoted(err) + " </dev/null").c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, "", slurp(err)};
}

// Whether stderr has the line of a failed write (the sanitizers may add lines after it).
bool told(const CliRun &r, const std::string &what_failed) {
    return ("\n" + r.err).find("\nscanhost: writing " + what_failed + "\n") != std::string::npos;
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A file of `n` reads, each failing Umbrisa's check: every one is a row of check.
std::string many_reads(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += "(30)12AB" + std::to_string(i) + "\n";
    return temp_file("many.txt", text);
}

std::string fresh_dir(const std::string &name) {
    std::string dir = temp_path(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Writes, StandardOutputThatCannotBeWrittenEndsTheRunWithStatusTwo) {
    const std::string umbrisa = plugin("Umbrisa"), reads = temp_file("two.txt", "(01)04912345678904\n(30)12AB\n");
    const std::string many = many_reads(3000);
    const std::string cases[] = {
        "check --hri " + umbrisa + " " + quoted(reads),
        "check --hri " + umbrisa + " --format csv " + quoted(reads),
        "check --hri " + umbrisa + " --format jsonl " + quoted(reads),
        "check --hri " + umbrisa + " --format jsonl " + quoted(many),  // fails long before the end
        "scan " + umbrisa + " --menu AIERROFF 30AB",
        "scan " + umbrisa + " --json --input " + quoted(many),
        "explain " + umbrisa + " 30AB",
        "info " + umbrisa,
        "keywords " + umbrisa,
        "--help",
    };
    for (const std::string &args : cases) {
        CliRun r = shell("\"$S\" " + args + " >/dev/full");
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
        EXPECT_TRUE(told(r, "standard output: No space left on device")) << args << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, "scanhost: writing"), 1u) << args << "\n" << r.err;
    }
}

TEST(Writes, AReaderThatGoesAwayEndsTheRunQuietly) {
    const std::string umbrisa = plugin("Umbrisa"), many = many_reads(3000);
    const std::string cases[] = {
        "check --hri " + umbrisa + " --format jsonl " + quoted(many),
        "check --hri " + umbrisa + " " + quoted(many),
        "scan " + umbrisa + " --input " + quoted(many),
    };
    for (const std::string &args : cases) {
        CliRun r = shell("\"$S\" " + args + " | head -n 1 >/dev/null");
        EXPECT_EQ(r.status, 0) << args;  // a process killed by SIGPIPE gives 141
        EXPECT_EQ(r.err, "") << args;
    }
}

// label, menu-sheet and --profile: the new file arrives whole or the old one stays.
TEST(Writes, MadeFilesReplaceTheOldOneWholeOrNotAtAll) {
    const struct {
        const char *file;
        std::string command;  // the path follows
    } makers[] = {
        {"label.png", "label --hri '(01)04912345678904(10)ABC' -o"},
        {"label.svg", "label --hri '(01)04912345678904(10)ABC' -o"},
        {"sheet.pdf", "menu-sheet " + plugin("Orvinda") + " -o"},
        {"run.callgrind", "scan " + mini + " x --profile"},
    };
    const std::string old = "the old file\n";
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    for (const auto &m : makers) {
        SCOPED_TRACE(m.file);
        const std::string dir = fresh_dir("made"), path = dir + "/" + m.file;
        auto run = [&](const std::string &target, const std::string &limit = "") {
            return shell(limit + "\"$S\" " + m.command + " " + quoted(target) + " >/dev/null");
        };
        // Made in a folder that does not exist.
        CliRun missing = run(dir + "/none/" + m.file);
        EXPECT_EQ(missing.status, 2);
        EXPECT_TRUE(told(missing, dir + "/none/" + m.file + ": No such file or directory")) << missing.err;
        // The name of a folder.
        fs::create_directory(path);
        CliRun folder = run(path);
        EXPECT_EQ(folder.status, 2);
        EXPECT_TRUE(told(folder, path + ": Is a directory")) << folder.err;
        EXPECT_TRUE(fs::is_directory(path));
        fs::remove(path);
        // Full after 1 KiB: the old file stays as it was, and no temporary is left.
        // (make coverage's tracefile would not fit either.)
        std::ofstream(path) << old;
        fs::permissions(path, mode);
        CliRun full = run(path, "unset SCANHOST_COVERAGE; trap '' XFSZ; ulimit -f 1; ");
        EXPECT_EQ(full.status, 2);
        EXPECT_TRUE(told(full, path + ": File too large")) << full.err;
        EXPECT_EQ(slurp(path), old);
        EXPECT_EQ(entries(dir), std::vector<std::string>{m.file});
        // Written: the new file in its place, with the old one's permissions.
        CliRun made = run(path);
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_GT(slurp(path).size(), 1024u);
        EXPECT_EQ(entries(dir), std::vector<std::string>{m.file});
        EXPECT_EQ(fs::status(path).permissions(), mode);
        fs::remove_all(dir);
    }
}

TEST(AtomicFile, ASymlinkStaysAndItsTargetIsReplaced) {
    const std::string dir = fresh_dir("link");
    std::ofstream(dir + "/real") << "old";
    fs::create_symlink("real", dir + "/link");
    scanhost::write_file_atomically(dir + "/link", "new");
    EXPECT_TRUE(fs::is_symlink(dir + "/link"));
    EXPECT_EQ(slurp(dir + "/real"), "new");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"link", "real"}));
    fs::remove_all(dir);
}

TEST(AtomicFile, WhatIsNoRegularFileIsWrittenInPlace) {
    const std::string dir = fresh_dir("fifo"), fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    scanhost::write_file_atomically(fifo, "through the pipe");
    char buf[64] = {};
    EXPECT_EQ(read(reader, buf, sizeof buf), 16);
    EXPECT_EQ(std::string(buf), "through the pipe");
    close(reader);
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"fifo"});
    fs::remove_all(dir);
}

}  // namespace
