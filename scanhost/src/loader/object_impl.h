// The loader's view of a placed object, shared with the machine that maps it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "loader/plugin_object.h"

namespace scanhost {

// Where the object lies in the guest.
namespace layout {
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kObjectBase = 0x00010000;      // code, read-only data, writable data
constexpr uint32_t kObjectLimit = 0x02000000;     // 32 MiB: every branch in the object reaches
constexpr uint32_t kArmNop = 0xE1A00000;          // mov r0, r0
constexpr uint32_t kArmBxLr = 0xE12FFF1E;         // bx lr
}  // namespace layout

// One group of placed sections, mapped with one protection.
struct Segment {
    uint32_t base = 0;
    std::vector<uint8_t> bytes;  // page-rounded
    bool writable = false, executable = false;
    std::string name;
};

struct PluginObject::Impl {
    std::vector<SectionInfo> sections;
    std::vector<SymbolInfo> symbols;
    std::map<std::string, unsigned> relocation_counts;
    unsigned skipped_relocations = 0;
    Descriptor descriptor;
    uint32_t eabi = 0;
    uint32_t syscall_address = 0;  // the `bx lr` stub bound to quarlo_syscall
    uint32_t object_end = 0;
    std::vector<Segment> segments;
    // (address, symbol index) of named defined symbols, sorted by address.
    std::vector<std::pair<uint32_t, size_t>> by_address;
};

}  // namespace scanhost
