// The service stubs and the memory policy, called directly in the ARM code:
// what reaches the firmware, and what the stubs make of its answers.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_harness.h"

using scanhost::ServiceAnswer;
using scanhost::ServiceRequest;

namespace {

// Differs from the error words 2, 5, 7 and 9 that the tests answer with, so an untouched errno can
// be told from a written one.
constexpr uint32_t kOldErrno = 77;

// One plugin of each family: the host layer is the same in all eight.
class Stubs : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        machine = std::make_unique<scanhost::Machine>(quarlo_test::plugin_object(GetParam()));
        machine->init();
        reent = machine->scratch(1024);  // a C library context; errno is its first word
        machine->write_word(reent, kOldErrno);
        // Installed after init(), so seen holds no request made during start-up. Each request is
        // recorded before the lookup, including those that have no entry in answers; for these the
        // empty result leaves the answer to the machine.
        machine->set_service_override([this](const ServiceRequest &q) -> std::optional<ServiceAnswer> {
            seen.push_back(q);
            auto it = answers.find(q.service);
            if (it == answers.end()) return std::nullopt;
            return it->second;
        });
    }
    // The errno that the C library itself uses (its global context).
    uint32_t global_errno() const { return machine->read_word(machine->read_word(machine->symbol_address("_impure_ptr"))); }
    // _impure_ptr is a variable that holds the context's address, so the pointer is read first and
    // errno is the word it points to. This context is separate from reent, which only the stubs
    // that take a context argument are given.
    void set_global_errno(uint32_t v) { machine->write_word(machine->read_word(machine->symbol_address("_impure_ptr")), v); }
    // Keeps the order of the requests, so a test can compare a whole sequence and notice an extra
    // or missing one.
    std::vector<unsigned> services() const {
        std::vector<unsigned> s;
        for (const auto &q : seen) s.push_back(q.service);
        return s;
    }

    std::unique_ptr<scanhost::Machine> machine;
    uint32_t reent = 0;
    // An entry stays in force for each later request of that service until it is replaced or
    // cleared.
    std::map<unsigned, ServiceAnswer> answers;
    // Grows through a test; clear it before a new phase whose requests are counted or indexed from
    // zero.
    std::vector<ServiceRequest> seen;
};

}  // namespace

TEST_P(Stubs, WriteCopiesANonZeroErrorWordIntoErrno) {
    const uint32_t buf = machine->scratch(4);
    struct Case {
        int32_t error;
        uint32_t errno_after;
    } cases[] = {{5, 5}, {0, kOldErrno}};
    // Both cases return -1, so it is the error word alone that decides: 5 replaces 77 in errno,
    // while 0 leaves 77 there.
    for (const auto &c : cases) {
        machine->write_word(reent, kOldErrno);
        answers[QUARLO_SVC_WRITE] = ServiceAnswer{-1, c.error};
        auto r = machine->call("_write_r", {reent, 1, buf, 4});
        EXPECT_EQ(r.ret, -1);
        EXPECT_EQ(machine->read_word(reent), c.errno_after) << "error word " << c.error;
    }
    ASSERT_FALSE(seen.empty());
    // The context is not passed on: the stub's second argument becomes param1, and the rest
    // follow.
    EXPECT_EQ(seen.back().param1, 1u);
    EXPECT_EQ(seen.back().param2, buf);
    EXPECT_EQ(seen.back().param3, 4u);
}

TEST_P(Stubs, IsattyAndHostHeapStubsNeverTouchErrno) {
    // With a non-zero error word in each answer, a stub that copied it would turn errno into 9.
    for (unsigned svc : {QUARLO_SVC_ISATTY, QUARLO_SVC_MALLOC, QUARLO_SVC_CALLOC, QUARLO_SVC_FREE, QUARLO_SVC_REALLOC})
        answers[svc] = ServiceAnswer{-1, 9};
    // These stubs take no context, so a write to errno would go to the library's global one.
    set_global_errno(kOldErrno);
    for (const char *stub : {"isatty", "quarlo_malloc", "quarlo_calloc", "quarlo_free", "quarlo_realloc"}) {
        machine->call(stub, {1, 16});
        EXPECT_EQ(global_errno(), kOldErrno) << stub;
    }
    // One request per stub, in the order of the calls above.
    EXPECT_EQ(services(), (std::vector<unsigned>{7, 12, 13, 14, 15}));
}

TEST_P(Stubs, FstatReportsARegularFileOfTheHostsSizeWhateverItAnswers) {
    const uint32_t st = machine->scratch(88);
    for (int32_t answer : {0, 3}) {
        machine->set_fstat_result(answer);
        machine->set_fstat_size(200);
        // Refilled for each answer, so a field the stub leaves alone reads 0xAAAAAAAA and no value
        // from the previous round can pass for a new one.
        machine->write(st, std::vector<uint8_t>(88, 0xAA));
        auto r = machine->call("_fstat_r", {reent, 1, st});
        EXPECT_EQ(r.ret, 0) << "answer " << answer;
        // 0x8000 is the regular-file type bit alone, with no permission bits.
        EXPECT_EQ(machine->read_word(st + 4), 0x8000u);  // st_mode
        EXPECT_EQ(machine->read_word(st + 16), 200u);    // st_size
        EXPECT_EQ(machine->read_word(st + 8), 0xAAAAAAAAu) << "other fields stay as they were";
    }
    machine->set_fstat_result(-1);
    // This entry supplies the error word 2, which the stub has to copy into reent's errno.
    answers[QUARLO_SVC_FSTAT] = ServiceAnswer{-1, 2};
    EXPECT_EQ(machine->call("_fstat_r", {reent, 1, st}).ret, -1);
    EXPECT_EQ(machine->read_word(reent), 2u);
}

// Both status stubs: the firmware stores the size in the word the stub names;
// any answer but -1 reads as a regular file of that size and returns 0.
TEST_P(Stubs, StatusStubsReportARegularFileWhateverTheHostAnswers) {
    const uint32_t st = machine->scratch(88), path = machine->scratch(8);
    int32_t answer = 0;
    // Replaces the fixture's override, so seen and answers play no part in this test. The lambda
    // holds answer by reference and picks up the value set in each round.
    machine->set_service_override([&](const ServiceRequest &q) -> std::optional<ServiceAnswer> {
        if (q.service != QUARLO_SVC_FSTAT && q.service != QUARLO_SVC_STAT) return std::nullopt;
        // The size is stored even when the answer is -1, which lets the failure branch check that
        // the stub then ignores it.
        machine->write_word(q.param2, 200);
        return ServiceAnswer{answer, answer == -1 ? std::optional<int32_t>(2) : std::nullopt};
    });
    struct Stub {
        const char *name;
        // The argument after the context: a descriptor for one stub, an address for the other. The
        // override does not look at it.
        uint32_t first;
    } stubs[] = {{"_fstat_r", 1}, {"_stat_r", path}};
    for (const Stub &stub : stubs)
        for (int32_t a : {0, 3, -1}) {
            answer = a;
            machine->write(st, std::vector<uint8_t>(88, 0xAA));
            machine->write_word(reent, kOldErrno);
            const auto r = machine->call(stub.name, {reent, stub.first, st});
            SCOPED_TRACE(std::string(stub.name) + " answered " + std::to_string(a));
            // On failure the record must keep its fill, so the checks for a regular file are
            // skipped.
            if (a == -1) {
                EXPECT_EQ(r.ret, -1);
                EXPECT_EQ(machine->read_word(reent), 2u);
                EXPECT_EQ(machine->read_word(st + 4), 0xAAAAAAAAu);
                continue;
            }
            EXPECT_EQ(r.ret, 0);
            EXPECT_EQ(machine->read_word(st + 4), 0x8000u);  // st_mode
            EXPECT_EQ(machine->read_word(st + 16), 200u);    // st_size
            EXPECT_EQ(machine->read_word(st + 8), 0xAAAAAAAAu) << "other fields stay as they were";
            EXPECT_EQ(machine->read_word(reent), kOldErrno);
        }
}

TEST_P(Stubs, HeapPolicyAsksForEveryRequestAndRoutesByTheAnswer) {
    // Host heap: a null release still reaches the firmware, a zero-size
    // allocation is passed on and its answer returned.
    answers[QUARLO_SVC_MALLOC] = ServiceAnswer{0x1234, std::nullopt};
    // 0x1234 is only compared, not used as memory, so it need not be a real block.
    EXPECT_EQ(machine->call("malloc", {0}).ret, 0x1234);
    machine->call("free", {0});
    // Service 26 is asked before each operation, and its answer picks the heap: 12 allocates and
    // 14 releases on the host's side.
    EXPECT_EQ(services(), (std::vector<unsigned>{26, 12, 26, 14}));
    // Indexes 1 and 3 are the allocation and the release; 0 is the requested size in one and the
    // null pointer in the other.
    EXPECT_EQ(seen[1].param1, 0u);
    EXPECT_EQ(seen[3].param1, 0u);

    // Local heap: a null release does nothing; allocations grow the region
    // through service 25 and never reach the host heap.
    answers.clear();
    seen.clear();
    // A selection of 0 means the local heap; the -1 set further down goes back to the host heap.
    machine->set_heap_selection(0);
    machine->call("free", {0});
    // The question is still asked for a null pointer, but no release follows it.
    EXPECT_EQ(services(), (std::vector<unsigned>{26}));
    const uint32_t block = machine->call("malloc", {100}).ret;
    EXPECT_NE(block, 0u);
    machine->call("free", {block});
    // How often the region grows is left open, so only the kinds of request are checked, not their
    // number.
    for (unsigned s : services()) EXPECT_TRUE(s == 25 || s == 26) << s;

    // Zero-filled allocation and resize take the same two routes (called at
    // the policy's own entries: no plugin code uses calloc or realloc).
    answers.clear();
    seen.clear();
    machine->set_heap_selection(-1);
    // These entries take a context as their first argument, and the library's own one is passed.
    const uint32_t ctx = machine->read_word(machine->symbol_address("_impure_ptr"));
    const uint32_t host_block = machine->call("__wrap__calloc_r", {ctx, 4, 8}).ret;
    const uint32_t moved = machine->call("__wrap__realloc_r", {ctx, host_block, 64}).ret;
    EXPECT_NE(moved, 0u);
    machine->call("free", {moved});
    // Three pairs of question and host request. It must be an ASSERT, because the indexes up to 3
    // below rely on the length.
    ASSERT_EQ(services(), (std::vector<unsigned>{26, 13, 26, 15, 26, 14}));
    // The context is dropped and count and size stay separate: 4 and 8 arrive, not the product 32.
    EXPECT_EQ(seen[1].param1, 4u);
    EXPECT_EQ(seen[1].param2, 8u);
    EXPECT_EQ(seen[3].param1, host_block);
    EXPECT_EQ(seen[3].param2, 64u);
    seen.clear();
    machine->set_heap_selection(0);
    const uint32_t local_block = machine->call("__wrap__calloc_r", {ctx, 4, 8}).ret;
    ASSERT_NE(local_block, 0u);
    // 4 elements of 8 bytes make the 32 bytes that must read as zero.
    EXPECT_EQ(machine->read(local_block, 32), std::vector<uint8_t>(32, 0));
    EXPECT_NE(machine->call("__wrap__realloc_r", {ctx, local_block, 64}).ret, 0);
    for (unsigned s : services()) EXPECT_TRUE(s == 25 || s == 26) << s;

    // Local heap exhausted: the allocation comes back null.
    answers[QUARLO_SVC_SBRK] = ServiceAnswer{-1, std::nullopt};
    // 1 << 20 is 1 MiB against at most 100 bytes in the earlier requests, so the test does not
    // lean on room left over from them.
    EXPECT_EQ(machine->call("malloc", {1 << 20}).ret, 0);
}

TEST_P(Stubs, StubsFillOnlyTheWordsTheirServiceTakes) {
    const uint32_t seq = machine->symbol_address("StandardBeepSeq");
    machine->call("beep_led_io", {seq, 6});
    // With an entry for this service the override answers itself, so 0xAB and 0xCD need not be
    // real addresses.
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

// Every stub: its service number, which argument lands in which word, and
// what it does with the error word. Words a stub does not set keep what was
// on its stack before.
TEST_P(Stubs, EveryStubFillsItsBlockAndTreatsTheErrorWordByTheTable) {
    // kNotSet leaves the error word unwritten, kCleared zeroes it before the request but ignores
    // it afterwards, and kCopied zeroes it and then moves a non-zero value into errno.
    enum Error { kNotSet, kCleared, kCopied };
    struct Row {
        const char *stub;
        unsigned service;
        bool reentrant;   // takes the C library's context first
        int words;        // argument words put into param1..param3
        Error error;
        bool status;      // param2 is the stub's own size word
    };
    // In the status rows words counts only param1, as param2 is checked apart. For _read_r the
    // three words must be 0x11111111, 0x22222222 and 0x33333333, in that order.
    const Row rows[] = {
        {"_fork_r", 2, true, 0, kCopied, false},          {"_read_r", 3, true, 3, kCopied, false},
        {"_write_r", 4, true, 3, kCopied, false},         {"_open_r", 5, true, 3, kCopied, false},
        {"_close_r", 6, true, 1, kCopied, false},         {"isatty", 7, false, 1, kCleared, false},
        {"_isatty", 7, false, 1, kCleared, false},        {"_rename", 8, false, 2, kNotSet, false},
        {"_link_r", 9, true, 2, kCopied, false},          {"_unlink_r", 10, true, 1, kCopied, false},
        {"_execve_r", 11, true, 3, kCopied, false},       {"quarlo_malloc", 12, false, 1, kCleared, false},
        {"quarlo_calloc", 13, false, 2, kCleared, false}, {"quarlo_free", 14, false, 1, kCleared, false},
        {"quarlo_realloc", 15, false, 2, kCleared, false}, {"register_apis", 16, false, 2, kNotSet, false},
        {"beep_led_io", 17, false, 2, kNotSet, false},    {"_lseek_r", 19, true, 3, kCopied, false},
        {"_getpid_r", 20, true, 0, kCopied, false},       {"decoder_maycontinue", 21, false, 0, kNotSet, false},
        {"decoder_processresult", 22, false, 1, kNotSet, false}, {"decoder_mstimer", 23, false, 0, kNotSet, false},
        {"plugin_div64", 24, false, 2, kNotSet, false},   {"_sbrk_r", 25, true, 1, kCleared, false},
        {"_quarlover_r", 26, true, 0, kCleared, false},   {"_fstat_r", 28, true, 1, kCopied, true},
        {"_kill_r", 37, true, 2, kCopied, false},         {"_times_r", 43, true, 1, kCopied, false},
        {"_stat_r", 106, true, 1, kCopied, true},         {"_wait_r", 114, true, 1, kCopied, false},
    };
    const uint32_t status_record = machine->scratch(88);
    const uint32_t args[] = {0x11111111, 0x22222222, 0x33333333};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stub);
        std::vector<uint8_t> block;
        uint32_t block_address = 0, stack_before = 0;
        // The lambda refers to variables of this round, so it must be installed again for each row
        // before the stub is called.
        machine->set_service_override([&](const ServiceRequest &q) -> std::optional<ServiceAnswer> {
            seen.push_back(q);
            block_address = q.block_address;
            // Copied during the request, while the stub's frame still exists. The 28 bytes are
            // seven words: service at 0, params at 4, 8 and 12, two reserved words at 16 and 20,
            // and the error word at 24.
            block = machine->read(q.block_address, 28);
            // Stands for the content of a stack word nobody wrote. The checks for unset words need
            // the stack to hold this same value where the block is placed.
            stack_before = machine->read_word(q.block_address - 256);  // below every frame of the call
            return ServiceAnswer{-1, 7};
        });
        seen.clear();
        machine->write_word(reent, kOldErrno);
        // Both contexts are reset because the row decides which one is read at the end.
        set_global_errno(kOldErrno);
        std::vector<uint32_t> call_args;
        if (row.reentrant) call_args.push_back(reent);
        // A status stub gets one plain argument and then the record, so _fstat_r is called with
        // reent, 0x11111111 and status_record.
        call_args.insert(call_args.end(), args, args + (row.status ? 1 : row.words));
        if (row.status) call_args.push_back(status_record);
        machine->call(row.stub, call_args);

        ASSERT_EQ(seen.size(), 1u);
        auto word_at = [&](size_t offset) {
            uint32_t w;
            std::memcpy(&w, block.data() + offset, 4);
            return w;
        };
        // The number is compared as a single byte; the largest in the table, 114, fits.
        EXPECT_EQ(block[0], row.service);
        for (int i = 0; i < 3; ++i) {
            const uint32_t w = word_at(4 + 4 * i);
            // Tested before the count of words: with words at 1, param2 of a status stub would
            // otherwise be expected to be unset.
            if (row.status && i == 1)
                EXPECT_EQ(w, block_address + 28) << "size word just after the block";
            else if (i < row.words)
                EXPECT_EQ(w, args[i]) << "param" << i + 1;
            else
                EXPECT_EQ(w, stack_before) << "param" << i + 1 << " is not set";
        }
        EXPECT_EQ(word_at(16), stack_before) << "reserved1 is not set";
        EXPECT_EQ(word_at(20), stack_before) << "reserved2 is not set";
        // Stubs that copy the word must zero it first, or an old stack value could pass for an
        // error when the firmware stores none.
        EXPECT_EQ(word_at(24), row.error == kNotSet ? stack_before : 0u) << "error word before the call";
        const uint32_t errno_after = row.reentrant ? machine->read_word(reent) : global_errno();
        // The answer carries 7 for each row, so 77 here shows that the stub ignored it, even where
        // it was given a context, as with _sbrk_r.
        EXPECT_EQ(errno_after, row.error == kCopied ? 7u : kOldErrno);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Stubs, ::testing::Values("Umbrisa", "Vandreth"),
                         [](const auto &info) { return info.param; });
