// scanhost in CI: expected results (check --record, --expect), two builds
// compared (scanhost diff), and the reports CI systems read (--junit,
// --format tap), read back by real consumers. The second build is Umbrisa
// rebuilt with one rule changed (AI (254) asks for (415) in place of (414),
// error 9 in place of 6): reads 5, 6 and 7 below are the reads of that rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "cli_run.h"

using namespace scanhost_test;

namespace {

// Tests below cut this text up and count on its order: read N is the N-th label, the heading line
// is dropped by cutting at the first newline, and the last line has to end in a newline. Adding,
// removing or moving a read changes the totals (9 reads, 8 distinct inputs), the read numbers in
// the case tables and the plans 1..9.
const std::string kReads =
    "# a week of labels\n"
    "(01)04912345678904(17)251231(10)LOT42\n"          // 1 passes
    "(10)LOT43(01)04912345678904\n"                     // 2 passes, a GS after LOT43
    "(01)0491234567890(17)251231\n"                     // 3 error 016
    "(30)12AB\n"                                        // 4 error 012
    "(414)4912345678904(254)A1\n"                       // 5 the rule: passes, then error 009
    "(254)A1\n"                                         // 6 the rule: error 006, then error 009
    "(01)04912345678904(254)XYZ(415)4912345678904\n"    // 7 the rule: error 006, then passes
    "(01)04912345678904(17)251231(10)LOT42\n"          // 8 read 1 again
    "(02)04912345678904(37)12\n";                       // 9 passes
// Spelled as the reports print a read's label, brackets included, because the labels cut from
// diffs, XML and the worst line are compared with these strings as they are. The set is compared
// for equality, so a read that differs without being listed fails a test just as a missing one
// does.
const std::set<std::string> kRuleReads = {"(read 5)", "(read 6)", "(read 7)"};

// A path as one shell word (std::quoted would win over the harness's by argument lookup).
std::string q(const std::string &path) { return scanhost_test::quoted(path); }

std::string umbrisa() { return plugin("Umbrisa"); }
// The path comes back already quoted and is joined straight into command lines; passing it through
// q again would quote the quotes.
std::string rebuilt() { return q(std::string(SCANHOST_TEST_PLUGIN_DIR) + "/Umbrisa_rule254.plugin"); }

// Returns void because ASSERT_TRUE leaves its function with a plain return.
void require_objects() {
    REQUIRE_BUILT("Umbrisa");
    ASSERT_TRUE(std::filesystem::exists(std::string(SCANHOST_TEST_PLUGIN_DIR) + "/Umbrisa_rule254.plugin"))
        << "the rebuilt fixture object is not built: run make";
}

// A shell command's status and standard output (stderr joins it).
CliRun shell(const std::string &cmd) {
    // Each call writes to the same temporary name, so the text is read back before returning. The
    // redirection binds to the last command of a list: in "cd X && job" it is the job's output
    // that is kept.
    const std::string out = temp_path("shell");
    const int rc = std::system((cmd + " >'" + out + "' 2>&1").c_str());
    // std::system gives a wait status, not an exit code. A shell that did not exit normally
    // becomes -1, which no expected status here equals.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), ""};
}

// The reads named after "@@ ... @@" in a diff's hunk headers.
std::set<std::string> hunk_reads(const std::string &diff) {
    std::set<std::string> reads;
    // Group 4 is the text after the second @@. The match takes the newline before a header but not
    // the one after it, so a header on the very next line would still be found.
    static const std::regex header(R"((^|\n)@@ -\d+(,\d+)? \+\d+(,\d+)? @@ ([^\n]*))"), read(R"(\(read \d+\))");
    for (std::sregex_iterator it(diff.begin(), diff.end(), header), end; it != end; ++it) {
        // Has to be a named string: the inner iterator keeps positions inside it, and a temporary
        // would be gone after the first step. The inner loop is there because one hunk can name
        // several reads.
        const std::string labels = (*it)[4];
        for (std::sregex_iterator r(labels.begin(), labels.end(), read); r != end; ++r) reads.insert(r->str());
    }
    return reads;
}

// Gives the first line that begins with start, without its newline, or an empty string if there is
// none. The search begins with a newline, so the very first line of text is not considered. On a
// last line without a newline, find gives npos and substr stops at the end of the text.
std::string line_with(const std::string &text, const std::string &start) {
    size_t at = text.find("\n" + start);
    if (at == std::string::npos) return "";
    at += 1;
    return text.substr(at, text.find('\n', at) - at);
}

struct Recorded {
    std::string reads, record;
};
// Records the expectations of the unchanged object for the calling test. The name becomes part of
// both file names, which keeps the files of different tests apart.
Recorded record_umbrisa(const std::string &name) {
    Recorded r{temp_file(name + ".txt", kReads), temp_path(name + ".expect")};
    // Removes a record left by an earlier run, which could otherwise pass for the output of this
    // one.
    std::filesystem::remove(r.record);
    CliRun run = run_cli("check --hri " + umbrisa() + " " + q(r.reads) + " --record " + q(r.record));
    // Status 1 comes from the judged reads, not from the recording: the record is still written
    // and the tests go on to use it.
    EXPECT_EQ(run.status, 1) << run.err;  // reads 3, 4, 6, 7 fail the GS1 check
    return r;
}

TEST(CiExpect, RecordedRunPassesUnchanged) {
    require_objects();
    const Recorded r = record_umbrisa("unchanged");
    const std::string text = slurp(r.record);
    EXPECT_EQ(text.substr(0, text.find('\n')), "scanhost-expect 1");
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }))
        << "the file is printable ASCII";
    // One block per distinct input: read 8 is read 1 again.
    size_t blocks = 0;
    // The step of one past each hit keeps find from returning the same position again. Counting
    // from the newline is sound because the first line is the format line, not a read.
    for (size_t at = 0; (at = text.find("\nread \"", at)) != std::string::npos; ++at) ++blocks;
    EXPECT_EQ(blocks, 8u);
    // The separator is written as the four characters \x1d but counts as one: 7 for 10LOT43, 1 for
    // GS, 16 for the (01) element and 3 for ",OK" make the char-count of 27.
    EXPECT_NE(text.find("read \"10LOT43\\x1d0104912345678904\" code-id I char-size 1\n"
                        "  outcome passed\n  return 0\n  char-count 27\n"
                        "  result \"10LOT43\\x1d0104912345678904,OK\"\n  verdict OK\n  sequences ChkOKBeepSeq\n"),
              std::string::npos)
        << text;
    // Four workers record the same bytes.
    const std::string again = temp_path("unchanged-j4.expect");
    EXPECT_EQ(run_cli("check -j 4 --hri " + umbrisa() + " " + q(r.reads) + " --record " + q(again)).status, 1);
    EXPECT_EQ(slurp(again), text);
    // The same object meets every expectation, though four reads fail the GS1 check.
    CliRun same = run_cli("check --hri " + umbrisa() + " " + q(r.reads) + " --expect " + q(r.record));
    // With --expect the status answers whether the run matches the record. Reads 3, 4, 6 and 7
    // fail the GS1 check here as they did when recorded, so they count as met.
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(same.out.find("---"), std::string::npos) << same.out;
    // Nine reads are counted against eight blocks, because reads 1 and 8 both meet the one block
    // for their input.
    EXPECT_EQ(line_with(same.out, "expected"), "expected         9 as recorded, 0 differ, 0 new, 0 not run");
    // --record and --expect on one file: compared first, then rewritten whole.
    CliRun both = run_cli("check --hri " + umbrisa() + " " + q(r.reads) + " --expect " + q(again) +
                          " --record " + q(again));
    EXPECT_EQ(both.status, 0) << both.err;
    // The file is rewritten from a run that matched it, so its bytes must come out the same.
    EXPECT_EQ(slurp(again), text);
}

// A call stopped by a host limit is recorded by the kind of stop and its
// function, without addresses; it returned nothing.
TEST(CiExpect, StoppedReadsAreRecordedWithoutAddresses) {
    require_objects();
    // init_plugin fits in the budget, the read does not.
    const std::string reads = temp_file("stopped.txt", "(01)04912345678904(17)251231(10)ABC123(21)XYZ\n"),
                      record = temp_path("stopped.expect");
    CliRun run = run_cli("check --budget 3000 --hri " + umbrisa() + " " + q(reads) + " --record " + q(record));
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string text = slurp(record);
    // The pattern ties the lines together: fault follows outcome directly and char-count follows
    // fault directly, which leaves no room for a return line between them.
    EXPECT_TRUE(std::regex_search(text, std::regex("\n  outcome stopped\n  fault budget in [^\n]+\n"
                                                   "  char-count \\d+\n  result ")))
        << text;
    // An address in the record would tie it to one memory layout, and a build whose code had
    // merely moved would then differ from it.
    EXPECT_EQ(text.find("0x"), std::string::npos) << text;
    EXPECT_EQ(text.find("  return"), std::string::npos) << text;
    // A stopped read fails a plain check but meets a record of the same stop. The budget has to be
    // repeated, since it decides where the read is stopped.
    EXPECT_EQ(run_cli("check --budget 3000 --hri " + umbrisa() + " " + q(reads) + " --expect " + q(record)).status, 0);
}

TEST(CiExpect, RebuiltRuleShowsAsAUnifiedDiffThatPatchApplies) {
    require_objects();
    const Recorded r = record_umbrisa("rebuilt");
    CliRun run = run_cli("check --hri " + rebuilt() + " " + q(r.reads) + " --expect " + q(r.record));
    EXPECT_EQ(run.status, 1) << run.err;
    // rfind with position 0 can match at the start and nowhere else, so a result of 0 means
    // "begins with". The same idiom is used in the tests below.
    EXPECT_EQ(run.out.rfind("--- " + r.record + "\n+++ " + r.record + "\t(this run)\n@@ -", 0), 0u) << run.out;
    EXPECT_EQ(hunk_reads(run.out), kRuleReads) << run.out;
    // The 254A1 lines are read 6, whose error number changes from 006 to 009. The line ending in
    // ",OK" is read 5 losing its pass, which also brings in the added "outcome failed".
    for (const char *line : {"\n-  result \"254A1,ERROR 006\"\n", "\n+  result \"254A1,ERROR 009\"\n",
                             "\n-  verdict ERROR 006\n", "\n+  verdict ERROR 009\n",
                             "\n-  result \"4144912345678904254A1,OK\"\n", "\n+  outcome failed\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    EXPECT_EQ(line_with(run.out, "expected"), "expected         6 as recorded, 3 differ, 0 new, 0 not run");
    // The diff turns the file into the rebuilt object's own record.
    const std::string own = temp_path("rebuilt-own.expect"), patched = temp_path("rebuilt-patched.expect");
    // The rebuilt object's record is the target for the patched file. Status 1 is due to reads 3,
    // 4, 5 and 6, which fail the GS1 check in that build.
    EXPECT_EQ(run_cli("check --hri " + rebuilt() + " " + q(r.reads) + " --record " + q(own)).status, 1);
    // Patches a copy, so the recorded file stays as written; overwriting is allowed because an
    // earlier run may have left a copy under this name.
    std::filesystem::copy_file(r.record, patched, std::filesystem::copy_options::overwrite_existing);
    const std::string diff = temp_file("rebuilt.diff", run.out);
    // The file to patch is given as an argument, so patch does not have to work out a name from
    // the diff's header lines.
    CliRun patch = shell("patch --no-backup-if-mismatch " + q(patched) + " " + q(diff));
    EXPECT_EQ(patch.status, 0) << patch.out;
    // patch exits with 0 even when it had to place a hunk with fuzz, so the status alone would not
    // show that the context lines matched exactly.
    EXPECT_EQ(patch.out.find("fuzz"), std::string::npos) << patch.out;
    std::string expected_own = slurp(own), got = slurp(patched);
    EXPECT_EQ(got, expected_own);
}

TEST(CiExpect, ReadsAreMatchedByTheirInput) {
    require_objects();
    const Recorded r = record_umbrisa("matched");
    // Reversed, reads 3 and 4 left out, and two reads the file lacks: one
    // that passes, one that does not.
    const std::string passing_new = "(01)04912345678904(10)NEW1\n", failing_new = "(30)12XY\n";
    // The new read goes in front of the reversed ones, so the position of every known read changes
    // as well as the order.
    std::string reversed = passing_new;
    // Drops the heading line, so that lines[i] holds read i + 1.
    const std::string body = kReads.substr(kReads.find('\n') + 1);
    std::vector<std::string> lines;
    for (size_t at = 0; at < body.size();) {
        // Each piece keeps its newline and can be joined again as it is. The loop relies on the
        // text ending in a newline: with npos, end + 1 would wrap to 0 and start over.
        size_t end = body.find('\n', at);
        lines.push_back(body.substr(at, end - at + 1));
        at = end + 1;
    }
    // Testing before decrementing lets the unsigned index run from the last line down to 0 without
    // wrapping. Indices 2 and 3 are reads 3 and 4.
    for (size_t i = lines.size(); i-- > 0;)
        if (i != 2 && i != 3) reversed += lines[i];
    const std::string file = temp_file("matched-reversed.txt", reversed);
    CliRun run = run_cli("check --hri " + umbrisa() + " " + q(file) + " --expect " + q(r.record));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Nine reads less the two left out give 7 as recorded, and those two are the blocks not run.
    // Neither a block not run nor a new read that passes makes the run fail, hence status 0.
    EXPECT_EQ(line_with(run.out, "expected"), "expected         7 as recorded, 0 differ, 1 new, 2 not run");
    // The reads not run are named by their lines in the file, the new one shown as an addition.
    EXPECT_NE(run.out.find(": not run: read \"01049123456789017251231\" code-id I char-size 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(": not run: read \"3012AB\" code-id I char-size 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n+read \"010491234567890410NEW1\" code-id I char-size 1\n+  outcome passed\n"),
              std::string::npos)
        << run.out;
    // A new read is judged as check judges every read: this one fails.
    const std::string with_failing = temp_file("matched-failing.txt", reversed + failing_new);
    CliRun failing = run_cli("check --hri " + umbrisa() + " " + q(with_failing) + " --expect " + q(r.record));
    EXPECT_EQ(failing.status, 1) << failing.out;
    // The status turns to 1 while "differ" stays 0: the new failing read is judged on its own and
    // adds one to "new".
    EXPECT_EQ(line_with(failing.out, "expected"), "expected         7 as recorded, 0 differ, 2 new, 2 not run");
    EXPECT_NE(failing.out.find("\n+read \"3012XY\" code-id I char-size 1\n+  outcome failed\n"), std::string::npos)
        << failing.out;
}

TEST(CiExpect, FilesThatCannotBeUsedAreRefused) {
    require_objects();
    const std::string reads = temp_file("refused.txt", "(30)12\n");
    const std::string head = "scanhost-expect 1\nobject Umbrisa\n";
    const std::string block = "read \"3012\" code-id I char-size 1\n  outcome passed\n";
    const struct {
        std::string name, content, extra, err;
    } cases[] = {
        {"newer", "scanhost-expect 2\n", "", "format scanhost-expect 2, but this scanhost reads version 1"},
        {"other", "read \"3012\"\n", "", "not a file of expected results (its first line is not \"scanhost-expect N\")"},
        {"twice", head + block + "\n" + block, "", ":6: the same read as line 3"},
        {"orphan", head + "  outcome passed\n", "", ":3: an indented line before the first \"read\" line"},
        {"unknown", head + "colour blue\n", "", ":3: \"colour\" is no line of this format (object, menu, heap-refuse, read)"},
        {"late", head + block + "menu \"X\"\n", "", ":5: \"menu\" after the first read (the header ends there)"},
        {"menus", head + block, " --menu AIERROFF",
         " was recorded after no menu texts and with no heap refusal; this run has the menu texts \"AIERROFF\" and no heap refusal"},
    };
    for (const auto &c : cases) {
        const std::string path = temp_file("refused-" + c.name + ".expect", c.content);
        CliRun r = run_cli("check " + umbrisa() + " " + q(reads) + " --expect " + q(path) + c.extra);
        // Status 2 stands for a run that could not be carried out, as opposed to 1 for reads that
        // fail or differ. The refusal is a single line on stderr with nothing on stdout, so no
        // partial report appears.
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1u) << c.name << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
    }
    // No output may overwrite what the run reads, nor another output.
    const std::string record = temp_path("refused-out.expect");
    // The arguments are shell words, while the messages name the plain path; that is why the
    // object's case expects plugin_path and not the text of umbrisa().
    const struct {
        std::string args, err;
    } outputs[] = {
        {"check " + umbrisa() + " " + q(reads) + " --record " + q(reads), "--record: " + reads + " is an input of this run"},
        {"check " + umbrisa() + " " + q(reads) + " --junit " + umbrisa(), "--junit: " + quarlo_test::plugin_path("Umbrisa") +
                                                                      " is an input of this run"},
        {"check " + umbrisa() + " " + q(reads) + " --record " + q(record) + " --junit " + q(record),
         "--record and --junit name the same file, " + record},
        {"diff " + umbrisa() + " " + umbrisa() + " " + q(reads) + " --junit " + q(reads), "--junit: " + reads + " is an input"},
    };
    for (const auto &c : outputs) {
        const std::string before = slurp(reads);
        CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find("scanhost: " + c.err), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(slurp(reads), before);
        // Checked after every case, not just the one that names this file twice. The name must not
        // be used by a run that succeeds, or the file would be there.
        EXPECT_FALSE(std::filesystem::exists(record)) << c.args;
    }
    CliRun missing = run_cli("check " + umbrisa() + " " + q(reads) + " --expect /nonexistent/x.expect");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "scanhost: /nonexistent/x.expect: No such file or directory\n");
}

TEST(CiExpect, TheRecordIsWrittenWholeOrNotAtAll) {
    require_objects();
    const std::string reads = temp_file("whole.txt", "(30)12\n");
    CliRun nowhere = run_cli("check " + umbrisa() + " " + q(reads) + " --record /nonexistent/dir/x.expect");
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_NE(nowhere.err.find("scanhost: writing /nonexistent/dir/x.expect: No such file or directory"),
              std::string::npos)
        << nowhere.err;
    // An input that was not read would lose its reads from the record: the old file stays.
    const std::string record = temp_file("whole.expect", "kept\n");
    CliRun unread = run_cli("check " + umbrisa() + " " + q(reads) + " /nonexistent/reads.txt --record " + q(record));
    EXPECT_EQ(unread.status, 2);
    EXPECT_NE(unread.err.find("scanhost: " + record + " not written: 1 input was not read\n"), std::string::npos)
        << unread.err;
    EXPECT_EQ(slurp(record), "kept\n");
}

TEST(CiDiff, TwoBuildsDifferingInOneRule) {
    require_objects();
    const std::string reads = temp_file("diff.txt", kReads);
    CliRun run = run_cli("diff --hri " + umbrisa() + " " + rebuilt() + " " + q(reads));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind("--- " + quarlo_test::plugin_path("Umbrisa") + "\n+++ ", 0), 0u) << run.out;
    EXPECT_EQ(hunk_reads(run.out), kRuleReads) << run.out;
    // Read 7 as the first object returns it, failing for want of (414). The separator stands where
    // the variable-length (254) ends and (415) begins.
    EXPECT_NE(run.out.find("\n-  result \"0104912345678904254XYZ\\x1d4154912345678904,ERROR 006\"\n"
                           "-  verdict ERROR 006\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(line_with(run.out, "  same"), "  same           6");
    // Fields are counted per read, so the numbers add up to more than 3. Reads 5 and 7 swap
    // between passing and failing, which changes outcome, sequences and length (",OK" against
    // ",ERROR 006"). Read 6 goes from one error to another of equal length, so it counts under
    // result and verdict alone.
    EXPECT_EQ(line_with(run.out, "  differ"),
              "  differ         3   char-count 2, outcome 2, result 3, sequences 2, verdict 3");
    // The instruction change: none in the classes the rule does not touch,
    // some in those of its reads, the worst one a read of the rule.
    const std::regex change(R"(instructions     old mean \d+, new mean \d+, change [+-]\d+ \([+-]\d+\.\d%\))");
    EXPECT_TRUE(std::regex_search(run.out, change)) << run.out;
    const std::string worst = line_with(run.out, "  worst");
    // Takes the label from the last opening bracket to the end of the line, which therefore has to
    // end with the read's label.
    EXPECT_TRUE(kRuleReads.count(worst.substr(worst.rfind('('))) == 1) << worst;
    // These classes hold one read each, read 4 and read 3. Neither involves (254), so the rebuilt
    // rule must cost them exactly nothing.
    for (const char *untouched : {"  error 012           1", "  error 016           1"}) {
        const std::string line = line_with(run.out, untouched);
        EXPECT_NE(line.find("+0 (+0.0%)"), std::string::npos) << untouched << "\n" << run.out;
    }
    // Reads 6 and 7 end in error 006 with the first object, so this is the class in which the
    // changed rule has to show.
    const std::string rule_class = line_with(run.out, "  error 006");
    EXPECT_EQ(rule_class.find("+0 (+0.0%)"), std::string::npos) << run.out;
    // A class whose mean grew more than --max-increase allows fails the run too, and is named.
    CliRun slower = run_cli("diff --hri " + umbrisa() + " " + rebuilt() + " " + q(reads) + " --max-increase 0.1");
    EXPECT_EQ(slower.status, 1);
    EXPECT_TRUE(std::regex_search(slower.out, std::regex(R"(\nslower           passed: mean \+\d\.\d%, more than --max-increase 0\.1%\n)")))
        << slower.out;
    EXPECT_EQ(slower.out.find("slower           error 0"), std::string::npos) << slower.out;
    // The status is not checked here: the three differing reads make the run fail whatever the
    // limit is.
    CliRun lenient = run_cli("diff --hri " + umbrisa() + " " + rebuilt() + " " + q(reads) + " --max-increase 50");
    EXPECT_EQ(lenient.out.find("\nslower"), std::string::npos) << lenient.out;
    // Four workers each: the same report.
    CliRun parallel = run_cli("diff -j 4 --hri " + umbrisa() + " " + rebuilt() + " " + q(reads));
    EXPECT_EQ(parallel.status, 1);
    EXPECT_EQ(parallel.out, run.out);
    // One object against itself: nothing differs.
    CliRun same = run_cli("diff --hri " + umbrisa() + " " + umbrisa() + " " + q(reads));
    EXPECT_EQ(same.status, 0) << same.out;
    EXPECT_EQ(same.out.find("---"), std::string::npos);
    EXPECT_NE(same.out.find(", change +0 (+0.0%)\n"), std::string::npos) << same.out;
    // Inputs not read and objects not loaded: 2.
    EXPECT_EQ(run_cli("diff " + umbrisa() + " " + umbrisa() + " " + q(reads) + " /nonexistent/r.txt").status, 2);
    CliRun unloaded = run_cli("diff " + umbrisa() + " /nonexistent/x.plugin " + q(reads));
    EXPECT_EQ(unloaded.status, 2);
    EXPECT_TRUE(unloaded.out.empty()) << unloaded.out;
}

// JUnit files go through xmllint with the schema in tests/ and through
// junitparser; the reads' file name carries a GS, which XML 1.0 cannot hold.
TEST(CiReports, JUnitIsReadByItsConsumers) {
    require_objects();
    const Recorded r = record_umbrisa("junit");
    // The < and & have to be escaped in XML, and the GS needs a visible form. The hex escape ends
    // at the full stop; a hex digit in its place would be read as part of it.
    const std::string odd = temp_path("junit<&\x1d.txt");
    std::filesystem::copy_file(r.reads, odd, std::filesystem::copy_options::overwrite_existing);
    const std::string xsd = std::string(SCANHOST_REPORTS_DIR) + "/junit.xsd",
                      reader = std::string(SCANHOST_REPORTS_DIR) + "/junit_read.py";
    // In the replacement text only $ is special, so the backslash goes in as it stands and the
    // name holds the four visible characters.
    const std::string shown = std::regex_replace(odd, std::regex("\x1d"), "\\x1d");

    // The first case judges the rebuilt object by the GS1 check: reads 3 to 6 fail and read 7,
    // which has (415), passes. The other two judge by difference, so reads 3 and 4 drop out, being
    // the same in both builds, and read 7 comes in.
    const struct {
        std::string name, args;
        int status;
        std::string suite;
        std::set<std::string> failing;
        std::string message;
    } cases[] = {
        {"check", "check --hri " + rebuilt() + " " + q(odd), 1, "scanhost check Umbrisa",
         {"(read 3)", "(read 4)", "(read 5)", "(read 6)"}, "ERROR 009 (AI (415) is needed as well)"},
        {"expect", "check --hri " + rebuilt() + " " + q(odd) + " --expect " + q(r.record), 1,
         "scanhost check Umbrisa", kRuleReads, "differs from " + r.record + ": result, verdict"},
        {"diff", "diff --hri " + umbrisa() + " " + rebuilt() + " " + q(odd), 1, "scanhost diff Umbrisa",
         kRuleReads, "behaves otherwise: result, verdict"},
    };
    for (const auto &c : cases) {
        const std::string xml = temp_path("report-" + c.name + ".xml");
        CliRun run = run_cli(c.args + " --junit " + q(xml));
        EXPECT_EQ(run.status, c.status) << c.name << run.err;
        CliRun lint = shell("xmllint --noout --schema " + q(xsd) + " " + q(xml));
        EXPECT_EQ(lint.status, 0) << c.name << ": " << lint.out;
        CliRun read = shell("/usr/bin/python3 " + q(reader) + " " + q(xml));
        ASSERT_EQ(read.status, 0) << c.name << ": " << read.out;
        // All nine reads are reported as test cases, the repeated read 8 included, unlike the
        // record, which keeps one block per input.
        EXPECT_EQ(read.out.substr(0, read.out.find('\n')),
                  "suite " + c.suite + " tests 9 failures " + std::to_string(c.failing.size()) + " errors 0 skipped 0")
            << c.name;
        std::set<std::string> failing;
        static const std::regex failed_case(R"(\ncase (.*) \| (.*) \| failure \| (.*))");
        for (std::sregex_iterator it(read.out.begin(), read.out.end(), failed_case), end; it != end; ++it) {
            const std::string name = (*it)[1];
            // The case name begins with the file name and ends with the read's label; cutting at
            // the last bracket leaves the label in the form used by the expected sets.
            failing.insert(name.substr(name.rfind('(')));
            EXPECT_EQ(name.rfind(shown + ":", 0), 0u) << c.name << ": the GS is shown as \\x1d: " << name;
            EXPECT_EQ((*it)[2], shown) << c.name;
        }
        EXPECT_EQ(failing, c.failing) << c.name << "\n" << read.out;
        EXPECT_NE(read.out.find(c.message), std::string::npos) << c.name << "\n" << read.out;
    }
    // A report that cannot be written: status 2.
    EXPECT_EQ(run_cli("check " + umbrisa() + " " + q(r.reads) + " --junit /nonexistent/r.xml").status, 2);
}

TEST(CiReports, TapIsReadByTapParser) {
    require_objects();
    const Recorded r = record_umbrisa("tap");
    const std::string parser = std::string(SCANHOST_REPORTS_DIR) + "/tap_read.pl";
    // The failed lists use the parser's comma-separated numbers. Plain check uses the unchanged
    // object, so read 5 passes there and read 7 fails. Read 7 changes from an error to a pass
    // between the builds, so its diff message names all five fields.
    const struct {
        std::string name, args, failed, message;
    } cases[] = {
        {"expect", "check --hri --format tap " + rebuilt() + " " + q(r.reads) + " --expect " + q(r.record),
         "5,6,7", "failed 6: differs from " + r.record + ": result, verdict"},
        {"check", "check --hri --format tap " + umbrisa() + " " + q(r.reads), "3,4,6,7",
         "failed 6: ERROR 006 (AI (414) must be present as well)"},
        {"diff", "diff --hri --format tap " + umbrisa() + " " + rebuilt() + " " + q(r.reads), "5,6,7",
         "failed 7: behaves otherwise: outcome, char-count, result, verdict, sequences"},
    };
    for (const auto &c : cases) {
        CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, 1) << c.name << run.err;
        // check plans first, as its reads come; diff plans last.
        const bool plan_first = c.name != "diff";
        EXPECT_EQ(run.out.rfind(plan_first ? "TAP version 13\n1..9\nok 1 - " : "TAP version 13\nok 1 - ", 0), 0u)
            << c.name << run.out;
        if (!plan_first) {
            // The plan "1..9" and its newline are exactly five characters, so nothing may follow
            // the plan.
            EXPECT_EQ(run.out.substr(run.out.size() - 5), "1..9\n") << run.out;
        }
        const std::string tap = temp_file("report-" + c.name + ".tap", run.out);
        CliRun read = shell("perl " + q(parser) + " " + q(tap));
        EXPECT_EQ(read.status, 0) << read.out;
        EXPECT_NE(read.out.find("version 13\nplan 1..9 good\n"), std::string::npos) << c.name << read.out;
        EXPECT_NE(read.out.find(" failed " + c.failed + "\n"), std::string::npos) << c.name << read.out;
        EXPECT_NE(read.out.find(c.message + "\n"), std::string::npos) << c.name << read.out;
        // The search is case sensitive, so "ERROR 006" inside a failure message does not trip it.
        EXPECT_EQ(read.out.find("error "), std::string::npos) << c.name << read.out;
    }
}

// The README's job is docs/ci/job.sh, word for word, and it runs: 0 with the
// shipped object, 1 with the rebuild (its reports read by xmllint), 2 when
// its reads are missing.
TEST(CiJob, TheReadmeJobRuns) {
    require_objects();
    const std::string root = SCANHOST_SOURCE_DIR, job = slurp(root + "/docs/ci/job.sh"), readme = slurp(root + "/README.md");
    const size_t section = readme.find("\n## In CI\n");
    ASSERT_NE(section, std::string::npos);
    // The 6 is the length of the opening fence with its newline. Searching from the section
    // heading passes over any shell block earlier in the README.
    const size_t start = readme.find("```sh\n", section) + 6;
    // The text up to the closing fence includes the final newline, so it can be compared with the
    // whole script byte for byte.
    EXPECT_EQ(readme.substr(start, readme.find("```\n", start) - start), job);
    // Each env is a shell assignment placed before the job's command, so it holds for that run
    // alone; an empty one leaves the job's own settings in force.
    const struct {
        std::string name, env;
        int status;
    } runs[] = {
        {"same", "", 0},
        {"rebuilt", "PLUGIN=" + rebuilt(), 1},
        {"unread", "READS=/nonexistent/reads.txt", 2},
    };
    for (const auto &r : runs) {
        const std::string reports = temp_path("job-" + r.name);
        // Clears reports of an earlier run, which could otherwise be validated below in place of
        // ones this run failed to write.
        std::filesystem::remove_all(reports);
        // The job is started by a path relative to the source root, so the cd has to come first
        // and succeed.
        CliRun run = shell("cd " + q(root) + " && SCANHOST=" + q(SCANHOST_CLI) + " REPORTS=" + q(reports) + " " + r.env +
                           " docs/ci/job.sh");
        EXPECT_EQ(run.status, r.status) << r.name << "\n" << run.out;
        // With its reads missing the job is held to its status alone, and no reports are looked
        // for.
        if (r.status == 2) continue;
        for (const char *xml : {"/expected.xml", "/diff.xml"}) {
            CliRun lint = shell("xmllint --noout --schema " + q(std::string(SCANHOST_REPORTS_DIR) + "/junit.xsd") + " " +
                                q(reports + xml));
            EXPECT_EQ(lint.status, 0) << r.name << xml << lint.out;
        }
    }
}

}  // namespace
