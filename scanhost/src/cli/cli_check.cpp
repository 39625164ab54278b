// scanhost check: every read of files through a plugin, over workers, with a
// summary; exit 0 only when every input was read and every read passed.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>

#include "cli/cli.h"
#include "cli/cli_expect.h"
#include "cli/cli_lint.h"
#include "plugins/decode.h"
#include "common/text.h"

namespace scanhost::cli {

namespace {

// Turns the parsed options into one run of many reads and reports rows, messages and totals.
// run_check builds the batch options and then takes one of two paths. Expected results, recording,
// a JUnit report or TAP output make it gather every read and feed one CheckSink in input order.
// Otherwise each worker has its own CheckSink, rows go out as the batch hands them over, and merge
// joins the totals at the end. Both paths meet again for the summary and the exit status, where an
// unread input outweighs a failed read.
struct CheckFlags {
    std::string plugin;
    ReadFlags reads;
    HostFlags host;
    unsigned jobs = 1;
    CheckFormat format = CheckFormat::Text;
    bool console = false, explain = false;
    bool lint = false;  // today's GS1 verdict beside the plugin's
    DebugFlags debug;
    ExpectFlags ci;
};

// add_word_option stores the index of the matched word as the enumerator, so the order here must
// follow CheckFormat. The assertion below checks only the number of names, and only while Tap
// stays the last enumerator.
constexpr const char *kCheckFormatNames[] = {"text", "csv", "jsonl", "tap"};  // by CheckFormat
static_assert(std::size(kCheckFormatNames) == size_t(CheckFormat::Tap) + 1);

// Totals over reads. `ran` counts only the reads that have a call report, so it can be smaller
// than the number of reads, and it is the divisor of the mean. `errors` is keyed by the GS1 error
// number and is filled for failed reads alone.
struct Summary {
    std::map<Outcome, size_t> outcomes;
    std::map<unsigned, size_t> errors;
    std::map<std::string, size_t> sequences;
    uint64_t heap_peak = 0, instructions = 0, instructions_max = 0;
    size_t ran = 0;
    size_t inputs_not_read = 0;
    size_t not_carried = 0;   // reads with characters Shift-JIS could not carry
    size_t likely_cause = 0;  // failed reads with a repair that would pass
};

// The summaries of the workers' reads make the batch's.
void merge(Summary &into, const Summary &s) {
    // A key that `into` lacks starts at zero, so workers that met different outcomes still add up.
    // A new Summary field needs a line in this function, or the totals of a run without reports
    // lose it. inputs_not_read is left out because run_check sets it once for the whole run.
    for (const auto &[o, n] : s.outcomes) into.outcomes[o] += n;
    for (const auto &[e, n] : s.errors) into.errors[e] += n;
    for (const auto &[q, n] : s.sequences) into.sequences[q] += n;
    // Peaks and maxima belong to a single read, so the larger one is kept and not the sum.
    into.heap_peak = std::max(into.heap_peak, s.heap_peak);
    into.instructions += s.instructions;
    into.instructions_max = std::max(into.instructions_max, s.instructions_max);
    into.ran += s.ran;
    into.not_carried += s.not_carried;
    into.likely_cause += s.likely_cause;
}

// Every read counts under its outcome, but one without a report stops halfway. It adds nothing to
// `ran` or the instruction figures and so does not pull the mean down.
void add_to_summary(Summary &s, const ReadResult &r) {
    ++s.outcomes[r.outcome];
    // A failed outcome has to come with a verdict, which is read here without a test.
    if (r.outcome == Outcome::Failed) ++s.errors[r.verdict->error];
    // The comparison adds 0 or 1, so a read with three losses still counts as one read.
    s.not_carried += !r.losses.empty();
    s.likely_cause += r.outcome == Outcome::Failed && !r.repairs.empty();
    if (!r.report) return;
    ++s.ran;
    // Counts plays, not reads: a sequence listed twice in one report adds two.
    for (const auto &q : r.report->sequences) ++s.sequences[q.name];
    s.heap_peak = std::max(s.heap_peak, r.report->heap.peak_bytes);
    s.instructions += r.report->instructions;
    s.instructions_max = std::max(s.instructions_max, r.report->instructions);
}

// Failed is absent because both summaries break the failed reads down by error number. Passed is
// here for the JSON form; the text form prints it first and skips it in its loop.
constexpr Outcome kShownOutcomes[] = {Outcome::Passed,  Outcome::Unchanged,  Outcome::Stopped,
                                      Outcome::Faulted, Outcome::CallFailed, Outcome::BadInput};

// Adding half the divisor rounds to the nearest whole number: 10 instructions over 4 reads give
// (10 + 2) / 4 = 3, and 9 give 11 / 4 = 2. A run in which no read has a report gives 0.
uint64_t mean(const Summary &s) { return s.ran ? (s.instructions + s.ran / 2) / s.ran : 0; }

void print_summary_text(const Summary &s, size_t total, FILE *to) {
    std::fprintf(to, "\n%-16s %zu\n", "reads", total);
    // Looks the outcome up without inserting it, as the summary is const; one that never occurred
    // prints as 0.
    auto count = [&](Outcome o) { auto it = s.outcomes.find(o); return it == s.outcomes.end() ? size_t(0) : it->second; };
    std::fprintf(to, "  %-14s %zu\n", "passed", count(Outcome::Passed));
    // The map is ordered by key, so the error lines come out in ascending number.
    for (const auto &[error, n] : s.errors)
        std::fprintf(to, "  %-14s %zu   %s\n", fmt::format("error {:03}", error).c_str(), n, gs1_error_gloss(error));
    for (Outcome o : kShownOutcomes)
        if (o != Outcome::Passed) std::fprintf(to, "  %-14s %zu\n", outcome_name(o), count(o));
    std::fprintf(to, "%-16s %zu\n", "inputs not read", s.inputs_not_read);
    if (s.likely_cause) std::fprintf(to, "%-16s %zu failed reads would pass repaired\n", "likely causes", s.likely_cause);
    if (s.not_carried)
        std::fprintf(to, "%-16s %zu reads had characters Shift-JIS could not carry\n", "not carried", s.not_carried);
    std::string seq;
    for (const auto &[name, n] : s.sequences) seq += fmt::format("{}{} {}", seq.empty() ? "" : ", ", name, n);
    std::fprintf(to, "%-16s %s\n", "sequences", seq.empty() ? "(none)" : seq.c_str());
    std::fprintf(to, "%-16s %llu bytes\n", "heap peak", (unsigned long long)s.heap_peak);
    std::fprintf(to, "%-16s mean %llu, max %llu\n", "instructions", (unsigned long long)mean(s),
                 (unsigned long long)s.instructions_max);
}

json summary_json(const Summary &s, size_t total) {
    json outcomes = json::object();
    // Each outcome in the list gets a key even at zero, so a consumer finds the same keys after
    // every run.
    for (Outcome o : kShownOutcomes) outcomes[outcome_name(o)] = s.outcomes.count(o) ? s.outcomes.at(o) : 0;
    // Starts as an array so that a run without errors gives [] and not null.
    json errors = json::array();
    for (const auto &[error, n] : s.errors) errors.push_back({{"error", error}, {"gloss", gs1_error_gloss(error)}, {"reads", n}});
    return {{"summary",
             {{"reads", total},
              {"inputs_not_read", s.inputs_not_read},
              {"outcomes", outcomes},
              {"errors", errors},
              {"likely_causes", s.likely_cause},
              {"not_carried", s.not_carried},
              {"sequences", s.sequences},
              {"heap_peak_bytes", s.heap_peak},
              {"instructions_mean", mean(s)},
              {"instructions_max", s.instructions_max}}}};
}

// Quotes a value only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
std::string csv_field(const std::string &v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Builds one row whose fields must keep the order of csv_header in run_check; `more` holds the
// lint columns that follow. Without a verdict its three columns stay empty, while a verdict with
// error 0 gives OK, 0 and an empty gloss.
void csv_row(std::string &to, size_t n, const ReadSpec &given, const ReadResult &r,
             const std::vector<std::string> &more) {
    const bool verdict = bool(r.verdict);
    const std::string fields[] = {
        std::to_string(n),
        given.label,
        outcome_name(r.outcome),
        verdict ? (r.verdict->error ? "ERROR" : "OK") : "",
        verdict ? std::to_string(r.verdict->error) : "",
        verdict && r.verdict->error ? gs1_error_gloss(r.verdict->error) : "",
        r.report ? escape_bytes(characters(r.report->data, given.char_size)) : "",
        r.report ? std::to_string(r.report->instructions) : "",
        r.reason,
        hint_option(r.hint),
    };
    // A row as a C string, up to a NUL byte, as it has always been written.
    const size_t start = to.size();
    bool first = true;
    for (const std::string &f : fields) to += (first ? "" : ","), to += csv_field(f), first = false;
    for (const std::string &f : more) to += ",", to += csv_field(f);
    // The search begins at this row's start, so rows already in the buffer are left alone. The
    // line end is added after the cut, so the next row still begins on its own line.
    if (const size_t nul = to.find('\0', start); nul != std::string::npos) to.resize(nul);
    to += '\n';
}

// One line per read that did not pass, that the converter could not carry
// whole, or `always`.
void text_row(std::string &to, size_t n, const ReadSpec &given, const ReadResult &r, bool console, bool always) {
    // Tested before `always`, so a passed read with losses is told in any case. Only the first
    // loss is spelled out: three losses give its text and "and 2 more".
    if (passed(r) && !r.losses.empty()) {
        fmt::format_to(std::back_inserter(to), "{} (read {}): not carried: {}", given.label, n, r.losses[0].text);
        if (r.losses.size() > 1) fmt::format_to(std::back_inserter(to), " and {} more", r.losses.size() - 1);
        to += '\n';
        return;
    }
    if (passed(r) && !always) return;
    std::string what = outcome_name(r.outcome);
    if (r.verdict && r.verdict->error)
        what = fmt::format("ERROR {:03} ({})", r.verdict->error, gs1_error_gloss(r.verdict->error));
    const size_t start = to.size();
    fmt::format_to(std::back_inserter(to), "{} (read {}): {}", given.label, n, what);
    // The reason is added for other outcomes only; a failed read's line tells its GS1 error
    // through `what`.
    if (!r.reason.empty() && r.outcome != Outcome::Failed) to += ": " + r.reason;
    if (r.hint != Hint::None) to += std::string(" (raise ") + hint_option(r.hint) + ")";
    if (r.report) fmt::format_to(std::back_inserter(to), "  \"{}\"", shown(characters(r.report->data, given.char_size)));
    // Only this line is cut at a NUL byte. The causes, explanation and console lines are appended
    // afterwards and so are kept.
    if (const size_t nul = to.find('\0', start); nul != std::string::npos) to.resize(nul);
    to += '\n';
    append_probable_causes(to, r, "    ");
    if (r.explanation || !r.explain_error.empty()) append_explanation(to, r, "    ");
    if (console && r.report) append_console(to, *r.report, "    ");
}

// A worker's part of check: its reads' rows and messages, its summary and
// its count of disagreements with today's rules. With expected results or
// test reports, one sink takes every read in input order (`reports`).
class CheckSink final : public BatchSink {
public:
    CheckSink(const CheckFlags &f, bool converter, std::string name, CheckReports *reports = nullptr)
        : format_(f.format), console_(f.console), lint_(f.lint), explain_(f.explain), converter_(converter),
          name_(std::move(name)), reports_(reports) {
        // Whether the plugin is the converter is known only from a loaded session, so this refusal
        // cannot come while the options are parsed.
        if (f.lint && converter)
            throw UsageError("--lint: " + f.plugin + " is the Shift-JIS converter, not a GS1 checker");
        shown({});  // settles the locale on the first worker, before the others start
    }
    // The form for a batch worker: it takes what it needs from the worker's own session and has no
    // reports.
    CheckSink(const CheckFlags &f, Session &s) : CheckSink(f, s.converter(), s.object().descriptor().short_name) {}

    // Updates the totals before deciding on output, so reads that print nothing still count.
    // Messages go to the text's error side and rows to its output side; the caller writes both.
    void take(size_t index, const ReadSpec &given, ReadResult &&r, BatchText &text) override {
        // The batch counts reads from 0, the rows from 1.
        const size_t n = index + 1;
        // The read's own result stands on the left of && so that reports_->add runs for every
        // read. The other way round, the first failure would keep all later reads out of the
        // reports.
        all_passed = (reports_ ? reports_->add(n, given, r) : passed(r)) && all_passed;
        add_to_summary(summary, r);
        const LintVerdict lint = lint_ ? lint_verdict(given, r) : LintVerdict{};
        // The session explains reads for --lint as well as --explain. The explanation is dropped
        // only after lint_verdict has had the read, and before text_row could print it.
        if (lint_ && !explain_) r.explanation.reset(), r.explain_error.clear();  // asked for the lint alone
        disagreements.add(lint);
        const bool differs = lint.disagreement != Disagreement::None;
        // With expected results the text output is their diff; TAP is the reports' own.
        const bool rows = format_ == CheckFormat::Csv || format_ == CheckFormat::Jsonl ||
                          (format_ == CheckFormat::Text && !(reports_ && reports_->expecting()));
        // CSV and JSON lines show every read; text shows those that failed, lost characters or
        // differ from the lint. Bad input and dropped data pass this test in any format, because
        // their messages are due even when no rows are written, as with TAP.
        const bool shown = (rows && (format_ != CheckFormat::Text || !passed(r) || !r.losses.empty() || differs)) ||
                           r.outcome == Outcome::BadInput || !r.dropped.empty();
        if (!shown) return;
        if (r.outcome == Outcome::BadInput)
            text.err().append("scanhost: ").append(given.label).append(": ").append(r.reason).append("\n");
        if (!r.dropped.empty()) append_dropped_warning(text.err(), n, given, r, name_);
        if (format_ == CheckFormat::Jsonl) {
            json j = read_json(n, given, r, converter_, console_);
            if (reports_) j = reports_->with_expectation(std::move(j));
            if (lint_) put_lint_json(j, lint);
            text.out() += json_line(j);
        } else if (format_ == CheckFormat::Csv) {
            csv_row(text.out(), n, given, r, lint_ ? lint_csv_fields(lint) : std::vector<std::string>{});
        } else if (rows) {
            text_row(text.out(), n, given, r, console_, differs);
            if (lint_) append_lint_text(text.out(), lint, "    ");
        }
    }

    Summary summary;
    DisagreementCounts disagreements;
    // Starts true, so a worker that received no reads does not fail the run; once false it stays
    // false.
    bool all_passed = true;

private:
    const CheckFormat format_;
    const bool console_, lint_, explain_, converter_;
    const std::string name_;
    // Null for batch workers. Not owned: run_check holds the reports for longer than the sink that
    // uses them.
    CheckReports *reports_;
};

// A progress line on a terminal, at most ten times a second.
class Progress {
public:
    explicit Progress(bool on) : on_(on) {}
    // `total`: 0 while the input is still being read.
    void update(size_t done, size_t total) {
        auto now = std::chrono::steady_clock::now();
        // The final count skips the wait: 500 of 500 is drawn even 40 ms after the last update,
        // while 499 of 500 would not be.
        if (!on_ || (done != total && now - last_ < std::chrono::milliseconds(100))) return;
        last_ = now;
        shown_ = true;
        if (total)
            std::fprintf(stderr, "\rchecking: %zu of %zu reads", done, total);
        else
            std::fprintf(stderr, "\rchecking: %zu reads", done);
        std::fflush(stderr);
    }
    // Wipes the line before other output; the next update draws it again.
    void clear() {
        // shown_ is set only when a line was drawn, so no escape codes reach a stderr that is not
        // a terminal.
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        shown_ = false;
        last_ = {};
    }
    // Also wipes the line when an exception ends the run, so the error message starts on a clean
    // line.
    ~Progress() { clear(); }

private:
    bool on_, shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Works on its own copy of the flags, which finish_host_options may change. That call has to come
// before the host options are copied into the batch options.
int run_check(CheckFlags f) {
    finish_host_options(f.host);
    UnreadInputs unread;
    BatchOptions o;
    o.plugin = f.plugin;
    // Menu images that cannot be read are noted in the same `unread` as the reads' inputs, so they
    // too lead to exit status 2.
    o.menus = menu_texts(f.reads, unread);
    o.jobs = f.jobs;
    o.session.host = f.host.host;
    o.session.refusal = f.host.refusal;
    o.session.refusal_per_read = true;
    o.session.flush_each_call = true;  // every read starts with the console drained
    o.session.explain = f.explain || f.lint;  // lint: where the plugin stopped
    o.session.probable_causes = true;
    // The debugging tools follow one machine: they run one worker, on the instrumented engine.
    const DebugOptions tools = debug_options(f.debug);
    // Declared outside the block because the prepare callback fills it during the batch and it is
    // finished at the very end. It stays null when no tool was asked for.
    std::unique_ptr<DebugSession> debug;
    if (tools.any()) {
        if (o.jobs > 1) std::fprintf(stderr, "scanhost: the debugging tools run the reads with one worker\n");
        o.jobs = 1;
        o.session.host.engine = Engine::Unicorn;
        o.prepare = [&](Session &s) {
            debug = std::make_unique<DebugSession>(tools, f.plugin, s.object(), debug_events());
            debug->attach(s.machine());
        };
    }
    // Tests stderr, where the line is drawn, so progress still shows when stdout goes to a file.
    Progress progress(isatty(STDERR_FILENO) != 0);
    o.progress = [&](size_t done, size_t total) { progress.update(done, total); };
    // Ten names for the ten fields of csv_row, in the same order, and four more for what
    // lint_csv_fields returns.
    const std::string csv_header = std::string("read,label,outcome,verdict,error,gloss,result,instructions,reason,hint") +
                                   (f.lint ? ",lint,lint_problems,disagreement,why" : "") + "\n";
    const auto write = [&](const BatchText &text) {
        // Reads without output leave the progress line standing.
        if (text.empty()) return;
        progress.clear();
        text.each([](bool err, const std::string &bytes) { std::fwrite(bytes.data(), 1, bytes.size(), err ? stderr : stdout); });
        // Throws when stdout can no longer be written, which ends the run here instead of after
        // the remaining reads.
        check_stdout();
    };
    Summary s;
    DisagreementCounts disagreements;
    bool all_passed = true;
    size_t reads = 0;
    std::unique_ptr<CheckReports> reports;
    std::string name;
    if (!f.ci.record.empty() || !f.ci.expect.empty() || !f.ci.junit.empty() || f.format == CheckFormat::Tap) {
        // Expected results and test reports take the reads in input order:
        // the results are gathered, then judged one by one.
        const std::vector<ReadSpec> given = gather_reads(f.reads, true, unread);
        Session probe(f.plugin, o.session);  // a load error stops the run before any worker starts
        name = probe.object().descriptor().short_name;
        std::vector<std::string> inputs = f.reads.inputs;
        inputs.push_back(f.plugin);
        reports = std::make_unique<CheckReports>(f.ci, f.format == CheckFormat::Tap,
                                                 RunContext{o.menus, f.host.heap_refuse}, given.size(), name, inputs);
        CheckSink sink(f, probe.converter(), name, reports.get());
        // Written only after the probe has loaded and the sink has accepted the options, so
        // neither error leaves a lone header on stdout.
        if (f.format == CheckFormat::Csv) std::fputs(csv_header.c_str(), stdout);
        // All results are held in memory until the last read has run, so no row appears before
        // then.
        std::vector<ReadResult> results = run_batch(o, given);
        for (size_t i = 0; i < given.size(); ++i) {
            BatchText text;
            sink.take(i, given[i], std::move(results[i]), text);
            write(text);
        }
        s = sink.summary, disagreements = sink.disagreements, all_passed = sink.all_passed, reads = given.size();
    } else {
        const std::unique_ptr<BatchSource> source = read_source(f.reads, unread);
        // The header once the first worker has started: a load error comes first.
        if (f.format == CheckFormat::Csv) o.started = [&](Session &) { std::fputs(csv_header.c_str(), stdout); };
        const BatchRun run = run_batch(
            o, *source, [&](Session &session) { return std::make_unique<CheckSink>(f, session); }, write);
        for (const auto &sink : run.sinks)
            if (sink) {
                // The cast holds because the factory passed to run_batch makes nothing but
                // CheckSink objects.
                const auto &part = static_cast<const CheckSink &>(*sink);
                merge(s, part.summary);
                for (size_t k = 0; k < kDisagreementCount; ++k) disagreements.by_kind[k] += part.disagreements.by_kind[k];
                all_passed = all_passed && part.all_passed;
            }
        reads = run.reads;
    }
    progress.clear();
    // Read only after the batch, because read_source opens each input when its turn comes and can
    // add to the count until the end.
    s.inputs_not_read = unread.count();
    if (reports && f.format == CheckFormat::Text) reports->print_differences(stdout);
    // CSV and TAP keep stdout for their own lines, so their summary goes to stderr. JSON lines end
    // with the summary as one more object on stdout.
    FILE *summary_to = f.format == CheckFormat::Csv || f.format == CheckFormat::Tap ? stderr : stdout;
    if (f.format == CheckFormat::Jsonl) {
        json j = summary_json(s, reads);
        if (f.lint) j["summary"]["disagreements"] = disagreements_json(disagreements);
        print_json(j);
    } else {
        print_summary_text(s, reads, summary_to);
        if (f.lint) print_disagreements_text(disagreements, summary_to);
    }
    if (reports) {
        // With JSON lines this text moves to stderr, so that stdout holds JSON alone.
        reports->print_summary(f.format == CheckFormat::Jsonl ? stderr : summary_to);
        reports->finish(name, unread.count());
    }
    // One failed read gives 1; one failed read and one unread input give 2.
    const int status = unread.status(all_passed ? kExitOk : kExitFailed);
    if (debug) {
        // Pushes the buffered results out before the debugging tools write their closing lines.
        std::fflush(stdout);
        debug->finish(status, "scanhost check " + f.plugin);
    }
    return status;
}

}  // namespace

// CLI11 writes the values into the flags while parsing, after this function has returned. They are
// therefore shared with the returned runner, which must be kept until parsing is done.
Runner add_check(CLI::App &app) {
    auto f = std::make_shared<CheckFlags>();
    app.add_option("PLUGIN", f->plugin, "the plugin object")->required();
    add_read_options(app, f->reads, true);
    add_batch_options(app, f->host, f->jobs, "workers, each with its own loaded plugin and machine");
    add_word_option(app, "--format", f->format, kCheckFormatNames, "an output format",
                    "output: text (reads that did not pass, then the summary), csv, jsonl or tap (TAP 13)");
    app.add_flag("--console", f->console, "show each read's console lines")->group("Output");
    app.add_flag("--explain", f->explain, "explain every read that failed the GS1 check")->group("Output");
    app.add_flag("--lint", f->lint,
                 "check every read against today's GS1 dictionary too, and tell where the two verdicts differ")
        ->group("Output");
    add_debug_options(app, f->debug);
    add_expect_options(app, f->ci);
    return [f] { return run_check(*f); };
}

}  // namespace scanhost::cli
