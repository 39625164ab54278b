// Internal view of a loaded image, shared by the loader and the machine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scanhost/scanhost.h"

namespace scanhost {

namespace layout {
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kImageBase = 0x00010000;       // code, read-only data, writable data
constexpr uint32_t kImageLimit = 0x02000000;      // 32 MiB: every branch in the image reaches
constexpr uint32_t kStopAddress = 0x0F000000;     // LR of every host call
constexpr uint32_t kRecordBase = 0x10000000;      // ScanDataRecord
constexpr uint32_t kRecordDataEnd = 0x11000000;   // record data ends here; guard page after
constexpr uint32_t kTextEnd = 0x12000000;         // menu / entry text ends here; guard page after
constexpr uint32_t kScratchBase = 0x20000000;     // host-owned scratch blocks
constexpr uint32_t kLocalHeapBase = 0x30000000;   // region grown by service 25
constexpr uint32_t kHostHeapBase = 0x40000000;    // host heap blocks
constexpr uint32_t kHostHeapEnd = 0x70000000;
constexpr uint32_t kStackTop = 0x7FFF0000;        // guard page above and below
constexpr uint32_t kArmNop = 0xE1A00000;          // mov r0, r0
constexpr uint32_t kArmBxLr = 0xE12FFF1E;         // bx lr
}  // namespace layout

struct Segment {
    uint32_t base = 0;
    std::vector<uint8_t> bytes;  // page-rounded
    uint32_t prot = 0;           // kProt* bits (memory_map.h; the same values as Unicorn's)
    std::string name;
};

struct PluginImage::Impl {
    std::vector<SectionInfo> sections;
    std::vector<SymbolInfo> symbols;
    std::map<std::string, unsigned> relocation_counts;
    unsigned skipped_relocations = 0;
    Descriptor descriptor;
    uint32_t eabi = 0;
    uint32_t syscall_address = 0;  // the `bx lr` stub bound to quarlo_syscall
    uint32_t image_end = 0;
    std::vector<Segment> segments;
    // (address, symbol index) of named defined symbols, sorted by address.
    std::vector<std::pair<uint32_t, size_t>> by_address;
};

}  // namespace scanhost
