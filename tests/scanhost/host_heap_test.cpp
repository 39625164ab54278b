// The host heap alone: slots and guard pages, the access check, canaries,
// poison, quarantine, refusals and the accounting of a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "machine/host_heap.h"

using namespace scanhost;

namespace {

constexpr uint32_t kBase = 0x40000000;

struct Heap {
    HostHeap heap{kBase, 16u << 20, 64u << 10, HostHeap::kFreshFill};
    HeapStats call;
    Heap() { heap.begin_call(call); }
    uint8_t *at(uint32_t a) { return heap.host() + (a - kBase); }
};

TEST(HostHeap, EachBlockEndsItsSlotRightBeforeAGuardPage) {
    Heap h;
    std::vector<std::pair<uint32_t, uint32_t>> opened;
    h.heap.on_open([&](uint32_t base, uint32_t size) { opened.emplace_back(base, size); });
    uint32_t a = h.heap.malloc(13), b = h.heap.malloc(5000);
    EXPECT_EQ(a % 8, 0u);
    EXPECT_EQ((a + 16) % HostHeap::kPage, 0u);  // 13 rounded to 16 ends the page
    EXPECT_EQ((b + 5000) % HostHeap::kPage, 0u);
    EXPECT_EQ(opened, (std::vector<std::pair<uint32_t, uint32_t>>{{a + 16 - 4096, 4096}, {b + 5000 - 8192, 8192}}));
    struct Access {
        uint32_t address, size;
        bool allowed;
    } table[] = {
        {a, 13, true},      {a, 16, true},       // the slack is inside the rounded block
        {a + 15, 1, true},  {a + 16, 1, false},  // one byte past the rounded end: the guard page
        {a + 12, 8, false}, {b, 5000, true},     // straddling the end; a block of two pages
        {b + 5000, 1, false},
    };
    for (const Access &t : table) EXPECT_EQ(h.heap.allows(t.address, t.size), t.allowed) << std::hex << t.address;
    uint32_t zero = h.heap.malloc(0);
    EXPECT_NE(zero, 0u);
    EXPECT_FALSE(h.heap.allows(zero, 1));  // a block of 0 bytes: its first byte is the guard page's
    char name[16];
    std::snprintf(name, sizeof name, "0x%08x", a);
    EXPECT_EQ(h.heap.describe(a + 16), std::string("3 bytes past the end of host-heap block ") + name + " (13 bytes)");
    EXPECT_EQ(h.heap.describe(a - 4), std::string("4 bytes before host-heap block ") + name + " (13 bytes)");
}

TEST(HostHeap, FillsCanariesAndPoison) {
    Heap h;
    uint32_t a = h.heap.malloc(5);
    EXPECT_EQ(std::vector<uint8_t>(h.at(a), h.at(a) + 8),
              (std::vector<uint8_t>{0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xFB, 0xFB, 0xFB}));
    uint32_t c = h.heap.calloc(3, 4);
    EXPECT_EQ(std::vector<uint8_t>(h.at(c), h.at(c) + 12), std::vector<uint8_t>(12, 0));
    h.at(a)[6] = 0;  // inside the slack
    h.heap.free(a);
    EXPECT_EQ(h.call.written_past_end, std::vector<uint32_t>{a});
    EXPECT_EQ(std::vector<uint8_t>(h.at(a), h.at(a) + 5), std::vector<uint8_t>(5, 0xDD));
    h.at(a)[1] = 7;  // after the release
    h.heap.end_call();
    EXPECT_EQ(h.call.written_after_release, std::vector<uint32_t>{a});
    EXPECT_EQ(h.call.unreleased, (std::vector<std::pair<uint32_t, uint32_t>>{{c, 12}}));
}

TEST(HostHeap, ReleasedPlacesRestBeforeTheyServeAgain) {
    Heap h;
    std::vector<uint32_t> seen;
    for (size_t i = 0; i <= HostHeap::kQuarantine; ++i) {
        uint32_t a = h.heap.malloc(16);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), a), 0);
        seen.push_back(a);
        h.heap.free(a);
    }
    EXPECT_EQ(h.heap.malloc(16), seen.front());
}

TEST(HostHeap, BadReleasesRefusalsAndTheByteLimit) {
    Heap h;
    uint32_t a = h.heap.malloc(8);
    h.heap.free(a - 8);
    h.heap.free(a);
    h.heap.free(a);
    h.heap.free(0);
    EXPECT_EQ(h.call.bad_releases, (std::vector<uint32_t>{a - 8, a}));
    EXPECT_EQ(h.heap.malloc(65u << 10), 0u);   // past the byte limit
    EXPECT_EQ(h.heap.calloc(1u << 16, 1u << 16), 0u);  // count * size overflows
    h.heap.set_refusal({false, 2});
    EXPECT_NE(h.heap.malloc(1), 0u);
    EXPECT_EQ(h.heap.malloc(1), 0u);
    EXPECT_NE(h.heap.malloc(1), 0u);
    EXPECT_EQ(h.call.refused, 3u);
    uint32_t r = h.heap.malloc(4);
    std::memcpy(h.at(r), "abcd", 4);
    uint32_t moved = h.heap.realloc(r, 100);
    EXPECT_NE(moved, r);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(h.at(moved)), 4), "abcd");
    EXPECT_TRUE(h.heap.allows(moved + 100, 4));  // the slack of 100 rounded to 104
    EXPECT_FALSE(h.heap.allows(moved + 104, 1));
}

// Fresh space runs out: the oldest released slot large enough serves.
TEST(HostHeap, AFullRegionReusesLargerReleasedSlots) {
    HostHeap heap(kBase, 5 * HostHeap::kPage, 1u << 20, -1);
    HeapStats call;
    heap.begin_call(call);
    uint32_t big = heap.malloc(6000);  // two pages and a guard
    heap.free(big);
    heap.malloc(100);  // fresh space: the released slot rests
    uint32_t small = heap.malloc(600);
    EXPECT_EQ((small + 600) % HostHeap::kPage, 0u);
    EXPECT_EQ((small + 600) & ~(HostHeap::kPage - 1), (big + 6000) & ~(HostHeap::kPage - 1));
    EXPECT_FALSE(heap.allows(small + 600, 1));
    EXPECT_EQ(heap.malloc(900), 0u);
}

TEST(HostHeap, TensOfThousandsOfLiveBlocks) {
    HostHeap heap(kBase, 0x30000000, 16u << 20, HostHeap::kFreshFill);
    HeapStats call;
    heap.begin_call(call);
    std::vector<uint32_t> blocks;
    for (int i = 0; i < 20000; ++i) blocks.push_back(heap.malloc(16));
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 0u), 0);
    for (uint32_t a : blocks) ASSERT_TRUE(heap.allows(a, 16) && !heap.allows(a + 16, 1));
    heap.end_call();
    EXPECT_EQ(call.live_blocks, 20000u);
    EXPECT_EQ(call.unreleased.size(), 20000u);
}

}  // namespace
