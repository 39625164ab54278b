/*
 * Answers the plugin's numbered service requests. A request goes through a table indexed by its
 * number to one handler, which works on guest memory, the host heap or the options and returns a
 * result with an optional error word. What a handler observes goes into the call's report, while
 * the run's console, the net break movement, the accepted entry table and the sequence names
 * outlast the call.
 */
#include "machine/services.h"

#include <algorithm>
#include <iterator>

#include "common/hex.h"
#include "common/le32.h"
#include "quarlo_contract.h"

namespace scanhost {
namespace {

constexpr int32_t kEBADF = 9, kENOMEM = 12, kEFAULT = 14, kEINVAL = 22, kENOSYS = 88;
constexpr uint32_t kMaxWrite = 1u << 20;  // largest console write the host accepts at once

ServiceAnswer result(int32_t value) { return {value, std::nullopt}; }
ServiceAnswer failure(int32_t error) { return {-1, error}; }

}  // namespace

const Services::Row Services::kTable[] = {
    {QUARLO_SVC_WRITE, &Services::write},
    {QUARLO_SVC_ISATTY, &Services::isatty},
    {QUARLO_SVC_MALLOC, &Services::malloc},
    {QUARLO_SVC_CALLOC, &Services::calloc},
    {QUARLO_SVC_FREE, &Services::free},
    {QUARLO_SVC_REALLOC, &Services::realloc},
    {QUARLO_SVC_REGISTER_APIS, &Services::register_apis},
    {QUARLO_SVC_BEEP_LED_IO, &Services::beep_led_io},
    {QUARLO_SVC_SBRK, &Services::sbrk},
    {QUARLO_SVC_HEAP_SELECT, &Services::heap_select},
    {QUARLO_SVC_FSTAT, &Services::fstat},
};

Services::Services(GuestMemory &memory, const HostOptions &options, const PluginObject &object)
    : guest_(memory), memory_(memory.map()), heap_(memory.heap()), opt_(options), object_(object) {}

// Built from kTable on first use; numbers without a row keep a null handler, which serve treats as
// not served.
const std::array<Services::Handler, 256> &Services::handlers() {
    static const std::array<Handler, 256> by_number = [] {
        std::array<Handler, 256> a{};
        for (const Row &row : kTable) a[row.number] = row.handler;
        return a;
    }();
    return by_number;
}

ServiceAnswer Services::serve(const ServiceRequest &rq, CallReport &call) {
    // The range test comes before the lookup, since the number is the plugin's own and may be 256
    // or more.
    if (rq.service < handlers().size())
        if (Handler h = handlers()[rq.service]) return (this->*h)(rq, call);
    call.unserved.push_back({rq.service, rq.param1, rq.param2, rq.param3});
    return failure(kENOSYS);
}

void keep_console(std::string &kept, uint64_t &dropped, std::string_view bytes, uint64_t limit) {
    // Comparing first keeps the unsigned subtraction from wrapping when kept is already at the
    // limit. With 8 bytes kept, a limit of 10 and 5 arriving, room is 2 and 3 are dropped.
    const size_t room = kept.size() < limit ? size_t(std::min<uint64_t>(limit - kept.size(), bytes.size())) : 0;
    kept.append(bytes.substr(0, room));
    dropped += bytes.size() - room;
}

// A write beyond the console limit is answered in full, as the device's
// console drains whatever it is given.
ServiceAnswer Services::write(const ServiceRequest &rq, CallReport &call) {
    if (rq.param1 != 1 && rq.param1 != 2) return failure(kEBADF);
    if (rq.param3 > kMaxWrite) return failure(kEINVAL);
    const uint8_t *at = memory_.span(rq.param2, rq.param3);
    // A null pointer is an error only when there are bytes to write, so an empty write succeeds at
    // whatever address it names.
    if (rq.param3 && !at) return failure(kEFAULT);
    const std::string_view bytes(reinterpret_cast<const char *>(at), at ? rq.param3 : 0);
    keep_console(call.console, call.console_dropped, bytes, opt_.console_limit);
    // The run's console is filled against its own count, so it may be full while a new call still
    // keeps its bytes.
    if (opt_.run_console) keep_console(console_, console_dropped_, bytes, opt_.console_limit);
    return result(int32_t(rq.param3));
}

ServiceAnswer Services::isatty(const ServiceRequest &, CallReport &) { return result(opt_.isatty_result); }
ServiceAnswer Services::malloc(const ServiceRequest &rq, CallReport &) { return result(int32_t(heap_.malloc(rq.param1))); }
ServiceAnswer Services::calloc(const ServiceRequest &rq, CallReport &) {
    return result(int32_t(heap_.calloc(rq.param1, rq.param2)));
}
ServiceAnswer Services::free(const ServiceRequest &rq, CallReport &) {
    heap_.free(rq.param1);
    return result(0);
}
ServiceAnswer Services::realloc(const ServiceRequest &rq, CallReport &) {
    return result(int32_t(heap_.realloc(rq.param1, rq.param2)));
}

ServiceAnswer Services::register_apis(const ServiceRequest &rq, CallReport &) {
    // A refusal leaves an entry table accepted earlier in place; a later acceptance replaces it.
    if (!opt_.accept_registration) return result(1);
    entry_table_ = rq.param2;
    return result(0);
}

const std::string &Services::sequence_name(uint32_t address) {
    auto known = sequence_names_.find(address);
    if (known != sequence_names_.end()) return known->second;
    std::string name;
    // A global data symbol at the address ends the search. Without one, the last local match
    // stands, and with no match the name is the address in hex.
    for (const auto &sym : object_.symbols())
        if (sym.defined && !sym.function && sym.guest_address == address) {
            name = sym.name;
            if (sym.global) break;
        }
    return sequence_names_[address] = name.empty() ? hex8(address) : name;
}

ServiceAnswer Services::beep_led_io(const ServiceRequest &rq, CallReport &call) {
    // Lead word, then (duration, tone) pairs; a duration of 0 closes the sequence.
    uint32_t words[2 + 2 * 32], n = 0;
    // Odd indexes hold durations, so a tone of 0 does not end the sequence. The words 7, 100, 0,
    // 50, 3, 0 stop at index 5 with n = 6, closing 0 included. An unreadable word or a full array
    // also stops the loop, and the words read so far are still reported.
    while (n < std::size(words) && memory_.read_u32(rq.param1 + 4 * n, words[n]))
        if (n++ % 2 == 1 && words[n - 1] == 0) break;
    const std::string &name = sequence_name(rq.param1);
    SequencePlayed &s = call.sequences.emplace_back();
    s.name = name;
    s.address = rq.param1;
    s.words.assign(words, words + n);
    s.mode = rq.param2;
    return result(0);
}

ServiceAnswer Services::sbrk(const ServiceRequest &rq, CallReport &call) {
    int32_t incr = int32_t(rq.param1);
    uint32_t prev = guest_.brk();
    // The sum is taken in 64 bits so that a large step cannot wrap back into the heap's range. The
    // break may land exactly on the region's end; a refused step leaves it and both totals
    // unchanged.
    int64_t next = int64_t(prev) + incr;
    if (next < layout::kLocalHeapBase || next > int64_t(layout::kLocalHeapBase) + opt_.local_heap_bytes)
        return failure(kENOMEM);
    guest_.set_break(uint32_t(next));
    call.heap.sbrk_total += incr;
    sbrk_total_ += incr;
    // The answer is the break before the move, the start of the newly gained space; a step of 0
    // just reads it.
    return result(int32_t(prev));
}

ServiceAnswer Services::heap_select(const ServiceRequest &, CallReport &) { return result(opt_.heap_selection); }

ServiceAnswer Services::fstat(const ServiceRequest &rq, CallReport &) {
    uint8_t size[4];
    put_le32(size, opt_.fstat_size);
    // The size is stored before the configured answer is looked at, so an answer of -1 still
    // leaves it in guest memory, and an unwritable address gives EFAULT whatever answer is
    // configured.
    if (!guest_.write(rq.param2, size, 4)) return failure(kEFAULT);
    if (opt_.fstat_result == -1) return failure(opt_.fstat_error);
    return result(opt_.fstat_result);
}

}  // namespace scanhost
