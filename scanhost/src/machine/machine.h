// The emulated machine: one loaded plugin object in guest memory, called in
// the contract's order on a CPU engine, with the firmware's services behind
// quarlo_syscall and a report of what every call did.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engines/engine.h"
#include "loader/plugin_object.h"

namespace scanhost {

namespace layout {
// Every host call returns here (its LR); reaching it ends the call.
constexpr uint32_t kStopAddress = 0x0F000000;
}  // namespace layout

// record_capacity's default: the record's data buffer is sized for each read
// from the read's length and the object's documented growth bound.
constexpr uint32_t kCapacityPerRead = 0xFFFFFFFFu;

// Sees the pc of every instruction before it runs. While it runs, the
// machine's registers (Machine::cpu_register) and memory (Machine::read,
// write) may be read and written; a new pc takes effect at once. Setting an
// observer makes the machine run on Unicorn.
using InstructionObserver = std::function<void(uint32_t pc)>;

class DebugHooks;  // machine/debug_hooks.h

// Debugging tools that watch every call of a machine (the coverage of a whole
// run): asked once for the machine's object when the machine is made; null
// for none. Tools force the Unicorn engine.
using StandingDebugHooks = std::function<DebugHooks *(const PluginObject &)>;
// The program's default for HostOptions::debug_hooks, which its main sets
// (from its own command line or environment) before it makes machines.
void set_standing_debug_hooks(StandingDebugHooks hooks);
StandingDebugHooks standing_debug_hooks();

// How the emulated host answers the plugin: fixed when the machine is made,
// but for the few that Machine has setters for.
struct HostOptions {
    Engine engine = Engine::Dynarmic;
    uint32_t host_context = 0x5C4A0001;  // the opaque word handed to init_plugin
    bool accept_registration = true;     // service 16: answer 0, else 1
    int32_t heap_selection = -1;         // service 26 answer: -1 host heap, other: local heap
    uint32_t host_heap_bytes = 8u << 20;
    uint32_t local_heap_bytes = 2u << 20;  // region that service 25 grows
    int32_t fstat_result = 0;              // service 28 answer
    uint32_t fstat_size = 0;               // size word stored by service 28
    int32_t isatty_result = 0;             // service 7 answer
    uint64_t instruction_budget = 200'000'000;  // per call
    // Bytes of the record's data buffer, which ends right before a guard page.
    // 0 or kCapacityPerRead: sized per read, the read's bytes plus the most the
    // object's family may add (check result: 10 characters, ",ERROR NNN";
    // display: 270 characters, 9 per element for 30 elements; Vandreth:
    // 1000 bytes; an object of no known family: the largest of these).
    // Any other value: exactly that, for guard tests.
    uint32_t record_capacity = kCapacityPerRead;
    uint32_t stack_bytes = 256u << 10;          // guard pages below and above
    int32_t fstat_error = 9;                    // error word stored when fstat_result is -1 (EBADF)
    int malloc_fill = 0xA5;                     // fills fresh service 12/15 space; -1 leaves zeros
    // Console bytes a call keeps (and the run, for console_total): the first
    // this many; the rest is only counted (CallReport::console_dropped), so a
    // plugin that floods its console costs no memory beyond this. 0 keeps none.
    uint64_t console_limit = 1u << 20;
    bool run_console = true;  // keep the run's console for console_total too, not only each call's
    InstructionObserver instruction_observer;   // optional; forces Unicorn
    StandingDebugHooks debug_hooks = standing_debug_hooks();
};

// Refusal injection on the host heap (services 12, 13, 15).
struct HeapRefusal {
    bool every = false;             // refuse every request
    std::optional<unsigned> nth;    // refuse only the n-th request (1-based) counted from arm()
};

struct HeapStats {
    unsigned taken = 0;         // blocks granted (12, 13, 15 granting a new block)
    unsigned released = 0;      // blocks released (14 with a live block, 15 moving)
    unsigned refused = 0;
    unsigned live_blocks = 0;
    uint64_t live_bytes = 0;
    uint64_t peak_bytes = 0;    // peak of live bytes during the call
    std::vector<std::pair<uint32_t, uint32_t>> unreleased;  // (address, size) taken in the call, still live
    int32_t sbrk_total = 0;     // net growth of the local heap during the call
    std::vector<uint32_t> bad_releases;  // 14/15 with an address that is no live block
    std::vector<uint32_t> written_after_release;  // released blocks whose poison was overwritten
    std::vector<uint32_t> written_past_end;       // blocks written up to 7 bytes past their end (found on release)
};

struct SequencePlayed {
    std::string name;            // symbol name of the sequence, or hex address
    uint32_t address = 0;
    std::vector<uint32_t> words; // lead word, steps, closing 0
    uint32_t mode = 0;           // second argument
};

// A service request that the host does not serve (answered -1).
struct ServiceLog {
    unsigned service = 0;
    uint32_t param1 = 0, param2 = 0, param3 = 0;
};

struct Fault {
    // RecordOverflow: a write past the end of the record's data buffer (a
    // result longer than the buffer); Memory: any other refused access.
    enum class Kind { Memory, RecordOverflow, Budget, Cpu } kind = Kind::Cpu;
    uint32_t address = 0;        // faulting data address (Memory, RecordOverflow)
    uint32_t pc = 0;
    std::string symbol;          // what the faulting address is: nearest symbol, block, buffer
    std::string pc_symbol;       // nearest symbol to the pc
    // The caller of the faulting function, when LR or one of the 64 words
    // above SP returns just after a BL to that function's start; else 0.
    uint32_t caller = 0;
    std::string caller_symbol;
    std::string message;         // one readable line
};

// An instruction that accessed memory below the alignment its kind needs.
// ARMv5 defines the word ones (a load reads the aligned word rotated right by
// 8 * (address & 3), a store writes the aligned word, ldm and stm ignore the
// low address bits); halfword and doubleword ones are unpredictable.
struct UnalignedAccess {
    uint32_t pc = 0;
    uint32_t address = 0;    // the first unaligned address it accessed
    uint32_t size = 4;       // 2: halfword, 4: word (or ldm, stm), 8: doubleword
    bool store = false;
    std::string symbol;      // nearest symbol to the pc, "data_edit+0x3c"
    uint64_t times = 1;      // executions in the call
    bool unpredictable() const { return size != 4; }
};

// Calls per service number in one call, in the order of the numbers. A call
// asks for a few numbers, which are kept in place; only a call that asks for
// more than kInPlace of them takes memory for them.
class ServiceCounts {
public:
    using value_type = std::pair<unsigned, unsigned>;  // (service, calls)
    using const_iterator = const value_type *;
    static constexpr size_t kInPlace = 12;

    ServiceCounts() = default;
    ServiceCounts(const ServiceCounts &other) { *this = other; }
    ServiceCounts &operator=(const ServiceCounts &other);
    ServiceCounts(ServiceCounts &&other) noexcept;
    ServiceCounts &operator=(ServiceCounts &&other) noexcept;

    unsigned &operator[](unsigned service);  // added with 0 calls when missing
    unsigned at(unsigned service) const;     // throws std::out_of_range when missing
    const_iterator find(unsigned service) const;
    size_t count(unsigned service) const { return find(service) != end() ? 1 : 0; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool operator==(const ServiceCounts &other) const { return std::equal(begin(), end(), other.begin(), other.end()); }
    bool operator!=(const ServiceCounts &other) const { return !(*this == other); }

private:
    value_type *data() { return more_.empty() ? in_place_ : more_.data(); }
    const value_type *data() const { return more_.empty() ? in_place_ : more_.data(); }
    value_type in_place_[kInPlace] = {};
    std::vector<value_type> more_;  // all of them, once there are more than kInPlace
    size_t size_ = 0;
};

// What one call into the plugin did.
struct CallReport {
    int32_t ret = 0;
    std::optional<Fault> fault;          // set when the call did not return normally
    uint64_t instructions = 0;
    uint32_t peak_stack = 0;             // deepest stack use in bytes
    std::string console;                 // bytes that arrived through service 4 during the call, up to the limit
    uint64_t console_dropped = 0;        // bytes that arrived beyond HostOptions::console_limit
    std::vector<SequencePlayed> sequences;
    HeapStats heap;
    std::vector<ServiceLog> unserved;
    ServiceCounts service_counts;                 // service number -> calls
    std::vector<UnalignedAccess> unaligned;       // one per instruction and direction, in the order they first ran
};

// Adds console bytes to `kept`, which holds at most `limit` bytes; the rest
// is added to `dropped`.
void keep_console(std::string &kept, uint64_t &dropped, std::string_view bytes, uint64_t limit);

struct ReadReport : CallReport {
    std::vector<uint8_t> data;   // the record's data after the call (char_count * char_size bytes)
    int32_t char_count = 0;
    bool record_changed = false;
};

// A raw request as the host decoded it, for custom answers in tests.
struct ServiceRequest {
    unsigned service = 0;
    uint32_t block_address = 0;
    uint32_t param1 = 0, param2 = 0, param3 = 0;
};
struct ServiceAnswer {
    int32_t result = 0;
    std::optional<int32_t> error;  // stored in the block's error word
};
// Return an answer to override the host's own, or nullopt to let it serve.
using ServiceOverride = std::function<std::optional<ServiceAnswer>(const ServiceRequest &)>;

// One emulated machine running one plugin.
class Machine {
public:
    explicit Machine(const PluginObject &object, HostOptions options = {});
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    const PluginObject &object() const;
    const HostOptions &options() const;
    // Options a made machine may change, from its next call on; the others
    // stay as they were when it was made.
    void set_record_capacity(uint32_t bytes);   // from the next read on
    void set_heap_selection(int32_t answer);    // service 26
    void set_fstat_result(int32_t answer);      // service 28
    void set_fstat_size(uint32_t size);         // service 28

    // The calling order of the contract.
    CallReport init();                                    // descriptor's init with host_context
    ReadReport data_edit(const std::vector<uint8_t> &data, int32_t char_size = 1, uint8_t code_id = 'I');
    // A record as a careless or hostile host might fill it: char_count and
    // char_size as given (negative, zero, inconsistent with the data), the
    // data in a buffer sized as for data_edit.
    ReadReport data_edit_record(const std::vector<uint8_t> &data, int32_t char_count, int32_t char_size,
                                uint8_t code_id = 'I');
    CallReport processing_barcode(const std::string &text);  // passes length and a trailing NUL
    CallReport processing_barcode(const std::vector<uint8_t> &text, int32_t length);
    CallReport get_version();
    CallReport reserved_entry(const std::string &text);
    CallReport cleanup();
    bool registered() const;                      // an entry table was accepted
    std::optional<uint32_t> entry_table() const;  // guest address registered through service 16

    // Calls the object's own fflush(NULL), if it has one; returns what arrived.
    std::optional<CallReport> flush_console();
    // Everything written to the console so far, up to HostOptions::console_limit
    // (the run's first bytes); console_total_dropped counts the rest.
    std::string console_total() const;
    uint64_t console_total_dropped() const;

    // Heap refusal for the following calls.
    void set_heap_refusal(HeapRefusal refusal);
    void set_service_override(ServiceOverride override_fn);
    HeapStats heap_totals() const;                // since the machine started

    // Low-level access for tests and tools.
    CallReport call(uint32_t guest_address, const std::vector<uint32_t> &args);
    CallReport call(const std::string &symbol, const std::vector<uint32_t> &args);
    uint32_t symbol_address(const std::string &name) const;  // throws std::out_of_range
    std::vector<uint8_t> read(uint32_t guest_address, uint32_t size) const;
    void write(uint32_t guest_address, const std::vector<uint8_t> &bytes);
    uint32_t read_word(uint32_t guest_address) const;
    void write_word(uint32_t guest_address, uint32_t value);
    void write_byte(uint32_t guest_address, uint8_t value);
    void write_bytes(uint32_t guest_address, const uint8_t *bytes, uint32_t size);
    // A scratch block in guest memory that the host owns (not on the plugin's heaps).
    uint32_t scratch(uint32_t size);
    // The engine that runs the code: "dynarmic" or "unicorn".
    std::string engine_name() const;
    // Registers by number: 0-15 are r0-r15, 16 the CPSR. Between calls they
    // hold what the last call left; inside an instruction observer, the
    // state before the instruction.
    uint32_t cpu_register(unsigned n) const;
    void set_cpu_register(unsigned n, uint32_t value);
    // The record's data buffer for a read of this many bytes (see
    // HostOptions::record_capacity).
    uint32_t record_capacity_for(uint32_t read_bytes, int32_t char_size) const;
    // Debugging tools that see every instruction (nullptr: none). They need
    // the Unicorn engine (std::logic_error otherwise) and cost speed.
    void set_debug_hooks(DebugHooks *hooks);

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace scanhost
