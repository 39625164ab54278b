// scanhost lint: element strings checked against today's GS1 dictionary,
// with no plugin; and the second verdict of check --lint.
#include "cli/cli_lint.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "common/text.h"
#include "gs1rules/decode.h"
#include "gs1rules/digital_link.h"
#include "images/images.h"
#include "plugins/decode.h"
#include "plugins/deliverables.h"

namespace scanhost::cli {

using gs1rules::LintReport;
using gs1rules::Problem;
using gs1rules::ProblemKind;
using gs1rules::Symbology;

namespace {

// The symbologies that carry GS1 element strings, by the decoder's name and
// symbology identifier; their code ids come from the images' one table.
struct CarrierRow {
    // An image's barcode must have this symbology name and an identifier that starts with this
    // one. For a read without a barcode the same pair is turned into a code id by code_id_for.
    const char *symbology, *identifier;
    Symbology carrier;
};
// symbology_of takes the first row that fits, so order matters if two rows give the same code id.
// The three DataBar rows share "]e0" and are told apart by name when the read comes from an image.
constexpr CarrierRow kCarriers[] = {
    {"Code128", "]C1", Symbology::Gs1_128},
    {"DataBar", "]e0", Symbology::DataBar},
    {"DataBarLimited", "]e0", Symbology::DataBarLimited},
    {"DataBarExpanded", "]e0", Symbology::DataBarExpanded},
    {"DataMatrix", "]d2", Symbology::DataMatrix},
    {"QRCode", "]Q3", Symbology::QrCode},
};

// The name is the machine-readable form for CSV and JSON, and the summary is the label in the text
// totals.
struct DisagreementRow {
    Disagreement kind;
    const char *name, *summary;
};
// Indexed by the enum's value in the output functions, so the rows must stand in the order of the
// enumerators. None has an empty name, which leaves the CSV cell blank when the verdicts agree.
constexpr DisagreementRow kDisagreements[] = {
    {Disagreement::None, "", "agree"},
    {Disagreement::RefusesValidAi, "refuses-valid-ai", "plugin refuses an AI valid today"},
    {Disagreement::AcceptsWithdrawnAi, "accepts-withdrawn-ai", "plugin accepts a withdrawn AI"},
    {Disagreement::RefusesValidRead, "refuses-valid-read", "plugin refuses, today's rules accept"},
    {Disagreement::AcceptsInvalidRead, "accepts-invalid-read", "plugin accepts, today's rules refuse"},
};
// Catches an enumerator added without a row, which would otherwise be read past the end of the
// table. It compares counts and not order, so a swapped pair of rows would still compile.
static_assert(std::size(kDisagreements) == kDisagreementCount, "one row per kind of disagreement");

// Quotes a cell when it holds a comma, a quote or a line break, and doubles the quotes inside. The
// value a"b,c becomes "a""b,c", and plain values pass through unchanged.
std::string csv_cell(const std::string &v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

void print_csv(const std::vector<std::string> &fields) {
    std::string line;
    // The comma depends on whether the line has any text yet, so the first field must not be empty
    // or its separator would be lost. Both callers in run_lint put the read number first, which
    // satisfies this.
    for (const std::string &f : fields) line += (line.empty() ? "" : ",") + csv_cell(f);
    std::printf("%s\n", line.c_str());
}

// The read as the user wrote it: the URI, the bracketed text, or the characters.
std::string read_text(const ReadSpec &r) {
    // The URI is tested first because a read made from one also carries the bracketed text derived
    // from it, and the user should see what they gave.
    if (!r.digital_link.empty()) return r.digital_link;
    return r.hri.empty() ? shown(characters(r.data, r.char_size)) : r.hri;
}

// An element's data decoded by today's rules; empty for no entry or nothing to say.
std::string decoded(const gs1rules::Element &e) { return e.entry ? gs1rules::decode_element(*e.entry, e.data) : ""; }

// The line of an element under a read: "(17) USE BY OR EXPIRY "271231" = 2027-12-31".
std::string element_line(const gs1rules::Element &e) {
    const std::string d = decoded(e);
    return fmt::format("({}) {} \"{}\"{}{}", e.ai, e.entry ? e.entry->title : "(not in today's dictionary)",
                       shown(Bytes(e.data.begin(), e.data.end())), d.empty() ? "" : " = ", d);
}

// The GS1 Digital Link URI of a read's elements, or why it has none.
struct LinkOrWhy {
    // digital_link_of fills one of the two. Both stay empty when no link was asked for.
    std::string uri, why;
};
// A read whose elements cannot form a link is a result to report, so the exception becomes text in
// why and the run goes on to the next read.
LinkOrWhy digital_link_of(const LintReport &report, const std::string &base) {
    std::vector<gs1rules::AiValue> elements;
    for (const gs1rules::Element &e : report.elements) elements.push_back({e.ai, e.data});
    try {
        return {gs1rules::digital_link_uri(elements, base), ""};
    } catch (const std::invalid_argument &e) {
        return {"", e.what()};
    }
}

std::string problem_line(const Problem &p) { return fmt::format("at {}: {}", p.position, p.message); }

json problem_json(const Problem &p) {
    // The error name has a meaning just when a linter raised the problem, so linter and error are
    // null together. An empty AI also becomes null.
    return {{"kind", problem_kind_name(p.kind)},
            {"ai", p.ai.empty() ? json(nullptr) : json(p.ai)},
            {"position", p.position},
            {"length", p.length},
            {"linter", p.linter ? json(gs1rules::linter_name(*p.linter)) : json(nullptr)},
            {"error", p.linter ? json(gs1rules::lint_error_name(p.lint)) : json(nullptr)},
            {"message", p.message}};
}

// The common body of the jsonl output of lint and of the "lint" object that put_lint_json builds,
// so a changed key shows in both commands.
json report_json(const LintReport &report) {
    json elements = json::array(), problems = json::array();
    for (const gs1rules::Element &e : report.elements) {
        const std::string d = decoded(e);
        elements.push_back({{"ai", e.ai},
                            {"title", e.entry ? json(e.entry->title) : json(nullptr)},
                            {"data", shown(Bytes(e.data.begin(), e.data.end()))},
                            {"decoded", d.empty() ? json(nullptr) : json(d)},
                            {"position", e.position}});
    }
    for (const Problem &p : report.problems) problems.push_back(problem_json(p));
    return {{"valid", report.valid()}, {"elements", elements}, {"problems", problems}};
}

// Gives the last seven columns of a lint CSV row. A null pointer stands for a read without
// problems and still gives seven cells, so that with read, label and verdict each row has the ten
// columns of the header.
std::vector<std::string> problem_cells(const Problem *p) {
    if (!p) return {"", "", "", "", "", "", ""};
    return {problem_kind_name(p->kind),
            p->ai,
            std::to_string(p->position),
            std::to_string(p->length),
            p->linter ? gs1rules::linter_name(*p->linter) : "",
            p->linter ? gs1rules::lint_error_name(p->lint) : "",
            p->message};
}

// The plugin's verdict: accepted, refused, or none to compare (not a GS1
// read, stopped, faulted, bad input).
std::optional<bool> plugin_accepts(const ReadResult &r) {
    if (r.outcome == Outcome::Failed) return false;
    // A pass without a verdict gives no answer to compare, so it falls through to nullopt and is
    // not counted as an acceptance.
    if (r.outcome == Outcome::Passed && r.verdict) return true;
    return std::nullopt;
}

// ---- scanhost lint ------------------------------------------------------------

struct LintFlags {
    ReadFlags reads;
    std::string symbology;  // empty: each read's own
    CheckFormat format = CheckFormat::Text;
    bool elements = false;      // text: each read's elements, decoded
    bool digital_link = false;  // each read's GS1 Digital Link URI
    std::string dl_base = gs1rules::kDigitalLinkBase;
};

constexpr const char *kFormatNames[] = {"text", "csv", "jsonl"};  // by CheckFormat

// Each read adds to reads and to exactly one of valid, invalid and bad. Inputs that could not be
// read are counted apart, since they gave no reads.
struct LintSummary {
    size_t reads = 0, valid = 0, invalid = 0, bad = 0, inputs_not_read = 0;
    // Counts problems and not reads, so the sum can exceed invalid: one read with three problems
    // adds three. A kind that did not occur has no entry and gets no row.
    std::map<ProblemKind, size_t> kinds;  // problems of each kind
};

constexpr const char *kCompanyPrefixNote =
    "GS1 Company Prefix positions: only that the shortest prefix (4 digits) can stand there; "
    "whether it is an allocated prefix needs GS1's prefix-length data and was not checked";

// The caller picks the stream, because in CSV mode the summary must stay out of the rows on
// stdout.
void print_lint_summary(const LintSummary &s, FILE *to) {
    std::fprintf(to, "\n%-16s %zu\n", "reads", s.reads);
    std::fprintf(to, "  %-14s %zu\n", "valid", s.valid);
    std::fprintf(to, "  %-14s %zu\n", "invalid", s.invalid);
    for (const auto &[kind, n] : s.kinds) std::fprintf(to, "    %-12s %zu\n", problem_kind_name(kind), n);
    std::fprintf(to, "  %-14s %zu\n", "bad input", s.bad);
    std::fprintf(to, "%-16s %zu\n", "inputs not read", s.inputs_not_read);
    std::fprintf(to, "%-16s %s, release %s, %zu AIs\n", "dictionary", "GS1 Barcode Syntax Dictionary",
                 gs1rules::Dictionary::today().release().c_str(), gs1rules::Dictionary::today().entries().size());
    std::fprintf(to, "note: %s\n", kCompanyPrefixNote);
}

json lint_summary_json(const LintSummary &s) {
    json kinds = json::object();
    for (const auto &[kind, n] : s.kinds) kinds[problem_kind_name(kind)] = n;
    return {{"summary",
             {{"reads", s.reads},
              {"valid", s.valid},
              {"invalid", s.invalid},
              {"bad_input", s.bad},
              {"inputs_not_read", s.inputs_not_read},
              {"problem_kinds", kinds},
              {"dictionary_release", gs1rules::Dictionary::today().release()},
              {"note", kCompanyPrefixNote}}}};
}

// Gathers the reads, lints each, prints it in the chosen format and ends with the summary. A bad
// read is reported and counted but does not stop the run. One invalid or bad read is enough to
// make the status kExitFailed, which unread.status then combines with the inputs that could not be
// read.
int run_lint(LintFlags f) {
    // Set when --symbology was given. It then replaces the symbology of every read, including the
    // None that symbology_of gives to a URI.
    std::optional<Symbology> forced;
    if (!f.symbology.empty()) forced = gs1rules::symbology_by_name(f.symbology);
    // FILE is optional to the parser because images may be the sole source, so the case of neither
    // is caught here.
    if (f.reads.inputs.empty() && f.reads.images.empty())
        throw UsageError("no reads: give FILE, - for standard input, or --image FILE");
    UnreadInputs unread;
    const std::vector<ReadSpec> reads = gather_reads(f.reads, true, unread);
    LintSummary s;
    s.inputs_not_read = unread.count();
    if (f.format == CheckFormat::Csv)
        std::printf("read,label,verdict,kind,ai,position,length,linter,error,message\n");
    for (size_t i = 0; i < reads.size(); ++i) {
        const ReadSpec &read = reads[i];
        const size_t n = i + 1;
        ++s.reads;
        // Copied so that the two ways of being bad, found while gathering or thrown by lint_read,
        // meet in the single branch below.
        std::string bad = read.bad;
        LintReport report;
        if (bad.empty()) {
            try {
                report = lint_read(read, forced ? *forced : symbology_of(read));
            } catch (const std::invalid_argument &e) {
                bad = e.what();
            }
        }
        if (!bad.empty()) {
            ++s.bad;
            // The reason goes to stderr in each format, besides the row or object on stdout, so it
            // is seen even when stdout is sent to a file.
            std::fprintf(stderr, "scanhost: %s: %s\n", read.label.c_str(), bad.c_str());
            if (f.format == CheckFormat::Jsonl)
                print_json({{"read", n}, {"label", read.label}, {"outcome", "bad input"}, {"reason", bad}});
            else if (f.format == CheckFormat::Csv)
                print_csv({std::to_string(n), read.label, "bad input", "", "", "", "", "", "", bad});
            else
                std::printf("%s (read %zu): bad input: %s\n", read.label.c_str(), n, bad.c_str());
            // The continue skips the check at the end of the loop, so it is repeated here.
            check_stdout();
            continue;
        }
        // The conditional picks the counter itself and not a copy of its value, which is why the
        // increment can apply to it.
        ++(report.valid() ? s.valid : s.invalid);
        for (const Problem &p : report.problems) ++s.kinds[p.kind];
        const char *verdict = report.valid() ? "valid" : "invalid";
        const LinkOrWhy link = f.digital_link ? digital_link_of(report, f.dl_base) : LinkOrWhy{};
        if (f.format == CheckFormat::Jsonl) {
            json j = {{"read", n}, {"label", read.label}, {"input", read_text(read)}};
            if (!read.digital_link.empty()) j["element_string"] = read.hri;
            // Merges valid, elements and problems into the read's object, so they sit at the top
            // level beside read and label.
            j.update(report_json(report));
            if (f.digital_link) {
                j["digital_link"] = link.uri.empty() ? json(nullptr) : json(link.uri);
                j["digital_link_error"] = link.why.empty() ? json(nullptr) : json(link.why);
            }
            print_json(j);
        } else if (f.format == CheckFormat::Csv) {
            // Pointers let a null stand for "no problem". A read with two problems prints two rows
            // with the same number and label, and a valid one prints a single row with the problem
            // cells empty.
            std::vector<const Problem *> rows;
            for (const Problem &p : report.problems) rows.push_back(&p);
            if (rows.empty()) rows.push_back(nullptr);
            for (const Problem *p : rows) {
                std::vector<std::string> fields = {std::to_string(n), read.label, verdict};
                for (std::string &c : problem_cells(p)) fields.push_back(std::move(c));
                print_csv(fields);
            }
        } else if (!report.valid() || f.elements || f.digital_link) {
            // Text output passes over valid reads unless --elements or --digital-link asks for
            // them, so by default it shows invalid and bad reads and the summary.
            std::printf("%s (read %zu): %s  \"%s\"\n", read.label.c_str(), n,
                        report.valid() ? "valid"
                                       : plural(report.problems.size(), "problem", "problems").c_str(),
                        read_text(read).c_str());
            if (!read.digital_link.empty()) std::printf("    element string %s\n", read.hri.c_str());
            for (const Problem &p : report.problems) std::printf("    %s\n", problem_line(p).c_str());
            if (f.elements)
                for (const gs1rules::Element &e : report.elements) std::printf("    %s\n", element_line(e).c_str());
            if (f.digital_link)
                std::printf("    digital link %s\n", link.uri.empty() ? ("none: " + link.why).c_str() : link.uri.c_str());
        }
        check_stdout();
    }
    // For jsonl the summary is one more object on the last line, told from the reads by its
    // "summary" key. For CSV it goes to stderr so that stdout holds nothing but rows.
    if (f.format == CheckFormat::Jsonl)
        print_json(lint_summary_json(s));
    else
        print_lint_summary(s, f.format == CheckFormat::Csv ? stderr : stdout);
    return unread.status(s.invalid || s.bad ? kExitFailed : kExitOk);
}

}  // namespace

Symbology symbology_of(const ReadSpec &read) {
    // A URI's carrier limits the URI, not the element string made of it.
    if (!read.digital_link.empty()) return Symbology::None;
    // An image is matched by name and by the start of its identifier: DataBarLimited with "]e0"
    // passes over the DataBar row on its name and stops at its own. Code128 with "]C0" fits no
    // row. A read without a barcode is matched by code id alone.
    for (const CarrierRow &row : kCarriers) {
        if (read.barcode) {
            if (read.barcode->symbology == row.symbology &&
                read.barcode->symbology_identifier.rfind(row.identifier, 0) == 0)
                return row.carrier;
        } else if (code_id_for(row.symbology, row.identifier) == read.code_id) {
            return row.carrier;
        }
    }
    // No row fits, so the read is linted without the rules of a particular carrier.
    return Symbology::None;
}

LintReport lint_read(const ReadSpec &read, Symbology symbology) {
    // The bracketed form is preferred when there is one, and it is also the path for URI reads,
    // whose hri holds the element string.
    if (!read.hri.empty()) return gs1rules::lint_hri(read.hri, symbology);
    // Kept in a named variable because the string_view below does not own its characters; they
    // must outlive the call to lint_raw.
    const Bytes chars = characters(read.data, read.char_size);
    return gs1rules::lint_raw(std::string_view(reinterpret_cast<const char *>(chars.data()), chars.size()), symbology);
}

// Lints the read as given, then compares that with the plugin's result. The early returns leave
// different states: linted is false when there was nothing to lint, and linted is true with no
// disagreement when the verdicts match or the plugin gave none to compare.
LintVerdict lint_verdict(const ReadSpec &given, const ReadResult &r) {
    LintVerdict v;
    if (!given.bad.empty() || r.outcome == Outcome::BadInput) return v;
    try {
        v.report = lint_read(given, symbology_of(given));
    } catch (const std::invalid_argument &) {
        return v;
    }
    // Set after lint_read has returned, so a bracketed text that does not parse leaves the verdict
    // unlinted and the outputs treat it as having no lint result.
    v.linted = true;
    const std::optional<bool> accepts = plugin_accepts(r);
    // Past this line the two verdicts are opposite, so a plugin that refused means a valid report,
    // and one that accepted means an invalid report.
    if (!accepts || *accepts == v.report.valid()) return v;
    if (!*accepts) {
        // Where the plugin stopped: the element after those it accepted.
        const Explanation *e = r.explanation ? &*r.explanation : nullptr;
        // The number of elements the plugin accepted is the index of the one it stopped at. With
        // elements 01, 17 and 7240 and two accepted, index 2 gives 7240. Without an explanation
        // the index is the size, one past the end, so no AI is named.
        const size_t at = e ? e->elements.size() : v.report.elements.size();
        // The bound matters also when the plugin accepted every element and refused for something
        // later, as there is then no next element.
        const std::string ai = at < v.report.elements.size() ? v.report.elements[at].ai : "";
        // Blaming the AI needs both the Ai stage and a known AI. A refusal at another stage, or
        // one without an explanation, is reported as a refused read.
        if (e && e->stage == ExplainStage::Ai && !ai.empty()) {
            v.disagreement = Disagreement::RefusesValidAi;
            v.why = "the plugin refuses AI " + ai + ", valid in today's dictionary";
        } else {
            v.disagreement = Disagreement::RefusesValidRead;
            const unsigned error = r.verdict ? r.verdict->error : 0;
            // The message names the AI when one was found and "the read" otherwise. The error is
            // padded to three digits, so 7 prints as 007, and a result without a verdict uses 0.
            v.why = fmt::format("the plugin refuses {} (error {:03}: {}), valid by today's rules",
                                ai.empty() || !e ? std::string("the read") : "AI " + ai, error, gs1_error_gloss(error));
        }
        return v;
    }
    // An AI the plugin took that today's dictionary lacks says most; else the first problem.
    const auto unknown = std::find_if(v.report.problems.begin(), v.report.problems.end(), [](const Problem &p) {
        // The AI must be non-empty as well, because the message built below names it.
        return p.kind == ProblemKind::UnknownAi && !p.ai.empty();
    });
    // front() needs at least one problem, so this branch relies on an invalid report carrying one.
    const Problem &p = unknown != v.report.problems.end() ? *unknown : v.report.problems.front();
    if (unknown != v.report.problems.end()) {
        v.disagreement = Disagreement::AcceptsWithdrawnAi;
        v.why = "the plugin accepts AI " + p.ai + ", withdrawn from it";
    } else {
        v.disagreement = Disagreement::AcceptsInvalidRead;
        v.why = "the plugin accepts " + (p.ai.empty() ? std::string("the read") : "AI " + p.ai) +
                ", which today's rules refuse: " + p.message;
    }
    return v;
}

std::string today_text(const std::string &ai, const std::string &data) {
    // An empty AI skips the lookup, and the null entry then leads to "no AI" and not to a message
    // about the dictionary.
    const gs1rules::AiEntry *entry = ai.empty() ? nullptr : gs1rules::Dictionary::today().find(ai);
    if (!entry) return ai.empty() ? "no AI" : "AI (" + ai + ") is not in today's dictionary";
    const std::string d = gs1rules::decode_element(*entry, data);
    return entry->title + (d.empty() ? "" : ": " + d);
}

json today_json(const std::string &ai, const std::string &data) {
    const gs1rules::AiEntry *entry = ai.empty() ? nullptr : gs1rules::Dictionary::today().find(ai);
    // Null covers both an empty AI and one the dictionary lacks; today_text is the one that tells
    // them apart.
    if (!entry) return nullptr;
    const std::string d = gs1rules::decode_element(*entry, data);
    return {{"title", entry->title}, {"decoded", d.empty() ? json(nullptr) : json(d)}};
}

size_t DisagreementCounts::total() const {
    size_t n = 0;
    // Starts at 1 because slot 0 is None, where add also counts reads that agree and reads that
    // were not linted. Counts of 5, 1, 0, 2 and 0 give a total of 3.
    for (size_t k = 1; k < kDisagreementCount; ++k) n += by_kind[k];
    return n;
}

void append_lint_text(std::string &to, const LintVerdict &v, const char *indent) {
    // A read that was not linted adds no lines, so the text stays as the caller built it.
    if (!v.linted) return;
    if (v.disagreement != Disagreement::None) to.append(indent).append("differs: ").append(v.why).append("\n");
    if (v.report.valid())
        to.append(indent).append("today's rules: valid\n");
    else
        for (const Problem &p : v.report.problems) to.append(indent).append("today's rules: ").append(problem_line(p)).append("\n");
}

std::vector<std::string> lint_csv_fields(const LintVerdict &v) {
    // Four cells whether or not the read was linted, so the columns appended to the read's own
    // stay in place.
    if (!v.linted) return {"", "", "", ""};
    std::string problems;
    // All problems share one cell, joined with " | ", because check prints one row per read where
    // lint prints one per problem.
    for (const Problem &p : v.report.problems) problems += (problems.empty() ? "" : " | ") + problem_line(p);
    return {v.report.valid() ? "valid" : "invalid", problems, kDisagreements[size_t(v.disagreement)].name, v.why};
}

void put_lint_json(json &j, const LintVerdict &v) {
    if (!v.linted) {
        // The key is present even without a result, so a reader of the JSON can tell "not linted"
        // (null) from "linted and agreeing" (an object whose disagreement is null).
        j["lint"] = nullptr;
        return;
    }
    json l = report_json(v.report);
    l["disagreement"] = v.disagreement == Disagreement::None ? json(nullptr)
                                                             : json(kDisagreements[size_t(v.disagreement)].name);
    l["why"] = v.why.empty() ? json(nullptr) : json(v.why);
    j["lint"] = l;
}

void print_disagreements_text(const DisagreementCounts &c, FILE *to) {
    std::fprintf(to, "%-16s %zu\n", "disagreements", c.total());
    // Kinds with a count of zero are printed too, which keeps the summary the same shape from run
    // to run.
    for (size_t k = 1; k < kDisagreementCount; ++k)
        std::fprintf(to, "  %-38s %zu\n", kDisagreements[k].summary, c.by_kind[k]);
}

json disagreements_json(const DisagreementCounts &c) {
    json by_kind = json::object();
    for (size_t k = 1; k < kDisagreementCount; ++k) by_kind[kDisagreements[k].name] = c.by_kind[k];
    return {{"total", c.total()}, {"by_kind", by_kind}};
}

Runner add_lint(CLI::App &app) {
    auto f = std::make_shared<LintFlags>();
    // Must come before the changes below, since they look up options that this call registers.
    add_read_options(app, f->reads, true);
    // Menu texts go to a plugin; lint runs none.
    app.remove_option(app.get_option("--menu"));
    app.remove_option(app.get_option("--menu-image"));
    // Made optional so that --image can be used alone; run_lint raises the usage error when
    // neither is given.
    app.get_option("FILE")->description("files of element strings, one per line; - is standard input")->required(false);
    // IsMember refuses an unknown name at parse time, so symbology_by_name receives a listed one.
    // Leaving the option out keeps the string empty, which run_lint takes as each read's own
    // symbology.
    app.add_option("--symbology", f->symbology,
                   "the symbology whose rules apply (default: each read's, by its code id or image)")
        ->check(CLI::IsMember(gs1rules::symbology_names()))
        ->group("Reads");
    add_word_option(app, "--format", f->format, kFormatNames, "an output format",
                    "output: text (invalid reads and their problems, then the summary), csv (a row per problem) "
                    "or jsonl");
    app.add_flag("--elements", f->elements,
                 "text output: every read with its elements, by today's titles, and their data decoded "
                 "(dates, times, measures, amounts, codes, check digits)")
        ->group("Output");
    // The pointer is kept so that --dl-base can be tied to this flag through needs, which makes a
    // base without --digital-link a parse error.
    CLI::Option *link = app.add_flag("--digital-link", f->digital_link,
                                     "each read's GS1 Digital Link URI (text: every read, jsonl: digital_link)")
                            ->group("Output");
    app.add_option("--dl-base", f->dl_base, "the domain (and path) of the URIs of --digital-link")
        ->default_str(gs1rules::kDigitalLinkBase)
        ->needs(link)
        ->group("Output");
    // The shared_ptr keeps the flags alive until the run, and run_lint receives its own copy of
    // them.
    return [f] { return run_lint(*f); };
}

}  // namespace scanhost::cli
