// Today's dictionary walked AI by AI: every AI accepted with a valid value
// (with the AIs its req= attributes ask for), and refused with one wrong
// value per format component (its character set, its length) and per
// linter. The values are made from the table itself (dictionary_values.h);
// the table is checked against the dictionary file read here on its own.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/text.h"
#include "dictionary_values.h"
#include "gs1rules/lint.h"

using namespace gs1rules_test;

namespace {

const Dictionary &today = Dictionary::today();

// The AIs of the file and their titles, read with a plain pattern.
std::map<std::string, std::string> ais_of_file(std::string &release) {
    std::ifstream in(GS1_DICTIONARY_FILE);
    EXPECT_TRUE(in) << GS1_DICTIONARY_FILE;
    std::map<std::string, std::string> out;
    const std::regex entry(R"(^(\d{2,4})(?:-(\d{2,4}))?\s.*?(?:#\s*(.*?)\s*)?$)");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# Release: ", 0) == 0) release = line.substr(11);
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        const int width = int(m[1].length());
        const long last = m[2].matched ? std::stol(m[2]) : std::stol(m[1]);
        for (long n = std::stol(m[1]); n <= last; ++n) {
            std::string ai = std::to_string(n);
            out[std::string(size_t(width) - ai.size(), '0') + ai] = m[3];
        }
    }
    return out;
}

TEST(Gs1Dictionary, TheTableHoldsEveryAiOfTheFile) {
    std::string release;
    const std::map<std::string, std::string> file = ais_of_file(release);
    ASSERT_GT(file.size(), 500u);
    EXPECT_EQ(today.release(), release);
    EXPECT_EQ(today.entries().size(), file.size());
    for (const auto &[ai, title] : file) {
        const AiEntry *e = today.find(ai);
        ASSERT_NE(e, nullptr) << ai;
        EXPECT_EQ(e->title, title) << ai;
    }
    // The ones the plugins refuse are valid today; the withdrawn ones are gone.
    for (const char *ai : {"7240", "4300", "4333", "8030", "7250", "7259", "716", "717", "03", "8040", "8043"})
        EXPECT_NE(today.find(ai), nullptr) << ai;
    for (const char *ai : {"8100", "8101", "8102"}) EXPECT_EQ(today.find(ai), nullptr) << ai;
}

TEST(Gs1Dictionary, RowsCarryFormatsAttributesAndDigitalLinkKeys) {
    const AiEntry &gtin = *today.find("01");
    EXPECT_TRUE(gtin.predefined_length);
    EXPECT_TRUE(gtin.data_attribute);
    EXPECT_EQ(gtin.format(), "N14,csum,gcppos2");
    EXPECT_TRUE(gtin.dlpkey);
    ASSERT_EQ(gtin.dlpkey_qualifiers.size(), 2u);
    EXPECT_EQ(gtin.dlpkey_qualifiers[0], (std::vector<std::string>{"22", "10", "21"}));
    EXPECT_EQ(gtin.dlpkey_qualifiers[1], (std::vector<std::string>{"235"}));
    EXPECT_EQ(today.find("423")->format(), "N3,iso3166 [N3],iso3166 [N3],iso3166 [N3],iso3166 [N3],iso3166");
    EXPECT_EQ(today.find("8014")->format(), "X..25,csumalpha,gcppos1,hasnondigit");
    EXPECT_EQ(today.find("250")->requirements.size(), 2u);  // req=01,8006 req=21: both apply
    EXPECT_EQ(today.find("8030")->requirements[0].size(), 10u);
    EXPECT_TRUE(today.find("3103")->excludes[0].matches("3105"));
    EXPECT_EQ(today.find("8110")->title, "");  // the file gives it none
    EXPECT_EQ(today.ai_length("71"), 3u);
    EXPECT_EQ(today.ai_length("81"), 4u);
    EXPECT_EQ(today.ai_length("05"), 0u);
    // The bracketed form's separators follow the same fixed-length AIs.
    for (const AiEntry &e : today.entries())
        EXPECT_EQ(e.predefined_length, scanhost::predefined_length(e.ai) != 0) << e.ai;
}

// The element, then whatever its req= attributes (and theirs) ask for: the
// first alternative that stands with everything present.
std::vector<const AiEntry *> with_companions(const AiEntry &subject) {
    std::vector<const AiEntry *> present = {&subject};
    auto conflicts = [&](const AiEntry &c) {
        for (const AiEntry *p : present) {
            if (p->ai == c.ai) continue;
            for (const AiPattern &x : p->excludes)
                if (x.matches(c.ai)) return true;
            for (const AiPattern &x : c.excludes)
                if (x.matches(p->ai)) return true;
        }
        return false;
    };
    auto first_matching = [&](const AiPattern &p) -> const AiEntry * {
        for (const AiEntry &e : today.entries())
            if (p.matches(e.ai)) return &e;
        return nullptr;
    };
    auto is_present = [&](const AiPattern &p) {
        for (const AiEntry *e : present)
            if (p.matches(e->ai)) return true;
        return false;
    };
    for (size_t i = 0; i < present.size() && i < 20; ++i) {
        for (const Requirement &req : present[i]->requirements) {
            bool met = false;
            for (const AiGroup &g : req) met = met || std::all_of(g.begin(), g.end(), is_present);
            if (met) continue;
            for (const AiGroup &g : req) {
                std::vector<const AiEntry *> add;
                for (const AiPattern &p : g)
                    if (!is_present(p)) add.push_back(first_matching(p));
                if (std::any_of(add.begin(), add.end(), [&](const AiEntry *e) { return !e || conflicts(*e); })) continue;
                present.insert(present.end(), add.begin(), add.end());
                break;
            }
        }
    }
    return present;
}

std::string hri_escaped(const std::string &data) {
    std::string out;
    for (char c : data) out += c == '(' || c == ')' ? std::string("\\") + c : std::string(1, c);
    return out;
}

struct Read {
    std::string hri, raw;
    size_t subject_data = 0;  // where the subject's data begins in the raw form
};

// The subject first with the given data, then its companions with valid data.
Read read_of(const std::vector<const AiEntry *> &elements, const std::string &subject_data) {
    Read r;
    for (size_t k = 0; k < elements.size(); ++k) {
        const AiEntry &e = *elements[k];
        const std::string data = k == 0 ? subject_data : valid_data(e, false, 1);
        r.hri += "(" + e.ai + ")" + hri_escaped(data);
        if (k == 0) r.subject_data = e.ai.size();
        r.raw += e.ai + data + (!e.predefined_length && k + 1 < elements.size() ? "\x1d" : "");
    }
    return r;
}

std::string problems_text(const LintReport &r) {
    std::string out;
    for (const Problem &p : r.problems) out += "\n  " + std::to_string(p.position) + ": " + p.message;
    return out;
}

TEST(Gs1Dictionary, EveryAiIsAcceptedWithValidValues) {
    size_t reads = 0;
    for (const AiEntry &e : today.entries()) {
        const std::vector<const AiEntry *> elements = with_companions(e);
        for (bool optional : {false, true})
            for (size_t which : {0, 1}) {
                const Read r = read_of(elements, valid_data(e, optional, which));
                const LintReport raw = lint_raw(r.raw), hri = lint_hri(r.hri);
                EXPECT_TRUE(raw.valid()) << r.raw << problems_text(raw);
                EXPECT_TRUE(hri.valid()) << r.hri << problems_text(hri);
                ASSERT_FALSE(raw.elements.empty());
                EXPECT_EQ(raw.elements[0].ai, e.ai);
                ++reads;
            }
    }
    EXPECT_EQ(reads, today.entries().size() * 4);
}

// The problems of the subject (the first element) of the kind expected.
std::vector<Problem> subject_problems(const LintReport &r, const std::string &ai, ProblemKind kind) {
    std::vector<Problem> out;
    for (const Problem &p : r.problems)
        if (p.ai == ai && p.kind == kind) out.push_back(p);
    return out;
}

TEST(Gs1Dictionary, EveryComponentRefusesAForeignCharacterAndEveryLinterItsWrongValue) {
    std::set<Linter> linters_broken;
    size_t reads = 0;
    for (const AiEntry &e : today.entries()) {
        const std::vector<const AiEntry *> elements = with_companions(e);
        size_t offset = 0;
        for (size_t k = 0; k < e.component_count; ++k) {
            const Component &c = e.components[k];
            const std::string valid = valid_component(c, lengths(c).back());
            auto data_with = [&](const std::string &part) {
                std::string d;
                for (size_t j = 0; j < e.component_count; ++j)
                    d += j == k ? part : valid_component(e.components[j], lengths(e.components[j]).back());
                return d;
            };
            // One character outside the set, in the component's middle.
            std::string foreign = valid;
            const size_t at = foreign.size() / 2;
            foreign[at] = outside(c.cset);
            {
                const Read r = read_of(elements, data_with(foreign));
                const LintReport report = lint_raw(r.raw);
                const std::vector<Problem> found = subject_problems(report, e.ai, ProblemKind::CharacterSet);
                ASSERT_EQ(found.size(), 1u) << r.raw << problems_text(report);
                EXPECT_EQ(found[0].position, r.subject_data + offset + at) << r.raw;
                EXPECT_FALSE(lint_hri(r.hri).valid()) << r.hri;
                ++reads;
            }
            for (size_t l = 0; l < c.linter_count; ++l) {
                const std::optional<Broken> b = broken_component(c, c.linters[l], valid);
                if (!b) continue;
                const Read r = read_of(elements, data_with(b->value));
                const LintReport report = lint_raw(r.raw);
                const std::vector<Problem> found = subject_problems(report, e.ai, ProblemKind::Content);
                ASSERT_EQ(found.size(), 1u) << e.ai << " " << linter_name(c.linters[l]) << ": " << r.raw
                                            << problems_text(report);
                EXPECT_EQ(found[0].linter, c.linters[l]) << r.raw << problems_text(report);
                EXPECT_EQ(found[0].lint, b->error) << r.raw << problems_text(report);
                EXPECT_EQ(found[0].position, r.subject_data + offset + b->position) << r.raw << problems_text(report);
                const LintReport hri = lint_hri(r.hri);
                EXPECT_EQ(subject_problems(hri, e.ai, ProblemKind::Content).size(), 1u) << r.hri;
                linters_broken.insert(c.linters[l]);
                ++reads;
            }
            offset += valid.size();
        }
        // The data one character too long, and (unless it is one character) one too short.
        const std::string longest = valid_data(e, true, 1);
        {
            const Read r = read_of(elements, longest + fill(e.components[e.component_count - 1].cset,
                                                            e.max_length() - longest.size() + 1));
            const LintReport report = lint_hri(r.hri);
            EXPECT_EQ(subject_problems(report, e.ai, ProblemKind::TooLong).size(), 1u) << r.hri << problems_text(report);
        }
        const std::string shortest = valid_data(e, false, 0);
        if (shortest.size() > 1 && e.min_length() == e.max_length()) {
            const Read r = read_of(elements, shortest.substr(0, shortest.size() - 1));
            const LintReport report = lint_hri(r.hri);
            EXPECT_EQ(subject_problems(report, e.ai, ProblemKind::TooShort).size(), 1u) << r.hri << problems_text(report);
        }
    }
    // Every linter of the dictionary was broken at least once, but gcppos2:
    // the dictionary gives it digits only, which hold a prefix wherever they
    // are long enough (its own cases are in lint_test.cpp).
    std::set<Linter> named;
    for (const AiEntry &e : today.entries())
        for (size_t k = 0; k < e.component_count; ++k)
            for (size_t l = 0; l < e.components[k].linter_count; ++l) named.insert(e.components[k].linters[l]);
    for (Linter l : named)
        EXPECT_EQ(linters_broken.count(l), l == Linter::gcppos2 ? 0u : 1u) << linter_name(l);
    EXPECT_EQ(named.size(), kLinterCount);
    EXPECT_GT(reads, today.entries().size());
}

// Every req= attribute: the read refused without what it asks for, naming the AI.
TEST(Gs1Dictionary, EveryRequirementIsRefusedWhenUnmet) {
    for (const AiEntry &e : today.entries()) {
        if (e.requirements.empty()) continue;
        const LintReport alone = lint_hri("(" + e.ai + ")" + hri_escaped(valid_data(e, false, 1)));
        const std::vector<Problem> found = subject_problems(alone, e.ai, ProblemKind::Requires);
        EXPECT_EQ(found.size(), e.requirements.size()) << e.ai << problems_text(alone);
    }
}

// Every ex= attribute: the AI beside each AI it excludes.
TEST(Gs1Dictionary, EveryExclusionIsRefused) {
    size_t pairs = 0;
    for (const AiEntry &e : today.entries()) {
        for (const AiPattern &x : e.excludes) {
            for (const AiEntry &other : today.entries()) {
                if (other.ai == e.ai || !x.matches(other.ai)) continue;
                const std::string hri = "(" + e.ai + ")" + hri_escaped(valid_data(e, false, 1)) + "(" + other.ai + ")" +
                                        hri_escaped(valid_data(other, false, 1));
                const LintReport r = lint_hri(hri);
                size_t excludes = 0;
                for (const Problem &p : r.problems) excludes += p.kind == ProblemKind::Excludes;
                EXPECT_EQ(excludes, 1u) << hri << problems_text(r);
                ++pairs;
                break;  // one AI per pattern
            }
        }
    }
    EXPECT_GT(pairs, 100u);
}

}  // namespace
