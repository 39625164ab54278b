// Text helpers: escaping, C escapes, HRI input.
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

// \xHH takes one or two hex digits (never more, so "\x1dA" is GS then 'A').
std::vector<uint8_t> unescape(const std::string &text) {
    std::vector<uint8_t> out;
    out.reserve(text.size());  // an escape only ever makes fewer bytes
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out.push_back(uint8_t(c));
            continue;
        }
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
        default:
            throw std::invalid_argument(std::string("unknown escape \\") + text[i] + " in \"" + text + "\"");
        }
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

// "(01)04912345678904(10)ABC" -> "0104912345678904" "10ABC"; a GS (0x1d)
// follows each variable-length element that is not the last.
std::vector<uint8_t> hri_to_raw(const std::string &hri) {
    if (hri.empty() || hri[0] != '(') throw std::invalid_argument("HRI text must start with '(': \"" + hri + "\"");
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < hri.size()) {
        size_t close = hri.find(')', i);
        if (close == std::string::npos) throw std::invalid_argument("unclosed '(' in \"" + hri + "\"");
        std::string ai = hri.substr(i + 1, close - i - 1);
        if (ai.size() < 2 || ai.size() > 4)
            throw std::invalid_argument("AI \"" + ai + "\" is not 2 to 4 digits in \"" + hri + "\"");
        for (char c : ai)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                throw std::invalid_argument("AI \"" + ai + "\" is not 2 to 4 digits in \"" + hri + "\"");
        size_t next = hri.find('(', close + 1);
        if (next == std::string::npos) next = hri.size();
        std::string data = hri.substr(close + 1, next - close - 1);
        out.insert(out.end(), ai.begin(), ai.end());
        out.insert(out.end(), data.begin(), data.end());
        bool fixed = predefined_length(ai) != 0;
        if (!fixed && next < hri.size()) out.push_back(0x1d);
        i = next;
    }
    return out;
}

}  // namespace scanhost
