// JUnit XML and TAP from the cases of a run.
#include "cli/test_report.h"

#include <fmt/format.h>

#include <filesystem>

#include "cli/cli.h"
#include "common/atomic_file.h"

namespace scanhost::cli {

namespace {

// The length of the UTF-8 sequence at `s[i]` and its code point, or 0 when
// the bytes there are no well-formed sequence.
size_t utf8_sequence(const std::string &s, size_t i, uint32_t &cp) {
    const uint8_t c = uint8_t(s[i]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x80 matches no pattern and gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut short by the end of the string is rejected before its missing bytes are read.
    if (!n || i + n > s.size()) return 0;
    // The mask drops the length marker. For the bytes C3 A9, n is 2 and the mask 0x1F, leaving 3;
    // the loop then makes 3 << 6 | 0x29, which is 0xE9.
    cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const uint8_t d = uint8_t(s[i + k]);
        if ((d >> 6) != 2) return 0;
        cp = cp << 6 | (d & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n. C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, too big, surrogate
    return n;
}

// XML 1.0's Char production.
bool xml_char(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string yaml_string(const std::string &text) {
    // A double-quoted YAML scalar; every byte outside printable ASCII as \xHH.
    std::string out = "\"";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // reach the \x format as such.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F)
            out += fmt::format("\\x{:02x}", c);
        else
            out += char(c);
    }
    return out + "\"";
}

// Line breaks become spaces because a test line must stay on one line; a break in a name would
// start a new line of TAP.
std::string tap_description(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '#' || c == '\\') out += '\\';
        out += c == '\n' || c == '\r' ? ' ' : c;
    }
    return out;
}

}  // namespace

std::string xml_escaped(const std::string &text, bool attribute) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = utf8_sequence(text, i, cp);
        // Two cases meet here: malformed bytes, where n is 0, and well-formed characters that XML
        // forbids. The first escapes one byte and tries again at the next, so the loop always
        // advances; the second escapes the whole sequence, U+FFFF becoming \xef\xbf\xbf.
        if (!n || !xml_char(cp)) {
            // A byte XML cannot carry: shown, not dropped.
            for (size_t k = 0; k < std::max<size_t>(n, 1); ++k) out += fmt::format("\\x{:02x}", uint8_t(text[i + k]));
            i += std::max<size_t>(n, 1);
            continue;
        }
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += "&#13;"; break;  // kept in text too, where a parser would turn it into a line feed
        default: out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

std::string junit_xml(const std::string &suite, const std::vector<TestCase> &cases) {
    size_t failures = 0, skipped = 0;
    // A case marked both failed and skipped counts as a failure only, matching the element chosen
    // for it below.
    for (const TestCase &c : cases) failures += c.failed, skipped += c.skipped && !c.failed;
    // The document holds a single suite, so the same counts serve both the outer and the inner
    // element.
    const std::string counts = fmt::format("tests=\"{}\" failures=\"{}\" errors=\"0\" skipped=\"{}\"", cases.size(),
                                           failures, skipped);
    const std::string name = xml_escaped(suite, true);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format("<testsuites name=\"{}\" {}>\n", name, counts);
    out += fmt::format("  <testsuite name=\"{}\" {} time=\"0\">\n", name, counts);
    for (const TestCase &c : cases) {
        out += fmt::format("    <testcase name=\"{}\" classname=\"{}\" time=\"0\"", xml_escaped(c.name, true),
                           xml_escaped(c.classname, true));
        if (!c.failed && !c.skipped) {
            out += "/>\n";
            continue;
        }
        const char *element = c.failed ? "failure" : "skipped";
        out += fmt::format(">\n      <{} message=\"{}\"{}", element, xml_escaped(c.message, true),
                           c.failed ? " type=\"failure\"" : "");
        // Details become the element's body, escaped as text so that their line breaks stay real
        // ones.
        if (c.details.empty())
            out += "/>\n";
        else
            out += fmt::format(">{}</{}>\n", xml_escaped(c.details, false), element);
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

void write_junit(const std::string &path, const std::string &suite, const std::vector<TestCase> &cases) {
    write_file_atomically(path, junit_xml(suite, cases));
}

// The header is printed on construction. A planned count of 0 is still a plan and prints 1..0 at
// once; only an absent one defers the plan to finish.
TapWriter::TapWriter(std::FILE *to, std::optional<size_t> planned) : to_(to), plan_last_(!planned) {
    std::fprintf(to_, "TAP version 13\n");
    if (planned) std::fprintf(to_, "1..%zu\n", *planned);
}

// Call once, after the last case: with a deferred plan each call prints another plan line. With a
// plan given up front it prints nothing, and n_ is not compared with that number.
void TapWriter::finish() {
    if (plan_last_) std::fprintf(to_, "1..%zu\n", n_);
}

void TapWriter::add(const TestCase &c) {
    ++n_;
    std::string line = fmt::format("{} {} - {}", c.failed ? "not ok" : "ok", n_, tap_description(c.name));
    // Appended after the name has been escaped, so this # stays a live directive while any in the
    // name or message do not. A skipped case is still reported as ok.
    if (c.skipped && !c.failed) line += " # SKIP " + tap_description(c.message);
    std::fprintf(to_, "%s\n", line.c_str());
    if (!c.failed) return;
    std::string yaml = "  ---\n  message: " + yaml_string(c.message) + "\n";
    if (!c.classname.empty()) yaml += "  group: " + yaml_string(c.classname) + "\n";
    if (!c.details.empty()) {
        // One quoted string a line, which the YAML subset of TAP readers takes.
        yaml += "  details:\n";
        size_t from = 0;
        // For "a\nb" this yields a, then b, and from ends at 4, past the size of 3. A trailing
        // line feed adds no empty item, but blank lines in the middle are kept as empty strings.
        while (from < c.details.size()) {
            size_t to = c.details.find('\n', from);
            if (to == std::string::npos) to = c.details.size();
            yaml += "    - " + yaml_string(c.details.substr(from, to - from)) + "\n";
            from = to + 1;
        }
    }
    std::fprintf(to_, "%s  ...\n", yaml.c_str());
}

void TapWriter::comment(const std::string &text) { std::fprintf(to_, "# %s\n", text.c_str()); }

CLI::Option *add_junit_option(CLI::App &app, std::string &path, const std::string &cases) {
    return app.add_option("--junit", path, "write a JUnit XML report to FILE: " + cases)
        ->option_text("FILE")
        ->group("Output");
}

namespace {

// Asks the file system rather than comparing text, so two spellings of a path or a link to the
// file count as the same. The error_code overload returns false instead of throwing when a file
// does not exist.
bool same_file(const std::string &a, const std::string &b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

void refuse_overwriting(const std::vector<std::pair<std::string, std::string>> &outputs,
                        const std::vector<std::string> &inputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto &[option, path] = outputs[i];
        if (path.empty()) continue;
        for (const std::string &input : inputs)
            if (input != "-" && same_file(path, input))
                throw UsageError(option + ": " + path + " is an input of this run; writing it would lose it");
        // Each pair of outputs is compared once. The plain text comparison is needed as well,
        // because outputs not yet created cannot be matched by same_file.
        for (size_t j = 0; j < i; ++j)
            if (!outputs[j].second.empty() && (outputs[j].second == path || same_file(outputs[j].second, path)))
                throw UsageError(outputs[j].first + " and " + option + " name the same file, " + path);
    }
}

// With tap on, the version line, and the plan if known, reach stdout during construction, ahead of
// any case.
TestReport::TestReport(std::string junit_path, bool tap, std::optional<size_t> planned) : junit_path_(std::move(junit_path)) {
    if (tap) tap_.emplace(stdout, planned);
}

void TestReport::add(TestCase c) {
    if (tap_) {
        tap_->add(c);
        check_stdout();
    }
    // The move comes last because the TAP writer reads c first. Cases are kept only when a JUnit
    // file was asked for, since that document needs its totals before its first case.
    if (!junit_path_.empty()) cases_.push_back(std::move(c));
}

void TestReport::comment(const std::string &text) {
    if (tap_) tap_->comment(text);
}

// The TAP is ended first, so an exception from writing the JUnit file does not cost it its plan
// line.
void TestReport::finish(const std::string &suite) {
    if (tap_) tap_->finish();
    if (!junit_path_.empty()) write_junit(junit_path_, suite, cases_);
}

}  // namespace scanhost::cli
