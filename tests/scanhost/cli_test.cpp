// The CLI's conventions: exit status, errors on stderr, output forms.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "cli_run.h"
#include "fixtures.h"
#include "plugin_harness.h"

using namespace scanhost_test;

namespace {

// Drives the command-line program from outside: a test passes one argument string to run, which
// hands it to run_cli, then checks the status, out and err that come back. The string carries
// shell quoting, so spaces and backslashes must survive both the C++ literal and the shell. Status
// 0 goes with success, 1 with a read or plugin that failed, 2 with arguments or an object that
// were refused. The mini fixture serves the general cases, and the last tests repeat the main ones
// on the real plugins.
CliRun run(const std::string &args) { return run_cli(args); }

// The single quotes are part of the value, so a path with spaces stays one argument wherever this
// is joined into a command.
const std::string mini = "'" + fixture_path("mini.plugin") + "'";

TEST(Cli, HelpAndUsage) {
    CliRun h = run("--help");
    EXPECT_EQ(h.status, 0);
    // Parts are looked up as substrings, so the help text may be reordered or reworded around
    // them.
    for (const char *part : {"scan", "check", "explain", "keywords", "info", "Exit status: 0"})
        EXPECT_NE(h.out.find(part), std::string::npos) << part << "\n" << h.out;
    CliRun scan_help = run("scan --help");
    EXPECT_EQ(scan_help.status, 0);
    for (const char *part : {"--capacity", "--budget", "--engine", "--input", "--hri", "--console", "--check"})
        EXPECT_NE(scan_help.out.find(part), std::string::npos) << part << "\n" << scan_help.out;
    // Usage errors: status 2 and one line on stderr.
    for (const std::string &args : {std::string(""), std::string("frobnicate"), "scan " + mini + " --char-size 3 x"}) {
        // The first case is an empty string, a call with no command at all. In the last one only
        // the value 3 is wrong, since a character takes 1 or 2 bytes.
        CliRun r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(lines(r.err), 1u) << args << ": " << r.err;
    }
    // A read that cannot be made is reported by its place, and the run goes on.
    CliRun bad = run("scan " + mini + " 'bad\\q' ok");
    // Status 1, not 2: the command line was accepted and only one of its reads failed.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("argument 1: unknown escape \\q"), std::string::npos) << bad.err;
    // The refused argument keeps its number, so 'ok' is still read 2 and the numbers match the
    // positions on the command line.
    EXPECT_NE(bad.out.find("read 2 (argument 2)"), std::string::npos) << bad.out;
}

// A refused option value is one line that names the option, the value and
// what the option takes; status 2 and nothing on stdout.
TEST(Cli, BadOptionValuesSayWhatWasWrong) {
    // Each err leaves out the "scanhost: " prefix and the newline, which the loop adds. The value
    // is quoted as the parser saw it: 0x-1 is reported as "-1", what follows the 0x. The budget of
    // twenty nines is above the largest 64-bit number, so it must be called out of range and not
    // wrap to some accepted value. The short -j is reported under its long name, --jobs.
    const struct {
        std::string args, err;
    } cases[] = {
        {"scan --engine foo " + mini + " x", "--engine: \"foo\" is not an engine (unicorn, dynarmic)"},
        {"scan --budget -1 " + mini + " x", "--budget: \"-1\" is out of range (1 to 1000000000000000000)"},
        {"scan --budget 0 " + mini + " x", "--budget: \"0\" is out of range (1 to 1000000000000000000)"},
        {"scan --budget 2e6 " + mini + " x", "--budget: \"2e6\" is not a whole number"},
        {"scan --budget 99999999999999999999 " + mini + " x",
         "--budget: \"99999999999999999999\" is out of range (1 to 1000000000000000000)"},
        {"scan --capacity 0 " + mini + " x", "--capacity: \"0\" is out of range (1 to 4194304)"},
        {"scan --capacity 4194305 " + mini + " x", "--capacity: \"4194305\" is out of range (1 to 4194304)"},
        {"scan --char-size 3 " + mini + " x", "--char-size: \"3\" is out of range (1 to 2)"},
        {"scan --heap-refuse 0 " + mini + " x", "--heap-refuse: \"0\" is neither a count from 1 nor \"all\""},
        {"scan --gdb 65536 " + mini + " x", "--gdb: \"65536\" is out of range (0 to 65535)"},
        {"scan --code-id abc " + mini + " x", "--code-id: \"abc\" is not one character or 0xHH"},
        {"scan --char-size 2 --division-byte zz " + mini + " x", "--division-byte: \"zz\" is not a hex byte"},
        {"scan --code-id 0x-1 " + mini + " x", "--code-id: \"-1\" is not a hex byte"},
        {"scan --char-size 2 --division-byte \" 1\" " + mini + " x", "--division-byte: \" 1\" is not a hex byte"},
        {"check -j abc " + mini + " -", "--jobs: \"abc\" is not a whole number"},
        {"check -j 0 " + mini + " -", "--jobs: \"0\" is out of range (1 to 256)"},
        {"check -j 257 " + mini + " -", "--jobs: \"257\" is out of range (1 to 256)"},
        {"check --format xml " + mini + " -", "--format: \"xml\" is not an output format (text, csv, jsonl, tap)"},
        {"diff --max-increase 1e3 " + mini + " " + mini + " -", "--max-increase: \"1e3\" is not a percentage (digits and perhaps a point: 2, 0.5)"},
        {"diff --max-increase -1 " + mini + " " + mini + " -", "--max-increase: \"-1\" is not a percentage (digits and perhaps a point: 2, 0.5)"},
        {"label --symbology code39 --hri '(01)04912345678904' -o x.png",
         "--symbology: \"code39\" is not a symbology (gs1-128, databar-expanded, databar-expanded-stacked, databar, databar-stacked, databar-stacked-omni, databar-limited, datamatrix, qr)"},
        {"menu-sheet --dpi 49 " + mini + " -o x.pdf", "--dpi: \"49\" is out of range (50 to 1200)"},
    };
    for (const auto &c : cases) {
        CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // The whole of stderr is compared, so an added usage text or second message fails here.
        EXPECT_EQ(r.err, "scanhost: " + c.err + "\n") << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args << "\n" << r.out;
    }
    // Values in range and the word options' other spellings still go through.
    for (const char *args : {"scan --budget 1000000000000000000 --engine UNICORN --gdb 0 --help",
                                    "scan --capacity 4194304 --heap-refuse all --char-size 2 --help"})
        EXPECT_EQ(run(args).status, 0) << args;
}

TEST(Cli, BadObjectsAreOneLineOnStderrAndStatusTwo) {
    for (const char *f : {"bad_far.o", "bad_nodesc.o", "bad_type.o", "does-not-exist.o"}) {
        CliRun r = run("info '" + fixture_path(f) + "'");
        EXPECT_EQ(r.status, 2) << f;
        EXPECT_TRUE(r.out.empty()) << f;
        // Newlines are counted, so a message that does not end its line gives 0 and fails as well.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << f << ": " << r.err;
    }
    // The program's own binary is a file that exists and can be read, so the refusal has to come
    // from the format check and not from opening it.
    CliRun self = run("scan '" + std::string(SCANHOST_CLI) + "' x");  // an x86 executable
    EXPECT_EQ(self.status, 2);
    EXPECT_NE(self.err.find("not an ELF32 object"), std::string::npos) << self.err;
    // On Linux a directory can be opened for reading and fails only when it is read, so this case
    // needs a message of its own.
    CliRun dir = run("info /tmp");
    EXPECT_EQ(dir.status, 2);
    EXPECT_EQ(dir.err, "scanhost: /tmp: is a directory\n");
}

TEST(Cli, InfoShowsDescriptorSectionsSymbolsAndRelocations) {
    CliRun r = run("info " + mini);
    EXPECT_EQ(r.status, 0) << r.err;
    // Each part is searched for in the whole output, so nothing here ties "skipped" to a
    // particular section.
    for (const char *part : {"\"Mini Fixture\"", "init_plugin", ".this_plugin", "R_ARM_ABS32", "R_ARM_CALL",
                             "quarlo_syscall", "skipped", ".debug_info"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

TEST(Cli, ScanReadsAndStatus) {
    // The single quotes keep the backslash from the shell, and the program turns \x1d into one
    // byte. The escape ends after two digits, so the c behind it is a character of its own. The
    // fixture answers in upper case: 61 62 1d 63 comes back as 41 42 1d 43.
    CliRun ok = run("scan " + mini + " --menu 'AINUMON' --console 'ab\\x1dc' 'de'");
    EXPECT_EQ(ok.status, 0) << ok.err;
    for (const char *part : {"read 1 (argument 1): \"ab\\x1dc\"", "\"AB\\x1dC\"", "41 42 1d 43", "MiniGoodSeq", "read 2",
                             "Menu Data is: AINUMON", "QuarloPluginDataEdit\\r"})
        EXPECT_NE(ok.out.find(part), std::string::npos) << part << "\n" << ok.out;

    CliRun wide = run("scan " + mini + " --char-size 2 --division-byte 30 'ab'");
    EXPECT_NE(wide.out.find("hex           4130 4230\n"), std::string::npos) << wide.out;  // one group per character
    // The text form shows characters only. If the division byte 30, an ASCII zero, were shown too,
    // this would read "A0B0".
    EXPECT_NE(wide.out.find("result        \"AB\""), std::string::npos) << wide.out;

    // The code ID selects how the mini fixture behaves, and it applies to both reads of this run.
    CliRun fault = run("scan " + mini + " --code-id O x y");
    EXPECT_EQ(fault.status, 1);
    // The spaces belong to the check: labels are padded to 14 columns, as in the "hex", "result"
    // and "hint" lines, so a new column width breaks these searches.
    EXPECT_NE(fault.out.find("stopped       "), std::string::npos) << fault.out;
    EXPECT_NE(fault.out.find("hint          raise --capacity"), std::string::npos) << fault.out;
    EXPECT_NE(fault.out.find("read 2"), std::string::npos);  // the host goes on

    CliRun failed = run("scan " + mini + " --code-id R x");
    EXPECT_EQ(failed.status, 1);
    // A refused registration counts as a failed run, status 1, because the arguments and the
    // object were fine.
    CliRun refused = run("scan " + mini + " --refuse-registration x");
    EXPECT_EQ(refused.status, 1);
    // A low budget makes the endless loop end quickly.
    CliRun loop = run("scan " + mini + " --budget 50000 --code-id L x");
    EXPECT_EQ(loop.status, 1);
    EXPECT_NE(loop.out.find("instruction budget"), std::string::npos);
    EXPECT_NE(loop.out.find("hint          raise --budget"), std::string::npos) << loop.out;
    // This searches the whole output, so no hint or heading printed for a stopped call may contain
    // the word "return".
    EXPECT_EQ(loop.out.find("return"), std::string::npos) << "a stopped call has no return value\n" << loop.out;
}

TEST(Cli, CleanupEndsTheRunAfterTheFlush) {
    CliRun r = run("scan " + mini + " --flush 'ab'");
    EXPECT_EQ(r.status, 0) << r.err;
    size_t read = r.out.find("read 1"), flush = r.out.find("flush ("), cleanup = r.out.find("cleanup_plugin");
    // Only this position needs its own check. A missing text gives npos, the largest size_t:
    // without a read or a flush one of the comparisons below fails, but without a cleanup they
    // would both hold.
    ASSERT_NE(cleanup, std::string::npos) << r.out;
    EXPECT_LT(read, flush);
    EXPECT_LT(flush, cleanup);
}

TEST(Cli, JsonHasOneObjectPerRead) {
    CliRun r = run("scan " + mini + " --json --code-id 0x49 'ab' 'c'");
    EXPECT_EQ(r.status, 0) << r.err;
    // Two reads give exactly two lines, which leaves no room for a heading or a summary.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
    // Cutting at the first newline works because line breaks inside values are written as the
    // escapes \r and \n.
    std::string first = r.out.substr(0, r.out.find('\n'));
    for (const char *key : {"\"return\":0", "\"char_count\":2", "\"result_hex\":\"4142\"", "\"result_text\":\"AB\"",
                            "\"sequences\":[\"MiniGoodSeq\"]", "\"console_text\":\"\\r\\nQuarloPluginDataEdit",
                            "\"heap\":{\"taken\":1,\"released\":1", "\"peak_bytes\":3", "\"instructions\":"})
        EXPECT_NE(first.find(key), std::string::npos) << key << "\n" << first;
}

TEST(Cli, HriInput) {
    // The brackets are dropped and a 1d separator closes the variable-length field 10 before the
    // next one: 31 30 41 42 1d 32 31 43 is 10AB, the separator, then 21C. The last field gets
    // none.
    CliRun r = run("scan " + mini + " --json --hri '(10)ab(21)c'");
    EXPECT_NE(r.out.find("\"result_hex\":\"313041421d32314" "3\""), std::string::npos) << r.out;
}

// ---- the real plugin objects -----------------------------------------------------

TEST(CliOnPlugins, InfoOfEveryPlugin) {
    for (const std::string &name : quarlo_test::all_plugins()) {
        REQUIRE_BUILT(name);
        CliRun r = run("info " + plugin(name));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        // A warning on stderr fails the test even when the status is 0.
        EXPECT_TRUE(r.err.empty()) << name << ": " << r.err;
        for (const std::string &part :
             {"short_name        \"" + name + "\"", "file_name         \"" + name + ".plugin\"",
              std::string("header_word       1"), std::string("init_plugin"), std::string("R_ARM_CALL"),
              std::string("bound by the host"), std::string(" 2 300 1350 300 1800 0\n")})
            EXPECT_NE(r.out.find(part), std::string::npos) << name << ": '" << part << "'\n" << r.out;
    }
}

TEST(CliOnPlugins, ScanThroughTheRealObjects) {
    REQUIRE_BUILT("Orvinda", "Vandreth");
    struct Case {
        std::string args;
        int status;
        // In the Vandreth row, A passes through and the digit 1, code 49, becomes the three digits
        // 049 between the bytes 03 and 04. That makes 1 + 5 = 6 characters, each followed by 30:
        // 4130 0330 3030 3430 3930 0430. With every heap request refused, a count of 1 shows that
        // the plugin gives up after the first.
        std::vector<std::string> parts;
    } cases[] = {
        // The example read: 14 digits, TAB, ABC; every block given back.
        {plugin("Orvinda") + " --json --hri '(01)04912345678904(10)ABC'", 0,
         {"\"return\":0", "\"result_hex\":\"303439313233343536373839303409414243\"",
          "\"released\":3", "\"unreleased\":0"}},
        // Two bytes per character: every byte written back carries the division byte.
        {"--json --char-size 2 --division-byte 30 " + plugin("Vandreth") + " 'A1'", 0,
         {"\"char_count\":6", "\"result_hex\":\"413003303030343039300430\""}},
        {"--json --heap-refuse all " + plugin("Vandreth") + " 'A1'", 1, {"\"return\":-1", "\"refused\":1"}},
    };
    for (const auto &c : cases) {
        CliRun r = run("scan " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        for (const auto &part : c.parts) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
}

}  // namespace
