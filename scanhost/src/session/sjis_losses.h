// What a Shift-JIS deliverable could not carry in a read: the characters its
// code-point table `change_set` lacks (sent as the fallback code), those cut
// off by the end of the data, and the bytes it drops. The table is read out of
// the object itself; the text is decoded as the deliverable decodes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loader/plugin_object.h"

namespace scanhost {

struct ShiftJisLoss {
    enum class Kind {
        Replaced,  // no entry: the fallback code in its place
        CutOff,    // a character cut off by the end of the data: the fallback code
        Dropped,   // a four-byte character or a stray byte: nothing in its place
    };
    Kind kind = Kind::Replaced;
    unsigned offset = 0;        // character offset in the read (bytes / char_size)
    unsigned length = 1;        // characters of the read it takes (Dropped: 4 for a whole one)
    uint32_t code_point = 0;    // Dropped without a whole character: the byte
    bool whole = true;          // Dropped: code_point is a four-byte character
    std::optional<uint32_t> look_alike;  // a character the table has that looks the same
    // One line: "U+301C 〜 at 3 replaced by 0x81 0x45 (U+FF5E ～ has a code)".
    std::string text;
};

// "replaced", "cut off", "dropped".
const char *loss_kind_name(ShiftJisLoss::Kind kind);

class ShiftJisTable {
public:
    // A table not known: every character counts as carried, and only cut-off
    // and dropped characters are losses.
    ShiftJisTable() = default;
    // Nullopt when the object has no code-point table.
    static std::optional<ShiftJisTable> find(const PluginObject &object);

    bool has(uint32_t code_point) const;
    // The fallback code, as the object defines it (0x81 0x45 in Vandreth).
    const uint8_t *fallback() const { return fallback_; }

    // Every loss of a read, in text order.
    std::vector<ShiftJisLoss> losses(const std::vector<uint8_t> &data, unsigned char_size) const;

private:
    std::string describe(const ShiftJisLoss &loss) const;
    bool known_ = false;
    std::vector<uint32_t> code_points_;  // sorted, as in the object
    uint8_t fallback_[2] = {0, 0};
};

// The character offsets of the read that the losses drop, one by one.
std::vector<size_t> dropped_offsets(const std::vector<ShiftJisLoss> &losses);

}  // namespace scanhost
