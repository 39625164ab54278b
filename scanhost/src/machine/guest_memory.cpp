/*
 * Lays out the guest's address space and keeps the host bytes behind it. The constructor maps the
 * segments, stop page, record, text, stack and host heap; later calls resize the record data, move
 * the local heap's break, hand out scratch blocks and extend the stack downwards. A range is
 * entered both in the region map, which host accesses and fault texts consult, and in the CPU
 * engine, and the two must agree on its host bytes. Stack use is measured by painting the stack
 * and finding the lowest word that changed.
 */
#include "machine/guest_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/hex.h"
#include "plugins/deliverables.h"

namespace scanhost {

using namespace layout;

namespace {

constexpr uint32_t kStackPaint = 0x5AC3A55Cu;
constexpr uint32_t kStackGrowth = 0x1000;  // the stack is mapped on demand in steps of this (a page)

uint32_t round_up(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

// A page of paint, which the stack is painted from and compared with.
constexpr uint32_t kPaintWords = 1024;
// Painting copies and comparisons take at most kPaintWords words at a time, so neither reads past
// this array.
constexpr std::array<uint32_t, kPaintWords> kPaint = [] {
    std::array<uint32_t, kPaintWords> words{};
    for (uint32_t &w : words) w = kStackPaint;
    return words;
}();

}  // namespace

GuestMemory::HostMemory::HostMemory(uint32_t n) : size(n) {
    // Anonymous pages start zeroed and take host memory only once touched, so a block can be
    // mapped at its largest size up front.
    void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    bytes = static_cast<uint8_t *>(p);
}
GuestMemory::HostMemory::~HostMemory() { munmap(bytes, size); }

uint32_t GuestMemory::local_bytes(const HostOptions &o) {
    // Keeps a page between the configured heap limit and kHostHeapBase. This runs in the
    // initialiser list, so an oversized option throws before any region is added.
    if (o.local_heap_bytes > kHostHeapBase - kLocalHeapBase - kPage)
        throw std::invalid_argument("local_heap_bytes too large");
    return round_up(o.local_heap_bytes, kPage) + kPage;
}

GuestMemory::GuestMemory(const PluginObject &object, const HostOptions &options, CpuEngine &cpu)
    : object_(object), opt_(options), cpu_(cpu), data_(kRecordDataMax), local_(local_bytes(options)) {
    map_segments();
    // Every call returns here; reaching it ends the run.
    add({kStopAddress, kPage, own(kPage), kProtRead | kProtExec, nullptr, "stop page"});
    record_.reset(new uint8_t[kPage]());
    add({kRecordBase, kPage, record_.get(), kProtRead | kProtWrite, nullptr, "record"});
    set_capacity(capacity_for(0, 1));
    text_.reset(new uint8_t[kTextArea]());
    add({kTextEnd - kTextArea, kTextArea, text_.get(), kProtRead | kProtWrite, nullptr, "entry text"});
    map_stack();

    heap_ = std::make_unique<HostHeap>(kHostHeapBase, kHostHeapEnd - kHostHeapBase, opt_.host_heap_bytes,
                                       opt_.malloc_fill);
    add({kHostHeapBase, heap_->span(), heap_->host(), kProtRead | kProtWrite, heap_.get(), "host heap"});
    heap_->on_open([this](uint32_t base, uint32_t size) {
        // A heap address and its host byte lie at the same offset from their bases, which gives
        // the engine the pointer for the opened range.
        cpu_.open_direct(base, size, heap_->host() + (base - kHostHeapBase));
    });
    for (uint32_t size : {1u, 2u}) growth_[size - 1] = record_growth(object_, size);
}

GuestMemory::~GuestMemory() = default;

void GuestMemory::map_segments() {
    for (const Segment &s : object_.impl->segments) {
        // The guest runs on a copy, so its writes to data segments leave the loaded object's bytes
        // unchanged.
        uint8_t *host = own(uint32_t(s.bytes.size()));
        std::memcpy(host, s.bytes.data(), s.bytes.size());
        uint32_t prot = kProtRead | (s.writable ? uint32_t(kProtWrite) : 0u) | (s.executable ? uint32_t(kProtExec) : 0u);
        add({s.base, uint32_t(s.bytes.size()), host, prot, nullptr, s.name});
    }
}

// The stack's host memory is painted once; its pages are mapped on demand
// from the top, so that finding the deepest use scans only what has ever
// been used.
void GuestMemory::map_stack() {
    stack_size_ = round_up(std::max<uint32_t>(opt_.stack_bytes, kPage), kPage);
    if (stack_size_ > kStackTop - kHostHeapEnd - kPage) throw std::invalid_argument("stack_bytes too large");
    stack_base_ = kStackTop - stack_size_;
    stack_.reset(new uint8_t[stack_size_]);
    paint_stack(stack_base_);
    // Must follow paint_stack, which has just lowered deepest_ to the stack's base.
    deepest_ = kStackTop;  // nothing written yet
    stack_mapped_low_ = std::max(stack_base_, kStackTop - kStackGrowth);
    add({stack_mapped_low_, kStackTop - stack_mapped_low_, stack_.get() + (stack_mapped_low_ - stack_base_),
         kProtRead | kProtWrite, nullptr, "stack"});
}

// For regions that are new as a whole. set_break and grow_stack update the two sides separately,
// because the engine gets only the added pages while the map keeps one region.
void GuestMemory::add(const Region &r) {
    map_.add(r);
    cpu_.map(r.base, r.size, r.host, r.prot, r.check);
}

// Returns a zeroed buffer that stays at its address until this object is destroyed.
uint8_t *GuestMemory::own(uint32_t size) {
    owned_.emplace_back(new uint8_t[size]());
    return owned_.back().get();
}

bool GuestMemory::write(uint32_t address, const void *bytes, uint32_t size) {
    if (!map_.write(address, bytes, size)) return false;
    const Region *r = map_.find(address);
    // The host may write where the guest cannot, such as into code; the engine must then drop what
    // it holds of the old instructions.
    if (r && !(r->prot & kProtWrite)) cpu_.invalidate_code(address, size);
    return true;
}

uint32_t GuestMemory::capacity_for(uint32_t read_bytes, int32_t char_size) const {
    // A fixed capacity from the options wins over the size of the read.
    if (opt_.record_capacity != 0 && opt_.record_capacity != kCapacityPerRead) return opt_.record_capacity;
    // A char size outside 1 to 2 uses the nearer entry. With a growth of 50, a read of 100 bytes
    // gets a capacity of 150, capped at kRecordDataMax.
    uint64_t grow = growth_[std::clamp(char_size, 1, 2) - 1];
    return uint32_t(std::min<uint64_t>(read_bytes + grow, kRecordDataMax));
}

// The region is remapped only when a read needs another number of pages.
void GuestMemory::set_capacity(uint32_t cap) {
    uint32_t need = round_up(std::max<uint32_t>(cap, 1), kPage);
    if (need != data_mapped_) {
        if (data_mapped_) {
            cpu_.unmap(kRecordDataEnd - data_mapped_, data_mapped_);
            map_.remove(kRecordDataEnd - data_mapped_);
        }
        data_mapped_ = need;
        add({kRecordDataEnd - need, need, data_.bytes + (kRecordDataMax - need), kProtRead | kProtWrite, nullptr,
             "record data"});
    }
    // Clears the slack below the data too, so nothing of the previous record remains.
    std::memset(data_.bytes + (kRecordDataMax - need), 0, need);
    capacity_ = cap;
    // The data ends exactly at the guard page, so the first byte past the capacity faults. A
    // capacity of 100 starts the data at 0x10FFFF9C.
    data_start_ = kRecordDataEnd - cap;
}

// The result moves with data_start_, so fetch it again after set_capacity.
uint8_t *GuestMemory::data_host() { return data_.bytes + (kRecordDataMax - (kRecordDataEnd - data_start_)); }

uint32_t GuestMemory::place_text(const std::vector<uint8_t> &bytes) {
    if (bytes.size() + 1 > kTextArea) throw std::invalid_argument("text longer than the host's text area");
    // Wiping the previous text leaves the area all zero, which also supplies the new text's
    // terminator. That zero is the last byte before the guard page: 5 bytes of text start at
    // 0x11FFFFFA.
    std::memset(text_.get() + (kTextArea - text_used_), 0, text_used_);
    text_used_ = uint32_t(bytes.size() + 1);
    uint32_t at = kTextArea - text_used_;
    if (!bytes.empty()) std::memcpy(text_.get() + at, bytes.data(), bytes.size());
    return kTextEnd - kTextArea + at;
}

uint32_t GuestMemory::scratch(uint32_t size) {
    uint32_t map_size = std::max(round_up(size, kPage), kPage);
    // Blocks are handed out upwards and never reused, each followed by an unmapped page; even size
    // 0 takes a page.
    if (uint64_t(scratch_cursor_) + map_size + kPage > kLocalHeapBase)
        throw std::runtime_error("scratch area used up");
    uint32_t a = scratch_cursor_;
    add({a, map_size, own(map_size), kProtRead | kProtWrite, nullptr, "scratch"});
    scratch_cursor_ += map_size + kPage;
    return a;
}

// Pages the break gives back are unmapped and zeroed.
void GuestMemory::set_break(uint32_t brk) {
    brk_ = brk;
    // A break of 0x30001234 maps up to 0x30002000. Moves within the same page change only brk_.
    uint32_t end = uint32_t((uint64_t(brk) + kPage - 1) & ~uint64_t(kPage - 1));
    if (end == local_end_) return;
    map_.remove(kLocalHeapBase);
    if (end > local_end_)
        cpu_.map(local_end_, end - local_end_, local_.bytes + (local_end_ - kLocalHeapBase), kProtRead | kProtWrite,
                 nullptr);
    else {
        cpu_.unmap(end, local_end_ - end);
        // Zeroed so that the heap finds clean pages if it grows again.
        std::memset(local_.bytes + (end - kLocalHeapBase), 0, local_end_ - end);
    }
    local_end_ = end;
    if (end > kLocalHeapBase)
        map_.add({kLocalHeapBase, end - kLocalHeapBase, local_.bytes, kProtRead | kProtWrite, nullptr, "local heap"});
}

bool GuestMemory::grow_stack(uint32_t address) {
    // False means the address is not in the unmapped part of the stack, so growing cannot resolve
    // the access.
    if (address < stack_base_ || address >= stack_mapped_low_) return false;
    uint32_t low = address & ~(kPage - 1);
    // Maps one step below the touched page as well, if the stack has room: a touch at 0x7FFEE010
    // lowers the mapping to 0x7FFED000.
    low = low >= stack_base_ + kStackGrowth ? low - kStackGrowth : stack_base_;
    cpu_.map(low, stack_mapped_low_ - low, stack_.get() + (low - stack_base_), kProtRead | kProtWrite, nullptr);
    // Regions are removed by their base, so this needs the old stack_mapped_low_.
    map_.remove(stack_mapped_low_);
    stack_mapped_low_ = low;
    map_.add({low, kStackTop - low, stack_.get() + (low - stack_base_), kProtRead | kProtWrite, nullptr, "stack"});
    return true;
}

// Repaints from the word holding `from` up to the top. Everything below must still hold the paint,
// or lowest_touched would report it as used.
void GuestMemory::paint_stack(uint32_t from) {
    uint8_t *b = stack_.get();
    for (uint32_t at = (from - stack_base_) & ~3u; at < stack_size_; at += 4 * kPaintWords)
        std::memcpy(b + at, kPaint.data(), std::min<uint32_t>(4 * kPaintWords, stack_size_ - at));
    deepest_ = std::min(deepest_, from);
}

// The first word above the mapped stack's low end that no longer holds the
// paint. Below the deepest any call has gone, which most calls do not pass,
// the stack is compared a page at a time; when it still holds the paint the
// search starts there. Runs of painted memory are passed over with memcmp, a
// kilobyte and then a line at a time.
uint32_t GuestMemory::lowest_touched() const {
    constexpr uint32_t kChunkWords = 256, kLineWords = 16;
    const uint32_t *w = reinterpret_cast<const uint32_t *>(stack_.get());
    const uint32_t n = stack_size_ / 4;
    auto painted = [&](uint32_t from, uint32_t words) {
        return std::memcmp(w + from, kPaint.data(), 4 * words) == 0;
    };
    uint32_t i = (stack_mapped_low_ - stack_base_) / 4;
    // Rounded down to a whole line so the later steps stay aligned: in a one-page stack, offset
    // 0xFC4 is word 1009 and becomes 1008.
    const uint32_t deepest = std::max(deepest_ - stack_base_, stack_mapped_low_ - stack_base_) / 4 & ~(kLineWords - 1);
    uint32_t at = i;
    while (at < deepest) {
        const uint32_t words = std::min(kPaintWords, deepest - at);
        if (!painted(at, words)) break;
        at += words;
    }
    // If a page differed, i stays at the mapped low end and the finer search below finds the exact
    // word.
    if (at >= deepest) i = std::max(i, deepest);
    for (uint32_t step : {kChunkWords, kLineWords})
        while (i + step <= n && painted(i, step)) i += step;
    while (i < n && w[i] == kStackPaint) ++i;
    return stack_base_ + 4 * i;
}

// Supplies the address text in fault messages. The first matching range wins; with a capacity of
// 100, 0x11000003 is "3 bytes past the end of the record's data buffer (capacity 100)".
std::string GuestMemory::describe(uint32_t a) const {
    if (a >= kObjectBase && a < object_.impl->object_end) {
        std::string s = object_.nearest_symbol(a);
        return s.empty() ? "image " + hex(a - kObjectBase) : s;
    }
    if (a < kPage) return "null pointer + " + hex(a);
    if (a >= data_start_ && a < kRecordDataEnd) return "record data + " + std::to_string(a - data_start_);
    if (a >= kRecordDataEnd && a < kRecordDataEnd + kPage)
        return std::to_string(a - kRecordDataEnd) + " bytes past the end of the record's data buffer (capacity " +
               std::to_string(capacity_) + ")";
    if (a >= kRecordBase && a < kRecordBase + kPage) return "ScanDataRecord + " + std::to_string(a - kRecordBase);
    if (a >= kTextEnd - kTextArea && a < kTextEnd) return "entry text + " + std::to_string(a - (kTextEnd - kTextArea));
    if (a >= kTextEnd && a < kTextEnd + kPage) return std::to_string(a - kTextEnd) + " bytes past the end of the entry text";
    if (a >= kHostHeapBase && a < kHostHeapEnd) return heap_->describe(a);
    // Covers the whole configured heap plus a page, so an access beyond the break is measured from
    // it: with the break at 0x30001234, 0x30001240 is 12 bytes past.
    if (a >= kLocalHeapBase && a < kLocalHeapBase + opt_.local_heap_bytes + kPage)
        return a < brk_ ? "local heap + " + hex(a - kLocalHeapBase)
                        : "local heap, " + std::to_string(a - brk_) + " bytes past the break";
    if (a >= stack_base_ - kPage && a < stack_base_) return "stack overflow (guard below the stack)";
    if (a >= stack_base_ && a < kStackTop) return "stack";
    if (a >= kScratchBase && a < kLocalHeapBase) return "host scratch";
    return "unmapped";
}

}  // namespace scanhost
