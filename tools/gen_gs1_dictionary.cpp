// Generates scanhost's table of today's GS1 Application Identifiers from the
// GS1 Barcode Syntax Dictionary (third_party/gs1-syntax-dictionary), at
// build time: a newer release of the file is dropped in and the table
// follows. Every entry line becomes one row per AI (a range such as
// 3100-3105 gives six), each with its format components, its attributes
// and its title.
//
// The file is read strictly: a line that does not parse, an unknown flag, a
// component of another shape, a range over AIs of different lengths, an AI
// listed twice, a release line missing or no entry at all stops the tool with
// the file, the line and the reason. An unknown linter name stops the
// compiler instead (every name becomes an enumerator of gs1rules::Linter).
//
// Usage: gen_gs1_dictionary DICTIONARY OUTPUT
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Component {
    char cset = 0;
    int min = 0, max = 0;
    bool optional = false;
    std::vector<std::string> linters;
};

struct Entry {
    std::string first, last;  // the AI, or the ends of a range
    bool fixed = false;       // '*': predefined length, no separator after it
    bool dl_attribute = false;  // '?': a GS1 Digital Link data attribute
    std::vector<Component> components;
    std::vector<std::string> req, ex;  // each req= or ex= attribute's value
    bool dlpkey = false;
    std::string dlpkey_value;
    std::string title;
    int line = 0;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool all_digits(const std::string &s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::vector<std::string> split(const std::string &s, char by) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) out.push_back(part);
    if (!s.empty() && s.back() == by) out.push_back("");
    return out;
}

// "N18", "X..20", "[N3]": the type, then the linters after commas.
bool parse_component(const std::string &token, Component &c) {
    std::vector<std::string> parts = split(token, ',');
    std::string type = parts[0];
    if (type.size() >= 2 && type.front() == '[' && type.back() == ']') {
        c.optional = true;
        type = type.substr(1, type.size() - 2);
    }
    if (type.size() < 2 || std::string("NXYZ").find(type[0]) == std::string::npos) return false;
    c.cset = type[0];
    std::string length = type.substr(1);
    const bool variable = length.rfind("..", 0) == 0;
    if (variable) length = length.substr(2);
    if (!all_digits(length) || length.size() > 2) return false;
    c.max = std::stoi(length);
    c.min = variable ? 1 : c.max;
    if (c.max == 0) return false;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string &l = parts[i];
        if (l.empty()) return false;
        for (char ch : l)
            if (!std::islower(static_cast<unsigned char>(ch)) && !std::isdigit(static_cast<unsigned char>(ch)))
                return false;
        c.linters.push_back(l);
    }
    return true;
}

bool looks_like_component(const std::string &token) {
    const char c = token[0] == '[' && token.size() > 1 ? token[1] : token[0];
    return std::string("NXYZ").find(c) != std::string::npos && token.find('=') == std::string::npos;
}

// An AI list of an attribute: "01+21,02,35nn", alternatives of '+' groups,
// each AI two to four digits where 'n' stands for any digit.
bool valid_ai_list(const std::string &v, bool groups) {
    if (v.empty()) return false;
    for (const std::string &alt : split(v, ',')) {
        for (const std::string &ai : split(alt, '+')) {
            if (ai.size() < 2 || ai.size() > 4) return false;
            for (char c : ai)
                if (!std::isdigit(static_cast<unsigned char>(c)) && c != 'n') return false;
        }
        if (!groups && alt.find('+') != std::string::npos) return false;
    }
    return true;
}

Entry parse_entry(const std::string &text, int line) {
    Entry e;
    e.line = line;
    std::string body = text;
    if (size_t hash = text.find('#'); hash != std::string::npos) {
        e.title = trim(text.substr(hash + 1));
        body = text.substr(0, hash);
    }
    std::istringstream in(body);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    if (tokens.size() < 2) throw Failure("an entry needs an AI and a format");
    // The AI or range.
    const std::vector<std::string> ends = split(tokens[0], '-');
    if (ends.size() > 2 || !all_digits(ends[0]) || (ends.size() == 2 && !all_digits(ends[1])))
        throw Failure("\"" + tokens[0] + "\" is no AI or range of AIs");
    e.first = ends[0];
    e.last = ends.size() == 2 ? ends[1] : ends[0];
    if (e.first.size() < 2 || e.first.size() > 4 || e.last.size() != e.first.size() || e.last < e.first)
        throw Failure("\"" + tokens[0] + "\" is no AI or range of AIs of two to four digits");
    size_t i = 1;
    // Flags.
    if (!looks_like_component(tokens[i])) {
        for (char c : tokens[i]) {
            if (c == '*')
                e.fixed = true;
            else if (c == '?')
                e.dl_attribute = true;
            else if (std::string("!\"$%&'()+,-./:;<=>@[\\]^_`{|}~").find(c) != std::string::npos)
                continue;  // allocated, of no meaning yet
            else
                throw Failure("\"" + tokens[i] + "\" holds a flag that is not allocated: " + std::string(1, c));
        }
        ++i;
    }
    // Components.
    for (; i < tokens.size() && looks_like_component(tokens[i]); ++i) {
        Component c;
        if (!parse_component(tokens[i], c)) throw Failure("\"" + tokens[i] + "\" is no format component");
        e.components.push_back(c);
    }
    if (e.components.empty()) throw Failure("no format component");
    bool optional = false;
    for (size_t k = 0; k < e.components.size(); ++k) {
        const Component &c = e.components[k];
        if (optional && !c.optional) throw Failure("a mandatory component follows an optional one");
        optional = optional || c.optional;
        if (c.min != c.max && k + 1 != e.components.size()) throw Failure("a variable-length component is not the last");
    }
    // Attributes.
    for (; i < tokens.size(); ++i) {
        const std::string &t = tokens[i];
        const size_t eq = t.find('=');
        const std::string key = t.substr(0, eq), value = eq == std::string::npos ? "" : t.substr(eq + 1);
        if (key == "req" && valid_ai_list(value, true))
            e.req.push_back(value);
        else if (key == "ex" && valid_ai_list(value, false))
            e.ex.push_back(value);
        else if (key == "dlpkey" && !e.dlpkey) {
            e.dlpkey = true;
            e.dlpkey_value = value;
            for (const std::string &seq : split(value, '|'))
                if (!value.empty() && !valid_ai_list(seq, false)) throw Failure("\"" + t + "\" is no dlpkey list");
        } else
            throw Failure("\"" + t + "\" is no attribute this table knows (req=, ex=, dlpkey)");
    }
    if (e.fixed) {
        for (const Component &c : e.components)
            if (c.optional || c.min != c.max) throw Failure("a predefined-length AI with a variable component");
    }
    return e;
}

std::string quoted(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);  // octal: never runs into the next character
            out += buf;
        } else
            out += char(c);
    }
    return out + "\"";
}

std::string joined(const std::vector<std::string> &v) {
    std::string out;
    for (const std::string &s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

void generate(const std::string &path, std::ostream &out) {
    std::ifstream in(path);
    if (!in) throw Failure(path + ": cannot be opened");
    std::vector<Entry> entries;
    std::string release;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        try {
            const std::string t = trim(text);
            if (t.rfind("# Release:", 0) == 0) release = trim(t.substr(10));
            if (t.empty() || t[0] == '#') continue;
            entries.push_back(parse_entry(t, line));
        } catch (const Failure &f) {
            throw Failure(path + ":" + std::to_string(line) + ": " + f.what());
        }
    }
    if (entries.empty()) throw Failure(path + ": no entries");
    if (release.empty()) throw Failure(path + ": no \"# Release:\" line");

    std::map<std::string, int> seen;
    std::map<std::string, size_t> prefix_length;  // an element string is split by its first two digits
    std::ostringstream components, rows;
    size_t component_count = 0, row_count = 0;
    for (const Entry &e : entries) {
        const size_t first_component = component_count;
        for (const Component &c : e.components) {
            components << "    {Cset::" << c.cset << ", " << c.min << ", " << c.max << ", " << (c.optional ? "true" : "false")
                       << ", " << c.linters.size() << ", {";
            for (size_t k = 0; k < c.linters.size(); ++k) components << (k ? ", " : "") << "Linter::" << c.linters[k];
            components << "}},  // line " << e.line << "\n";
            ++component_count;
        }
        const int width = int(e.first.size());
        for (long n = std::stol(e.first); n <= std::stol(e.last); ++n) {
            std::string ai = std::to_string(n);
            ai.insert(0, size_t(width) - ai.size(), '0');
            if (seen.count(ai))
                throw Failure(path + ":" + std::to_string(e.line) + ": AI " + ai + " is listed on line " +
                              std::to_string(seen[ai]) + " already");
            seen[ai] = e.line;
            const std::string prefix = ai.substr(0, 2);
            if (prefix_length.count(prefix) && prefix_length[prefix] != ai.size())
                throw Failure(path + ":" + std::to_string(e.line) + ": AI " + ai +
                              " differs in length from the other AIs starting with " + prefix);
            prefix_length[prefix] = ai.size();
            rows << "    {" << quoted(ai) << ", " << first_component << ", " << e.components.size() << ", "
                 << (e.fixed ? "true" : "false") << ", " << (e.dl_attribute ? "true" : "false") << ", "
                 << quoted(joined(e.req)) << ", " << quoted(joined(e.ex)) << ", " << (e.dlpkey ? "true" : "false")
                 << ", " << quoted(e.dlpkey_value) << ", " << quoted(e.title) << "},\n";
            ++row_count;
        }
    }
    out << "// Generated by tools/gen_gs1_dictionary.cpp from the GS1 Barcode Syntax Dictionary\n"
           "// (third_party/gs1-syntax-dictionary); do not edit.\n"
        << "constexpr const char kDictionaryRelease[] = " << quoted(release) << ";\n"
        << "constexpr Component kComponents[" << component_count << "] = {\n"
        << components.str() << "};\n"
        << "// ai, first component, components, predefined length, data attribute, req, ex, dlpkey, its\n"
           "// qualifiers, title\n"
        << "constexpr AiRow kRows[" << row_count << "] = {\n"
        << rows.str() << "};\n";
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_gs1_dictionary DICTIONARY OUTPUT\n";
        return 2;
    }
    try {
        std::ostringstream text;
        generate(argv[1], text);
        std::ofstream out(argv[2]);
        out << text.str();
        if (!out.flush()) throw Failure(std::string(argv[2]) + ": cannot be written");
    } catch (const Failure &f) {
        std::cerr << "gen_gs1_dictionary: " << f.what() << "\n";
        return 1;
    }
    return 0;
}
