// The guest's address space around the object and the host memory behind it:
// the object's segments, the stop page every call returns to, the record and
// its data buffer, the entry text, the stack, the two heaps and the host's
// scratch blocks. Every region ends before a guard page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine.h"
#include "loader/object_impl.h"
#include "machine/host_heap.h"
#include "machine/machine.h"
#include "machine/memory_map.h"

namespace scanhost {

namespace layout {
constexpr uint32_t kRecordBase = 0x10000000;      // ScanDataRecord
constexpr uint32_t kRecordDataEnd = 0x11000000;   // record data ends here; guard page after
constexpr uint32_t kTextEnd = 0x12000000;         // menu / entry text ends here; guard page after
constexpr uint32_t kScratchBase = 0x20000000;     // host-owned scratch blocks
constexpr uint32_t kLocalHeapBase = 0x30000000;   // region grown by service 25
constexpr uint32_t kHostHeapBase = 0x40000000;    // host heap blocks
constexpr uint32_t kHostHeapEnd = 0x70000000;
constexpr uint32_t kStackTop = 0x7FFF0000;        // guard page above and below
constexpr uint32_t kTextArea = 0x10000;           // room for a menu / entry text
constexpr uint32_t kRecordDataMax = kRecordDataEnd - kRecordBase - 2 * kPage;
}  // namespace layout

class GuestMemory {
public:
    // Maps everything but the local heap, which grows with its break. The
    // options are read once, here, but for record_capacity and
    // local_heap_bytes, which are read again.
    GuestMemory(const PluginObject &object, const HostOptions &options, CpuEngine &cpu);
    ~GuestMemory();
    GuestMemory(const GuestMemory &) = delete;
    GuestMemory &operator=(const GuestMemory &) = delete;

    MemoryMap &map() { return map_; }
    const MemoryMap &map() const { return map_; }
    HostHeap &heap() { return *heap_; }
    const HostHeap &heap() const { return *heap_; }
    // Writes guest memory from the host; code written over is translated again.
    bool write(uint32_t address, const void *bytes, uint32_t size);

    // The record's data buffer for a read (HostOptions::record_capacity).
    uint32_t capacity_for(uint32_t read_bytes, int32_t char_size) const;
    // Makes the data buffer `capacity` bytes, zeroed, ending at kRecordDataEnd.
    void set_capacity(uint32_t capacity);
    uint32_t data_address() const { return data_start_; }
    uint8_t *data_host();
    uint8_t *record_host() { return record_.get(); }  // the record's page
    // The text ends with a NUL right before the text area's guard page.
    uint32_t place_text(const std::vector<uint8_t> &bytes);
    // A page-rounded block of its own that the host owns.
    uint32_t scratch(uint32_t size);

    // The local heap's break (service 25); its region is mapped up to the break's page.
    uint32_t brk() const { return brk_; }
    void set_break(uint32_t brk);

    // Maps more of the stack when `address` lies below its mapped part; false
    // when the address is no part of the stack that is not yet mapped.
    bool grow_stack(uint32_t address);
    // The deepest stack word written since the stack was last painted below it.
    uint32_t lowest_touched() const;
    void paint_stack(uint32_t from);

    // What a guest address is, for reports.
    std::string describe(uint32_t address) const;

private:
    // Host memory reserved up front and committed as it is touched.
    struct HostMemory {
        uint8_t *bytes = nullptr;
        uint32_t size = 0;
        explicit HostMemory(uint32_t n);
        ~HostMemory();
        HostMemory(const HostMemory &) = delete;
        HostMemory &operator=(const HostMemory &) = delete;
    };
    void add(const Region &r);  // to the memory map and the engine
    uint8_t *own(uint32_t size);
    void map_segments();
    void map_stack();
    static uint32_t local_bytes(const HostOptions &options);

    const PluginObject &object_;
    const HostOptions &opt_;
    CpuEngine &cpu_;
    MemoryMap map_;
    std::vector<std::unique_ptr<uint8_t[]>> owned_;  // the object, the stop page, scratch blocks
    HostMemory data_, local_;
    std::unique_ptr<uint8_t[]> record_, text_, stack_;
    uint32_t data_mapped_ = 0;  // bytes of the record's data region mapped, ending at kRecordDataEnd
    uint32_t data_start_ = layout::kRecordDataEnd, capacity_ = 0;
    uint32_t text_used_ = 0;
    uint32_t stack_size_ = 0, stack_base_ = 0, stack_mapped_low_ = 0;
    // The deepest any call has gone (the stack is painted from there after
    // it): below it every word holds the paint when a call starts.
    uint32_t deepest_ = layout::kStackTop;
    uint32_t brk_ = layout::kLocalHeapBase, local_end_ = layout::kLocalHeapBase;
    uint32_t scratch_cursor_ = layout::kScratchBase;
    std::unique_ptr<HostHeap> heap_;
    uint64_t growth_[2] = {};  // how much longer than its read a result may be, per char_size
};

}  // namespace scanhost
