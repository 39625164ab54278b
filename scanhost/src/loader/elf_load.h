// The loader's stages and the object they pass along. Each stage reads what
// the earlier ones left in ElfObject and refuses a bad object with LoadError:
//   read_header -> read_sections -> refuse_forbidden_sections -> read_symbols
//   -> place -> copy_contents -> bind_symbols -> relocate -> refuse_undefined
//   -> build_views -> find_descriptor -> build_segments
#pragma once

#include <elf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "loader/object_impl.h"

namespace scanhost {

[[noreturn]] void refuse(const std::string &message);

// The three groups a placed section lands in, in object order; each is mapped
// with its own protection.
enum Group : int { kNotLoaded = -1, kCode = 0, kReadOnly = 1, kData = 2, kGroupCount = 3 };

struct Section {
    Elf32_Shdr hdr{};
    std::string name;
    int group = kNotLoaded;
    uint32_t guest = 0;  // guest address once placed

    bool loaded() const { return group != kNotLoaded; }
    bool nobits() const { return hdr.sh_type == SHT_NOBITS; }
};

struct Symbol {
    Elf32_Sym elf{};
    std::string name;
    uint32_t address = 0;  // resolved guest address
    bool placed = false;   // address is inside the object (or bound to the stub)

    unsigned bind() const { return ELF32_ST_BIND(elf.st_info); }
    unsigned type() const { return ELF32_ST_TYPE(elf.st_info); }
    bool undefined() const { return elf.st_shndx == SHN_UNDEF; }
    bool weak_undefined() const { return undefined() && !placed && bind() == STB_WEAK; }
};

// Where each group starts and ends in the placed object.
struct Layout {
    uint64_t start[kGroupCount] = {}, end[kGroupCount] = {};
};

struct ElfObject {
    explicit ElfObject(const std::vector<uint8_t> &bytes) : file(bytes) {}
    const std::vector<uint8_t> &file;
    Elf32_Ehdr header{};
    std::vector<Section> sections;  // by index; [0] is the null section
    unsigned symtab = 0;            // index of the symbol table section
    std::vector<Symbol> symbols;    // by index; [0] is the null symbol
    Layout layout;
    std::vector<uint8_t> memory;    // the object from kObjectBase to object_end

    uint8_t *at(uint32_t guest) { return memory.data() + (guest - layout::kObjectBase); }
};

// A section a plugin may not carry (rows generated from the shared list).
struct ForbiddenSection {
    const char *name;
    bool prefix;       // the name matches any section whose name starts with it
    uint32_t sh_type;  // a section of this type is refused whatever its name; SHT_NULL: by name only
    const char *kind;
    const char *reason;
};

void read_header(ElfObject &obj, PluginObject::Impl &object);
void read_sections(ElfObject &obj);
void refuse_forbidden_sections(const ElfObject &obj);
void read_symbols(ElfObject &obj);
void place(ElfObject &obj, PluginObject::Impl &object);
void copy_contents(ElfObject &obj, const PluginObject::Impl &object);
void bind_symbols(ElfObject &obj, const PluginObject::Impl &object);
// Applies every relocation; `none_only` marks undefined symbols that only
// R_ARM_NONE names (a dependency marker, nothing to bind).
void relocate(ElfObject &obj, PluginObject::Impl &object, std::vector<bool> &none_only);
// Whether the loader takes a relocation of this type: applies it, or knows
// that it patches nothing (R_ARM_NONE, R_ARM_V4BX); and the type's name as
// readelf prints it ("relocation type N" for one it does not know).
bool relocation_taken(uint32_t type);
std::string relocation_type_text(uint32_t type);
void refuse_undefined(const ElfObject &obj, const std::vector<bool> &none_only);
void build_views(const ElfObject &obj, PluginObject::Impl &object);
void find_descriptor(ElfObject &obj, PluginObject::Impl &object);
void build_segments(const ElfObject &obj, PluginObject::Impl &object);

}  // namespace scanhost
