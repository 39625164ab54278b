// Options that several commands share: the engine, the host's answers and
// the form of the reads.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "cli/cli.h"
#include "common/text.h"

namespace scanhost::cli {

namespace {

// Turns command-line text into the structures the commands work from: engine, host answers,
// debugging and the form of the reads. The add_ functions register options on a CLI::App and bind
// them to fields of the caller, so those structures must outlive the parse. Validators used as
// transforms check a text and rewrite it in place before CLI11 converts it to the field's type.
// What has to wait for the parsed values is settled afterwards by finish_host_options,
// debug_options and read_form, the last of which reports bad input by throwing UsageError.
std::string in_quotes(const std::string &v) { return "\"" + v + "\""; }

// The cast comes first because std::tolower is undefined for the negative values a plain char can
// hold.
std::string lower(std::string s) {
    for (char &c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// The most instructions a call may be allowed: the engines count in signed 64 bits.
constexpr uint64_t kMostInstructions = 1'000'000'000'000'000'000;

}  // namespace

CLI::Validator whole_number(uint64_t least, uint64_t most, const std::string &help) {
    const std::string range = fmt::format("{} to {}", least, most);
    return CLI::Validator(
        [=](std::string &v) -> std::string {
            const bool negative = !v.empty() && v[0] == '-';
            const char *first = v.data() + negative, *last = v.data() + v.size();
            if (first == last || !std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; }))
                return in_quotes(v) + " is not a whole number";
            uint64_t n = 0;
            // The digits were checked above, so the one failure left is a number beyond 64 bits.
            // from_chars reports it through ec instead of wrapping, and it ends up as "out of
            // range" like other large values.
            const bool fits = std::from_chars(first, last, n).ec == std::errc();
            if (!fits || (negative && n) || (!negative && n < least) || n > most)
                return in_quotes(v) + " is out of range (" + range + ")";
            // The text is replaced by plain decimal digits: "007" goes on to the conversion as
            // "7", so leading zeros do not reach it.
            v = std::to_string(n);
            return "";
        },
        help);
}

// Replaces a matching word by its position in the list, as decimal text, so the option's target
// takes it as a number. The order of the words is therefore part of the contract with the target
// type. The lambda holds copies of the noun and the list, so the caller's vector need not outlive
// the validator.
CLI::Validator word_index(const std::string &noun, const std::vector<std::string> &words, bool any_case) {
    return CLI::Validator(
        [=](std::string &v) -> std::string {
            for (size_t i = 0; i < words.size(); ++i)
                if (any_case ? lower(v) == lower(words[i]) : v == words[i]) {
                    v = std::to_string(i);
                    return "";
                }
            return in_quotes(v) + " is not " + noun + " (" + CLI::detail::join(words, ", ") + ")";
        },
        "{" + CLI::detail::join(words, ",") + "}");
}

void add_engine_option(CLI::App &app, HostOptions &host) {
    // Reordering these would silently select the other emulator: "dynarmic", in any letter case,
    // reaches host.engine as 1 and "unicorn" as 0.
    static const std::vector<std::string> kEngineNames = {"unicorn", "dynarmic"};  // by Engine
    app.add_option("--engine", host.engine, "CPU emulator that runs the plugin: dynarmic or unicorn")
        ->transform(word_index("an engine", kEngineNames, true))
        ->option_text("dynarmic|unicorn");
}

// The defaults shown for the budget and the console limit are whatever f.host holds on entry, so a
// caller that wants others sets them first. The flag lambdas keep a reference to f and write to it
// during the parse.
void add_host_options(CLI::App &app, HostFlags &f) {
    add_engine_option(app, f.host);
    app.add_option("--budget", f.host.instruction_budget, "instructions allowed per call")
        ->transform(whole_number<uint64_t>(1, kMostInstructions))
        ->default_val(f.host.instruction_budget)
        ->group("Host answers");
    app.add_option("--capacity", f.host.record_capacity, "bytes of the record's data buffer (default: the host's)")
        ->transform(whole_number(1u, 1u << 22))
        ->group("Host answers");
    app.add_flag("--refuse-registration", [&f](int64_t) { f.host.accept_registration = false; },
                 "answer register_apis with a refusal")
        ->group("Host answers");
    // The value stays text in f.heap_refuse because it is either a number or a word;
    // finish_host_options splits the two after the parse.
    app.add_option("--heap-refuse", f.heap_refuse,
                   "refuse the K-th host-heap request counted from the first read, or every one")
        ->option_text("K|all")
        ->transform(CLI::Validator(
            [count = whole_number<uint32_t>(1, std::numeric_limits<uint32_t>::max())](std::string &v) {
                // "all" is tested first since the number check would refuse it. count(v) returns
                // an empty text on success and has then rewritten v, so "03" is stored as "3".
                return v == "all" || count(v).empty() ? std::string()
                                                      : in_quotes(v) + " is neither a count from 1 nor \"all\"";
            },
            ""))
        ->group("Host answers");
    app.add_flag("--local-heap", [&f](int64_t) { f.host.heap_selection = 0; },
                 "answer service 26 so that the local heap serves")
        ->group("Host answers");
    app.add_option("--console-limit", f.host.console_limit,
                   "console bytes each call keeps; the rest is counted, not kept (0: keep none)")
        ->default_val(f.host.console_limit)
        ->check([](const std::string &v) -> std::string {
            // Nineteen digits give at most 9999999999999999999, which still fits in unsigned 64
            // bits; the length test therefore rules out overflow without converting.
            const bool count = !v.empty() && v.size() <= 19 && v.find_first_not_of("0123456789") == std::string::npos;
            return count ? "" : "takes a count of bytes from 0, not '" + v + "'";
        })
        ->group("Host answers");
}

// The host options must be added before the new description is set, because get_option throws for
// an option that does not exist yet. Only the help text changes here: in a batch the count of heap
// requests starts again with each read.
void add_batch_options(CLI::App &app, HostFlags &flags, unsigned &jobs, const char *jobs_text) {
    add_host_options(app, flags);
    app.get_option("--heap-refuse")->description("refuse the K-th host-heap request of every read, or every one");
    app.add_option("-j,--jobs", jobs, jobs_text)->transform(whole_number(1u, 256u))->default_val(1u);
}

// To be called after the parse. An empty text leaves f.refusal as it was. Otherwise the option's
// check has left a number from 1 to 4294967295, so the strtoul result needs no test and fits in 32
// bits.
void finish_host_options(HostFlags &f) {
    if (f.heap_refuse == "all")
        f.refusal.every = true;
    else if (!f.heap_refuse.empty())
        f.refusal.nth = unsigned(std::strtoul(f.heap_refuse.c_str(), nullptr, 10));
}

void add_debug_options(CLI::App &app, DebugFlags &f) {
    app.add_option("--gdb", f.gdb_port, "wait for gdb-multiarch on 127.0.0.1:PORT before the first call (0: any port)")
        ->transform(whole_number(0, 65535))
        ->group("Debugging");
    app.add_option("--coverage", f.debug.coverage, "add the source lines every call ran to an lcov tracefile")
        ->group("Debugging");
    app.add_option("--profile", f.debug.profile, "write the instructions per function and line, callgrind format")
        ->group("Debugging");
    app.add_option("--debug-object", f.debug.debug_object,
                   "the object with DWARF lines (default: build/plugins-debug/ next to the plugin)")
        ->group("Debugging");
}

// Port 0 is a real request (any port), so a negative gdb_port is what stands for "not given". The
// range 0 to 65535 on the option makes the cast lossless.
DebugOptions debug_options(const DebugFlags &f) {
    DebugOptions o = f.debug;
    if (f.gdb_port >= 0) o.gdb_port = uint16_t(f.gdb_port);
    return o;
}

DebugEvents debug_events() {
    DebugEvents e;
    e.message = [](const std::string &line) { std::fprintf(stderr, "scanhost: %s\n", line.c_str()); };
    e.killed = [] {
        // _Exit runs no destructors and does not promise to flush stdio, so the open output
        // streams are flushed by hand first.
        std::fflush(nullptr);
        std::_Exit(kExitFailed);
    };
    return e;
}

void add_read_options(CLI::App &app, ReadFlags &f, bool data_are_files) {
    if (data_are_files)
        app.add_option("FILE", f.inputs, "files of reads, one per line; - is standard input")->required();
    else
        app.add_option("DATA", f.data, "reads in the escape form (\\x1d, \\t, \\r, \\n, \\0, \\\\, \\\"); - reads standard input");
    // Where the positional argument is DATA, files come in through this option and land in the
    // same f.inputs. Without allow_extra_args(false) a vector option would also take the reads
    // that follow it as more file names.
    if (!data_are_files)
        app.add_option("--input", f.inputs, "a file of reads, one per line; - is standard input")
            ->allow_extra_args(false)
            ->group("Reads");
    app.add_option("--menu", f.menus, "a menu barcode scanned before the reads (repeatable)")
        ->allow_extra_args(false)
        ->group("Reads");
    // default_str changes only the help text. The actual default comes from parse_code_id, which
    // turns an empty text into 'I'.
    app.add_option("--code-id", f.code_id,
                   "the reads' code id: a character or 0xHH (images: instead of the symbology's)")
        ->default_str("I")
        ->group("Reads");
    app.add_option("--image", f.images, "every barcode in a PNG or JPEG image is one more read (repeatable)")
        ->allow_extra_args(false)
        ->group("Reads");
    app.add_option("--menu-image", f.menu_images,
                   "every barcode in the image is a menu text, after the --menu texts (repeatable)")
        ->allow_extra_args(false)
        ->group("Reads");
    app.add_option("--char-size", f.char_size, "bytes per character")
        ->transform(whole_number(1, 2).description("{1,2}"))
        ->default_val(1)
        ->group("Reads");
    app.add_option("--division-byte", f.division_byte, "second byte of every character, with --char-size 2 (hex)")
        ->option_text("HH")
        ->group("Reads");
    app.add_flag("--hri", f.hri, "reads in the bracketed form (01)04912345678904(10)ABC")->group("Reads");
    app.add_flag("--uri", f.uri,
                 "reads given as GS1 Digital Link URIs https://id.gs1.org/01/09520123456788/10/ABC?17=271231, "
                 "turned into their element strings")
        ->excludes("--hri")
        ->group("Reads");
    app.add_flag("--jsonl", f.jsonl,
                 "input files hold one JSON object per line: data (or hri, or hex, or digital_link), code_id, char_size, "
                 "division_byte, menus, label")
        ->group("Reads");
}

namespace {

uint8_t hex_byte(const std::string &opt, std::string v) {
    // The prefix is cut only when something follows it, so a bare "0x" keeps its x and fails the
    // digit test. "0x1d" becomes "1d", then 1 * 16 + 13 = 29.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v = v.substr(2);
    // One or two hex digits and nothing else (no sign, no space).
    const bool digits = !v.empty() && v.size() <= 2 &&
                        std::all_of(v.begin(), v.end(), [](char c) { return hex_digit(c) >= 0; });
    if (!digits) throw UsageError(opt + ": " + in_quotes(v) + " is not a hex byte");
    unsigned n = 0;
    for (char c : v) n = n * 16 + unsigned(hex_digit(c));
    return uint8_t(n);
}

}  // namespace

// A single character stands for itself, even a digit: "5" gives 0x35, the same byte as "0x35". Two
// characters such as "1d" are refused, since hex needs its prefix here.
uint8_t parse_code_id(const std::string &v) {
    if (v.empty()) return 'I';
    if (v.size() == 1) return uint8_t(v[0]);
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) return hex_byte("--code-id", v);
    throw UsageError("--code-id: " + in_quotes(v) + " is not one character or 0xHH");
}

ReadForm read_form(const ReadFlags &f) {
    ReadForm form;
    form.code_id = parse_code_id(f.code_id);
    form.char_size = f.char_size;
    form.hri = f.hri;
    form.uri = f.uri;
    if (!f.division_byte.empty()) {
        // A division byte has a place only in two-byte characters, so giving one with another size
        // is refused rather than ignored.
        if (f.char_size != 2) throw UsageError("--division-byte needs --char-size 2");
        form.division = hex_byte("--division-byte", f.division_byte);
    }
    return form;
}

std::string json_error_text(const nlohmann::json::exception &e) {
    std::string what = e.what();
    what.erase(0, what.find("] ") + 2);  // "[json.exception.parse_error.101] "
    auto *parse = dynamic_cast<const nlohmann::json::parse_error *>(&e);
    if (!parse) return what;
    // "parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'x'",
    // perhaps with "; expected ..." after it.
    std::string reason = what.substr(what.find(": ") + 2), expected;
    if (size_t at = reason.find(" - "); at != std::string::npos) reason.erase(0, at + 3);
    // The expected part is saved before the next step, which erases from "; last read: " to the
    // end and would take it along. rfind is used because the token last read may contain the same
    // words. For the example above, "invalid literal" is what remains.
    if (size_t at = reason.rfind("; expected "); at != std::string::npos)
        expected = " (" + reason.substr(at + 2) + ")", reason.erase(at);
    if (size_t at = reason.find("; last read: "); at != std::string::npos) reason.erase(at);
    return fmt::format("not JSON: {} at column {}{}", reason, parse->byte, expected);
}

}  // namespace scanhost::cli
