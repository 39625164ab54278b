/*
 * Hands out guest heap blocks from one reserved mapping and records how each is misused. malloc,
 * calloc and realloc first pass the refusal rule and the byte limit, then place() takes a slot
 * from find_slot(), fills the block and lays the canary. free() checks that canary, poisons the
 * block and queues its slot, and the poison is checked at the end of the call and again before the
 * slot is reused. Between begin_call() and end_call(), count() adds each event to both the running
 * totals and the call's own stats; outside a call the second copy goes to idle_.
 */
#include "machine/host_heap.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "common/hex.h"

namespace scanhost {

HostHeap::HostHeap(uint32_t base, uint32_t span, uint64_t byte_limit, int malloc_fill)
    : base_(base), span_(span), limit_(byte_limit), fill_(malloc_fill), open_(span / kPage, false), cursor_(base) {
    // Reserved, not committed: only the pages that blocks touch cost memory.
    void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    host_ = static_cast<uint8_t *>(p);
}

HostHeap::~HostHeap() { munmap(host_, span_); }

void HostHeap::set_refusal(HeapRefusal refusal) {
    refusal_ = refusal;
    requests_ = 0;
}

bool HostHeap::next_request_refused() {
    ++requests_;
    // The count rises before the test, so nth is 1-based and counts from the last set_refusal().
    // Callers ask this first in their conditions, so a request that fails the byte limit is
    // counted too.
    return refusal_.every || (refusal_.nth && *refusal_.nth == requests_);
}

uint32_t HostHeap::refuse() {
    count([](HeapStats &s) { ++s.refused; });
    return 0;
}

uint32_t HostHeap::malloc(uint32_t size) {
    if (next_request_refused() || totals_.live_bytes + size > limit_) return refuse();
    return place(size, fill_);
}

uint32_t HostHeap::calloc(uint32_t count_, uint32_t size) {
    // Multiplied in 64 bits: 0x10000 elements of 0x10000 bytes give 0x100000000, which is refused,
    // where a 32-bit product would wrap to 0.
    uint64_t n = uint64_t(count_) * size;
    if (next_request_refused() || n > 0xFFFFFFFFu || totals_.live_bytes + n > limit_) return refuse();
    return place(uint32_t(n), -1);
}

uint32_t HostHeap::realloc(uint32_t address, uint32_t size) {
    if (!address) return malloc(size);
    Slot *old = live_block(address);
    if (!old) {
        // Asked only for its count, so that a realloc of a bad address still takes its number in
        // the nth sequence.
        next_request_refused();
        bad_release(address);
        return 0;
    }
    // The old size is taken off first: with a limit of 100, a lone block of 80 may grow to 90.
    // Both blocks are live during the copy, so peak_bytes reaches 170 there.
    if (next_request_refused() || totals_.live_bytes - old->size + size > limit_) return refuse();
    // Read before place(), which may append to slots_ and leave old dangling.
    uint32_t keep = std::min(old->size, size);
    uint32_t a = place(size, fill_);  // always moves, so that stale pointers show
    if (!a) return 0;
    // The old block is still live, so the new one is in another slot.
    std::memcpy(at(a), at(address), keep);
    free(address);
    return a;
}

// A released slot of this many pages once more than kQuarantine of them
// rest; when fresh space runs out, the oldest released slot large enough.
HostHeap::Slot *HostHeap::find_slot(uint32_t pages) {
    auto reuse = [&](std::deque<uint32_t> &q) {
        Slot *s = &slots_[q.front()];
        q.pop_front();
        check_poison(*s);
        return s;
    };
    auto same = free_.find(pages);
    if (same != free_.end() && same->second.size() > kQuarantine) return reuse(same->second);
    // The extra page is the guard: a one-page slot at 0x40000000 moves the cursor to 0x40002000.
    // The guard's entry in open_ stays false, so allows() rejects an access that runs into it.
    if (uint64_t(cursor_) + uint64_t(pages + 1) * kPage <= uint64_t(base_) + span_) {
        Slot fresh;
        fresh.base = cursor_;
        fresh.pages = pages;
        cursor_ += (pages + 1) * kPage;
        for (uint32_t i = 0; i < pages; ++i) open_[(fresh.base - base_) / kPage + i] = true;
        if (open_listener_) open_listener_(fresh.base, pages * kPage);
        slots_.push_back(fresh);
        return &slots_.back();
    }
    for (auto it = free_.lower_bound(pages); it != free_.end(); ++it)
        if (!it->second.empty()) return reuse(it->second);
    return nullptr;
}

uint32_t HostHeap::place(uint32_t size, int fill) {
    // A block of 0 bytes still gets one page. Its address is then the slot's end, which slot_at()
    // still finds, so it can be released like another.
    uint64_t pages = (uint64_t(rounded(size)) + kPage - 1) / kPage;
    Slot *s = find_slot(uint32_t(std::max<uint64_t>(pages, 1)));
    if (!s) return refuse();
    s->live = true;
    s->size = size;
    // For 13 bytes in a one-page slot at 0x40000000, the rounded size is 16 and the address
    // 0x40000FF0; the canary fills the last 3 bytes of the page.
    s->address = s->end() - rounded(size);
    s->serial = ++serial_;
    std::memset(at(s->address), fill >= 0 ? fill : 0, size);
    std::memset(at(s->address + size), kTailCanary, rounded(size) - size);
    // The serial tells this block from a later one in the same slot, should the slot be reused
    // within the call.
    taken_in_call_.emplace_back(uint32_t(s - slots_.data()), s->serial);
    count([&](HeapStats &t) {
        ++t.taken;
        t.peak_bytes = std::max(t.peak_bytes, totals_.live_bytes + size);
    });
    ++totals_.live_blocks;
    totals_.live_bytes += size;
    return s->address;
}

const HostHeap::Slot *HostHeap::slot_at(uint32_t address) const {
    // Finds the first slot that starts above the address; the one before it is the only slot that
    // can hold it.
    auto it = std::upper_bound(slots_.begin(), slots_.end(), address,
                               [](uint32_t a, const Slot &s) { return a < s.base; });
    if (it == slots_.begin()) return nullptr;
    const Slot &s = *std::prev(it);
    return address < s.end() + kPage ? &s : nullptr;
}

HostHeap::Slot *HostHeap::live_block(uint32_t address) {
    const Slot *s = slot_at(address);
    if (!s || !s->live || s->address != address) return nullptr;
    return &slots_[size_t(s - slots_.data())];
}

void HostHeap::bad_release(uint32_t address) {
    count([&](HeapStats &s) { s.bad_releases.push_back(address); });
}

void HostHeap::free(uint32_t address) {
    if (!address) return;
    Slot *s = live_block(address);
    if (!s) return bad_release(address);
    check_tail(*s);
    std::memset(at(address), kReleasedPoison, s->size);
    // The slot keeps its address and size after release, since check_poison() and describe() still
    // need them.
    s->live = false;
    const uint32_t number = uint32_t(s - slots_.data());
    free_[s->pages].push_back(number);
    released_in_call_.push_back(number);
    count([](HeapStats &t) { ++t.released; });
    --totals_.live_blocks;
    totals_.live_bytes -= s->size;
}

// The slack between a block's size and its 8-byte boundary: a change there
// is an overrun too short to reach the red zone.
void HostHeap::check_tail(const Slot &s) {
    const uint8_t *t = at(s.address + s.size);
    if (std::any_of(t, t + (rounded(s.size) - s.size), [](uint8_t b) { return b != kTailCanary; }))
        count([&](HeapStats &h) { h.written_past_end.push_back(s.address); });
}

// Compared a page at a time with memcmp, which reads many bytes an instruction.
void HostHeap::check_poison(const Slot &s) {
    static const std::array<uint8_t, kPage> poison = [] {
        std::array<uint8_t, kPage> p;
        p.fill(kReleasedPoison);
        return p;
    }();
    const uint8_t *b = at(s.address);
    for (uint32_t done = 0; done < s.size; done += kPage)
        if (std::memcmp(b + done, poison.data(), std::min(kPage, s.size - done)) != 0)
            return count([&](HeapStats &h) { h.written_after_release.push_back(s.address); });
}

bool HostHeap::allows(uint32_t a, uint32_t n) const {
    uint64_t first = uint64_t(a) - base_, last = first + n - 1;
    if (a < base_ || n == 0 || last >= span_) return false;
    for (uint64_t page = first / kPage; page <= last / kPage; ++page)
        if (!open_[page]) return false;
    return true;
}

std::string HostHeap::describe(uint32_t a) const {
    const Slot *found = slot_at(a);
    if (!found) return "host heap, no block";
    const Slot &b = *found;
    std::string what = "host-heap block " + hex8(b.address) + " (" + std::to_string(b.size) + " bytes" +
                       (b.live ? ")" : ", released)");
    // Tested first, so an address anywhere in a released slot is reported as a use after release;
    // the offset is signed because it may lie before the block.
    if (!b.live) return "use after release: " + what + " + " + std::to_string(int64_t(a) - b.address);
    if (a >= b.address + b.size) return std::to_string(a - b.address - b.size) + " bytes past the end of " + what;
    if (a < b.address) return std::to_string(b.address - a) + " bytes before " + what;
    return what + " + " + std::to_string(a - b.address);
}

void HostHeap::begin_call(HeapStats &call) {
    call_ = &call;
    call.peak_bytes = totals_.live_bytes;
    taken_in_call_.clear();
    released_in_call_.clear();
}

void HostHeap::end_call() {
    HeapStats &c = *call_;
    c.live_blocks = totals_.live_blocks;
    c.live_bytes = totals_.live_bytes;
    for (auto [number, serial] : taken_in_call_) {
        const Slot &s = slots_[number];
        if (s.live && s.serial == serial) c.unreleased.emplace_back(s.address, s.size);
    }
    for (uint32_t number : released_in_call_) {
        const Slot &s = slots_[number];
        // A slot that is live again was already checked by find_slot() and now holds a new block's
        // data, not poison.
        if (!s.live) check_poison(s);
    }
    call_ = &idle_;
}

HeapStats HostHeap::totals() const {
    HeapStats t = totals_;
    for (const Slot &s : slots_)
        if (s.live) t.unreleased.emplace_back(s.address, s.size);
    return t;
}

}  // namespace scanhost
