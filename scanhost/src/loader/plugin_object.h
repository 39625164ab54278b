// A plugin object as the loader leaves it: read, placed at its guest
// addresses, relocated and bound, with the views scanhost reads of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace scanhost {

// Any refusal to load an object: one clear line of text.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SectionInfo {
    std::string name;
    uint32_t size = 0;
    uint32_t align = 0;
    bool loaded = false;    // SHF_ALLOC
    bool nobits = false;    // SHT_NOBITS
    bool writable = false;
    bool executable = false;
    uint32_t guest_address = 0;  // where it was placed (loaded sections only)
};

struct SymbolInfo {
    std::string name;
    uint32_t guest_address = 0;  // 0 for undefined / weak undefined
    uint32_t size = 0;
    bool global = false;
    bool weak = false;
    bool defined = false;
    bool function = false;
    std::string section;
};

// The descriptor `_this_plugin`, decoded.
struct Descriptor {
    std::string title, vendor, version_major, version_minor, version_revision, extra_text, build_date,
        short_name, file_name;
    uint32_t header_word = 0, init = 0, cleanup = 0, spare_word = 0;
    uint8_t tag[4] = {0, 0, 0, 0};
    uint32_t guest_address = 0;
    std::vector<uint8_t> raw;  // all 788 bytes as placed (after relocation)
};

// A parsed, placed and relocated object, ready to be mapped.
class PluginObject {
public:
    static PluginObject load_file(const std::string &path);          // throws LoadError
    static PluginObject load_bytes(std::vector<uint8_t> elf_bytes);  // throws LoadError

    const std::vector<SectionInfo> &sections() const;
    const std::vector<SymbolInfo> &symbols() const;
    std::optional<SymbolInfo> symbol(const std::string &name) const;
    // Name of the symbol that contains (or most nearly precedes) an address.
    std::string nearest_symbol(uint32_t guest_address) const;
    const std::map<std::string, unsigned> &relocation_counts() const;  // by type name
    const Descriptor &descriptor() const;
    uint32_t eabi_version() const;
    // Relocations not applied because they patch sections the host does not load.
    unsigned skipped_relocations() const;
    // The address that `quarlo_syscall` is bound to (a `bx lr` stub after the code).
    uint32_t syscall_address() const;
    // Placed, relocated bytes of the object as the machine starts with them;
    // throws std::out_of_range outside the loaded sections' pages.
    std::vector<uint8_t> bytes(uint32_t guest_address, uint32_t size) const;

    struct Impl;
    std::shared_ptr<const Impl> impl;
};

}  // namespace scanhost
