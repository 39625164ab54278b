// Text helpers: escaping, C escapes, HRI input.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "common/text.h"

namespace scanhost {

std::string escape_bytes(const std::vector<uint8_t> &bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t c : bytes) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += char(c);
            } else {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            }
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

namespace {

// The escape at text[i] (a backslash), appended to out; returns the index of
// its last character. \xHH takes one or two hex digits (never more, so
// "\x1dA" is GS then 'A'). With `parentheses`, \( and \) stand for
// themselves (the bracketed form's data).
size_t unescape_at(const std::string &text, size_t i, std::vector<uint8_t> &out, bool parentheses) {
    if (++i == text.size()) throw std::invalid_argument("escape at the end of \"" + text + "\"");
    switch (text[i]) {
    case 't': out.push_back('\t'); break;
    case 'r': out.push_back('\r'); break;
    case 'n': out.push_back('\n'); break;
    case '0': out.push_back(0); break;
    case '\\': out.push_back('\\'); break;
    case '"': out.push_back('"'); break;
    case 'x': {
        int v = 0, n = 0;
        while (n < 2 && i + 1 < text.size() && hex_digit(text[i + 1]) >= 0) v = v * 16 + hex_digit(text[++i]), ++n;
        if (n == 0) throw std::invalid_argument("\\x without hex digits in \"" + text + "\"");
        out.push_back(uint8_t(v));
        break;
    }
    case '(':
    case ')':
        if (parentheses) {
            out.push_back(uint8_t(text[i]));
            break;
        }
        [[fallthrough]];
    default:
        throw std::invalid_argument(std::string("unknown escape \\") + text[i] + " in \"" + text + "\"");
    }
    return i;
}

}  // namespace

std::vector<uint8_t> unescape(const std::string &text) {
    std::vector<uint8_t> out;
    out.reserve(text.size());  // an escape only ever makes fewer bytes
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\')
            i = unescape_at(text, i, out, false);
        else
            out.push_back(uint8_t(text[i]));
    }
    return out;
}

// Total length (AI included) of the element strings whose AI's first two
// digits fix the length; every other element is variable-length.
int predefined_length(const std::string &ai) {
    static const struct {
        const char *prefix;
        int length;
    } table[] = {{"00", 20}, {"01", 16}, {"02", 16}, {"03", 16}, {"04", 18}, {"11", 8},  {"12", 8},
                 {"13", 8},  {"14", 8},  {"15", 8},  {"16", 8},  {"17", 8},  {"18", 8},  {"19", 8},
                 {"20", 4},  {"31", 10}, {"32", 10}, {"33", 10}, {"34", 10}, {"35", 10}, {"36", 10},
                 {"41", 16}};
    for (const auto &row : table)
        if (ai.compare(0, 2, row.prefix) == 0) return row.length;
    return 0;
}

// "(01)04912345678904(10)ABC": an AI of two to four digits in parentheses,
// then its data up to the next '(' or the end; the data takes the escapes
// of the escape form, and \( for a parenthesis of its own.
std::vector<HriElement> hri_elements(const std::string &hri) {
    if (hri.empty() || hri[0] != '(') throw std::invalid_argument("HRI text must start with '(': \"" + hri + "\"");
    std::vector<HriElement> out;
    size_t i = 0;
    while (i < hri.size()) {
        size_t close = hri.find(')', i);
        if (close == std::string::npos) throw std::invalid_argument("unclosed '(' in \"" + hri + "\"");
        HriElement e;
        e.ai = hri.substr(i + 1, close - i - 1);
        e.ai_offset = i + 1;
        const bool digits = std::all_of(e.ai.begin(), e.ai.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (e.ai.size() < 2 || e.ai.size() > 4 || !digits)
            throw std::invalid_argument("AI \"" + e.ai + "\" is not 2 to 4 digits in \"" + hri + "\"");
        for (i = close + 1; i < hri.size() && hri[i] != '('; ++i) {
            e.offsets.push_back(i);
            if (hri[i] == '\\')
                i = unescape_at(hri, i, e.data, true);
            else
                e.data.push_back(uint8_t(hri[i]));
        }
        if (e.data.empty())
            throw std::invalid_argument("(" + e.ai + ") has no data in \"" + hri + "\"");
        e.offsets.push_back(i);
        out.push_back(std::move(e));
    }
    return out;
}

// A GS (0x1d) follows each variable-length element that is not the last.
std::vector<uint8_t> hri_to_raw(const std::string &hri) {
    const std::vector<HriElement> elements = hri_elements(hri);
    std::vector<uint8_t> out;
    for (size_t k = 0; k < elements.size(); ++k) {
        const HriElement &e = elements[k];
        out.insert(out.end(), e.ai.begin(), e.ai.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
        if (!predefined_length(e.ai) && k + 1 < elements.size()) out.push_back(0x1d);
    }
    return out;
}

}  // namespace scanhost
