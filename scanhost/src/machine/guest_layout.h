// The guest's address space around the object: where the machine puts the
// record, the texts it hands over, its scratch blocks, the heaps and the
// stack. Every region ends before a guard page.
#pragma once

#include <cstdint>

#include "loader/object_impl.h"

namespace scanhost::layout {
constexpr uint32_t kStopAddress = 0x0F000000;     // LR of every host call
constexpr uint32_t kRecordBase = 0x10000000;      // ScanDataRecord
constexpr uint32_t kRecordDataEnd = 0x11000000;   // record data ends here; guard page after
constexpr uint32_t kTextEnd = 0x12000000;         // menu / entry text ends here; guard page after
constexpr uint32_t kScratchBase = 0x20000000;     // host-owned scratch blocks
constexpr uint32_t kLocalHeapBase = 0x30000000;   // region grown by service 25
constexpr uint32_t kHostHeapBase = 0x40000000;    // host heap blocks
constexpr uint32_t kHostHeapEnd = 0x70000000;
constexpr uint32_t kStackTop = 0x7FFF0000;        // guard page above and below
}  // namespace scanhost::layout
