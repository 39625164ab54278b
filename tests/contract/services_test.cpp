// The service stubs and the memory policy, called directly in the ARM code:
// what reaches the firmware, and what the stubs make of its answers.
#include <gtest/gtest.h>

#include "plugin_harness.h"

using scanhost::ServiceAnswer;
using scanhost::ServiceRequest;

namespace {

constexpr uint32_t kOldErrno = 77;

// One plugin of each family: the host layer is the same in all eight.
class Stubs : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        machine = std::make_unique<scanhost::Machine>(quarlo_test::plugin_image(GetParam()));
        machine->init();
        reent = machine->scratch(1024);  // a C library context; errno is its first word
        machine->write_word(reent, kOldErrno);
        machine->set_service_override([this](const ServiceRequest &q) -> std::optional<ServiceAnswer> {
            seen.push_back(q);
            auto it = answers.find(q.service);
            if (it == answers.end()) return std::nullopt;
            return it->second;
        });
    }
    // The errno that the C library itself uses (its global context).
    uint32_t global_errno() const { return machine->read_word(machine->read_word(machine->symbol_address("_impure_ptr"))); }
    void set_global_errno(uint32_t v) { machine->write_word(machine->read_word(machine->symbol_address("_impure_ptr")), v); }
    std::vector<unsigned> services() const {
        std::vector<unsigned> s;
        for (const auto &q : seen) s.push_back(q.service);
        return s;
    }

    std::unique_ptr<scanhost::Machine> machine;
    uint32_t reent = 0;
    std::map<unsigned, ServiceAnswer> answers;
    std::vector<ServiceRequest> seen;
};

}  // namespace

TEST_P(Stubs, WriteCopiesANonZeroErrorWordIntoErrno) {
    const uint32_t buf = machine->scratch(4);
    struct Case {
        int32_t error;
        uint32_t errno_after;
    } cases[] = {{5, 5}, {0, kOldErrno}};
    for (const auto &c : cases) {
        machine->write_word(reent, kOldErrno);
        answers[QUARLO_SVC_WRITE] = ServiceAnswer{-1, c.error};
        auto r = machine->call("_write_r", {reent, 1, buf, 4});
        EXPECT_EQ(r.ret, -1);
        EXPECT_EQ(machine->read_word(reent), c.errno_after) << "error word " << c.error;
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().param1, 1u);
    EXPECT_EQ(seen.back().param2, buf);
    EXPECT_EQ(seen.back().param3, 4u);
}

TEST_P(Stubs, IsattyAndHostHeapStubsNeverTouchErrno) {
    for (unsigned svc : {QUARLO_SVC_ISATTY, QUARLO_SVC_MALLOC, QUARLO_SVC_CALLOC, QUARLO_SVC_FREE, QUARLO_SVC_REALLOC})
        answers[svc] = ServiceAnswer{-1, 9};
    set_global_errno(kOldErrno);
    for (const char *stub : {"isatty", "quarlo_malloc", "quarlo_calloc", "quarlo_free", "quarlo_realloc"}) {
        machine->call(stub, {1, 16});
        EXPECT_EQ(global_errno(), kOldErrno) << stub;
    }
    EXPECT_EQ(services(), (std::vector<unsigned>{7, 12, 13, 14, 15}));
}

TEST_P(Stubs, FstatReportsARegularFileOfTheHostsSizeWhateverItAnswers) {
    const uint32_t st = machine->scratch(88);
    for (int32_t answer : {0, 3}) {
        machine->options().fstat_result = answer;
        machine->options().fstat_size = 200;
        machine->write(st, std::vector<uint8_t>(88, 0xAA));
        auto r = machine->call("_fstat_r", {reent, 1, st});
        EXPECT_EQ(r.ret, 0) << "answer " << answer;
        EXPECT_EQ(machine->read_word(st + 4), 0x8000u);  // st_mode
        EXPECT_EQ(machine->read_word(st + 16), 200u);    // st_size
        EXPECT_EQ(machine->read_word(st + 8), 0xAAAAAAAAu) << "other fields stay as they were";
    }
    machine->options().fstat_result = -1;
    answers[QUARLO_SVC_FSTAT] = ServiceAnswer{-1, 2};
    EXPECT_EQ(machine->call("_fstat_r", {reent, 1, st}).ret, -1);
    EXPECT_EQ(machine->read_word(reent), 2u);
}

TEST_P(Stubs, HeapPolicyAsksForEveryRequestAndRoutesByTheAnswer) {
    // Host heap: a null release still reaches the firmware, a zero-size
    // allocation is passed on and its answer returned.
    answers[QUARLO_SVC_MALLOC] = ServiceAnswer{0x1234, std::nullopt};
    EXPECT_EQ(machine->call("malloc", {0}).ret, 0x1234);
    machine->call("free", {0});
    EXPECT_EQ(services(), (std::vector<unsigned>{26, 12, 26, 14}));
    EXPECT_EQ(seen[1].param1, 0u);
    EXPECT_EQ(seen[3].param1, 0u);

    // Local heap: a null release does nothing; allocations grow the region
    // through service 25 and never reach the host heap.
    answers.clear();
    seen.clear();
    machine->options().heap_selection = 0;
    machine->call("free", {0});
    EXPECT_EQ(services(), (std::vector<unsigned>{26}));
    const uint32_t block = machine->call("malloc", {100}).ret;
    EXPECT_NE(block, 0u);
    machine->call("free", {block});
    for (unsigned s : services()) EXPECT_TRUE(s == 25 || s == 26) << s;

    // Local heap exhausted: the allocation comes back null.
    answers[QUARLO_SVC_SBRK] = ServiceAnswer{-1, std::nullopt};
    EXPECT_EQ(machine->call("malloc", {1 << 20}).ret, 0);
}

TEST_P(Stubs, StubsFillOnlyTheWordsTheirServiceTakes) {
    const uint32_t seq = machine->symbol_address("StandardBeepSeq");
    machine->call("beep_led_io", {seq, 6});
    answers[QUARLO_SVC_REGISTER_APIS] = ServiceAnswer{0, std::nullopt};
    machine->call("register_apis", {0xAB, 0xCD});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].service, 17u);
    EXPECT_EQ(seen[0].param1, seq);
    EXPECT_EQ(seen[0].param2, 6u);
    EXPECT_EQ(seen[1].service, 16u);
    EXPECT_EQ(seen[1].param1, 0xABu);
    EXPECT_EQ(seen[1].param2, 0xCDu);
}

INSTANTIATE_TEST_SUITE_P(Families, Stubs, ::testing::Values("Umbrisa", "Vandreth"),
                         [](const auto &info) { return info.param; });
