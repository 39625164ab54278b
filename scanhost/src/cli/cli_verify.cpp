// scanhost verify: whether an object will load and run on the device, one
// line per finding; exit 0 when clean, 1 with warnings, 2 when it will not.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cli/cli.h"
#include "session/verify.h"

namespace scanhost::cli {

namespace {

// Takes an object file and optional files of reads, has verify_object judge them, prints the
// findings and a verdict, and returns an exit status. add_verify binds the command-line options to
// a shared VerifyFlags and returns a closure; run_verify does the work once that closure is
// called, so parsing must have filled the flags by then. Findings go to standard output, while
// lines that make no read go to standard error.
struct VerifyFlags {
    std::string object;
    ReadFlags reads;
    HostOptions host;
    uint64_t footprint_limit = kDeviceFootprintBytes;
    uint32_t stack_limit = 0;  // 0: none
};

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError(path + ": cannot open: " + std::strerror(errno));
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw LoadError(path + ": read error");
    return bytes;
}

int run_verify(const VerifyFlags &f) {
    const std::vector<uint8_t> bytes = file_bytes(f.object);
    UnreadInputs unread;
    // The same unread object goes to gather_reads and later to menu_texts, so both calls must come
    // before its status is taken at the end.
    const std::vector<ReadSpec> reads = gather_reads(f.reads, true, unread);
    for (const ReadSpec &r : reads)  // a line that makes no read is named; the object's verdict does not hang on it
        if (!r.bad.empty()) std::fprintf(stderr, "scanhost: %s: %s\n", r.label.c_str(), r.bad.c_str());
    VerifyOptions o;
    o.host = f.host;
    o.footprint_limit = f.footprint_limit;
    // A zero leaves o.stack_limit as VerifyOptions initialises it, rather than setting a limit of
    // zero bytes.
    if (f.stack_limit) o.stack_limit = f.stack_limit;
    o.menus = menu_texts(f.reads, unread);
    const VerifyReport report = verify_object(bytes, reads, o);
    for (const Finding &x : report.findings)
        std::printf("%s: %s: %s [%s]\n", f.object.c_str(), severity_name(x.severity), x.message.c_str(), x.check.c_str());
    const size_t errors = report.count(Severity::Error), warnings = report.count(Severity::Warning);
    const std::string counts = plural(errors, "error", "errors") + ", " + plural(warnings, "warning", "warnings");
    // Indexed directly by report.status(), so the order must match its values and a new status
    // needs a new entry here.
    static const char *const kVerdicts[] = {"runs on the device", "runs on the device, with warnings",
                                            "will not load or run on the device"};  // by status
    std::printf("%s: %s (%s)\n", f.object.c_str(), kVerdicts[report.status()], counts.c_str());
    // The verdict printed above comes from the report alone; the exit status also passes through
    // unread.
    return unread.status(report.status());
}

}  // namespace

Runner add_verify(CLI::App &app) {
    // The options keep references to these fields after this function returns. The closure's copy
    // of the pointer keeps them alive, so it must outlive parsing.
    auto f = std::make_shared<VerifyFlags>();
    app.add_option("OBJECT", f->object, "the plugin object, built by any toolchain")->required();
    app.add_option("FILE", f->reads.inputs, "files of reads, one per line, whose calls measure the stack; - is standard input");
    // Each --menu takes one value, so the positional arguments after it are not swallowed as
    // further menus.
    app.add_option("--menu", f->reads.menus, "a menu barcode scanned before the reads (repeatable)")
        ->allow_extra_args(false)
        ->group("Reads");
    app.add_option("--code-id", f->reads.code_id, "the reads' code id: a character or 0xHH")
        ->default_str("I")
        ->group("Reads");
    app.add_flag("--hri", f->reads.hri, "reads in the bracketed form (01)04912345678904(10)ABC")->group("Reads");
    app.add_flag("--jsonl", f->reads.jsonl, "the files hold one JSON object per line")->group("Reads");
    add_engine_option(app, f->host);
    // The upper bound, 4294967296, is one more than a uint32_t can hold, hence the 64-bit type.
    app.add_option("--footprint-limit", f->footprint_limit,
                   "bytes of the device's room for the allocatable sections")
        ->transform(whole_number<uint64_t>(1, uint64_t(1) << 32))
        ->default_val(kDeviceFootprintBytes);
    // The range starts at 1, which leaves 0 to mean that no limit was given.
    app.add_option("--stack-limit", f->stack_limit, "warn when a call uses more stack than this many bytes")
        ->transform(whole_number<uint32_t>(1, 1u << 30));
    return [f] { return run_verify(*f); };
}

}  // namespace scanhost::cli
