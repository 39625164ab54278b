// Recorded sessions: a run recorded with --record-session and replayed with
// scanhost replay gives byte for byte the same output, exit status and
// errors, on either engine, without its inputs; on another build it is the
// same run as on that build directly.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli_run.h"
#include "fixtures.h"
#include "plugin_harness.h"

using namespace scanhost_test;

namespace {

void expect_same(const CliRun &a, const CliRun &b, const std::string &what) {
    EXPECT_EQ(a.status, b.status) << what;
    EXPECT_EQ(a.out, b.out) << what;
    EXPECT_EQ(a.err, b.err) << what;
}

std::string first_line(const std::string &path) {
    const std::string all = slurp(path);
    return all.substr(0, all.find('\n'));
}

TEST(Replay, ReplayedSessionsGiveByteIdenticalOutputOnBothEngines) {
    REQUIRE_BUILT("Orvinda", "Umbrisa", "Vandreth");
    const std::string reads = temp_file("replay_reads.txt",
                                        "0104912345678904\n(01)x\n010491234567890410ABC\\x1d17250101\n\\q\n"
                                        "0104912345678904\\x1d10AB\n");
    const std::string stdin_reads = temp_file("replay_stdin.txt", "0104912345678904\n17991231\n");
    const std::string missing = temp_path("replay_missing.txt");
    const struct {
        std::string name, plugin, args, stdin_path, shows;  // `shows`: a part of the original's output
    } cases[] = {
        // A failing read, a line that makes no read, an input that is not there, heap refusals.
        {"check", "Orvinda", "check " + plugin("Orvinda") + " '" + reads + "' '" + missing + "' --heap-refuse 2", "/dev/null",
         "call failed: returned -1"},
        {"check jsonl", "Umbrisa", "check --format jsonl --console --explain -j 3 " + plugin("Umbrisa") + " '" + reads + "'",
         "/dev/null", "\"summary\""},
        // Reads from standard input, menu texts, the console, the local heap.
        {"scan", "Orvinda", "scan --console --menu AINUMDIVCAMMA --menu AIDATADISPOFF " + plugin("Orvinda") +
                     " - '01x' --local-heap --budget 2000000",
         stdin_reads, "read 3 (argument 2)"},
        {"scan json", "Vandreth", "scan --json --heap-refuse 1 " + plugin("Vandreth") + " 'abc' '\\xe6\\x97\\xa5'", "/dev/null",
         "\"read\":2"},
        {"refused registration", "Orvinda", "scan --refuse-registration " + plugin("Orvinda") + " x", "/dev/null",
         "init_plugin"},
        {"explain", "Umbrisa", "explain --engine unicorn " + plugin("Umbrisa") + " '(01)04912345678905' --input '" + reads + "'",
         "/dev/null", "16 characters"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string session = temp_path("session.jsonl");
        std::remove(session.c_str());
        const CliRun original = run_cli(c.args + " --record-session '" + session + "'", c.stdin_path);
        EXPECT_NE(original.out.find(c.shows), std::string::npos) << original.out << original.err;
        const std::string header = first_line(session);
        EXPECT_NE(header.find("\"format\":\"scanhost-session\",\"version\":1"), std::string::npos) << header;
        EXPECT_EQ(header.find("--record-session"), std::string::npos) << header;
        for (const char *engine : {"", " --engine dynarmic", " --engine unicorn"}) {
            // Standard input is not read again: the session holds its reads.
            const CliRun replayed = run_cli("replay '" + session + "' " + plugin(c.plugin) + engine);
            expect_same(original, replayed, c.name + engine);
        }
    }
}

// On another build the replay is the run that build gives for the same command line.
TEST(Replay, OnAnotherBuildItIsThatBuildsRun) {
    REQUIRE_BUILT("Orvinda", "Quenlith");
    const std::string reads = temp_file("replay_builds.txt", "0104912345678904\n(01)x\n");
    const std::string session = temp_path("builds.jsonl");
    const std::string args = "--console --menu AINUMDIVCAMMA '" + reads + "'";
    const CliRun orvinda = run_cli("check " + plugin("Orvinda") + " " + args + " --record-session '" + session + "'");
    const CliRun quenlith = run_cli("check " + plugin("Quenlith") + " " + args);
    expect_same(quenlith, run_cli("replay '" + session + "' " + plugin("Quenlith")), "Quenlith");
    EXPECT_NE(orvinda.out, quenlith.out);  // the two builds lay a passing read out differently
}

TEST(Replay, RefusesWhatIsNoSessionAndKeepsInputs) {
    REQUIRE_BUILT("Orvinda");
    const std::string not_json = temp_file("replay_bad1.jsonl", "hello\n");
    const std::string other = temp_file("replay_bad2.jsonl", "{\"format\":\"something else\"}\n");
    const std::string newer = temp_file(
        "replay_bad3.jsonl",
        "{\"format\":\"scanhost-session\",\"version\":2,\"command\":\"check\",\"arguments\":[\"x\"],\"plugin_argument\":0}\n");
    const std::string bad_read = temp_file(
        "replay_bad4.jsonl",
        "{\"format\":\"scanhost-session\",\"version\":1,\"command\":\"check\",\"arguments\":[\"x\",\"y\"],"
        "\"plugin_argument\":0}\n{\"read\":{\"label\":\"a\",\"hex\":\"zz\",\"code_id\":73,\"char_size\":1}}\n");
    const struct {
        std::string file, err;
    } cases[] = {
        {not_json, ":1: not JSON: invalid literal at column 1"},
        {other, ":1: not a recorded session (no \"format\": \"scanhost-session\")"},
        {newer, ":1: session format version 2; this scanhost reads version 1"},
        {bad_read, ":2: \"zz\" is not hex"},
        {temp_path("replay_none.jsonl"), ": cannot open: No such file or directory"},
    };
    for (const auto &c : cases) {
        const CliRun r = run_cli("replay '" + c.file + "' " + plugin("Orvinda"));
        EXPECT_EQ(r.status, 2) << c.file;
        EXPECT_EQ(r.err, "scanhost: " + c.file + c.err + "\n");
        EXPECT_EQ(r.out, "");
    }
    // The session file is never one of the run's inputs.
    const std::string reads = temp_file("replay_input.txt", "0104912345678904\n");
    const CliRun r = run_cli("check --record-session '" + reads + "' " + plugin("Orvinda") + " '" + reads + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is an input of the run"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(reads), "0104912345678904\n");
}

}  // namespace
