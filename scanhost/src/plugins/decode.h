// Readable forms of the bytes that plugins take and give: Shift-JIS decoded
// to UTF-8, UTF-8 checked, and Vandreth's framed codes read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scanhost {

// Shift-JIS (the CP932 form) as UTF-8; a byte that starts no valid
// character becomes U+FFFD.
std::string sjis_to_utf8(const std::vector<uint8_t> &sjis);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(const std::vector<uint8_t> &bytes);

// The characters of a record: the first byte of every char_size bytes.
std::vector<uint8_t> characters(const std::vector<uint8_t> &data, int char_size);

// One piece of Vandreth's output: a plain byte copied as it was, or a framed
// code (0x03, three or five decimal digits, 0x04) standing for one Shift-JIS
// character.
struct FramedPiece {
    std::vector<uint8_t> raw;    // the output bytes of this piece
    std::vector<uint8_t> sjis;   // the Shift-JIS bytes it stands for; empty when malformed
    std::string text;            // that character in UTF-8
    bool framed = false;
};

// Splits Vandreth's output (one byte per character) back into its pieces.
std::vector<FramedPiece> read_framed_codes(const std::vector<uint8_t> &output);

// The whole output decoded: every piece's character in order.
std::string framed_codes_text(const std::vector<FramedPiece> &pieces);

}  // namespace scanhost
