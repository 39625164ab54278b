// check --record, --expect, --junit: a run's reads against the file of what
// they did before, and the run as test cases.
#include "cli/cli_expect.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "common/atomic_file.h"
#include "common/text.h"
#include "plugins/decode.h"
#include "plugins/deliverables.h"

namespace scanhost::cli {

namespace {

// Compares a run of check with the results recorded earlier, and turns its reads into test cases.
// The CheckReports constructor loads and vets the --expect file before any read is added; add()
// then takes the reads in input order, updates the counts and collects the behaviours for
// --record. The print methods and finish() draw on that shared state, so they belong after the
// last add(), while with_expectation() describes the latest one. read_case and label_group build
// the cases, and the diff command uses label_group too.
std::string read_whole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(path + ": " + std::strerror(errno));
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) throw UsageError(path + ": " + std::strerror(errno));
    return s.str();
}

// Builds the wording for the mismatch error; the texts are escaped and quoted so that control
// bytes stay readable.
std::string menus_text(const std::vector<Bytes> &menus) {
    if (menus.empty()) return "no menu texts";
    std::string t;
    for (const Bytes &m : menus) t += (t.empty() ? "" : ", ") + ("\"" + escape_bytes(m) + "\"");
    return "the menu texts " + t;
}

std::string refusal_text(const std::string &r) { return r.empty() ? "no heap refusal" : "--heap-refuse " + r; }

}  // namespace

void add_expect_options(CLI::App &app, ExpectFlags &f) {
    app.add_option("--record", f.record, "write what the plugin did with every read to FILE (expected results)")
        ->option_text("FILE")
        ->group("Expected results");
    app.add_option("--expect", f.expect,
                   "compare every read with FILE, written by --record; exit 1 when one does something else")
        ->option_text("FILE")
        ->group("Expected results");
    add_junit_option(app, f.junit);
}

// Cuts at the last colon when digits alone follow it: "a:1:2" gives "a:1", while "a:b", "a:" and
// "a" come back whole.
std::string label_group(const std::string &label) {
    const size_t colon = label.rfind(':');
    if (colon == std::string::npos || colon + 1 == label.size()) return label;
    for (size_t i = colon + 1; i < label.size(); ++i)
        if (label[i] < '0' || label[i] > '9') return label;
    return label.substr(0, colon);
}

TestCase read_case(size_t n, const ReadSpec &given, const ReadResult &r) {
    TestCase c;
    c.name = fmt::format("{} (read {})", given.label, n);
    c.classname = label_group(given.label);
    c.failed = !passed(r);
    // A passed read needs just its name and group, so message and details stay empty.
    if (!c.failed) return c;
    c.message = outcome_name(r.outcome);
    // A verdict with an error number replaces the outcome's name; otherwise the reason, if there
    // is one, is added to it.
    if (r.verdict && r.verdict->error)
        c.message = fmt::format("ERROR {:03} ({})", r.verdict->error, gs1_error_gloss(r.verdict->error));
    else if (!r.reason.empty())
        c.message += ": " + r.reason;
    if (auto b = behaviour_of(given, r))
        for (const std::string &line : block_lines(*b)) c.details += line + "\n";
    return c;
}

// Every check that can refuse the run happens here, so a wrong --expect file is told before reads
// are added. The context has been moved into context_, so the body must use the member and not the
// parameter.
CheckReports::CheckReports(const ExpectFlags &flags, bool tap, RunContext context, size_t reads,
                           const std::string &object, std::vector<std::string> inputs)
    : flags_(flags), context_(std::move(context)), report_(flags.junit, tap, reads) {
    // --record may rewrite the --expect file, nothing else that is read.
    if (flags_.record != flags_.expect) inputs.push_back(flags_.expect);
    // Recording over the --expect file works because that file is read whole below, and the record
    // is written in finish().
    refuse_overwriting({{"--record", flags_.record}, {"--junit", flags_.junit}}, inputs);
    if (flags_.expect.empty()) return;
    try {
        expected_ = std::make_unique<Expectations>(parse_expectations(read_whole(flags_.expect), flags_.expect));
    } catch (const ExpectationsError &e) {
        // Turned into a usage error, so a malformed file is reported like one that cannot be
        // opened.
        throw UsageError(e.what());
    }
    // Other menu texts or another heap refusal stop the run, whereas a different object name below
    // gives just a warning, since comparing two objects can be what is wanted.
    if (!(expected_->context == context_))
        throw UsageError(fmt::format("{} was recorded after {} and with {}; this run has {} and {}", flags_.expect,
                                     menus_text(expected_->context.menus), refusal_text(expected_->context.heap_refuse),
                                     menus_text(context_.menus), refusal_text(context_.heap_refuse)));
    // Exists only with --expect; the other methods test this pointer to know whether there is
    // anything to compare.
    check_ = std::make_unique<ExpectationCheck>(*expected_);
    if (!expected_->object.empty() && expected_->object != object)
        std::fprintf(stderr, "scanhost: warning: %s was recorded from %s; this object is %s\n", flags_.expect.c_str(),
                     expected_->object.c_str(), object.c_str());
}

// Call it after add() of the same read and before the next add(), since it uses last_. The row is
// returned unchanged when that read was not compared.
nlohmann::ordered_json CheckReports::with_expectation(nlohmann::ordered_json row) const {
    static const char *const names[] = {"as recorded", "differs", "new"};  // by Expectation
    if (last_) row["expectation"] = names[int(*last_)];
    return row;
}

bool CheckReports::add(size_t n, const ReadSpec &given, const ReadResult &r) {
    const std::optional<Behaviour> b = behaviour_of(given, r);
    // Records what this run did, whatever the comparison says, so a new file can replace the
    // expected one.
    if (b && !flags_.record.empty()) recorded_.push_back(*b);
    TestCase c = read_case(n, given, r);
    // Cleared first, so a read that has no behaviour does not inherit the finding of the read
    // before it.
    last_.reset();
    if (check_ && b) {
        last_ = check_->add(*b, c.name);
        switch (*last_) {
        case Expectation::Same:
            ++same_;
            // A read that failed when recorded and fails the same way now is a pass, so the
            // failure set by read_case is wiped.
            c.failed = false, c.message.clear(), c.details.clear();
            break;
        case Expectation::Differs: {
            ++differ_;
            std::string fields;
            for (const std::string &f : check_->last_fields()) fields += (fields.empty() ? "" : ", ") + f;
            // Fails the case even when the read itself passed, and replaces the message and
            // details of read_case with the differences.
            c.failed = true;
            c.message = "differs from " + flags_.expect + ": " + fields;
            c.details = check_->last_hunk();
            break;
        }
        case Expectation::New:
            // Judged as check judges every read.
            ++added_;
            if (c.failed) c.message += " (a read " + flags_.expect + " lacks)";
            break;
        }
    }
    // Taken before the case is moved into the report, after which it must not be read.
    const bool ok = !c.failed;
    if (report_.on()) report_.add(std::move(c));
    return ok;
}

void CheckReports::print_differences(std::FILE *to) const {
    if (!check_) return;
    const std::string diff = check_->diff(flags_.expect, flags_.expect + "\t(this run)");
    std::fputs(diff.c_str(), to);
    // Blocks of the file that no read of this run matched are listed with their line, but change
    // no count that add() keeps.
    for (const Expectations::Block *b : check_->not_run())
        std::fprintf(to, "%s:%zu: not run: %s\n", flags_.expect.c_str(), b->line, b->behaviour.key.c_str());
}

void CheckReports::print_summary(std::FILE *to) const {
    if (!check_) return;
    std::fprintf(to, "%-16s %zu as recorded, %zu differ, %zu new, %zu not run\n", "expected", same_, differ_, added_,
                 check_->not_run().size());
}

// The comment goes in before the report is finished. The test report is completed even when inputs
// were not read; the record is then withheld and the file already there is left as it was.
void CheckReports::finish(const std::string &object, size_t inputs_not_read) {
    if (check_) report_.comment(fmt::format("{} as recorded, {} differ, {} new", same_, differ_, added_));
    report_.finish("scanhost check " + object);
    if (flags_.record.empty()) return;
    if (inputs_not_read) {
        std::fprintf(stderr, "scanhost: %s not written: %s not read\n", flags_.record.c_str(),
                     plural(inputs_not_read, "input was", "inputs were").c_str());
        return;
    }
    write_file_atomically(flags_.record, format_expectations(object, context_, recorded_));
}

}  // namespace scanhost::cli
