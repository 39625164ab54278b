// Placement: the allocated sections in three page-aligned groups, each mapped
// with its own protection: code (followed by the quarlo_syscall stub),
// read-only data, writable data (with the common symbols at its end). Then
// their bytes are copied in and every symbol gets its guest address.
#include <cstring>

#include "loader/elf_load.h"
#include "common/hex.h"
#include "common/le32.h"
#include "quarlo_contract.h"

namespace scanhost {
namespace {

using layout::kObjectBase;
using layout::kObjectLimit;
using layout::kPage;

uint64_t align_up(uint64_t v, uint64_t align) { return (v + align - 1) & ~(align - 1); }

int group_of(const Elf32_Shdr &h) {
    if (!(h.sh_flags & SHF_ALLOC)) return kNotLoaded;
    if (h.sh_flags & SHF_EXECINSTR) return kCode;
    return (h.sh_flags & SHF_WRITE) ? kData : kReadOnly;
}

void assign_groups(ElfObject &obj) {
    for (unsigned i = 1; i < obj.sections.size(); ++i) {
        Section &s = obj.sections[i];
        s.group = group_of(s.hdr);
        if (!s.loaded()) continue;
        const uint32_t a = s.hdr.sh_addralign ? s.hdr.sh_addralign : 1;
        if (a & (a - 1)) refuse("corrupt object: section " + s.name + " has alignment " + std::to_string(a));
        if (a > kPage * 16) refuse("section " + s.name + " asks for alignment " + std::to_string(a));
    }
}

// Hands out guest addresses upwards from the object base.
class Cursor {
public:
    uint64_t at() const { return next_; }
    void align_to_page() { next_ = align_up(next_, kPage); }
    uint32_t take(uint64_t size, uint32_t align, const std::string &what) {
        next_ = align_up(next_, align ? align : 1);
        const uint64_t start = next_;
        next_ += size;
        if (next_ > kObjectLimit)
            refuse("image too large: " + what + " would end at " + hex(next_) + " (limit " + hex(kObjectLimit) + ")");
        return uint32_t(start);
    }

private:
    uint64_t next_ = kObjectBase;
};

// A common symbol's value is its alignment.
uint32_t common_alignment(const Symbol &s) {
    const uint32_t a = s.elf.st_value ? s.elf.st_value : 4;
    return (a & (a - 1)) ? 8 : a;
}

}  // namespace

void place(ElfObject &obj, PluginObject::Impl &object) {
    assign_groups(obj);
    Cursor cursor;
    for (int g = kCode; g < kGroupCount; ++g) {
        cursor.align_to_page();
        obj.layout.start[g] = cursor.at();
        for (unsigned i = 1; i < obj.sections.size(); ++i) {
            Section &s = obj.sections[i];
            if (s.group == g) s.guest = cursor.take(s.hdr.sh_size, s.hdr.sh_addralign, s.name);
        }
        if (g == kCode) object.syscall_address = cursor.take(4, 4, "quarlo_syscall stub");
        if (g == kData)
            for (Symbol &s : obj.symbols)
                if (s.elf.st_shndx == SHN_COMMON) {
                    s.address = cursor.take(s.elf.st_size, common_alignment(s), s.name);
                    s.placed = true;
                }
        obj.layout.end[g] = cursor.at();
    }
    object.object_end = uint32_t(align_up(cursor.at(), kPage));
}

// Every placed section with file bytes lies inside the file (read_sections
// refused any other), so each copy stays inside it.
void copy_contents(ElfObject &obj, const PluginObject::Impl &object) {
    obj.memory.assign(object.object_end - kObjectBase, 0);
    for (unsigned i = 1; i < obj.sections.size(); ++i) {
        const Section &s = obj.sections[i];
        if (s.loaded() && !s.nobits() && s.hdr.sh_size)
            std::memcpy(obj.at(s.guest), obj.file.data() + s.hdr.sh_offset, s.hdr.sh_size);
    }
    put_le32(obj.at(object.syscall_address), layout::kArmBxLr);
}

void bind_symbols(ElfObject &obj, const PluginObject::Impl &object) {
    for (size_t i = 1; i < obj.symbols.size(); ++i) {
        Symbol &s = obj.symbols[i];
        const unsigned shndx = s.elf.st_shndx;
        if (shndx == SHN_UNDEF) {
            if (s.name == QUARLO_SYSCALL_SYMBOL) {
                s.address = object.syscall_address;
                s.placed = true;
            }
        } else if (shndx == SHN_ABS) {
            s.address = s.elf.st_value;
            s.placed = true;
        } else if (shndx != SHN_COMMON && obj.sections[shndx].loaded()) {
            s.address = obj.sections[shndx].guest + (s.type() == STT_SECTION ? 0 : s.elf.st_value);
            s.placed = true;
        }
    }
}

}  // namespace scanhost
