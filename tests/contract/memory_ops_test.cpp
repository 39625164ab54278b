// The objects' own block and string primitives, called in the ARM code: every
// length up to a few blocks of eight words, every alignment of either
// address, and no byte written outside the block.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_harness.h"

namespace {

// At 40 bytes a margin is wider than one eight-word step of 32 bytes, so a loop that runs one step
// too far still lands in watched bytes.
constexpr uint32_t kMargin = 40;   // bytes watched on either side of a block
// 140 is 4 * 32 + 12, so the lengths from 0 up give each remainder modulo 32 after zero, one, two
// and three whole steps.
constexpr uint32_t kLongest = 140; // covers the eight-word loops and every tail

// Runs once per plugin named in the instantiation below. Tests put known bytes in the machine's
// memory, call a routine by its symbol name and compare the memory or result with what the host's
// own library, or a table, says.
class MemoryOps : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        machine = std::make_unique<scanhost::Machine>(quarlo_test::plugin_object(GetParam()));
        machine->init();
        // Both word-aligned, with room for every offset.
        area = (machine->scratch(kLongest + 2 * kMargin + 8) + kMargin + 3) & ~3u;
        // Rounding up costs at most 3 bytes and an offset at most 3 more, so the 8 spare bytes
        // cover both. The source gets no margins because the copy test compares only the
        // destination window.
        source = (machine->scratch(kLongest + 8) + 3) & ~3u;
    }
    // A pattern with no repeated byte inside a block, different per call.
    static std::vector<uint8_t> pattern(uint32_t size, uint8_t seed) {
        std::vector<uint8_t> v(size);
        // 7 is odd, so the low byte takes 256 values before one returns; the longest pattern in
        // use is 140 + 2 * 40 = 220 bytes.
        for (uint32_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + 1);
        return v;
    }
    std::unique_ptr<scanhost::Machine> machine;
    // area already lies kMargin bytes inside its allocation, so area - kMargin is still a valid
    // address.
    uint32_t area = 0, source = 0;
};

TEST_P(MemoryOps, MemcpyCopiesEveryLengthAtEveryAlignment) {
    // The 4 extra bytes keep the longest copy at source offset 3 inside the pattern: its last byte
    // is number 142 of 0 to 143.
    const std::vector<uint8_t> from = pattern(kLongest + 4, 3);
    machine->write(source, from);
    for (uint32_t to_off = 0; to_off < 4; ++to_off)
        for (uint32_t from_off = 0; from_off < 4; ++from_off)
            for (uint32_t n = 0; n <= kLongest; ++n) {
                // Old and copied bytes at one position differ by n + 21 - 7 * from_off modulo 256,
                // which is zero only when n is 0, so a skipped byte shows.
                const std::vector<uint8_t> before = pattern(n + 2 * kMargin, static_cast<uint8_t>(n));
                machine->write(area + to_off - kMargin, before);
                const auto r = machine->call("memcpy", {area + to_off, source + from_off, n});
                ASSERT_FALSE(r.fault) << r.fault->message;
                ASSERT_EQ(static_cast<uint32_t>(r.ret), area + to_off);
                ASSERT_TRUE(r.unaligned.empty());
                std::vector<uint8_t> want = before;
                std::memcpy(want.data() + kMargin, from.data() + from_off, n);
                // One comparison covers the lower margin, the copied block and the upper margin.
                ASSERT_EQ(machine->read(area + to_off - kMargin, n + 2 * kMargin), want)
                    << "to +" << to_off << ", from +" << from_off << ", " << n << " bytes";
            }
}

TEST_P(MemoryOps, MemsetFillsEveryLengthAtEveryAlignment) {
    for (uint32_t off = 0; off < 4; ++off)
        for (uint32_t n = 0; n <= kLongest; ++n)
            for (uint32_t byte : {0x00u, 0x2Au, 0x1FFu}) {  // only the low byte counts
                const std::vector<uint8_t> before = pattern(n + 2 * kMargin, static_cast<uint8_t>(n));
                machine->write(area + off - kMargin, before);
                const auto r = machine->call("memset", {area + off, byte, n});
                ASSERT_FALSE(r.fault) << r.fault->message;
                ASSERT_EQ(static_cast<uint32_t>(r.ret), area + off);
                ASSERT_TRUE(r.unaligned.empty());
                std::vector<uint8_t> want = before;
                // 0x1FF is passed to the routine whole, yet the expected fill is 0xFF.
                std::memset(want.data() + kMargin, static_cast<int>(byte & 0xFF), n);
                ASSERT_EQ(machine->read(area + off - kMargin, n + 2 * kMargin), want)
                    << "at +" << off << ", " << n << " bytes of " << byte;
            }
}

TEST_P(MemoryOps, SearchesAndComparisonsAnswerAsTheStandardOnes) {
    machine->write(area, {'A', '1', 0x1D, '1', 0xFF, 0x00, 'x'});
    // The rows cover the first of two matches ('1' at 1 and 3), a match just past the count (0x1D
    // at 2, 'x' at 6) and a count of zero, which finds nothing although 'A' is the first byte.
    struct Find {
        uint32_t byte, count;
        int32_t at;  // -1: not found
    } finds[] = {{'1', 7, 1}, {0x1D, 7, 2}, {0x1D, 2, -1}, {0x1FF, 7, 4}, {'x', 6, -1}, {'A', 0, -1}};
    for (const Find &f : finds)
        EXPECT_EQ(static_cast<uint32_t>(machine->call("memchr", {area, f.byte, f.count}).ret), f.at < 0 ? 0u : area + static_cast<uint32_t>(f.at))
            << f.byte << " in " << f.count;
    EXPECT_EQ(machine->call("strlen", {area}).ret, 5);
    EXPECT_EQ(machine->call("strlen", {area + 5}).ret, 0);

    // The first difference from area is '2' against '1' at index 3, so three bytes compare equal
    // and four make area the smaller.
    machine->write(source, {'A', '1', 0x1D, '2', 0x01});
    struct Compare {
        uint32_t count;
        int sign;
    } compares[] = {{0, 0}, {3, 0}, {4, -1}};
    for (const Compare &c : compares) {
        const int32_t got = static_cast<int32_t>(machine->call("memcmp", {area, source, c.count}).ret);
        // The standard fixes only the sign of memcmp's result, so the value is reduced to -1, 0 or
        // 1 first.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.count;
        const int32_t back = static_cast<int32_t>(machine->call("memcmp", {source, area, c.count}).ret);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.count;
    }
    machine->write(source + 4, {0x00});
    machine->write(area + 4, {0xFF});  // compared as unsigned bytes
    // As signed bytes this would be -1 against 0 and the result negative.
    EXPECT_GT(static_cast<int32_t>(machine->call("memcmp", {area + 4, source + 4, 1}).ret), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, MemoryOps, ::testing::Values("Umbrisa", "Vandreth"),
                         [](const auto &info) { return info.param; });

}  // namespace
