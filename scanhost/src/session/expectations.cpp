// Reads' behaviour as lines, the file of expected results, and unified
// diffs of blocks.
#include "session/expectations.h"

#include <algorithm>
#include <sstream>

#include "common/text.h"

namespace scanhost {

namespace {

// Turns what a plugin did with a read into a block of text lines, writes and parses a file of such
// blocks, and compares a later run with it. A read's key is both the first line of its block and
// the value that matches a run to the file. The check is fed one behaviour at a time, remembers
// its answer by key and collects new and differing reads; the whole-file diff and the list of
// reads not run draw on that state, so they are complete only after the last read was added.
std::string quoted(const Bytes &b) { return "\"" + escape_bytes(b) + "\""; }

// A printable character stands for itself and anything else, the space included, becomes two hex
// digits: 'I' gives I, 0x0A gives 0x0A (digits[0], then digits[10]). So the word never holds a
// space, which separates the words of a key.
std::string code_id_word(uint8_t c) {
    if (c > 0x20 && c < 0x7F) return std::string(1, char(c));
    static const char *digits = "0123456789ABCDEF";
    return std::string("0x") + digits[c >> 4] + digits[c & 15];
}

// Pads with zeros and never cuts: 7 gives 007, 1234 stays 1234. The size test keeps the unsigned
// subtraction from wrapping around.
std::string three_digits(unsigned n) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
}

// The name of an indented line: its first word.
std::string field_name(const std::string &line) {
    // A line of blanks only gives an empty name, which the parser uses to refuse it.
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();  // a file saved with CR LF
        lines.push_back(line);
    }
    return lines;
}

// A line's words after its first: `menu "AIERROFF"` -> the bytes.
std::optional<Bytes> quoted_bytes(const std::string &rest) {
    // The length test comes first because a lone quote mark would be both front and back. A
    // malformed escape makes unescape throw, which becomes nullopt here so that the parser can
    // report it with its line number.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return std::nullopt;
    try {
        return unescape(rest.substr(1, rest.size() - 2));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> read_key(const ReadSpec &given) {
    if (!given.bad.empty()) return std::nullopt;
    std::string key = "read " + quoted(given.data) + " code-id " + code_id_word(given.code_id) + " char-size " +
                      std::to_string(given.char_size);
    for (const Bytes &m : given.menus) key += " menu " + quoted(m);
    return key;
}

// Gives nullopt for a line the source could not make a read of, as it has no key. Every line gets
// the two-space indent by which the parser tells a block's lines from its key.
std::optional<Behaviour> behaviour_of(const ReadSpec &given, const ReadResult &r, BehaviourFields fields) {
    auto key = read_key(given);
    if (!key) return std::nullopt;
    Behaviour b;
    b.key = *key;
    auto add = [&](const std::string &name, const std::string &value) { b.lines.push_back("  " + name + " " + value); };
    add("outcome", outcome_name(r.outcome));
    if (r.report && r.report->fault) {
        // Its kind and function, not its addresses, which move with every rebuild.
        static const char *const kinds[] = {"memory", "record overflow", "budget", "cpu"};  // by Fault::Kind
        // Cuts the offset off the symbol: parse+0x1c gives parse. Without a '+', find returns npos
        // and substr keeps the whole name.
        const std::string &at = r.report->fault->pc_symbol;
        add("fault", std::string(kinds[int(r.report->fault->kind)]) + " in " +
                         (at.empty() ? std::string("no function of the object") : at.substr(0, at.find('+'))));
    } else if (r.outcome == Outcome::Stopped || r.outcome == Outcome::Faulted) {
        // Reached when the read was stopped or faulted but no fault was recorded to describe it,
        // so the reason's text stands in.
        add("reason", r.reason);
    }
    if (r.report) {
        const ReadReport &rep = *r.report;
        if (!rep.fault) add("return", std::to_string(rep.ret));  // a stopped call returned nothing
        add("char-count", std::to_string(rep.char_count));
        add("result", quoted(rep.data));
    }
    if (r.verdict) add("verdict", r.verdict->error ? "ERROR " + three_digits(r.verdict->error) : "OK");
    if (r.report) {
        std::string names;
        for (const SequencePlayed &s : r.report->sequences) names += (names.empty() ? "" : " ") + s.name;
        add("sequences", names.empty() ? "none" : names);
        const HeapStats &h = r.report->heap;
        if (fields.heap)
            add("heap", "peak " + std::to_string(h.peak_bytes) + " bytes, " + std::to_string(h.taken) + " taken, " +
                            std::to_string(h.refused) + " refused, " + std::to_string(h.unreleased.size()) +
                            " left");
        // Dropped bytes alone are enough for the line, so output that was cut off entirely still
        // shows.
        if (!r.report->console.empty() || r.report->console_dropped) {
            std::string console = quoted(Bytes(r.report->console.begin(), r.report->console.end()));
            if (r.report->console_dropped) console += " and " + std::to_string(r.report->console_dropped) + " bytes more";
            add("console", console);
        }
    }
    return b;
}

std::vector<std::string> block_lines(const Behaviour &b) {
    std::vector<std::string> lines{b.key};
    lines.insert(lines.end(), b.lines.begin(), b.lines.end());
    return lines;
}

// The counterpart of parse_expectations: the header lines must come before the first block, and
// each block opens with its key unindented.
std::string format_expectations(const std::string &object, const RunContext &context,
                                const std::vector<Behaviour> &reads) {
    std::string out = std::string(kExpectFormat) + " " + std::to_string(kExpectVersion) + "\n";
    out += "# What the plugin did with every read: scanhost check --record writes this file and\n"
           "# scanhost check --expect compares a run with it, read by read, matched by the \"read\" lines.\n";
    out += "object " + object + "\n";
    for (const Bytes &m : context.menus) out += "menu " + quoted(m) + "\n";
    if (!context.heap_refuse.empty()) out += "heap-refuse " + context.heap_refuse + "\n";
    std::map<std::string, bool> written;
    for (const Behaviour &b : reads) {
        // A key may occur once in the file, since the parser refuses a second one; of a repeated
        // read the first behaviour is written.
        if (written[b.key]) continue;
        written[b.key] = true;
        out += "\n";
        for (const std::string &line : block_lines(b)) out += line + "\n";
    }
    return out;
}

Expectations parse_expectations(const std::string &text, const std::string &name) {
    Expectations e;
    e.lines = split_lines(text);
    // Always throws, so the code after a call may rely on the condition that was tested. Line
    // numbers count from 1.
    auto fail = [&](size_t n, const std::string &why) { throw ExpectationsError(name + ":" + std::to_string(n) + ": " + why); };
    const std::string first = std::string(kExpectFormat) + " ";
    // rfind with position 0 tests for a prefix without searching the rest of the line.
    if (e.lines.empty() || e.lines[0].rfind(first, 0) != 0)
        throw ExpectationsError(name + ": not a file of expected results (its first line is not \"" + first + "N\")");
    const std::string version = e.lines[0].substr(first.size());
    // The version is compared as text, so 01 or a trailing space is refused too.
    if (version != std::to_string(kExpectVersion))
        throw ExpectationsError(name + ": format " + kExpectFormat + " " + version + ", but this scanhost reads version " +
                                std::to_string(kExpectVersion));
    for (size_t i = 1; i < e.lines.size(); ++i) {
        const std::string &line = e.lines[i];
        const size_t n = i + 1;
        // Blank lines and comments are skipped anywhere, and neither ends a block. They stay in
        // e.lines, from which the diff takes its context.
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("  ", 0) == 0) {
            if (e.blocks.empty()) fail(n, "an indented line before the first \"read\" line");
            if (field_name(line).empty()) fail(n, "an indented line with nothing on it");
            // Kept verbatim, indent included, because the check compares whole lines with those of
            // behaviour_of.
            e.blocks.back().behaviour.lines.push_back(line);
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t') fail(n, "a line indented otherwise than by two spaces");
        // The line is not indented here, so the word starts at 0 and one space follows it; the
        // size test covers a word standing alone.
        const std::string word = field_name(line), rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
        if (word == "read") {
            // The find lands on the closing quote, and the + 1 keeps it in the substring. If it
            // finds nothing, npos + 1 wraps to 0, the substring is empty and quoted_bytes refuses
            // it. Only the data is checked here, not the words after it.
            if (!quoted_bytes(rest.substr(0, rest.find("\" code-id ") + 1)))
                fail(n, "a \"read\" line whose bytes are not one quoted string");
            // The index is taken before the block is appended, so it is the place the block will
            // get. On a duplicate, emplace leaves the old entry, whose block gives the line to
            // name.
            auto [at, fresh] = e.by_key.emplace(line, e.blocks.size());
            if (!fresh) fail(n, "the same read as line " + std::to_string(e.blocks[at->second].line));
            e.blocks.push_back({{line, {}}, n});
        } else if (!e.blocks.empty()) {
            fail(n, "\"" + word + "\" after the first read (the header ends there)");
        } else if (word == "object") {
            e.object = rest;
        } else if (word == "menu") {
            auto bytes = quoted_bytes(rest);
            if (!bytes) fail(n, "a menu text is one quoted string in the escape form");
            e.context.menus.push_back(*bytes);
        } else if (word == "heap-refuse") {
            e.context.heap_refuse = rest;
        } else {
            fail(n, "\"" + word + "\" is no line of this format (object, menu, heap-refuse, read)");
        }
    }
    return e;
}

namespace {

// The longest common subsequence of two short line lists, as pairs of
// indexes.
std::vector<std::pair<size_t, size_t>> common_lines(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    // len[i][j] is the length of the longest common subsequence of a from i on and b from j on;
    // the extra row and column of zeros stand for an exhausted list. Filled from the end so that
    // the pairs can be read off forwards. Time and memory grow with the product of the sizes.
    std::vector<std::vector<size_t>> len(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            len[i][j] = a[i] == b[j] ? len[i + 1][j + 1] + 1 : std::max(len[i + 1][j], len[i][j + 1]);
    std::vector<std::pair<size_t, size_t>> pairs;
    // On a tie the line of a is skipped: for a = x, y and b = y, x both skips promise one match,
    // so x is passed over and the pair is (1, 0).
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] == b[j])
            pairs.emplace_back(i++, j++);
        else if (len[i + 1][j] >= len[i][j + 1])
            ++i;
        else
            ++j;
    }
    return pairs;
}

// "-14,7": a range of a hunk header; a range of no lines names the line before it.
std::string hunk_range(size_t start, size_t count) {
    return std::to_string(count ? start : start - 1) + (count == 1 ? "" : "," + std::to_string(count));
}

}  // namespace

// Puts both lists whole into a single hunk, with no context trimmed. An empty old list with start
// 1 gives -0,0, the form of a pure addition.
std::string unified_hunk(const std::vector<std::string> &old_lines, const std::vector<std::string> &new_lines,
                         size_t old_start, size_t new_start, const std::string &label) {
    std::string out = "@@ -" + hunk_range(old_start, old_lines.size()) + " +" + hunk_range(new_start, new_lines.size()) +
                      " @@" + (label.empty() ? "" : " " + label) + "\n";
    size_t i = 0, j = 0;
    auto pairs = common_lines(old_lines, new_lines);
    // An end pair past both lists flushes the lines after the last match; the test on pi below
    // keeps it from being printed as a common line.
    pairs.emplace_back(old_lines.size(), new_lines.size());
    for (auto [pi, pj] : pairs) {
        for (; i < pi; ++i) out += "-" + old_lines[i] + "\n";
        for (; j < pj; ++j) out += "+" + new_lines[j] + "\n";
        if (pi < old_lines.size()) out += " " + old_lines[pi] + "\n", ++i, ++j;
    }
    return out;
}

// Lines of the same name are joined before comparing, and a field missing on one side counts as
// empty there. Names come in the order of a, then those only b has. Blocks that differ just in the
// order of their fields give an empty list.
std::vector<std::string> differing_fields(const Behaviour &a, const Behaviour &b) {
    std::map<std::string, std::string> left, right;
    for (const std::string &l : a.lines) left[field_name(l)] += l + "\n";
    for (const std::string &l : b.lines) right[field_name(l)] += l + "\n";
    std::vector<std::string> names;
    for (const auto *side : {&a.lines, &b.lines})
        for (const std::string &l : *side) {
            const std::string f = field_name(l);
            if (left[f] != right[f] && std::find(names.begin(), names.end(), f) == names.end()) names.push_back(f);
        }
    return names;
}

Expectation ExpectationCheck::add(const Behaviour &run, const std::string &label) {
    // A repeated read gets the first answer without its lines being compared again, and enters
    // added_ or changed_ once, so the diff shows it once. The last hunk and fields are restored
    // because they belong to the latest call.
    if (auto seen = seen_.find(run.key); seen != seen_.end()) {
        last_hunk_ = seen->second.hunk, last_fields_ = seen->second.fields;
        return seen->second.expectation;
    }
    last_hunk_.clear();
    last_fields_.clear();
    auto found = expected_.by_key.find(run.key);
    Expectation e = Expectation::Same;
    if (found == expected_.by_key.end()) {
        e = Expectation::New;
        added_.emplace_back(run, label);
        last_hunk_ = unified_hunk({}, block_lines(run), 1, 1, label);
    } else if (const Expectations::Block &b = expected_.blocks[found->second]; b.behaviour.lines != run.lines) {
        e = Expectation::Differs;
        changed_.emplace(found->second, std::make_pair(run, label));
        last_hunk_ = unified_hunk(block_lines(b.behaviour), block_lines(run), b.line, b.line, label);
        last_fields_ = differing_fields(b.behaviour, run);
    }
    // Stored for a matching read as well, since not_run takes a key absent from seen_ for a read
    // that was not run.
    seen_.emplace(run.key, Answer{e, last_hunk_, last_fields_});
    return e;
}

namespace {

// A line of an edit script: kept (' '), removed ('-') or added ('+'); the
// label of a change names its read.
struct EditLine {
    char op;
    // Neither pointer owns its string: the lines and labels must outlive the script and stay where
    // they are.
    const std::string *text;
    const std::string *label;
};

void append_edit(std::vector<EditLine> &script, const std::vector<std::string> &a, const std::vector<std::string> &b,
                 const std::string *label) {
    size_t i = 0, j = 0;
    auto pairs = common_lines(a, b);
    pairs.emplace_back(a.size(), b.size());
    for (auto [pi, pj] : pairs) {
        for (; i < pi; ++i) script.push_back({'-', &a[i], label});
        for (; j < pj; ++j) script.push_back({'+', &b[j], label});
        if (pi < a.size()) script.push_back({' ', &a[pi], nullptr}), ++i, ++j;
    }
}

// The hunks of an edit script as diff -u makes them: three lines of context,
// hunks whose context would touch joined.
std::string hunks(const std::vector<EditLine> &script, size_t context = 3) {
    std::vector<size_t> old_no(script.size() + 1), new_no(script.size() + 1);  // line numbers before each entry
    old_no[0] = new_no[0] = 1;
    for (size_t k = 0; k < script.size(); ++k) {
        // An added line does not advance the old file's number, nor a removed one the new file's;
        // a kept line advances both.
        old_no[k + 1] = old_no[k] + (script[k].op != '+');
        new_no[k + 1] = new_no[k] + (script[k].op != '-');
    }
    std::string out;
    for (size_t k = 0; k < script.size();) {
        if (script[k].op == ' ') {
            ++k;
            continue;
        }
        const size_t begin = k > context ? k - context : 0;
        size_t end = k;  // one past the last change of the hunk
        // Two changes with up to six kept lines between them share a hunk. With a change at entry
        // 10, end is 11: a change at 17 joins, while one at 18 does not, as the first hunk stops
        // before 14 and the next begins at 15. So hunks never overlap.
        for (size_t m = k; m < script.size() && m <= end + 2 * context; ++m)
            if (script[m].op != ' ') end = m + 1;
        const size_t stop = std::min(script.size(), end + context);
        const size_t old_count = old_no[stop] - old_no[begin], new_count = new_no[stop] - new_no[begin];
        out += "@@ -" + hunk_range(old_no[begin], old_count) + " +" + hunk_range(new_no[begin], new_count) + " @@";
        // The reads whose lines the hunk changes.
        std::string labels;
        const std::string *last = nullptr;
        // Labels are compared by address, so a run of changes of one read names it once.
        for (size_t m = k; m < end; ++m)
            if (script[m].op != ' ' && script[m].label && script[m].label != last)
                labels += (labels.empty() ? " " : ", ") + *script[m].label, last = script[m].label;
        out += labels + "\n";
        for (size_t m = begin; m < stop; ++m) out += script[m].op + *script[m].text + "\n";
        k = stop;
    }
    return out;
}

}  // namespace

std::string ExpectationCheck::diff(const std::string &old_name, const std::string &new_name) const {
    // Recorded reads that were not run do not count as differences; in a diff they are kept lines,
    // not removals.
    if (changed_.empty() && added_.empty()) return "";
    // The file as it is, each differing block replaced by the run's version,
    // and the new reads after its last line, each after a blank line.
    std::vector<EditLine> script;
    std::vector<std::vector<std::string>> kept;  // the lines the script points into
    // Two lists for each changed read and one for all the added ones. Without the room, the second
    // emplace_back of a round could reallocate and leave the reference a dangling.
    kept.reserve(changed_.size() * 2 + 1);
    size_t line = 1;
    // line only moves forward, so the blocks must come in file order, by ascending index. It
    // counts from 1, hence the line - 1 into the file's lines.
    for (const auto &[index, run] : changed_) {
        const Expectations::Block &b = expected_.blocks[index];
        for (; line < b.line; ++line) script.push_back({' ', &expected_.lines[line - 1], nullptr});
        const std::vector<std::string> &a = kept.emplace_back(block_lines(b.behaviour));
        append_edit(script, a, kept.emplace_back(block_lines(run.first)), &run.second);
        line += a.size();
    }
    for (; line <= expected_.lines.size(); ++line) script.push_back({' ', &expected_.lines[line - 1], nullptr});
    static const std::string blank;
    std::vector<std::string> &added = kept.emplace_back();
    for (const auto &[run, label] : added_) {
        added.push_back(blank);
        for (const std::string &l : block_lines(run)) added.push_back(l);
    }
    // A second pass, because pointers taken while added was still growing would dangle once it
    // reallocated. k runs on across the reads, and the + 1 counts the blank line before each
    // block.
    size_t k = 0;
    for (const auto &[run, label] : added_) {
        for (size_t n = 0; n < block_lines(run).size() + 1; ++n) script.push_back({'+', &added[k++], &label});
    }
    return "--- " + old_name + "\n+++ " + new_name + "\n" + hunks(script);
}

std::vector<const Expectations::Block *> ExpectationCheck::not_run() const {
    std::vector<const Expectations::Block *> blocks;
    // Goes through the blocks rather than the keys, so the result is in file order. The pointers
    // lead into expected_ and hold as long as its blocks do.
    for (const Expectations::Block &b : expected_.blocks)
        if (!seen_.count(b.behaviour.key)) blocks.push_back(&b);
    return blocks;
}

}  // namespace scanhost
