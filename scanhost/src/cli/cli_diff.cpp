// scanhost diff OLD NEW FILE...: every read through two builds of a plugin;
// the reads whose behaviour differs as a unified diff, and the change in
// instructions per read. Exit 0 when every read behaves the same, 1 when
// one does not, 2 for usage, objects not loaded and inputs not read.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <thread>

#include "cli/cli.h"
#include "cli/cli_expect.h"
#include "cli/test_report.h"
#include "session/expectations.h"

namespace scanhost::cli {

namespace {

// Runs the same reads through two builds of a plugin and reports where they part. run_diff gathers
// the reads and menu texts, loads each object once as a probe, then calls run_object for both
// builds at the same time, which leaves two vectors of Seen indexed like the reads. One pass over
// that shared index builds the diff, the test cases and the instruction totals, after which the
// summary, the growth limit and the exit code are worked out from them. add_diff binds the options
// to a shared DiffFlags that the returned runner reads later.
enum class DiffFormat { Text, Tap };
constexpr const char *kDiffFormatNames[] = {"text", "tap"};  // by DiffFormat

struct DiffFlags {
    std::string old_plugin, new_plugin;
    ReadFlags reads;
    HostFlags host;
    // Counts for each object, and both objects run at once, so -j 4 means up to eight workers.
    unsigned jobs = 1;
    DiffFormat format = DiffFormat::Text;
    std::string junit;
    // Unset means no limit at all, which differs from 0, where any growth of a class mean fails
    // the run.
    std::optional<double> max_increase;  // percent
};

// What one build did with one read, kept for the comparison.
struct Seen {
    std::optional<Behaviour> behaviour;  // nullopt: the line made no read
    std::optional<uint64_t> instructions;
    std::string read_class;
};

// The class a read's instructions are averaged in: what the old build made
// of it (its verdict, or how it ended), since a read that fails early runs
// a shorter path than one that passes.
std::string read_class(const ReadResult &r) {
    // The number is padded to three digits, so error 21 becomes "error 021" and the classes,
    // sorted as text in a map, come out in numeric order.
    if (r.outcome == Outcome::Failed) return fmt::format("error {:03}", r.verdict->error);
    return outcome_name(r.outcome);
}

// Both builds go through this one function with the same options, menus and reads, so the object
// is the one setting that differs between the two runs. Results are matched to reads by position,
// and the returned vector has one entry per read.
std::vector<Seen> run_object(const std::string &plugin, const DiffFlags &f, const std::vector<Bytes> &menus,
                             const std::vector<ReadSpec> &reads) {
    BatchOptions o;
    o.plugin = plugin;
    o.menus = menus;
    o.jobs = f.jobs;
    o.session.host = f.host.host;
    o.session.refusal = f.host.refusal;
    o.session.refusal_per_read = true;
    o.session.flush_each_call = true;
    std::vector<Seen> seen(reads.size());
    const std::vector<ReadResult> results = run_batch(o, reads);
    for (size_t i = 0; i < reads.size(); ++i) {
        const ReadResult &r = results[i];
        seen[i].behaviour = behaviour_of(reads[i], r, {true});
        // Without a report the count stays unset, and run_diff then leaves the read out of every
        // mean.
        if (r.report) seen[i].instructions = r.report->instructions;
        seen[i].read_class = read_class(r);
    }
    return seen;
}

// A change of -50 on a base of 1000 gives "-50 (-5.0%)". With a base of 0 there is nothing to
// divide by, so the percentage is dropped and the plain signed number remains.
std::string signed_change(int64_t change, double base) {
    std::string s = fmt::format("{:+}", change);
    if (base > 0) s += fmt::format(" ({:+.1f}%)", 100.0 * double(change) / base);
    return s;
}

// Sums over the reads of one class, or of the whole run. The means are 0 when nothing was added.
struct Totals {
    size_t reads = 0;
    uint64_t old_sum = 0, new_sum = 0;
    void add(uint64_t o, uint64_t n) { ++reads, old_sum += o, new_sum += n; }
    double old_mean() const { return reads ? double(old_sum) / double(reads) : 0; }
    double new_mean() const { return reads ? double(new_sum) / double(reads) : 0; }
    // Rounds the difference of the means, not each mean. Four reads with sums 1000 and 1031 have
    // means 250 and 257.75, so the change is 8.
    int64_t change() const { return std::llround(new_mean() - old_mean()); }
};

// Takes the flags by value, so finish_host_options works on a copy. The old build runs on a second
// thread and the new one on the calling thread; everything after the join is single-threaded.
int run_diff(DiffFlags f) {
    finish_host_options(f.host);
    std::vector<std::string> inputs = f.reads.inputs;
    // The two objects count as inputs too, so --junit cannot name one of them.
    inputs.insert(inputs.end(), {f.old_plugin, f.new_plugin});
    refuse_overwriting({{"--junit", f.junit}}, inputs);
    UnreadInputs unread;
    const std::vector<ReadSpec> reads = gather_reads(f.reads, true, unread);
    const std::vector<Bytes> menus = menu_texts(f.reads, unread);
    // Both objects are loaded first, so that a load error stops the run before any read.
    SessionOptions probe_options;
    probe_options.host = f.host.host;
    // The session is a temporary that ends with this statement, so the name is copied into a
    // string of its own.
    const std::string name = Session(f.old_plugin, probe_options).object().descriptor().short_name;
    const Session new_probe(f.new_plugin, probe_options);

    // The two builds at once, each over its -j workers.
    std::vector<Seen> old_seen, new_seen;
    // An exception that leaves a thread's function ends the process, so the old run's failure is
    // carried here and rethrown on the calling thread after the join.
    std::exception_ptr old_failure;
    std::thread old_run([&] {
        try {
            old_seen = run_object(f.old_plugin, f, menus, reads);
        } catch (...) {
            old_failure = std::current_exception();
        }
    });
    try {
        new_seen = run_object(f.new_plugin, f, menus, reads);
    } catch (...) {
        // Destroying a thread that is still joinable terminates the process, so it must be joined
        // before the exception unwinds past it. It also still writes to old_seen. When both runs
        // fail, the new build's error is the one that gets out.
        old_run.join();
        throw;
    }
    old_run.join();
    if (old_failure) std::rethrow_exception(old_failure);

    // The plan of the TAP comes last: a class that grew too much is one more case.
    TestReport report(f.junit, f.format == DiffFormat::Tap, std::nullopt);
    std::string diff;
    size_t differ = 0, bad = 0, old_line = 1, new_line = 1;
    std::map<std::string, size_t> fields_differing;
    Totals all;
    std::map<std::string, Totals> classes;
    std::optional<size_t> worst;
    // Each count is made signed before the subtraction: 900 - 1000 must give -100, where unsigned
    // values would wrap to a huge increase.
    auto increase = [&](size_t i) { return int64_t(*new_seen[i].instructions) - int64_t(*old_seen[i].instructions); };
    for (size_t i = 0; i < reads.size(); ++i) {
        TestCase c;
        c.name = fmt::format("{} (read {})", reads[i].label, i + 1);
        c.classname = label_group(reads[i].label);
        const Seen &o = old_seen[i], &n = new_seen[i];
        // A bad line becomes a failed case and is skipped before the totals and line counters, so
        // it takes no lines in the diff.
        if (!o.behaviour) {
            ++bad;
            std::fprintf(stderr, "scanhost: %s: %s\n", reads[i].label.c_str(), reads[i].bad.c_str());
            c.failed = true;
            c.message = "bad input: " + reads[i].bad;
            report.add(std::move(c));
            continue;
        }
        // Both counts are required, so the old and new means cover the same reads. The new count
        // goes in the old build's class even when the new build ends the read otherwise.
        if (o.instructions && n.instructions) {
            all.add(*o.instructions, *n.instructions);
            classes[o.read_class].add(*o.instructions, *n.instructions);
            // On a tie the earlier read stays. If every read got faster, this is the one that
            // gained least.
            if (!worst || increase(i) > increase(*worst)) worst = i;
        }
        const std::vector<std::string> a = block_lines(*o.behaviour), b = block_lines(*n.behaviour);
        // The printed lines are compared, so a read differs exactly when its hunk would have
        // something to show.
        if (a != b) {
            ++differ;
            const std::vector<std::string> fields = differing_fields(*o.behaviour, *n.behaviour);
            std::string names;
            // A read that differs in two fields is counted under both, so these counts can add up
            // to more than the number of differing reads.
            for (const std::string &field : fields) ++fields_differing[field], names += (names.empty() ? "" : ", ") + field;
            const std::string hunk = unified_hunk(a, b, old_line, new_line, c.name);
            diff += hunk;
            c.failed = true;
            c.message = "behaves otherwise: " + names;
            c.details = hunk;
        }
        if (o.instructions && n.instructions)
            c.details += fmt::format("instructions {} -> {}\n", *o.instructions, *n.instructions);
        report.add(std::move(c));
        old_line += a.size() + 1, new_line += b.size() + 1;  // each block and the blank line after it
    }

    // With tap the summary moves to stderr and the joined diff is not printed; each hunk is still
    // in the details of its case.
    std::FILE *to = f.format == DiffFormat::Text ? stdout : stderr;
    if (!diff.empty() && f.format == DiffFormat::Text)
        std::printf("--- %s\n+++ %s\n%s", f.old_plugin.c_str(), f.new_plugin.c_str(), diff.c_str());
    std::fprintf(to, "\n%-16s %zu\n", "reads", reads.size());
    // Bad lines leave the loop before the comparison, so the two counts never overlap: 10 reads
    // with 2 differing and 1 bad leave 7.
    std::fprintf(to, "  %-14s %zu\n", "same", reads.size() - differ - bad);
    std::string fields;
    for (const auto &[field, count] : fields_differing) fields += fmt::format("{}{} {}", fields.empty() ? "" : ", ", field, count);
    std::fprintf(to, "  %-14s %zu%s\n", "differ", differ, fields.empty() ? "" : ("   " + fields).c_str());
    std::fprintf(to, "  %-14s %zu\n", "bad input", bad);
    std::fprintf(to, "%-16s %zu\n", "inputs not read", unread.count());
    if (all.reads) {
        std::fprintf(to, "%-16s old mean %.0f, new mean %.0f, change %s\n", "instructions", all.old_mean(),
                     all.new_mean(), signed_change(all.change(), all.old_mean()).c_str());
        // worst is set whenever a read is added to the totals, so it has a value here.
        std::fprintf(to, "  %-14s %s  %s\n", "worst", signed_change(increase(*worst), double(*old_seen[*worst].instructions)).c_str(),
                     fmt::format("{} (read {})", reads[*worst].label, *worst + 1).c_str());
        std::fprintf(to, "  %-14s %6s %10s %10s  %s\n", "by old verdict", "reads", "old mean", "new mean", "change");
        for (const auto &[cls, t] : classes)
            std::fprintf(to, "  %-14s %6zu %10.0f %10.0f  %s\n", cls.c_str(), t.reads, t.old_mean(), t.new_mean(),
                         signed_change(t.change(), t.old_mean()).c_str());
    }
    // A speed regression: a class whose mean grew more than --max-increase allows.
    bool slower = false;
    if (f.max_increase)
        for (const auto &[cls, t] : classes) {
            // Uses the unrounded means, unlike the table: 250 to 257.75 is 3.1% here, while the
            // table rounds the change to 8 and shows 3.2%. An old mean of 0 counts as no growth.
            const double grown = t.old_mean() > 0 ? 100.0 * (t.new_mean() - t.old_mean()) / t.old_mean() : 0;
            // Growth equal to the limit is allowed. With a limit of 2, a mean going from 250 to
            // 255 passes and 256, at 2.4%, does not.
            if (grown <= *f.max_increase) continue;
            slower = true;
            std::fprintf(to, "slower           %s: mean %+.1f%%, more than --max-increase %g%%\n", cls.c_str(), grown,
                         *f.max_increase);
            TestCase c;
            c.name = "instructions per read: " + cls;
            c.classname = "instructions";
            c.failed = true;
            c.message = fmt::format("mean {:.0f} -> {:.0f} ({:+.1f}%), more than {}%", t.old_mean(), t.new_mean(), grown,
                                    *f.max_increase);
            report.add(std::move(c));
        }
    report.comment(fmt::format("{} of {} reads differ; instructions per read {}", differ, reads.size(),
                               signed_change(all.change(), all.old_mean())));
    report.finish("scanhost diff " + name);
    // Unread or bad input outranks a difference: the comparison is incomplete, so the exit code
    // says that first.
    if (unread.count() || bad) return kExitNotRead;
    return differ || slower ? kExitFailed : kExitOk;
}

// A percentage: plain decimal digits with at most one point ("2", "0.5").
CLI::Validator percentage() {
    return CLI::Validator(
        [](std::string &v) -> std::string {
            // Accepts "2" and "0.5"; refuses "", ".5", "5.", "1.2.3", "-1" and "1e3".
            const bool digits = !v.empty() && std::count(v.begin(), v.end(), '.') <= 1 && v.front() != '.' &&
                                v.back() != '.' && std::all_of(v.begin(), v.end(), [](char c) {
                                    return c == '.' || (c >= '0' && c <= '9');
                                });
            // CLI11 takes an empty string as valid and any other text as the error to show.
            return digits ? "" : "\"" + v + "\" is not a percentage (digits and perhaps a point: 2, 0.5)";
        },
        "PCT");
}

}  // namespace

// The options write into the flags when the command line is parsed, after this function has
// returned, so the flags live in a shared_ptr that the runner holds.
Runner add_diff(CLI::App &app) {
    auto f = std::make_shared<DiffFlags>();
    app.add_option("OLD", f->old_plugin, "the plugin object as it was")->required();
    app.add_option("NEW", f->new_plugin, "the plugin object rebuilt")->required();
    add_read_options(app, f->reads, true);
    add_batch_options(app, f->host, f->jobs, "workers for each object, each with its own loaded plugin and machine");
    add_word_option(app, "--format", f->format, kDiffFormatNames, "an output format",
                    "output: text (the unified diff of the reads that differ, then the summary) or tap (TAP 13)");
    add_junit_option(app, f->junit);
    app.add_option("--max-increase", f->max_increase,
                   "exit 1 too when the mean instructions per read of a class grow by more than PCT percent")
        ->option_text("PCT")
        ->check(percentage());
    return [f] { return run_diff(*f); };
}

}  // namespace scanhost::cli
