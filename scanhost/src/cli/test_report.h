// Test reports that CI systems read: JUnit XML (--junit FILE) and TAP
// (--format tap), one test case per read (or per object, per finding: any
// command with cases to report uses the same writer).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace scanhost::cli {

struct TestCase {
    std::string name;       // "labels.txt:4 (read 3)"
    std::string classname;  // the group: the input file, the object
    bool failed = false;
    bool skipped = false;
    std::string message;    // one line: why it failed (or was skipped)
    std::string details;    // lines: the read, its result, a diff
};

// Text for XML 1.0: the five special characters as entities; tab, line feed
// and carriage return as character references inside attributes (which
// would fold them otherwise); every byte XML cannot hold (the C0 controls
// such as GS 0x1D, DEL's neighbours U+FFFE and U+FFFF, bytes that are not
// UTF-8) written visibly as \xHH, the escape form every read is shown in.
std::string xml_escaped(const std::string &text, bool attribute);

// The JUnit document of one suite: <testsuites> holding one <testsuite>.
std::string junit_xml(const std::string &suite, const std::vector<TestCase> &cases);
// Writes it to `path` whole or not at all (WriteError).
void write_junit(const std::string &path, const std::string &suite, const std::vector<TestCase> &cases);

// TAP version 13 (which TAP 14 readers take too), case by case as results
// arrive: the version and plan first (or the plan last, when the number of
// cases is not known before), one line per case numbered from 1, a failure followed by a YAML block (message, group, details: a list of
// lines, each a double-quoted string), then nothing else. A description's # and
// backslash are escaped, so that no case reads as a directive.
class TapWriter {
public:
    // Without `planned` the plan follows the last case (finish).
    TapWriter(std::FILE *to, std::optional<size_t> planned);
    void add(const TestCase &c);
    void finish();
    // A comment line ("# 3 of 6 reads differ").
    void comment(const std::string &text);

private:
    std::FILE *to_;
    bool plan_last_;
    size_t n_ = 0;
};

// The --junit FILE option, worded alike on every command that has it.
CLI::Option *add_junit_option(CLI::App &app, std::string &path, const std::string &cases = "one test case per read");

// Refuses (UsageError) an output file that is one of the run's inputs or
// another output, which writing it would destroy: `outputs` are (option,
// path) pairs, empty paths skipped; `inputs` the files read (the objects,
// the files of reads, an --expect file that is not also the --record one).
void refuse_overwriting(const std::vector<std::pair<std::string, std::string>> &outputs,
                        const std::vector<std::string> &inputs);

// Collects the cases of a run for --junit and prints them as TAP; either
// may be off.
class TestReport {
public:
    TestReport(std::string junit_path, bool tap, std::optional<size_t> planned);
    void add(TestCase c);
    void comment(const std::string &text);
    // Ends the TAP and writes the JUnit file, if they were asked for.
    void finish(const std::string &suite);
    bool on() const { return !junit_path_.empty() || tap_.has_value(); }

private:
    std::string junit_path_;
    std::optional<TapWriter> tap_;
    std::vector<TestCase> cases_;
};

}  // namespace scanhost::cli
