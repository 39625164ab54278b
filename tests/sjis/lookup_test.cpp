// Code-point lookup: the search the plugin uses, in its native form (the
// Vandreth suite checks the object's), and the stepwise reference, against a
// plain scan of the table, over every code point.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "stepwise_search.h"
#include "vandreth.h"

namespace {

// Returns just the bytes the search reports, so comparing the vectors checks the length along with
// the code. The search must return at most 2, the size of the buffer.
std::vector<unsigned char> lookup(int (*search)(uint32_t, unsigned char *), uint32_t c) {
    unsigned char out[2] = {0xEE, 0xEE};
    const int n = search(c, out);
    return std::vector<unsigned char>(out, out + n);
}

TEST(Lookup, BothSearchesAgreeWithTheTableForEveryCodePoint) {
    // Built straight from the table without relying on its order, so it can judge both searches. A
    // zero trail marks a one-byte code, which gets a vector of one element.
    std::map<uint32_t, std::vector<unsigned char>> model;
    for (const ChangeSetEntry &e : change_set) {
        std::vector<unsigned char> code = {static_cast<unsigned char>(e.sjis_lead)};
        if (e.sjis_trail) code.push_back(static_cast<unsigned char>(e.sjis_trail));
        model[e.code_point] = code;
    }
    const std::vector<unsigned char> fallback = {0x81, 0x45};
    std::vector<uint32_t> probes;
    // The counter is wider than 16 bits, so it can pass 0xFFFF and end the loop.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) probes.push_back(c);
    // Values beyond 16 bits expose a search that cuts its argument short, as 0x1F600 would become
    // 0xF600. The last one has the top bit set and would be negative in a signed comparison.
    for (uint32_t c : {0x10000u, 0x1F600u, 0x7FFFFFFFu, 0xFFFFFFFFu}) probes.push_back(c);
    for (uint32_t c : probes) {
        const auto it = model.find(c);
        const auto &want = it == model.end() ? fallback : it->second;
        ASSERT_EQ(lookup(SearchChangeSet, c), want) << std::hex << "U+" << c;
        ASSERT_EQ(lookup(SearchChangeSetStepwise, c), want) << std::hex << "U+" << c;
    }
}

TEST(Lookup, EdgesOfTheSearch) {
    struct Case {
        uint32_t code_point;
        std::vector<unsigned char> want;
    };
    // U+91D7 and U+91DA have codes in the opposite order to their code points, so the table cannot
    // be ordered by both. U+30FB gives the fallback pair either way, so its row cannot tell a hit
    // from a miss.
    const Case cases[] = {
        {0x0020, {0x20}},       {0x000D, {0x81, 0x45}}, {0x0000, {0x81, 0x45}}, {0x005C, {0x81, 0x45}},
        {0x007E, {0x81, 0x45}}, {0x00A5, {0x5C}},       {0x203E, {0x7E}},       {0x0041, {0x41}},
        {0x3042, {0x82, 0xA0}}, {0xFF71, {0xB1}},       {0x0391, {0x81, 0x45}}, {0x0410, {0x81, 0x45}},
        {0x30FB, {0x81, 0x45}}, {0xFF61, {0xA1}},       {0xFFE5, {0x81, 0x8F}}, {0xFFE6, {0x81, 0x45}},
        {0xFFFF, {0x81, 0x45}}, {0x91D7, {0xFC, 0xA1}}, {0x91DA, {0xFC, 0xA0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(lookup(SearchChangeSet, c.code_point), c.want) << std::hex << "U+" << c.code_point;
        EXPECT_EQ(lookup(SearchChangeSetStepwise, c.code_point), c.want) << std::hex << "U+" << c.code_point;
    }
    // Every sampled entry of the coarse step, and its neighbours.
    for (int k = 0; k < kChangeSetCount; k += 100)
        for (int i = k > 0 ? k - 1 : 0; i <= k + 1 && i < kChangeSetCount; ++i)
            EXPECT_EQ(lookup(SearchChangeSetStepwise, change_set[i].code_point)[0], change_set[i].sjis_lead)
                << "entry " << i;
}

}  // namespace
