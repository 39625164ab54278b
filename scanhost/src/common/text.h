// Text forms of reads: escapes, and the bracketed form of GS1 element strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scanhost {

// Escapes bytes for display: printable ASCII as is, \t \r \n \\ \" and \xHH otherwise.
std::string escape_bytes(const std::vector<uint8_t> &bytes);
// The value of one hex digit (either case), or -1.
int hex_digit(char c);
// Parses C escapes (\x1d, \t, \r, \n, \0, \\, \") into bytes.
std::vector<uint8_t> unescape(const std::string &text);
// One element of the bracketed form "(01)04912345678904(10)ABC".
struct HriElement {
    std::string ai;
    std::vector<uint8_t> data;    // escapes resolved
    size_t ai_offset = 0;         // of the AI's first digit in the text
    std::vector<size_t> offsets;  // of each data byte in the text, then of the end of the data
};
// The elements of the bracketed form, whose data take the escape form's
// escapes and \( \) for parentheses. Throws std::invalid_argument for a
// text that does not start with '(', an AI that is not 2 to 4 digits, an
// unclosed '(' and an element without data ("(10)(11)...").
std::vector<HriElement> hri_elements(const std::string &hri);
// Turns "(01)04912345678904(10)ABC" into raw element-string text.
std::vector<uint8_t> hri_to_raw(const std::string &hri);
// Total length (AI included) of an element whose AI's first two digits fix
// its length; 0 for a variable-length element.
int predefined_length(const std::string &ai);

}  // namespace scanhost
