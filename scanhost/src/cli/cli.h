// The scanhost command line: what the commands share.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "debug/debug_session.h"
#include "session/batch.h"

namespace scanhost::cli {

using json = nlohmann::ordered_json;

// A command's work after its options are parsed; returns the exit status.
using Runner = std::function<int()>;

// Exit statuses. An input that could not be read, or an output that could
// not be written, gives 2 as well, over 1.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitNotRead = 2, kExitWriteFailed = 2;

// A usage error found after parsing (one line on stderr, status 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- options shared by the commands (cli_options.cpp) -------------------------

// One check for each kind of option value. A refused value makes one line,
// which CLI11 puts after the option's name: --jobs: "abc" is not a whole number.

// A whole number from `least` to `most`, given on as plain decimal (CLI11
// would read 010 as octal); `help` is the value's text in the help.
CLI::Validator whole_number(uint64_t least, uint64_t most, const std::string &help);
template <class T> CLI::Validator whole_number(T least, T most) {
    const std::string help = std::string(CLI::detail::type_name<T>()) + " in [" + std::to_string(least) + " - " +
                             std::to_string(most) + "]";
    return whole_number(uint64_t(least), uint64_t(most), help);
}
// One of `words`, in any case when `any_case`: `noun` names what they are
// ("an engine"). The word becomes its index in `words`.
CLI::Validator word_index(const std::string &noun, const std::vector<std::string> &words, bool any_case = false);

// An option that takes one of `words` (`noun`: what they are) and stores the
// enumerator of the same index.
template <class Enum, size_t N>
CLI::Option *add_word_option(CLI::App &app, const std::string &name, Enum &target, const char *const (&words)[N],
                             const std::string &noun, const std::string &description) {
    static_assert(std::is_enum_v<Enum>);
    return app.add_option(name, target, description)
        ->type_name(CLI::detail::type_name<std::string>())
        ->transform(word_index(noun, {std::begin(words), std::end(words)}))
        ->default_str(words[size_t(target)]);
}

// A JSON library's exception as one line: "not JSON: invalid literal at column 2".
std::string json_error_text(const nlohmann::json::exception &e);

// The output of check.
enum class CheckFormat { Text, Csv, Jsonl, Tap };

void add_engine_option(CLI::App &app, HostOptions &host);

struct HostFlags {
    HostOptions host;
    HeapRefusal refusal;
    std::string heap_refuse;  // K or all
};
void add_host_options(CLI::App &app, HostFlags &flags);
// The host options of a command that runs many reads, and its -j.
void add_batch_options(CLI::App &app, HostFlags &flags, unsigned &jobs, const char *jobs_text);
void finish_host_options(HostFlags &flags);  // after parsing

// The debugging tools (GDB stub, coverage, profile) of scan, explain and check.
struct DebugFlags {
    DebugOptions debug;
    int gdb_port = -1;  // -1: no stub
};
void add_debug_options(CLI::App &app, DebugFlags &flags);
DebugOptions debug_options(const DebugFlags &flags);  // after parsing
// The debugging tools' lines on stderr as they come; a kill from the
// debugger ends scanhost there with status 1.
DebugEvents debug_events();

// How the reads of a command are given.
struct ReadFlags {
    std::vector<std::string> data;    // DATA arguments; "-" is standard input
    std::vector<std::string> inputs;  // --input FILE
    std::vector<std::string> menus;
    std::vector<std::string> images;       // --image FILE: every barcode in it is a read
    std::vector<std::string> menu_images;  // --menu-image FILE: every barcode in it is a menu text
    std::string code_id;                   // empty: 'I', and images' code ids follow their symbology
    int char_size = 1;
    std::string division_byte;
    bool hri = false, jsonl = false;
    bool uri = false;  // --uri: reads given as GS1 Digital Link URIs
};
void add_read_options(CLI::App &app, ReadFlags &flags, bool data_are_files);

// ---- read sources (cli_sources.cpp) --------------------------------------------

// The form a text line or argument takes, and the defaults of every read.
struct ReadForm {
    uint8_t code_id = 'I';
    int32_t char_size = 1;
    uint8_t division = 0;
    bool hri = false;
    bool uri = false;
};
ReadForm read_form(const ReadFlags &flags);  // throws UsageError
uint8_t parse_code_id(const std::string &text);  // a character or 0xHH; throws UsageError

// The inputs (files of reads, images, menu images) that could not be
// opened, read or decoded. Each is named on stderr when it is found, as
// "scanhost: PATH: REASON"; the other inputs are still read.
class UnreadInputs {
public:
    void add(const std::string &name, const std::string &reason);
    // The same, with the line appended to `said`: a batch writes it in its place.
    void add(const std::string &name, const std::string &reason, std::string &said);
    size_t count() const { return count_; }
    // A command's exit status: kExitNotRead when an input was not read.
    int status(int status) const { return count_ ? kExitNotRead : status; }

private:
    size_t count_ = 0;
};

// Every source turns what the user named into reads, in order. A new kind
// of input is one more function of this shape. A file or stream of reads
// may begin with a UTF-8 byte order mark; it is no part of the first line.
std::vector<ReadSpec> reads_from_arguments(const std::vector<std::string> &args, const ReadForm &form);
std::vector<ReadSpec> reads_from_lines(std::FILE *in, const std::string &name, const ReadForm &form,
                                       UnreadInputs &unread);
std::vector<ReadSpec> reads_from_jsonl(std::FILE *in, const std::string &name, const ReadForm &form,
                                       UnreadInputs &unread);
// Every barcode in an image, top to bottom; a file that gives none is
// recorded in `unread`. `code_id` overrides the symbology's.
std::vector<ReadSpec> reads_from_image_file(const std::string &path, const ReadForm &form,
                                            std::optional<uint8_t> code_id, UnreadInputs &unread);

// All reads of a command: DATA arguments ("-" reads standard input), then
// every --input file, then every --image. Throws UsageError when nothing
// was named to read and nothing was read (scan, explain).
std::vector<ReadSpec> gather_reads(const ReadFlags &flags, bool data_are_files, UnreadInputs &unread);
// The same reads a chunk at a time, as a batch takes them (check): each
// input is opened when its turn comes.
std::unique_ptr<BatchSource> read_source(const ReadFlags &flags, UnreadInputs &unread);
// The --menu texts, then the barcodes of every --menu-image; throws UsageError.
std::vector<Bytes> menu_texts(const ReadFlags &flags, UnreadInputs &unread);

// ---- output (cli_output.cpp) ---------------------------------------------------

// Bytes for a reader: UTF-8 as text on a UTF-8 locale, escapes otherwise.
std::string shown(const Bytes &bytes);
std::string plural(size_t n, const char *one, const char *many);
std::string hex_string(const Bytes &bytes, const char *separator = "");  // two lower-case digits a byte
// "byte" fields in JSON: NAME_hex always, NAME_text when the bytes are UTF-8 (else null).
void put_bytes(json &j, const std::string &name, const Bytes &bytes);
void print_json(const json &j);  // one line on stdout
std::string json_line(const json &j);  // the same line, its line end included
// After each row of a long run: a write to stdout that failed ends the run
// there (WriteError; main tells it). main checks the rest at the end.
void check_stdout();
// The option that lifts a host limit: "--budget", "--capacity"; "" for none.
const char *hint_option(Hint hint);

// `converter`: the plugin is the Shift-JIS converter, whose results are shown decoded.
json read_json(size_t n, const ReadSpec &given, const ReadResult &r, bool converter, bool console);
void print_read_text(size_t n, const ReadSpec &given, const ReadResult &r, bool converter, bool console);
// "likely cause  GS inserted at 12, before AI 17 would pass: \"...\"", one line a repair.
void append_probable_causes(std::string &to, const ReadResult &r, const char *indent);
json menu_json(const MenuFeedback &f, bool console);
void print_menu_text(const MenuFeedback &f, bool console);
json call_json(const std::string &what, const CallReport &r, bool console);
void print_call_text(const std::string &what, const CallReport &r, bool console);
// A call's console lines, and a line saying so when the console limit cut them.
void print_console(const CallReport &r, const char *indent);
void append_console(std::string &to, const CallReport &r, const char *indent);
void put_console(json &j, const CallReport &r);  // console_hex, console_text; console_dropped when cut
void warn_dropped(size_t n, const ReadSpec &given, const ReadResult &r, const std::string &plugin_name);
void append_dropped_warning(std::string &to, size_t n, const ReadSpec &given, const ReadResult &r,
                            const std::string &plugin_name);
void print_explanation(const ReadResult &r, const char *indent);
void append_explanation(std::string &to, const ReadResult &r, const char *indent);
json explanation_json(const ReadResult &r);

// A load failure: one line on stderr, and with JSON output an object on stdout too.
int report_load_error(const std::string &message, bool json_output);

// ---- commands (one file each); registered in cli_main.cpp ----------------------
Runner add_info(CLI::App &app);
Runner add_keywords(CLI::App &app);
Runner add_scan(CLI::App &app);
Runner add_check(CLI::App &app);
Runner add_explain(CLI::App &app);
Runner add_label(CLI::App &app);
Runner add_menu_sheet(CLI::App &app);
Runner add_verify(CLI::App &app);
Runner add_diff(CLI::App &app);
// replay runs the recorded command line through `run`, main's parser.
Runner add_replay(CLI::App &app, int (*run)(int argc, char **argv));

// ---- recorded sessions (cli_session.cpp) ---------------------------------------

// The command line as given, kept by main's parser for --record-session.
void remember_command_line(int argc, char **argv);
// Adds --record-session FILE to a command that runs a plugin; the runner
// returned records the run's inputs around `run`.
Runner with_session_record(CLI::App &app, Runner run);
// The read sources' side: while a session is replayed, its reads and menu
// texts stand for the sources' (and its unread inputs are told again);
// while one is recorded, what the sources gave is kept.
bool session_taped();  // a session is recorded or replayed
std::optional<std::vector<ReadSpec>> replayed_reads(UnreadInputs &unread);
std::optional<std::vector<Bytes>> replayed_menus(UnreadInputs &unread);
void record_reads(const std::vector<ReadSpec> &reads);
void record_menus(const std::vector<Bytes> &menus);
void record_unread(const std::string &name, const std::string &reason);

}  // namespace scanhost::cli
