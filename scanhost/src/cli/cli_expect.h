// check's expected results (--record, --expect) and test reports (--junit,
// --format tap): what a run of check adds to its reads' own judgement.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/test_report.h"
#include "session/expectations.h"

namespace CLI {
class App;
}

namespace scanhost::cli {

struct ExpectFlags {
    std::string record, expect, junit;
};
void add_expect_options(CLI::App &app, ExpectFlags &flags);

// A read as a test case, judged as check judges it (it must pass).
TestCase read_case(size_t n, const ReadSpec &given, const ReadResult &r);
// "labels.txt" of "labels.txt:4"; the label itself when it names no line.
std::string label_group(const std::string &label);

class CheckReports {
public:
    // Reads the --expect file (UsageError when it cannot be read or is no
    // such file, or was recorded with other menu texts or heap refusal);
    // `object` is the short name of the object run.
    // `inputs` are the files of reads and the object, which no output may overwrite.
    CheckReports(const ExpectFlags &flags, bool tap, RunContext context, size_t reads, const std::string &object,
                 std::vector<std::string> inputs);
    bool expecting() const { return expected_ != nullptr; }
    // Each read in input order. Returns whether it counts as passed: with
    // --expect, when it did what the file holds (or, absent from the file,
    // when it passed); else when it passed.
    bool add(size_t n, const ReadSpec &given, const ReadResult &r);
    // A JSON row with what add() found of its read: "expectation" is
    // "as recorded", "differs" or "new" (with --expect).
    nlohmann::ordered_json with_expectation(nlohmann::ordered_json row) const;
    // The unified diff and the reads of the file not run (text output).
    void print_differences(std::FILE *to) const;
    // The expectations' line of the summary.
    void print_summary(std::FILE *to) const;
    // Writes the --record and --junit files; `inputs_not_read` withholds
    // the record, which would lose the reads of those inputs.
    void finish(const std::string &object, size_t inputs_not_read);

private:
    ExpectFlags flags_;
    RunContext context_;
    TestReport report_;
    std::unique_ptr<Expectations> expected_;
    std::unique_ptr<ExpectationCheck> check_;
    std::vector<Behaviour> recorded_;
    size_t same_ = 0, differ_ = 0, added_ = 0;
    std::optional<Expectation> last_;
};

}  // namespace scanhost::cli
