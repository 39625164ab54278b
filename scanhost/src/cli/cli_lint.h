// Today's GS1 rules on the command line: `scanhost lint`, and the second
// verdict that `check --lint` gives each read beside the plugin's.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "gs1rules/lint.h"

namespace scanhost::cli {

// The symbology a read came in: the image's, or the one its code id names.
gs1rules::Symbology symbology_of(const ReadSpec &read);

// The read's element string checked against today's dictionary. Throws
// std::invalid_argument when its bracketed form does not parse.
gs1rules::LintReport lint_read(const ReadSpec &read, gs1rules::Symbology symbology);

// How the two verdicts on a read differ.
enum class Disagreement {
    None,
    RefusesValidAi,      // the plugin stopped at an AI it does not know, valid in today's dictionary
    AcceptsWithdrawnAi,  // the plugin accepted an AI that today's dictionary no longer has
    RefusesValidRead,    // the plugin refused for another reason; today's rules accept the read
    AcceptsInvalidRead,  // the plugin accepted; today's rules refuse the read for another reason
};
constexpr size_t kDisagreementCount = size_t(Disagreement::AcceptsInvalidRead) + 1;

// check --lint: today's verdict on one read, and how it differs from the plugin's.
struct LintVerdict {
    bool linted = false;  // false for a read that has no data (bad input)
    gs1rules::LintReport report;
    Disagreement disagreement = Disagreement::None;
    std::string why;  // one line: "the plugin refuses AI 7240, valid in today's dictionary"
};
LintVerdict lint_verdict(const ReadSpec &given, const ReadResult &r);

struct DisagreementCounts {
    std::array<size_t, kDisagreementCount> by_kind{};
    void add(const LintVerdict &v) { ++by_kind[size_t(v.disagreement)]; }
    size_t total() const;
};

// The outputs of check --lint: text lines under a read, CSV fields after
// the read's own, JSON fields in the read's object, the summary's part.
void append_lint_text(std::string &to, const LintVerdict &v, const char *indent);
std::vector<std::string> lint_csv_fields(const LintVerdict &v);
void put_lint_json(json &j, const LintVerdict &v);
void print_disagreements_text(const DisagreementCounts &counts, FILE *to);
json disagreements_json(const DisagreementCounts &counts);

// Today's dictionary on an element that a plugin found (explain): its
// title and its data decoded, "GTIN: check digit 8 right"; says so when
// the dictionary has no such AI.
std::string today_text(const std::string &ai, const std::string &data);
json today_json(const std::string &ai, const std::string &data);  // {"title", "decoded"}, null for no AI

Runner add_lint(CLI::App &app);

}  // namespace scanhost::cli
