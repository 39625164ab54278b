// Every read of a small corpus, in both character forms, with the k-th heap
// request refused for every k up to one past the requests a clean read
// makes. A refusal gives that block's result and console line, leaves
// the record as it was and releases every block taken; a k past the last
// request changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_harness.h"

namespace {

using gs1_output::Plugin;
using gs1_output::shown;

// What refusing the k-th request of a read gives, in the order the blocks are
// taken: GS1 slot array, narrowed copy, output buffer; Vandreth output
// buffer, Shift-JIS buffer.
struct Refusal {
    int32_t ret;
    std::string line;  // after the entry line
};
const std::vector<Refusal> kGs1Refusals = {
    {-1, "Malloc div_check error\r\n"},
    {-1, "Malloc bcd_buf error\r\n"},
    {0, "Malloc out_buf error\r\n"},
};
const std::vector<Refusal> kVandrethRefusals = {{-1, ""}, {-1, ""}};

const std::string kEntryLine = "\r\nQuarloPluginDataEdit\r\n";

const std::vector<std::string> kGs1Reads = {
    "0104912345678904" "10ABC",                      // passes
    "0104912345678904" "17251231" "21X1" GS "10L",   // passes, separator inside
    "0104912345678905",                              // wrong check digit
    "9",                                             // no AI
};
const std::vector<std::string> kVandrethReads = {"AB1", "\xE3\x81\x82\xEF\xBD\xB1", std::string(251, '1')};

std::vector<uint8_t> in_form(const std::string &text, int32_t char_size) {
    return char_size == 1 ? quarlo_test::bytes(text) : gs1_output::wide(text, 0x20);
}

unsigned heap_requests(const scanhost::CallReport &r) {
    unsigned n = 0;
    for (unsigned service : {QUARLO_SVC_MALLOC, QUARLO_SVC_CALLOC, QUARLO_SVC_REALLOC}) {
        auto it = r.service_counts.find(service);
        if (it != r.service_counts.end()) n += it->second;
    }
    return n;
}

void sweep(const std::string &name, const std::vector<std::string> &reads, const std::vector<Refusal> &refusals) {
    for (const std::string &text : reads) {
        for (int32_t char_size : {1, 2}) {
            const std::vector<uint8_t> data = in_form(text, char_size);
            Plugin clean_plugin(name);
            const scanhost::ReadReport clean = clean_plugin.read(data, char_size);
            ASSERT_EQ(heap_requests(clean), refusals.size()) << name << " " << shown(text);

            for (unsigned k = 1; k <= refusals.size() + 1; ++k) {
                const std::string what = name + " " + shown(text) + " form " + std::to_string(char_size) +
                                         " request " + std::to_string(k);
                Plugin p(name);
                p.machine().set_heap_refusal({.nth = k});
                const scanhost::ReadReport r = p.read(data, char_size);
                EXPECT_TRUE(r.heap.unreleased.empty()) << what;
                EXPECT_EQ(r.heap.taken, r.heap.released) << what;
                if (k > refusals.size()) {
                    EXPECT_EQ(r.ret, clean.ret) << what;
                    EXPECT_EQ(r.data, clean.data) << what;
                    EXPECT_EQ(r.console, clean.console) << what;
                    continue;
                }
                EXPECT_EQ(r.ret, refusals[k - 1].ret) << what;
                EXPECT_FALSE(r.record_changed) << what;
                EXPECT_EQ(shown(r.console), shown(kEntryLine + refusals[k - 1].line)) << what;
                EXPECT_TRUE(r.sequences.empty()) << what;
                EXPECT_EQ(r.heap.taken, k - 1) << what;
            }
        }
    }
}

TEST(FaultInjection, EveryHeapRequestOfEveryGs1Read) {
    for (const std::string &name : quarlo_test::gs1_plugins()) sweep(name, kGs1Reads, kGs1Refusals);
}

TEST(FaultInjection, EveryHeapRequestOfEveryVandrethRead) { sweep("Vandreth", kVandrethReads, kVandrethRefusals); }

// Start-up with its k-th request refused (the console stream's buffer,
// Vandreth's test block): the plugin starts, and reads are served.
TEST(FaultInjection, EveryHeapRequestOfStartUp) {
    for (const std::string &name : quarlo_test::all_plugins()) {
        scanhost::Machine probe(quarlo_test::plugin_object(name));
        const unsigned requests = heap_requests(probe.init());
        ASSERT_GT(requests, 0u) << name << " takes the console stream's buffer at start-up";
        for (unsigned k = 1; k <= requests; ++k) {
            const std::string what = name + " start-up request " + std::to_string(k);
            scanhost::Machine m(quarlo_test::plugin_object(name));
            m.set_heap_refusal({.nth = k});
            const scanhost::CallReport init = m.init();
            ASSERT_FALSE(init.fault) << what << ": " << init.fault->message;
            EXPECT_EQ(init.ret, 0) << what;
            quarlo_test::expect_sound_heap(init);
            m.set_heap_refusal({});
            const scanhost::ReadReport r = m.data_edit(quarlo_test::bytes("0104912345678904"));
            ASSERT_FALSE(r.fault) << what << ": " << r.fault->message;
            EXPECT_EQ(r.ret, 0) << what;
            EXPECT_TRUE(r.record_changed) << what;
        }
    }
}

}  // namespace
