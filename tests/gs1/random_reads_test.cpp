// Random reads built from dictionary AIs and awkward data, checked two ways:
// invariants of every parse on the native build (under the sanitizers), and
// the same outcome from the checker inside the ARM objects, which differ from
// the native build in char signedness, pointer size and compiler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gs1.h"
#include "native_parse.h"
#include "object_parse.h"
#include "common/text.h"

namespace {

using gs1_cases::Outcome;
using gs1_cases::parse_natively;

bool same(const Outcome &a, const Outcome &b) {
    return a.error == b.error && a.count == b.count && a.slots == b.slots;
}

// Texts that reach deep into the checker: mostly real AIs, data of every
// length around the rows' limits, separators in and out of place, bytes
// outside set 82 (high bytes and a NUL among them), now and then too many elements.
std::string random_read(std::mt19937 &rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char kAlphabet[] = "0123456789012345678901234567890123456789ABCxyz!%_-#@ \x1d\x80\xff";
    std::string text;
    const int elements = pick(10) == 0 ? 25 + pick(10) : 1 + pick(5);
    for (int e = 0; e < elements; ++e) {
        const int row = pick(10) == 0 ? 15 : pick(GS1_DICTIONARY_ROWS);
        text += ai_detail[row].ai;
        const DetailChkRow &chk = detail_chk[row];
        if (chk.indicator == 1) text += static_cast<char>('0' + pick(10));
        const int want = chk.prefix_len + (pick(4) == 0 ? pick(80) : chk.min_len + pick(chk.max_len - chk.min_len + 2));
        for (int i = 0; i < want; ++i)
            text += pick(3) ? static_cast<char>('0' + pick(10)) : kAlphabet[pick(sizeof kAlphabet - 1)];
        if (chk.variable == 1 && pick(4)) text += '\x1d';
    }
    if (pick(20) == 0) text.insert(text.begin() + pick(static_cast<int>(text.size()) + 1), '\0');
    return text;
}

// A read that passed is exactly its elements' AI texts and data, with the
// separators that ended variable-length data taken out.
std::string rebuilt(const Outcome &o) {
    std::string text;
    for (int k = 0; k < o.count; ++k) text += o.slots[k].first + o.slots[k].second;
    return text;
}

std::string without_separators(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\x1d'), text.end());
    return text;
}

constexpr int kModes[] = {0, 2, 3, 4};

TEST(RandomReads, EveryParseKeepsItsInvariants) {
    std::mt19937 rng(20261222);
    int passed = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string read = random_read(rng);
        const int mode = kModes[i % 4];
        const Outcome o = parse_natively(read, mode);
        SCOPED_TRACE("read " + std::to_string(i) + " mode " + std::to_string(mode));
        ASSERT_GE(o.error, 0);
        ASSERT_LE(o.error, 33);
        ASSERT_GE(o.count, 0);
        ASSERT_LE(o.count, GS1_SLOT_COUNT);
        for (int k = o.count; k < GS1_SLOT_COUNT; ++k) EXPECT_EQ(o.slots[k].first + o.slots[k].second, "");
        if (o.error == 0) {
            ++passed;
            EXPECT_EQ(rebuilt(o), without_separators(read));
            for (int k = 0; k < o.count; ++k) EXPECT_FALSE(o.slots[k].second.empty()) << "slot " << k;
        }
    }
    EXPECT_GT(passed, 100) << "the generator should also make good reads";
}

// The checker in the object agrees with the native build on every read.
TEST(RandomReads, TheObjectsAgreeWithTheNativeBuild) {
    std::mt19937 rng(7);
    for (int mode : kModes) {
        scanhost::Machine m(quarlo_test::plugin_object(quarlo_test::check_result_plugin_of_mode(mode)));
        ASSERT_EQ(m.init().ret, 0);
        gs1_cases::ObjectParse parse(m);
        for (int i = 0; i < 400; ++i) {
            const std::string read = random_read(rng);
            const scanhost::CallReport r = parse.parse(read, mode);
            ASSERT_FALSE(r.fault) << r.fault->message;
            ASSERT_TRUE(same(parse.outcome(), parse_natively(read, mode)))
                << "mode " << mode << " read " << scanhost::escape_bytes(parse.text());
        }
    }
}

}  // namespace
