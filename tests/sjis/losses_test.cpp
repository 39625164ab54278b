// What Shift-JIS could not carry: the host's account of a read, from the
// object's own table, against what the object really sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "plugin_objects.h"
#include "session/sjis_losses.h"
#include "vandreth_cases.h"

namespace {

using scanhost::ShiftJisLoss;
using scanhost::ShiftJisTable;
using vandreth_cases::Bytes;

// Handles code points up to 0xFFFF; a larger one would spill out of the lead byte. Surrogates are
// encoded like any other value. U+3042 gives 0xE3 0x81 0x82.
Bytes utf8(uint32_t c) {
    if (c < 0x80) return {uint8_t(c)};
    if (c < 0x800) return {uint8_t(0xC0 | c >> 6), uint8_t(0x80 | (c & 0x3F))};
    return {uint8_t(0xE0 | c >> 12), uint8_t(0x80 | (c >> 6 & 0x3F)), uint8_t(0x80 | (c & 0x3F))};
}

// Counts matches that do not overlap by moving on a whole needle after each. The needle must not
// be empty, or the step would be zero and the loop would not end on a haystack with data.
size_t occurrences(const Bytes &haystack, const Bytes &needle) {
    size_t n = 0;
    for (auto it = haystack.begin(); (it = std::search(it, haystack.end(), needle.begin(), needle.end())) !=
                                     haystack.end();
         it += needle.size())
        ++n;
    return n;
}

// Gives each test its own copy of the object and the table found in it. Both are held by pointer
// because they come into being in SetUp, not at construction.
class ShiftJisLosses : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_BUILT("Vandreth");
        object_ = std::make_unique<scanhost::PluginObject>(quarlo_test::plugin_object("Vandreth"));
        auto table = ShiftJisTable::find(*object_);
        ASSERT_TRUE(table);
        table_ = std::make_unique<ShiftJisTable>(*table);
    }
    // Declared ahead of table_, so it is destroyed after it.
    std::unique_ptr<scanhost::PluginObject> object_;
    std::unique_ptr<ShiftJisTable> table_;
};

TEST_F(ShiftJisLosses, AgreeWithTheObjectOnEveryCodePointBelowU10000) {
    scanhost::Machine machine(*object_);
    ASSERT_EQ(machine.init().ret, 0);
    const Bytes fallback = vandreth_cases::framed("<33093>");  // 0x81 0x45
    // Even if every character became a seven-byte fallback, 150 of them would give 1050 bytes,
    // below the smallest limit of 150 + 1000. An overflow would replace the output and spoil the
    // count.
    constexpr uint32_t kChunk = 150;
    for (uint32_t first = 0; first < 0x10000; first += kChunk) {
        Bytes input;
        size_t middle_dots = 0;  // the fallback's own character arrives as itself
        for (uint32_t c = first; c < first + kChunk && c < 0x10000; ++c) {
            const Bytes u = utf8(c);
            input.insert(input.end(), u.begin(), u.end());
            middle_dots += c == 0x30FB;  // the fallback's own character
        }
        const auto r = machine.data_edit(input, 1);
        ASSERT_FALSE(r.fault) << r.fault->message;
        ASSERT_TRUE(r.sequences.empty()) << "from U+" << std::hex << first;
        const auto losses = table_->losses(input, 1);
        // The input consists of whole sequences of one to three bytes, so nothing in it can be
        // dropped or cut off.
        ASSERT_TRUE(std::all_of(losses.begin(), losses.end(),
                                [](const ShiftJisLoss &l) { return l.kind == ShiftJisLoss::Kind::Replaced; }));
        // U+30FB yields the fallback's code without being a loss. In the chunk from U+30A2 to
        // U+3137 the output therefore holds one more fallback than there are losses.
        ASSERT_EQ(losses.size() + middle_dots, occurrences(r.data, fallback)) << "from U+" << std::hex << first;
    }
}

TEST_F(ShiftJisLosses, LookAlikesNameTheCharacterThatHasACode) {
    const struct {
        uint32_t from, to;
    } cases[] = {{0x301C, 0xFF5E}, {0x2212, 0xFF0D}, {0x2016, 0x2225}, {0x2014, 0x2015}, {0x00A2, 0xFFE0},
                 {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}, {0x00A6, 0xFFE4}, {0x005C, 0xFF3C}, {0x007E, 0xFF5E}};
    for (const auto &c : cases) {
        // The leading letter moves the character under test to offset 1, so an offset stuck at
        // zero would be noticed.
        Bytes input = {'A'};
        const Bytes u = utf8(c.from);
        input.insert(input.end(), u.begin(), u.end());
        const auto losses = table_->losses(input, 1);
        ASSERT_EQ(losses.size(), 1u) << std::hex << c.from;
        EXPECT_EQ(losses[0].offset, 1u);
        EXPECT_EQ(losses[0].code_point, c.from);
        ASSERT_TRUE(losses[0].look_alike) << std::hex << c.from;
        EXPECT_EQ(*losses[0].look_alike, c.to);
        // The suggestion is of use only if the suggested character itself has a code.
        EXPECT_TRUE(table_->has(c.to));
    }
    const auto wave = table_->losses({0xE3, 0x80, 0x9C}, 1);
    ASSERT_EQ(wave.size(), 1u);
    EXPECT_EQ(wave[0].text, "U+301C \u301C at 0 replaced by 0x81 0x45 (U+FF5E \uFF5E has a code)");
    // A character without a look-alike, and one the table has.
    const auto alpha = table_->losses(utf8(0x0391), 1);
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_FALSE(alpha[0].look_alike);
    EXPECT_TRUE(table_->losses(utf8(0x3042), 1).empty());
}

TEST_F(ShiftJisLosses, DroppedAndCutOffCharacters) {
    const struct {
        Bytes input;
        unsigned char_size;
        std::string want;  // describe() of each loss, one per line
    } cases[] = {
        {{'A', 0xF0, 0x9F, 0x98, 0x80, 'B'}, 1, "U+1F600 \U0001F600 at 1 dropped (four-byte UTF-8)\n"},
        {{'A', 0x80, 'B'}, 1, "byte 0x80 at 1 dropped (no character starts with it)\n"},
        {{0xF0, 'A'}, 1, "byte 0xF0 at 0 dropped (no character starts with it)\n"},
        {{'A', 0xE3, 0x81}, 1, "byte 0xE3 at 1 begins a character the data cuts off: 0x81 0x45\n"},
        {{0x0D, 'A'}, 1, "U+000D at 0 replaced by 0x81 0x45\n"},
        // Two bytes per character: only the first byte of each is read.
        {{'A', 0x00, 0xE3, 0x00, 0x80, 0x00, 0x9C, 0x00}, 2,
         "U+301C \u301C at 1 replaced by 0x81 0x45 (U+FF5E \uFF5E has a code)\n"},
    };
    // Joining the texts checks the number and order of the losses as well: the four-byte character
    // must give one line, not four. Offsets count characters, so in the two-byte case 0xE3 lies at
    // byte 2 but is reported at 1.
    for (const auto &c : cases) {
        std::string got;
        for (const auto &loss : table_->losses(c.input, c.char_size)) got += loss.text + "\n";
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
