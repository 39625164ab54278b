// The host heap behind services 12 to 15, in one region of guest memory.
// Every block has a slot of its own: whole pages that end exactly at the
// block's 8-byte-rounded end, followed by a guard page that no access may
// touch. The region is one mapping for the engines; which pages are open is
// the heap's own table, asked of every access that the engine does not make
// directly (the memory map's AccessCheck), so that:
//   - one byte past a block's 8-byte-rounded end faults at once;
//   - a block's alignment slack (between its size and the 8-byte boundary)
//     holds a canary that is checked when the block is released;
//   - a released block is poisoned and its slot rests in a quarantine before
//     it serves again; reads see the poison, and writes are found at the end
//     of the call.
// A slot, once open, stays open (an engine may reach its pages directly).
// Slots are kept in the order of their bases, which is the order they were
// made in: a block is found by a binary search, a call's blocks by their
// slots' numbers.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "machine/memory_map.h"
#include "machine/machine.h"

namespace scanhost {

class HostHeap final : public AccessCheck {
public:
    static constexpr uint8_t kFreshFill = 0xA5;  // default fill of fresh malloc/realloc space
    static constexpr uint8_t kReleasedPoison = 0xDD;
    static constexpr uint8_t kTailCanary = 0xFB;
    static constexpr uint32_t kPage = 0x1000;
    static constexpr size_t kQuarantine = 8;  // released slots of one size that rest before one is reused

    // Slots live in [base, base + span); live bytes stay within byte_limit.
    // malloc_fill fills fresh malloc/realloc space; -1 leaves zeros.
    HostHeap(uint32_t base, uint32_t span, uint64_t byte_limit, int malloc_fill);
    ~HostHeap() override;
    HostHeap(const HostHeap &) = delete;
    HostHeap &operator=(const HostHeap &) = delete;

    uint32_t span() const { return span_; }
    uint8_t *host() const { return host_; }
    // Told of the pages of every slot that opens.
    void on_open(std::function<void(uint32_t base, uint32_t size)> listener) { open_listener_ = std::move(listener); }

    // Services 12, 13, 14 and 15: a guest address, or 0 when refused.
    uint32_t malloc(uint32_t size);
    uint32_t calloc(uint32_t count, uint32_t size);
    void free(uint32_t address);  // 0 is no block and is ignored
    uint32_t realloc(uint32_t address, uint32_t size);

    void set_refusal(HeapRefusal refusal);
    bool allows(uint32_t address, uint32_t size) const override;
    // What lies at an address of the region, for fault reports.
    std::string describe(uint32_t address) const;

    // A call's own accounting: begin_call() starts it; end_call() adds the
    // live totals, the blocks taken and not released, and the released
    // blocks written after their release.
    void begin_call(HeapStats &call);
    void end_call();
    // Everything since the heap was made; unreleased lists every live block.
    HeapStats totals() const;

private:
    struct Slot {
        uint32_t base = 0, pages = 0;    // the slot: pages * kPage bytes, then its guard page
        uint32_t address = 0, size = 0;  // the block, current or last
        bool live = false;
        uint64_t serial = 0;
        uint32_t end() const { return base + pages * kPage; }
    };
    static uint32_t rounded(uint32_t size) { return (size + 7) & ~7u; }
    bool next_request_refused();
    uint32_t refuse();
    uint32_t place(uint32_t size, int fill);
    Slot *find_slot(uint32_t pages);
    Slot *live_block(uint32_t address);
    // The slot whose pages or guard page hold the address, or null.
    const Slot *slot_at(uint32_t address) const;
    void bad_release(uint32_t address);
    void check_tail(const Slot &s);
    void check_poison(const Slot &s);
    uint8_t *at(uint32_t address) const { return host_ + (address - base_); }
    template <class F> void count(F &&f) { f(totals_), f(*call_); }

    uint32_t base_, span_;
    uint64_t limit_;
    int fill_;
    uint8_t *host_ = nullptr;
    std::vector<bool> open_;  // per page of the region
    uint32_t cursor_;
    std::vector<Slot> slots_;                        // by base, which is the order they were made in
    std::map<uint32_t, std::deque<uint32_t>> free_;  // by pages: slot numbers, oldest first
    std::function<void(uint32_t, uint32_t)> open_listener_;
    std::vector<std::pair<uint32_t, uint64_t>> taken_in_call_;  // (slot number, serial)
    std::vector<uint32_t> released_in_call_;                    // slot numbers
    uint64_t serial_ = 0;
    HeapStats totals_, idle_;
    HeapStats *call_ = &idle_;
    HeapRefusal refusal_;
    unsigned requests_ = 0;
};

}  // namespace scanhost
