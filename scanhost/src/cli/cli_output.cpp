// How the commands show calls, reads, menu feedback and explanations: as
// text for a reader and as JSON.
#include <fmt/format.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/cli.h"
#include "cli/cli_lint.h"
#include "common/atomic_file.h"
#include "common/hex.h"
#include "plugins/decode.h"
#include "common/text.h"

namespace scanhost::cli {

namespace {

// Shows what calls, menu scans and reads did, as aligned text or as JSON, from the same report
// structures. The functions for a whole read build on the smaller ones for calls, menus, heap,
// verdicts and explanations. Several append_ functions write to a string that a print_ or warn_
// counterpart then sends to a stream. In JSON, raw bytes go out as hex beside a text that is null
// when they are not UTF-8. The printing functions do not look for write errors themselves: stdio
// keeps the failure in its error flag, and check_stdout turns it into a WriteError once output has
// been flushed.
bool utf8_locale() {
    // Worked out once, at the first call, and kept. Only LC_CTYPE is taken from the environment,
    // so this does not change how numbers are formatted.
    static const bool yes = [] {
        std::setlocale(LC_CTYPE, "");
        return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    }();
    return yes;
}

// Hex of a record, one group per character.
std::string record_hex(const Bytes &data, int char_size) {
    if (data.empty()) return "(empty)";
    std::string out;
    // char_size must be at least 1 or the loop would not advance. The min keeps the last group
    // inside the data when its length is not a multiple of char_size.
    for (size_t i = 0; i < data.size(); i += size_t(char_size)) {
        Bytes one(data.begin() + long(i), data.begin() + long(std::min(data.size(), i + size_t(char_size))));
        out += (i ? " " : "") + hex_string(one);
    }
    return out;
}

std::string sequences_text(const CallReport &r) {
    if (r.sequences.empty()) return "(none)";
    std::string s;
    for (const auto &q : r.sequences) s += (s.empty() ? "" : ", ") + q.name;
    return s;
}

// Printable ASCII, 0x20 to 0x7e, is shown as a quoted character and the rest as hex: 0x49 gives
// 'I', 0x1d gives 0x1d.
std::string code_id_text(uint8_t c) {
    return (c >= 0x20 && c < 0x7f) ? fmt::format("'{}'", char(c)) : fmt::format("0x{:02x}", c);
}

// The lists of blocks go out as their sizes only; a reader of the JSON gets how many there were,
// not which.
json heap_json(const HeapStats &h) {
    return {{"taken", h.taken},
            {"released", h.released},
            {"refused", h.refused},
            {"peak_bytes", h.peak_bytes},
            {"unreleased", h.unreleased.size()},
            {"sbrk", h.sbrk_total},
            {"bad_releases", h.bad_releases.size()},
            {"written_after_release", h.written_after_release.size()},
            {"written_past_end", h.written_past_end.size()}};
}

// Names and values are matched by position, so kSettingNames must follow the order of Settings.
// Without settings the result is null, which keeps "not known" apart from an empty object.
json settings_json(const std::optional<Settings> &s) {
    if (!s) return nullptr;
    json j = json::object();
    for (size_t i = 0; i < s->size(); ++i) j[kSettingNames[i]] = (*s)[i];
    return j;
}

std::string settings_text(const Settings &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) out += (i ? "; " : "") + setting_text(i, s[i]);
    return out;
}

// Needs r.verdict to be set; the caller tests it. An error number is padded to three digits, so 7
// shows as "ERROR 007", and one without a gloss gets "?".
std::string verdict_text(const ReadResult &r) {
    const Verdict &v = *r.verdict;
    std::string s = v.error ? fmt::format("ERROR {:03}  ({})", v.error, gs1_error_gloss(v.error) ? gs1_error_gloss(v.error) : "?")
                            : std::string("OK");
    // The two styles have different things to tell. Without the check-result style the text says
    // whether the data was rewritten, or left unchanged with or without a report. With it, only an
    // error that got no report is worth a remark.
    if (!v.check_result_style)
        s += v.error ? (v.report_appended ? "; left unchanged, error report appended" : "; left unchanged")
                     : (v.rewritten ? "; rewritten" : "; left as it was");
    else if (v.error && !v.report_appended)
        s += "; no error report appended (error report off)";
    return s;
}

json verdict_fields(const ReadResult &r) {
    json j;
    if (!r.verdict) {
        // The three keys are present as null even without a verdict, so a consumer can look them
        // up in each read; the other verdict keys are then absent.
        j = {{"verdict", nullptr}, {"error", nullptr}, {"style", nullptr}};
        return j;
    }
    const Verdict &v = *r.verdict;
    j["verdict"] = v.error ? "ERROR" : "OK";
    j["error"] = v.error;
    j["error_gloss"] = gs1_error_gloss(v.error) ? gs1_error_gloss(v.error) : "";
    j["style"] = family_name(v.check_result_style ? Family::CheckResult : Family::Display);
    j["rewritten"] = v.rewritten;
    j["report_appended"] = v.report_appended;
    j["mode"] = r.mode ? json(*r.mode) : json(nullptr);
    return j;
}

json element_json(const Gs1Element &e) {
    return {{"ai", e.ai}, {"title", e.title}, {"data", e.data}, {"offset", e.offset}, {"today", today_json(e.ai, e.data)}};
}

std::string element_text(const Gs1Element &e) {
    if (e.ai.empty()) return "no AI of the dictionary";
    return fmt::format("AI ({}) {}", e.ai, e.title);
}

// Vandreth's output: each framed code as its Shift-JIS code and character.
std::string decoded_text(const std::vector<FramedPiece> &pieces) {
    std::string s;
    for (const FramedPiece &p : pieces) {
        if (!s.empty()) s += "  ";
        // A piece outside a frame is shown as it is, and a framed one without Shift-JIS bytes is
        // marked malformed. Two bytes are joined with the first one high: 0x82 and 0xA0 print as
        // 82A0.
        if (!p.framed)
            s += shown(p.raw);
        else if (p.sjis.empty())
            s += shown(p.raw) + " (malformed)";
        else
            s += fmt::format("{:X} {}", p.sjis.size() == 2 ? p.sjis[0] << 8 | p.sjis[1] : p.sjis[0], p.text);
    }
    return s;
}

json decoded_json(const std::vector<FramedPiece> &pieces) {
    json j = json::array();
    for (const FramedPiece &p : pieces) {
        json e = {{"raw_hex", hex_string(p.raw)}, {"framed", p.framed}};
        // sjis and text are null both for unframed pieces and for malformed ones; the framed key
        // tells the two apart.
        e["sjis"] = p.sjis.empty() ? json(nullptr) : json(fmt::format("{:X}", p.sjis.size() == 2 ? p.sjis[0] << 8 | p.sjis[1] : p.sjis[0]));
        e["text"] = p.sjis.empty() ? json(nullptr) : json(p.text);
        j.push_back(e);
    }
    return j;
}

void print_heap_text(const HeapStats &h) {
    std::printf("  %-13s taken %u, released %u, refused %u, peak %llu bytes, unreleased %zu\n", "heap", h.taken,
                h.released, h.refused, (unsigned long long)h.peak_bytes, h.unreleased.size());
    const struct {
        const char *what;
        size_t count;
    } misuse[] = {{"bad releases", h.bad_releases.size()},
                  {"blocks written after release", h.written_after_release.size()},
                  {"blocks written past their end", h.written_past_end.size()}};
    // Only kinds that occurred get a line, so a run without heap misuse prints none of these.
    for (const auto &m : misuse)
        if (m.count) std::printf("  %-13s %zu %s\n", "HEAP MISUSE", m.count, m.what);
}

// Needs r.report to be set. The size comes from the read as given, because the report's data is
// cut into characters of that same width.
std::vector<FramedPiece> pieces_of(const ReadSpec &given, const ReadResult &r) {
    return read_framed_codes(characters(r.report->data, given.char_size));
}

}  // namespace

// Bytes go out unescaped only when the terminal's locale is UTF-8 and the whole value is valid
// UTF-8; one invalid byte makes the entire value fall back to escapes.
std::string shown(const Bytes &b) {
    if (!utf8_locale() || !is_utf8(b)) return escape_bytes(b);
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        // In valid UTF-8 the bytes from 0x80 up belong to multi-byte characters and must stay
        // together, so they are copied. ASCII still goes through escape_bytes, which keeps control
        // characters such as 0x1d from reaching the terminal raw.
        if (b[i] < 0x80)
            out += escape_bytes({b[i]});
        else
            out += char(b[i]);
    }
    return out;
}

// The separator goes between bytes, not before the first: 0x1d 0x41 with a space gives "1d 41".
// Empty input gives an empty string.
std::string hex_string(const Bytes &b, const char *sep) {
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) out += fmt::format("{}{:02x}", i ? sep : "", b[i]);
    return out;
}

const char *hint_option(Hint hint) {
    static constexpr const char *kOptions[] = {"", "--budget", "--capacity"};  // by Hint
    // Ties the length of the table to the enumerators up to Capacity. One inserted before Capacity
    // without its own text here stops the build instead of shifting the options.
    static_assert(std::size(kOptions) == size_t(Hint::Capacity) + 1);
    return kOptions[size_t(hint)];
}

std::string plural(size_t n, const char *one, const char *many) { return fmt::format("{} {}", n, n == 1 ? one : many); }

// Adds two keys, name_hex and name_text. The hex carries the exact bytes in any case; the text is
// null when they are not valid UTF-8, so nothing is altered unnoticed.
void put_bytes(json &j, const std::string &name, const Bytes &b) {
    j[name + "_hex"] = hex_string(b);
    j[name + "_text"] = is_utf8(b) ? json(std::string(b.begin(), b.end())) : json(nullptr);
}

// Texts are put in as UTF-8 where they are; whatever slips through invalid
// is replaced rather than lost with the whole line.
void print_json(const json &j) { std::fputs(json_line(j).c_str(), stdout); }

// The indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
// each value is exactly one line of output. Characters outside ASCII are written as they are.
std::string json_line(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

// stdio drops what it could not write and keeps only the error flag; errno
// still holds the failed write's reason.
void check_stdout() {
    // Call this straight after the flush, before another library call can change errno. EIO stands
    // in when errno is 0, so the error has a reason. EPIPE passes through unchanged, and main
    // relies on it to end quietly when the reader has gone.
    if (std::ferror(stdout)) throw WriteError("standard output", errno ? errno : EIO);
}

void print_console(const CallReport &r, const char *indent) {
    std::string text;
    append_console(text, r, indent);
    std::fputs(text.c_str(), stdout);
}

void append_console(std::string &to, const CallReport &r, const char *indent) {
    auto out = std::back_inserter(to);
    const std::string &text = r.console;
    // With a console limit of 0 the text is empty although bytes arrived. Testing the dropped
    // count as well sends that case on to the "cut" line instead of claiming that nothing came.
    if (text.empty() && !r.console_dropped) {
        fmt::format_to(out, "{}(nothing arrived)\n", indent);
        return;
    }
    size_t start = 0;
    // "a\nb" gives a line for a and one for b marked as having no line end. After "a\n" start
    // equals the size and the loop stops, so a final newline adds no empty line. An unfinished
    // last line leaves start one past the size, which also ends it.
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        const Bytes line(text.begin() + long(start), text.begin() + long(end));
        fmt::format_to(out, "{}| {}{}\n", indent, escape_bytes(line).c_str(),
                       nl == std::string::npos ? "  (no line end)" : "");
        start = end + 1;
    }
    if (r.console_dropped)
        fmt::format_to(out, "{}(cut: {} more bytes not kept; raise --console-limit)\n", indent, r.console_dropped);
}

void put_console(json &j, const CallReport &r) {
    put_bytes(j, "console", Bytes(r.console.begin(), r.console.end()));
    // The key is there only when something was cut, so its absence means the console text is
    // complete.
    if (r.console_dropped) j["console_dropped"] = r.console_dropped;
}

// ---- unaligned accesses of a call: a line each, in the text and in JSON ----
std::string unaligned_text(const UnalignedAccess &u) {
    // Only halfwords and doublewords are named; other sizes get no word. The remaining text leaves
    // its bracket open so that a repeat count can be added before the return closes it.
    const char *kind = u.size == 2 ? "halfword " : u.size == 8 ? "doubleword " : "";
    std::string s = fmt::format("unaligned {}{} at {} (address {}", kind, u.store ? "store" : "load",
                                u.symbol.empty() ? hex8(u.pc) : u.symbol, hex8(u.address));
    if (u.times > 1) s += fmt::format(", {} times", u.times);
    return s + (u.unpredictable() ? "): unpredictable on ARMv5" : ")");
}
void put_unaligned(json &j, const CallReport &r) {
    // Like console_dropped, the key is left out when there is nothing to report, so consumers must
    // not expect an empty list.
    if (r.unaligned.empty()) return;
    json list = json::array();
    for (const UnalignedAccess &u : r.unaligned)
        list.push_back({{"pc", u.pc}, {"address", u.address}, {"size", u.size}, {"store", u.store},
                        {"symbol", u.symbol}, {"times", u.times}, {"unpredictable", u.unpredictable()},
                        {"text", unaligned_text(u)}});
    j["unaligned"] = list;
}
// Accesses that are unpredictable on ARMv5 are marked as warnings; the others are listed without
// the mark.
void print_unaligned(const CallReport &r, const char *indent) {
    for (const UnalignedAccess &u : r.unaligned)
        std::printf("%s%s%s\n", indent, u.unpredictable() ? "warning: " : "", unaligned_text(u).c_str());
}

json call_json(const std::string &what, const CallReport &r, bool console) {
    json j = {{"call", what}, {"instructions", r.instructions}, {"sequences", json::array()}};
    // A stopped call has no return value to trust, so exactly one of "return" and "stopped" is
    // null: the first after a fault, the second otherwise.
    j["return"] = r.fault ? json(nullptr) : json(r.ret);
    j["stopped"] = r.fault ? json(r.fault->message) : json(nullptr);
    for (const auto &q : r.sequences) j["sequences"].push_back(q.name);
    if (console) put_console(j, r);
    put_unaligned(j, r);
    return j;
}

void print_call_text(const std::string &what, const CallReport &r, bool console) {
    if (r.fault)
        std::printf("%-34s stopped: %s\n", what.c_str(), r.fault->message.c_str());
    else
        std::printf("%-34s -> %d   (instructions %llu, sequences %s)\n", what.c_str(), r.ret,
                    (unsigned long long)r.instructions, sequences_text(r).c_str());
    print_unaligned(r, "    ");
    if (console) print_console(r, "    ");
}

// Starts from the JSON of the underlying call and adds what the text matched and the settings
// around it. Keys without a value are null rather than left out.
json menu_json(const MenuFeedback &f, bool console) {
    json j = call_json("menu", f.report, console);
    put_bytes(j, "menu", f.text);
    j["keyword"] = f.matched ? json(f.matched->text) : json(nullptr);
    j["keyword_sets"] = f.matched ? json(setting_text(size_t(f.matched->setting), f.matched->value)) : json(nullptr);
    j["nearest_keyword"] = f.nearest ? json(*f.nearest) : json(nullptr);
    j["settings_before"] = settings_json(f.before);
    j["settings_after"] = settings_json(f.after);
    return j;
}

void print_menu_text(const MenuFeedback &f, bool console) {
    print_call_text("menu \"" + shown(f.text) + "\"", f.report, console);
    // Both snapshots are dereferenced at the end, so without either of them the output stops after
    // the call line.
    if (!f.before || !f.after) return;
    if (f.matched) {
        // A menu text may be only the beginning of the keyword it matched. Comparing the two in
        // full decides whether that is pointed out.
        const std::string exact(f.text.begin(), f.text.end());
        std::printf("    keyword   %s%s: %s\n", f.matched->text.c_str(),
                    exact == f.matched->text ? "" : " (the text is a beginning of it)",
                    setting_text(size_t(f.matched->setting), f.matched->value).c_str());
    } else if (f.listed) {
        std::printf("    keyword   none matched: no setting changed (the text is in the keyword table, but no setting "
                    "takes it)\n");
    } else {
        std::printf("    keyword   %s: no keyword matches%s%s\n", shown(f.text).c_str(), f.nearest ? "; nearest: " : "",
                    f.nearest ? f.nearest->c_str() : "");
    }
    std::printf("    before    %s\n    after     %s\n", settings_text(*f.before).c_str(), settings_text(*f.after).c_str());
}

void print_explanation(const ReadResult &r, const char *indent) {
    std::string text;
    append_explanation(text, r, indent);
    std::fputs(text.c_str(), stdout);
}

// Texts go in as C strings, as they always have: up to a NUL byte.
void append_explanation(std::string &to, const ReadResult &r, const char *indent) {
    auto out = std::back_inserter(to);
    if (!r.explanation) {
        // Without an explanation, the reason for that is shown if there is one; with neither,
        // nothing is added and the caller gets its string back unchanged.
        if (!r.explain_error.empty()) fmt::format_to(out, "{}{}\n", indent, r.explain_error.c_str());
        return;
    }
    const Explanation &x = *r.explanation;
    fmt::format_to(out, "{}rule mode {} ({})\n", indent, unsigned(x.mode), gs1_rule_mode_name(x.mode));
    for (size_t i = 0; i < x.elements.size(); ++i) {
        const Gs1Element &e = x.elements[i];
        fmt::format_to(out, "{}element {} at offset {}: {}: \"{}\"\n", indent, i + 1, e.offset,
                       element_text(e).c_str(), e.data.c_str());
        fmt::format_to(out, "{}    today: {}\n", indent, today_text(e.ai, e.data));
    }
    // The elements read so far are listed for passing reads too; what follows describes a failure
    // and needs a non-zero error.
    if (!x.error) return;
    // The failing element is not in x.elements, so its number is the size plus one: after two good
    // elements the text speaks of element 3. For the Data and Ai stages x.failing must be set, as
    // it is dereferenced; the last branch does not touch it.
    if (x.stage == ExplainStage::Data)
        fmt::format_to(out, "{}stopped at offset {}, in the data of element {}: {}\n", indent, x.offset,
                       x.elements.size() + 1, element_text(*x.failing).c_str());
    else if (x.stage == ExplainStage::Ai)
        fmt::format_to(out, "{}stopped at offset {}, where element {} should begin: {}\n", indent, x.offset,
                       x.elements.size() + 1, element_text(*x.failing).c_str());
    else
        fmt::format_to(out, "{}stopped after the last element (offset {}): a rule over the elements failed\n", indent,
                       x.offset);
    if (!x.rule.empty()) fmt::format_to(out, "{}broken rule: {}\n", indent, x.rule.c_str());
    fmt::format_to(out, "{}error {}: {}\n{}          {}\n", indent, x.error, x.error_text.c_str(), indent,
                   x.gloss.c_str());
}

// Three results are possible: null when no explanation was made, an object with only "unavailable"
// when making it failed, and the full object otherwise.
json explanation_json(const ReadResult &r) {
    if (!r.explanation) return r.explain_error.empty() ? json(nullptr) : json({{"unavailable", r.explain_error}});
    const Explanation &x = *r.explanation;
    json j = {{"mode", x.mode},       {"mode_name", gs1_rule_mode_name(x.mode)}, {"error", x.error},
              {"error_text", x.error_text}, {"gloss", x.gloss},            {"stage", stage_name(x.stage)},
              {"offset", x.offset},   {"elements", json::array()}};
    for (const Gs1Element &e : x.elements) j["elements"].push_back(element_json(e));
    j["failing"] = x.failing ? element_json(*x.failing) : json(nullptr);
    j["rule"] = x.rule.empty() ? json(nullptr) : json(x.rule);
    return j;
}

// The repaired read goes out as hex, as text and in escaped form; the escaped form still shows it
// when the text is null because the bytes are not UTF-8.
json repair_json(const Repair &x) {
    json j = {{"repairs", json::array()}, {"offset", x.offset}, {"ai", x.ai.empty() ? json(nullptr) : json(x.ai)}};
    for (RepairKind k : x.kinds) j["repairs"].push_back(repair_kind_name(k));
    put_bytes(j, "repaired", x.repaired);
    j["repaired_escaped"] = escape_bytes(x.repaired);
    j["text"] = x.text;
    return j;
}

json loss_json(const ShiftJisLoss &loss) {
    json j = {{"kind", loss_kind_name(loss.kind)}, {"offset", loss.offset}, {"length", loss.length}};
    // loss.code_point holds either a whole character's code point or a single byte that belongs to
    // none. The key name tells the consumer which, so the two must not be merged.
    if (loss.whole)
        j["code_point"] = loss.code_point;
    else
        j["byte"] = loss.code_point;
    j["look_alike"] = loss.look_alike ? json(*loss.look_alike) : json(nullptr);
    j["text"] = loss.text;
    return j;
}

// Builds one object per read in stages: what was given, the outcome, the menus, the verdict, then
// what the call did. Optional parts such as barcode, menus, console and explanation add keys only
// when they exist.
json read_json(size_t n, const ReadSpec &given, const ReadResult &r, bool converter, bool console) {
    json j = {{"read", n}, {"label", given.label}, {"outcome", outcome_name(r.outcome)}};
    put_bytes(j, "input", given.data);
    j["code_id"] = given.code_id;
    j["char_size"] = given.char_size;
    if (given.barcode) {
        json b = {{"symbology", given.barcode->symbology},
                  {"symbology_identifier", given.barcode->symbology_identifier}};
        put_bytes(b, "decoded", given.barcode->decoded);
        j["barcode"] = b;
    }
    j["reason"] = r.reason.empty() ? json(nullptr) : json(r.reason);
    j["hint"] = r.hint == Hint::None ? json(nullptr) : json(hint_option(r.hint));
    if (!r.menus.empty()) {
        j["menus"] = json::array();
        for (const MenuFeedback &f : r.menus) j["menus"].push_back(menu_json(f, console));
    }
    // update merges the verdict's keys into the same object instead of nesting them, so a key of
    // the same name set earlier would be overwritten.
    j.update(verdict_fields(r));
    // Without a report the plugin's call on this read has no results. The object ends here with
    // the outcome, reason and hint, and keys such as "return" and "heap" are absent.
    if (!r.report) return j;
    const ReadReport &rep = *r.report;
    j["return"] = rep.fault ? json(nullptr) : json(rep.ret);
    j["fault"] = rep.fault ? json(rep.fault->message) : json(nullptr);
    j["char_count"] = rep.char_count;
    put_bytes(j, "result", rep.data);
    j["result_escaped"] = escape_bytes(rep.data);
    j["changed"] = rep.record_changed;
    j["sequences"] = json::array();
    for (const auto &q : rep.sequences) j["sequences"].push_back(q.name);
    if (console) put_console(j, rep);
    j["heap"] = heap_json(rep.heap);
    j["instructions"] = rep.instructions;
    j["peak_stack"] = rep.peak_stack;
    put_unaligned(j, rep);
    // The framed codes are read only for a converter whose call finished; after a fault the record
    // may be half written.
    if (converter && !rep.fault) {
        auto pieces = pieces_of(given, r);
        j["decoded"] = decoded_json(pieces);
        j["decoded_text"] = framed_codes_text(pieces);
        j["dropped"] = r.dropped;
        j["not_carried"] = json::array();
        for (const ShiftJisLoss &loss : r.losses) j["not_carried"].push_back(loss_json(loss));
    }
    if (r.explanation || !r.explain_error.empty()) j["explanation"] = explanation_json(r);
    if (r.outcome == Outcome::Failed && !r.repairs.empty()) {
        j["probable_causes"] = json::array();
        for (const Repair &x : r.repairs) j["probable_causes"].push_back(repair_json(x));
    }
    return j;
}

// The label stands on the first row only. Later rows get an empty field of the same 13 columns, so
// the causes line up below each other. With no repairs nothing is added.
void append_probable_causes(std::string &to, const ReadResult &r, const char *indent) {
    for (size_t i = 0; i < r.repairs.size(); ++i)
        fmt::format_to(std::back_inserter(to), "{}{:<13} {} would pass: \"{}\"\n", indent, i ? "" : "likely cause",
                       r.repairs[i].text, escape_bytes(r.repairs[i].repaired));
}

// Prints the menus first, since they are scanned before the read, then the read as given, then the
// results. The labels share a 13-column field so that the values line up.
void print_read_text(size_t n, const ReadSpec &given, const ReadResult &r, bool converter, bool console) {
    for (const MenuFeedback &f : r.menus) print_menu_text(f, console);
    const Bytes chars = characters(given.data, given.char_size);
    std::printf("\nread %zu (%s): \"%s\"  (%s, code id %s", n, given.label.c_str(), shown(chars).c_str(),
                plural(chars.size(), "character", "characters").c_str(), code_id_text(given.code_id).c_str());
    // The second byte of the first character stands for all of them, as one division byte is used
    // for the whole read. data[1] needs at least two bytes, hence the test for empty data.
    if (given.char_size == 2 && !given.data.empty()) std::printf(", 2 bytes each, division byte %02x", given.data[1]);
    std::printf(")\n");
    if (given.barcode)
        std::printf("  %-13s %s %s, decoded \"%s\"\n", "barcode", given.barcode->symbology.c_str(),
                    given.barcode->symbology_identifier.c_str(), escape_bytes(given.barcode->decoded).c_str());
    // Bad input comes before the test for a report, so that a read which could not be made is not
    // described as stopped.
    if (r.outcome == Outcome::BadInput) {
        std::printf("  %-13s %s\n", "BAD INPUT", r.reason.c_str());
        return;
    }
    if (!r.report) {
        std::printf("  %-13s %s\n", "stopped", r.reason.c_str());
        if (r.hint != Hint::None) std::printf("  %-13s raise %s\n", "hint", hint_option(r.hint));
        return;
    }
    const ReadReport &rep = *r.report;
    // A fault inside the call replaces the return value but does not end the output: the record,
    // heap, instructions and console up to the stop are still shown below.
    if (rep.fault) {
        std::printf("  %-13s %s\n", "stopped", rep.fault->message.c_str());
        if (r.hint != Hint::None) std::printf("  %-13s raise %s\n", "hint", hint_option(r.hint));
    } else {
        std::printf("  %-13s %d\n", "return", rep.ret);
    }
    const Bytes out = characters(rep.data, given.char_size);
    std::printf("  %-13s \"%s\"%s\n", "result", shown(out).c_str(), rep.record_changed ? "" : "  (unchanged)");
    std::printf("  %-13s %s\n", "hex", record_hex(rep.data, given.char_size).c_str());
    if (converter && !rep.fault) {
        // Uses the characters already cut for the result line, the same cut that pieces_of makes
        // for the JSON.
        auto pieces = read_framed_codes(out);
        std::printf("  %-13s %s\n", "decoded", decoded_text(pieces).c_str());
        std::printf("  %-13s %s\n", "as text", framed_codes_text(pieces).c_str());
        for (size_t i = 0; i < r.losses.size(); ++i)
            std::printf("  %-13s %s\n", i ? "" : "not carried", r.losses[i].text.c_str());
    }
    if (r.verdict) std::printf("  %-13s %s\n", "verdict", verdict_text(r).c_str());
    // An unchanged read gives its reason under the same "verdict" label, in place of an OK or
    // ERROR text.
    if (r.outcome == Outcome::Unchanged) std::printf("  %-13s %s\n", "verdict", r.reason.c_str());
    std::string causes;
    append_probable_causes(causes, r, "  ");
    std::fputs(causes.c_str(), stdout);
    std::printf("  %-13s %d\n", "char_count", rep.char_count);
    std::printf("  %-13s %s\n", "sequences", sequences_text(rep).c_str());
    print_heap_text(rep.heap);
    std::printf("  %-13s %llu   (peak stack %u bytes)\n", "instructions", (unsigned long long)rep.instructions,
                rep.peak_stack);
    if (!rep.unserved.empty()) {
        std::printf("  %-13s", "unserved");
        for (const auto &u : rep.unserved) std::printf(" %u", u.service);
        std::printf("\n");
    }
    print_unaligned(rep, "  ");
    if (r.explanation || !r.explain_error.empty()) {
        std::printf("  explanation\n");
        print_explanation(r, "    ");
    }
    if (console) {
        std::printf("  console\n");
        print_console(rep, "    ");
    }
}

// Goes to stderr, so the warning does not mix with text or JSON on stdout.
void warn_dropped(size_t n, const ReadSpec &given, const ReadResult &r, const std::string &plugin_name) {
    std::string text;
    append_dropped_warning(text, n, given, r, plugin_name);
    std::fputs(text.c_str(), stderr);
}

void append_dropped_warning(std::string &to, size_t n, const ReadSpec &given, const ReadResult &r,
                            const std::string &plugin_name) {
    if (r.dropped.empty()) return;
    std::string offsets;
    // At most eight offsets are listed. With ten dropped bytes the warning counts 10 bytes, shows
    // the first eight offsets and ends in ", ...".
    for (size_t i = 0; i < r.dropped.size() && i < 8; ++i) offsets += fmt::format("{}{}", i ? ", " : "", r.dropped[i]);
    if (r.dropped.size() > 8) offsets += ", ...";
    fmt::format_to(std::back_inserter(to), "scanhost: read {} ({}): {} dropped {} of the input (offsets {})\n", n,
                   given.label.c_str(), plugin_name.c_str(), plural(r.dropped.size(), "byte", "bytes"), offsets);
}

// The message goes to stderr in either form; with json_output a one-line object on stdout repeats
// it, so a program reading the JSON learns of the failure too. The return value is the exit status
// for the caller to pass on.
int report_load_error(const std::string &message, bool json_output) {
    std::fprintf(stderr, "scanhost: %s\n", message.c_str());
    if (json_output) print_json({{"error", "load"}, {"message", message}});
    return kExitUsage;
}

}  // namespace scanhost::cli
