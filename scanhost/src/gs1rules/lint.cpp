// The lint of an element string: the split into elements (raw or bracketed),
// each element on its own, then the elements together and the symbology.
#include "gs1rules/lint.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "common/text.h"

namespace scanhost::gs1rules {

namespace {

constexpr char kGs = 0x1d;

// Indexed by the enumerator's value, so the names must stand in the order of ProblemKind. The
// assertion below catches a wrong count, not a wrong order.
constexpr const char *kProblemKindNames[] = {
    "unknown-ai", "separator", "no-data", "character-set", "too-short", "too-long",
    "content", "requires", "excludes", "duplicate", "symbology",
};
static_assert(std::size(kProblemKindNames) == kProblemKindCount, "one name per problem kind");

// What each symbology can carry: at most `digits` characters when all are
// digits and `others` when none is, in proportion between (a separator
// counts as a digit); `gtin_only`: AI (01) alone.
struct SymbologyRow {
    Symbology symbology;
    const char *name, *title;
    size_t digits, others;
    bool gtin_only;
};
// Also indexed by the enumerator's value, so a row's place must match its symbology. The zeros of
// "none" never act as a limit, since check_symbology returns before it compares.
constexpr SymbologyRow kSymbologies[] = {
    {Symbology::None, "none", "no symbology", 0, 0, false},
    {Symbology::Gs1_128, "gs1-128", "GS1-128", 48, 48, false},
    {Symbology::DataBar, "databar", "GS1 DataBar", 16, 16, true},
    {Symbology::DataBarLimited, "databar-limited", "GS1 DataBar Limited", 16, 16, true},
    {Symbology::DataBarExpanded, "databar-expanded", "GS1 DataBar Expanded", 74, 41, false},
    {Symbology::DataMatrix, "datamatrix", "GS1 DataMatrix", 3116, 2335, false},
    {Symbology::QrCode, "qrcode", "GS1 QR Code", 7089, 2953, false},
};
static_assert(std::size(kSymbologies) == size_t(Symbology::QrCode) + 1);

std::string ai_name(const std::string &ai) { return "AI (" + ai + ")"; }

std::string quoted(std::string_view s) { return "\"" + escape_bytes(std::vector<uint8_t>(s.begin(), s.end())) + "\""; }

std::string patterns_text(const std::vector<std::string> &alternatives) {
    std::string out;
    for (size_t i = 0; i < alternatives.size(); ++i)
        out += (i == 0 ? "" : i + 1 == alternatives.size() ? " or " : ", ") + alternatives[i];
    return out;
}

std::string group_text(const AiGroup &g) {
    std::string out;
    for (size_t i = 0; i < g.size(); ++i) out += (i ? " with " : "") + ("(" + g[i].text + ")");
    return out;
}

// One run over one report: split_raw or take_hri fills the elements and raw_length_, and the
// checks then read them, so one of the two must be called before any check. The report belongs to
// the caller and must outlive this object.
class Linting {
public:
    explicit Linting(LintReport &report) : r_(report), dictionary_(Dictionary::today()) {}

    void add(ProblemKind kind, const std::string &ai, size_t position, size_t length, std::string message) {
        Problem p;
        p.kind = kind;
        p.ai = ai;
        p.position = position;
        p.length = length;
        p.message = std::move(message);
        r_.problems.push_back(std::move(p));
    }

    // The raw form: each AI of the dictionary takes its predefined length,
    // or its data runs to the next separator.
    void split_raw(std::string_view raw) {
        size_t at = 0;
        while (at < raw.size()) {
            // The separator that ends an element is skipped along with that element further down,
            // so one met here is either the first character or follows another separator. It is
            // reported and passed over, and the split goes on.
            if (raw[at] == kGs) {
                add(ProblemKind::Separator, "", at, 1,
                    at == 0 ? "a separator before the first element" : "two separators in a row");
                ++at;
                continue;
            }
            Element e;
            e.position = at;
            e.entry = dictionary_.match(raw.substr(at));
            size_t end;
            if (e.entry) {
                e.ai = e.entry->ai;
                const size_t start = at + e.ai.size();
                // A predefined-length element is cut at max_length and the rest is read as a new
                // AI, so surplus digits show up as another element and not as too long. A
                // separator before that point still ends it, which leaves the data short for
                // check_data to report.
                const size_t gs = std::min(raw.find(kGs, start), raw.size());
                end = e.entry->predefined_length ? std::min(gs, start + e.entry->max_length()) : gs;
                e.data = std::string(raw.substr(start, end - start));
            } else {
                e.ai = unknown_ai(raw.substr(at));
                const size_t gs = std::min(raw.find(kGs, at), raw.size());
                // This length counts from the AI's first digit, unlike max_length above, which
                // counts the data alone. Should `end` fall before the end of the AI, the inner min
                // gives empty data where the unsigned difference would wrap.
                const int fixed = predefined_length(std::string(raw.substr(at, 2)));
                end = fixed ? std::min(gs, at + size_t(fixed)) : gs;
                e.data = std::string(raw.substr(at + e.ai.size(), end - std::min(end, at + e.ai.size())));
            }
            at = end;
            // A separator after a predefined-length element is not needed but is taken without a
            // report; only one that ends the whole read is reported.
            if (at < raw.size() && raw[at] == kGs) {
                if (at + 1 == raw.size()) add(ProblemKind::Separator, "", at, 1, "a separator after the last element");
                ++at;
            }
            r_.elements.push_back(std::move(e));
        }
        raw_length_ = raw.size();
    }

    void take_hri(const std::vector<HriElement> &elements) {
        for (const HriElement &h : elements) {
            Element e;
            e.ai = h.ai;
            e.entry = dictionary_.find(h.ai);
            e.data.assign(h.data.begin(), h.data.end());
            e.position = h.ai_offset;
            e.offsets = h.offsets;
            r_.elements.push_back(std::move(e));
        }
        // As the raw form would carry them: a separator after each variable-length element but the last.
        for (size_t k = 0; k < r_.elements.size(); ++k) {
            // For (01) with 14 digits, (10)ABC and (21)7 the sum is 16 + (2 + 3 + 1) + (2 + 1) =
            // 25: 01 has a predefined length, 10 needs a separator, and 21 is last.
            const Element &e = r_.elements[k];
            const bool fixed = e.entry ? e.entry->predefined_length : predefined_length(e.ai) != 0;
            raw_length_ += e.ai.size() + e.data.size() + (!fixed && k + 1 < r_.elements.size());
        }
    }

    void check_elements() {
        if (r_.elements.empty()) add(ProblemKind::NoData, "", 0, 0, "no element string");
        for (const Element &e : r_.elements) {
            // Without an entry there are no components to check the data against, so an unknown AI
            // gets this one problem. The wording tells a full-length AI that is missing from the
            // dictionary from text that does not even form one.
            if (!e.entry) {
                add(ProblemKind::UnknownAi, e.ai, e.position, e.ai.size(),
                    e.ai.size() >= 2 && dictionary_.ai_length(e.ai.substr(0, 2)) == e.ai.size()
                        ? ai_name(e.ai) + " is not in today's dictionary"
                        : "no AI of today's dictionary starts here (" + quoted(e.ai) + ")");
                continue;
            }
            check_data(e);
        }
    }

    void check_associations() {
        // Only AIs of the dictionary count as present, so an unknown element neither meets a
        // requirement nor breaks an exclusion.
        std::vector<std::string> present;
        for (const Element &e : r_.elements)
            if (e.entry && std::find(present.begin(), present.end(), e.ai) == present.end()) present.push_back(e.ai);
        auto any_present = [&](const AiPattern &p) {
            return std::any_of(present.begin(), present.end(), [&](const std::string &ai) { return p.matches(ai); });
        };
        std::set<std::pair<std::string, std::string>> reported;
        std::set<std::string> checked;
        for (const Element &e : r_.elements) {
            // The associations depend on the AI and not on its data, so a repeated AI is examined
            // at its first place only.
            if (!e.entry || !checked.insert(e.ai).second) continue;
            for (const Requirement &req : e.entry->requirements) {
                const bool met = std::any_of(req.begin(), req.end(), [&](const AiGroup &g) {
                    return std::all_of(g.begin(), g.end(), any_present);
                });
                if (met) continue;
                std::vector<std::string> alternatives;
                for (const AiGroup &g : req) alternatives.push_back(group_text(g));
                add(ProblemKind::Requires, e.ai, e.position, e.ai.size(),
                    ai_name(e.ai) + " needs " + patterns_text(alternatives) + " beside it");
            }
            for (const std::string &other : present) {
                if (other == e.ai) continue;  // an AI is not exclusive of itself
                const bool excluded = std::any_of(e.entry->excludes.begin(), e.entry->excludes.end(),
                                                  [&](const AiPattern &p) { return p.matches(other); });
                // The pair is stored sorted, so when two AIs exclude each other the second finding
                // is dropped. `insert` must come after the test of `excluded`: otherwise a pair
                // allowed by one side would be recorded and hide the exclusion stated by the
                // other.
                if (!excluded || !reported.insert(std::minmax(e.ai, other)).second) continue;
                add(ProblemKind::Excludes, e.ai, e.position, e.ai.size(),
                    ai_name(e.ai) + " may not stand beside " + ai_name(other));
            }
        }
        for (size_t k = 0; k < r_.elements.size(); ++k) {
            const Element &e = r_.elements[k];
            // Compares with the first earlier element of the same AI and stops there. Equal data
            // is no problem; the data 1, 2, 2 gives two problems, both against the first. Unknown
            // AIs take part here too.
            for (size_t j = 0; j < k; ++j) {
                if (r_.elements[j].ai != e.ai) continue;
                if (r_.elements[j].data != e.data)
                    add(ProblemKind::Duplicate, e.ai, e.position, e.ai.size(),
                        ai_name(e.ai) + " again with other data (" + quoted(e.data) + ", before " +
                            quoted(r_.elements[j].data) + ")");
                break;
            }
        }
    }

    void check_symbology(Symbology symbology, std::string_view raw) {
        const SymbologyRow &row = kSymbologies[size_t(symbology)];
        if (symbology == Symbology::None || r_.elements.empty()) return;
        if (row.gtin_only) {
            const Element &first = r_.elements[0];
            if (r_.elements.size() != 1 || first.ai != "01")
                add(ProblemKind::Symbology, "", 0, 0, std::string(row.title) + " carries AI (01) alone");
            else if (symbology == Symbology::DataBarLimited && !first.data.empty() && first.data[0] > '1')
                add(ProblemKind::Symbology, "01", first.data_position(0), 1,
                    std::string(row.title) + " carries GTINs whose first digit is 0 or 1");
            return;
        }
        // The sum is multiplied out to stay in whole numbers. On GS1 DataBar Expanded, 40 digits
        // and 20 others give 40 * 41 + 20 * 74 = 3120, above 74 * 41 = 3034, so they do not fit
        // although either count alone would.
        size_t digits = 0, others = 0;
        // An empty `raw` means the bracketed form here, because an empty raw read has no elements
        // and has returned above. The separators are then what raw_length_ holds beyond the
        // characters counted.
        if (!raw.empty()) {
            for (char c : raw) ++((c >= '0' && c <= '9') || c == kGs ? digits : others);
        } else {
            for (const Element &e : r_.elements)
                for (char c : e.ai + e.data) ++(c >= '0' && c <= '9' ? digits : others);
            digits += raw_length_ - digits - others;  // the separators
        }
        // Fits when digits / row.digits + others / row.others <= 1.
        if (digits * row.others + others * row.digits > row.digits * row.others)
            add(ProblemKind::Symbology, "", 0, raw_length_,
                std::string(row.title) + " carries at most " +
                    (row.others == row.digits ? std::to_string(row.digits) + " characters"
                                              : std::to_string(row.digits) + " digits or " +
                                                    std::to_string(row.others) + " other characters") +
                    "; this read has " + std::to_string(digits + others) + " characters");
    }

private:
    // The AI that an unknown element starts with: as many digits as the
    // dictionary's AIs of its first two digits have, or the digits there (at most four).
    std::string unknown_ai(std::string_view text) const {
        // The dictionary's length is used only when that many digits are really there: "80A"
        // against a length of 4 falls back to the digits found, "80". At least one character is
        // taken, digit or not, so that the problem has something to show.
        size_t n = text.size() >= 2 ? dictionary_.ai_length(text.substr(0, 2)) : 0;
        auto digits = [](std::string_view s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!n || n > text.size() || !digits(text.substr(0, n))) {
            n = 0;
            while (n < 4 && n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
            if (n == 0) n = 1;
        }
        return std::string(text.substr(0, n));
    }

    // The element's data against its components, in order: each takes its
    // length, an optional one may be left out once the data is used up.
    void check_data(const Element &e) {
        const AiEntry &entry = *e.entry;
        const std::string name = ai_name(e.ai);
        if (e.data.empty()) {
            add(ProblemKind::NoData, e.ai, e.position, e.ai.size(), name + " has no data");
            return;
        }
        const std::string_view d = e.data;
        const size_t least = entry.min_length(), most = entry.max_length();
        size_t at = 0;
        for (size_t k = 0; k < entry.component_count; ++k) {
            const Component &c = entry.components[k];
            // Components are filled in order, each up to its maximum, without stepping back. With
            // N3 [N3], 3 digits stop at the break and 6 fill both.
            const size_t left = d.size() - at;
            if (left == 0 && c.optional) break;
            if (left < c.min) {
                // Data below the minimum of the whole AI is measured against that; data that is
                // long enough but breaks off inside a later part names the part. With N3 [N3] and
                // a minimum of 3, 5 digits leave 2 for part 2. Earlier parts have been checked by
                // now and may have added problems of their own.
                if (d.size() < least)
                    add(ProblemKind::TooShort, e.ai, e.data_position(0), d.size(),
                        name + " takes " + (least == most ? "" : "at least ") + std::to_string(least) +
                            " characters, not " + std::to_string(d.size()));
                else
                    add(ProblemKind::TooShort, e.ai, e.data_position(at), left,
                        name + ": its part " + std::to_string(k + 1) + " takes " + std::to_string(c.min) +
                            " characters, not " + std::to_string(left));
                return;
            }
            const size_t take = std::min<size_t>(left, c.max);
            check_component(e, c, at, d.substr(at, take));
            at += take;
        }
        if (at < d.size())
            add(ProblemKind::TooLong, e.ai, e.data_position(at), d.size() - at,
                name + " takes " + (least == most ? "" : "at most ") + std::to_string(most) + " characters, not " +
                    std::to_string(d.size()));
    }

    void check_component(const Element &e, const Component &c, size_t at, std::string_view part) {
        std::string_view chars = part;
        // At most two '=' are set aside, and only for the character test; the linters still get
        // the part with its padding. A third one faces the test like any other character.
        if (c.cset == Cset::Z)  // base64url's padding
            while (!chars.empty() && chars.back() == '=' && part.size() - chars.size() < 2) chars.remove_suffix(1);
        // The first wrong character ends the check of this component, so the linters run only on
        // characters of its set, padding aside.
        for (size_t i = 0; i < chars.size(); ++i) {
            if (in_cset(c.cset, uint8_t(chars[i]))) continue;
            static const char *const kSets[] = {"a digit", "of GS1's 82 characters", "of GS1's 39 characters",
                                                "of base64url"};
            add(ProblemKind::CharacterSet, e.ai, e.data_position(at + i), 1,
                ai_name(e.ai) + ": " + quoted(chars.substr(i, 1)) + " is not " + kSets[size_t(c.cset)]);
            return;
        }
        for (size_t k = 0; k < c.linter_count; ++k) {
            // The first linter to fail ends the loop, so their order in the component decides
            // which one is reported. Its position counts within the part, hence the added `at`.
            const LintResult r = lint(c.linters[k], part);
            if (!r) continue;
            // Filled in here because `add` has no parameters for `linter` and `lint`.
            Problem p;
            p.kind = ProblemKind::Content;
            p.ai = e.ai;
            p.position = e.data_position(at + r.position);
            p.length = r.length;
            p.linter = c.linters[k];
            p.lint = r.error;
            // substr throws when the position lies beyond the end, so a linter must stay within
            // the part. An empty range is allowed and leaves the quotation out.
            const std::string_view bad = part.substr(r.position, r.length);
            p.message = ai_name(e.ai) + ": " + lint_error_text(r.error) +
                        (r.field ? std::string(" (") + r.field + ")" : "") +
                        (bad.empty() ? "" : ": " + quoted(bad)) + " [" + linter_name(c.linters[k]) + "]";
            r_.problems.push_back(std::move(p));
            return;
        }
    }

    LintReport &r_;
    const Dictionary &dictionary_;
    // Characters of the raw form, separators included: split_raw sets it, take_hri adds it up from
    // zero.
    size_t raw_length_ = 0;
};

}  // namespace

const char *problem_kind_name(ProblemKind kind) { return kProblemKindNames[size_t(kind)]; }

const char *symbology_name(Symbology symbology) { return kSymbologies[size_t(symbology)].name; }

std::optional<Symbology> symbology_by_name(std::string_view name) {
    // The match is exact, case included. "none" is a name like the others and gives
    // Symbology::None; nullopt is kept for names not in the table.
    for (const SymbologyRow &row : kSymbologies)
        if (name == row.name) return row.symbology;
    return std::nullopt;
}

std::vector<std::string> symbology_names() {
    std::vector<std::string> out;
    for (const SymbologyRow &row : kSymbologies) out.push_back(row.name);
    return out;
}

namespace {

// Problems in the order they stand in the read.
LintReport &in_read_order(LintReport &report) {
    // The checks append problems kind by kind. Stable sorting keeps that order among problems at
    // the same place: the element's own, then associations, then symbology. A problem of the whole
    // read has position 0 and so lands near the front.
    std::stable_sort(report.problems.begin(), report.problems.end(),
                     [](const Problem &a, const Problem &b) { return a.position < b.position; });
    return report;
}

}  // namespace

LintReport lint_raw(std::string_view raw, Symbology symbology) {
    LintReport report;
    Linting l(report);
    l.split_raw(raw);
    l.check_elements();
    l.check_associations();
    l.check_symbology(symbology, raw);
    return in_read_order(report);
}

LintReport lint_hri(const std::string &hri, Symbology symbology) {
    LintReport report;
    Linting l(report);
    l.take_hri(hri_elements(hri));
    l.check_elements();
    l.check_associations();
    // The empty raw text makes the check count from the elements and the raw_length_ that take_hri
    // worked out.
    l.check_symbology(symbology, {});
    return in_read_order(report);
}

}  // namespace scanhost::gs1rules
