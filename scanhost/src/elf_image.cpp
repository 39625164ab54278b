// ELF loader and relocator: validates an ARM relocatable object, places its
// allocated sections, applies its relocations and finds the descriptor.
#include <unicorn/unicorn.h>

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hex.h"
#include "image_impl.h"
#include "quarlo_contract.h"

namespace scanhost {
namespace {

using namespace layout;

// Values fixed by the ELF format and its ARM supplement.
constexpr uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_NOBITS = 8,
                   SHT_REL = 9, SHT_INIT_ARRAY = 14, SHT_PREINIT_ARRAY = 16;
constexpr uint32_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4;
constexpr uint16_t SHN_UNDEF = 0, SHN_LORESERVE = 0xff00, SHN_ABS = 0xfff1, SHN_COMMON = 0xfff2;
constexpr uint8_t STB_WEAK = 2, STB_GLOBAL = 1, STT_FUNC = 2, STT_SECTION = 3, STT_FILE = 4;
constexpr uint32_t EF_ARM_ABI_FLOAT_HARD = 0x400;

// The types parse() accepts in a loaded section. A type that is merely named in reloc_name() is
// still refused there.
enum RelType : uint32_t {
    R_ARM_NONE = 0,
    R_ARM_ABS32 = 2,
    R_ARM_REL32 = 3,
    R_ARM_CALL = 28,
    R_ARM_JUMP24 = 29,
    R_ARM_V4BX = 40,
    R_ARM_PREL31 = 42,
};

// Names of the types an ARM object may carry, for counts and refusals.
const char *reloc_name(uint32_t type) {
    // Unlisted types give null, which callers must test before making a string of it.
    static const std::map<uint32_t, const char *> names = {
        {0, "R_ARM_NONE"},         {1, "R_ARM_PC24"},         {2, "R_ARM_ABS32"},
        {3, "R_ARM_REL32"},        {4, "R_ARM_LDR_PC_G0"},    {5, "R_ARM_ABS16"},
        {6, "R_ARM_ABS12"},        {7, "R_ARM_THM_ABS5"},     {8, "R_ARM_ABS8"},
        {9, "R_ARM_SBREL32"},      {10, "R_ARM_THM_CALL"},    {11, "R_ARM_THM_PC8"},
        {20, "R_ARM_COPY"},        {21, "R_ARM_GLOB_DAT"},    {22, "R_ARM_JUMP_SLOT"},
        {23, "R_ARM_RELATIVE"},    {24, "R_ARM_GOTOFF32"},    {25, "R_ARM_BASE_PREL"},
        {26, "R_ARM_GOT_BREL"},    {27, "R_ARM_PLT32"},       {28, "R_ARM_CALL"},
        {29, "R_ARM_JUMP24"},      {30, "R_ARM_THM_JUMP24"},  {38, "R_ARM_TARGET1"},
        {40, "R_ARM_V4BX"},        {41, "R_ARM_TARGET2"},     {42, "R_ARM_PREL31"},
        {43, "R_ARM_MOVW_ABS_NC"}, {44, "R_ARM_MOVT_ABS"},    {45, "R_ARM_MOVW_PREL_NC"},
        {46, "R_ARM_MOVT_PREL"},   {47, "R_ARM_THM_MOVW_ABS_NC"}, {48, "R_ARM_THM_MOVT_ABS"},
        {51, "R_ARM_THM_JUMP19"},  {96, "R_ARM_GOT_PREL"},    {102, "R_ARM_THM_JUMP11"},
        {103, "R_ARM_THM_JUMP8"},  {104, "R_ARM_TLS_GD32"},   {106, "R_ARM_TLS_LDM32"},
        {107, "R_ARM_TLS_LDO32"},  {108, "R_ARM_TLS_IE32"},   {109, "R_ARM_TLS_LE32"},
    };
    auto it = names.find(type);
    return it == names.end() ? nullptr : it->second;
}

// Gives a printable text for an unlisted type too: 200 becomes "relocation type 200".
std::string type_text(uint32_t type) {
    const char *name = reloc_name(type);
    return name ? std::string(name) : "relocation type " + std::to_string(type);
}

[[noreturn]] void refuse(const std::string &message) { throw LoadError(message); }

// A section header as read from the file, plus what placement decides: group and guest stay at
// their defaults for a section that is not allocated.
struct RawSection {
    uint32_t name_off, type, flags, addr, offset, size, link, info, align, entsize;
    std::string name;
    int group = -1;  // 0 code, 1 read-only, 2 writable; -1 not loaded
    uint32_t guest = 0;
};

// The meaning of value depends on shndx: an offset for a symbol in a section, an address for an
// absolute one, the required alignment for a common one.
struct RawSymbol {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t bind = 0, type = 0;
    uint16_t shndx = 0;
    uint32_t address = 0;  // resolved guest address
    bool placed = false;   // address is inside the image (or bound to the stub)
};

// Bounds-checked little-endian reads over the file's bytes. It holds a reference, so the vector
// must outlive it. Every failed check ends in a LoadError by way of refuse().
class Parser {
public:
    explicit Parser(const std::vector<uint8_t> &b) : b_(b) {}

    // Built byte by byte, so neither the offset's alignment nor the host's byte order matters.
    uint32_t u32(uint64_t off, const char *what) const {
        need(off, 4, what);
        return uint32_t(b_[off]) | uint32_t(b_[off + 1]) << 8 | uint32_t(b_[off + 2]) << 16 |
               uint32_t(b_[off + 3]) << 24;
    }
    uint16_t u16(uint64_t off, const char *what) const {
        need(off, 2, what);
        return uint16_t(b_[off] | b_[off + 1] << 8);
    }
    // Offsets are 64-bit so that the sum does not wrap: 0xFFFFFFF0 + 40 stays above the file size
    // and is refused.
    void need(uint64_t off, uint64_t len, const char *what) const {
        if (off + len > b_.size())
            refuse(std::string("truncated object: ") + what + " at offset " + hex(off) +
                   " runs past the end of the file (" + std::to_string(b_.size()) + " bytes)");
    }
    // A NUL-terminated name inside a string table section.
    std::string str(const RawSection &table, uint32_t index, const char *what) const {
        // Checks the index against the table only; that the table itself lies inside the file was
        // settled when parse() read the section headers. An empty table refuses even index 0.
        if (index >= table.size) refuse(std::string("corrupt object: ") + what + " name index out of range");
        const uint8_t *begin = b_.data() + table.offset + index;
        const uint8_t *end = b_.data() + table.offset + table.size;
        const uint8_t *nul = std::find(begin, end, 0);
        if (nul == end) refuse(std::string("corrupt object: ") + what + " name is not terminated");
        return std::string(begin, nul);
    }

private:
    const std::vector<uint8_t> &b_;
};

// ARM mapping symbols mark where code and data begin and name nothing a user wrote. "$a" and
// "$d.12" match, "$abc" does not.
bool is_mapping_symbol(const std::string &name) {
    return name.size() >= 2 && name[0] == '$' && (name[1] == 'a' || name[1] == 'd' || name[1] == 't') &&
           (name.size() == 2 || name[2] == '.');
}

// Flipping the sign bit and subtracting it again extends the sign. For 26 bits, 0x3FFFFF8 becomes
// 0x1FFFFF8, and less 0x2000000 that is -8. Width 32 has its own mask because shifting a 32-bit
// one by 32 is undefined.
int32_t sign_extend(uint32_t v, unsigned bits) {
    uint32_t m = 1u << (bits - 1);
    v &= (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return int32_t((v ^ m) - m);
}

// A field that fills its whole width has no terminating NUL, so the width bounds the scan.
std::string field_text(const uint8_t *p, size_t width) {
    size_t n = 0;
    while (n < width && p[n]) ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Neither this nor put_word() checks the offset; callers must have shown that four bytes are
// there.
uint32_t word_at(const std::vector<uint8_t> &m, size_t off) {
    return uint32_t(m[off]) | uint32_t(m[off + 1]) << 8 | uint32_t(m[off + 2]) << 16 | uint32_t(m[off + 3]) << 24;
}
void put_word(std::vector<uint8_t> &m, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[off + i] = uint8_t(v >> (8 * i));
}

// Works in a fixed order: check the headers, read sections and symbols, give out addresses, copy
// the contents, patch them, then build the views and read the descriptor. Addresses must be final
// before patching, and the descriptor's pointers have their values only after it. The first
// problem found throws, so no partial image is returned.
PluginImage::Impl parse(const std::vector<uint8_t> &b) {
    PluginImage::Impl img;
    Parser p(b);

    // ---- header -------------------------------------------------------------
    if (b.size() < 52)
        refuse("truncated object: " + std::to_string(b.size()) + " bytes, an ELF header needs 52");
    // The size check above covers the whole header, so the identification bytes can be indexed
    // directly.
    if (!(b[0] == 0x7f && b[1] == 'E' && b[2] == 'L' && b[3] == 'F')) refuse("not an ELF file (bad magic)");
    if (b[4] != 1) refuse(b[4] == 2 ? "not an ELF32 object (ELF64)" : "not an ELF32 object (bad class)");
    if (b[5] != 1) refuse(b[5] == 2 ? "not a little-endian object (big-endian)" : "bad ELF data encoding");
    if (b[6] != 1) refuse("unsupported ELF version " + std::to_string(b[6]));
    uint16_t e_type = p.u16(16, "header"), e_machine = p.u16(18, "header");
    // Type 1 is a relocatable object, which is why its entry in the table of kinds is empty.
    if (e_type != 1) {
        static const char *kinds[] = {"no file type", "", "an executable (ET_EXEC)", "a shared object (ET_DYN)",
                                      "a core file (ET_CORE)"};
        refuse(std::string("not a relocatable object: the file is ") +
               (e_type < 5 ? kinds[e_type] : ("ELF type " + std::to_string(e_type)).c_str()));
    }
    if (e_machine != 40) refuse("not an ARM object (machine " + std::to_string(e_machine) + ")");
    uint32_t e_flags = p.u32(36, "header");
    // The ABI version is the top byte of the flags: 0x05000000 gives 5.
    img.eabi = e_flags >> 24;
    if (img.eabi != 4 && img.eabi != 5)
        refuse("unsupported ARM EABI version " + std::to_string(img.eabi) + " (4 or 5 expected)");
    if (e_flags & EF_ARM_ABI_FLOAT_HARD) refuse("object uses the hard-float ABI; ARM926 has no FPU");
    uint32_t shoff = p.u32(32, "header");
    uint16_t shentsize = p.u16(46, "header"), shnum = p.u16(48, "header"), shstrndx = p.u16(50, "header");
    // An object with so many sections that ELF keeps their number elsewhere has 0 here and is
    // refused as well.
    if (shnum == 0 || shoff == 0) refuse("corrupt object: no section headers");
    if (shentsize != 40) refuse("corrupt object: section header size " + std::to_string(shentsize));
    // Checks the whole table at once, before memory is reserved for its entries.
    p.need(shoff, uint64_t(shnum) * 40, "section header table");
    if (shstrndx == 0 || shstrndx >= shnum) refuse("corrupt object: bad section name table index");

    // ---- sections -----------------------------------------------------------
    std::vector<RawSection> sec(shnum);
    for (unsigned i = 0; i < shnum; ++i) {
        uint64_t h = shoff + uint64_t(i) * 40;
        RawSection &s = sec[i];
        s.name_off = p.u32(h, "section header");
        s.type = p.u32(h + 4, "section header");
        s.flags = p.u32(h + 8, "section header");
        s.addr = p.u32(h + 12, "section header");
        s.offset = p.u32(h + 16, "section header");
        s.size = p.u32(h + 20, "section header");
        s.link = p.u32(h + 24, "section header");
        s.info = p.u32(h + 28, "section header");
        s.align = p.u32(h + 32, "section header");
        s.entsize = p.u32(h + 36, "section header");
        // From here on, offset and size of a section with file contents can be used without
        // another range check. A NOBITS section takes up no file bytes, so its size may exceed the
        // file; section 0 is the reserved null entry.
        if (i != 0 && s.type != SHT_NOBITS && s.type != 0 &&
            uint64_t(s.offset) + s.size > b.size())
            refuse("truncated object: section #" + std::to_string(i) + " ends at offset " +
                   hex(uint64_t(s.offset) + s.size) + ", past the end of the file (" + std::to_string(b.size()) +
                   " bytes)");
    }
    // Must precede the name lookups: a NOBITS section in this role would have passed the range
    // check with an offset outside the file.
    if (sec[shstrndx].type != SHT_STRTAB) refuse("corrupt object: section name table is not a string table");
    for (unsigned i = 1; i < shnum; ++i) sec[i].name = p.str(sec[shstrndx], sec[i].name_off, "section");

    for (unsigned i = 1; i < shnum; ++i) {
        const RawSection &s = sec[i];
        // Matched by type and by name, since .ctors sections have no section type of their own.
        // Numbered variants such as ".init_array.100" match by prefix. Empty ones are let through
        // below.
        bool ctor = s.type == SHT_INIT_ARRAY || s.type == SHT_PREINIT_ARRAY || s.name == ".init_array" ||
                    s.name == ".preinit_array" || s.name == ".ctors" || s.name.rfind(".init_array.", 0) == 0 ||
                    s.name.rfind(".ctors.", 0) == 0;
        if (ctor && s.size > 0)
            refuse("constructor section " + s.name + " (" + std::to_string(s.size) +
                   " bytes): the host runs no constructors");
    }

    // ---- symbol table ---------------------------------------------------------
    unsigned symtab = 0;
    // 0 can mean "none yet" because section 0 is reserved.
    for (unsigned i = 1; i < shnum; ++i)
        if (sec[i].type == SHT_SYMTAB) {
            if (symtab) refuse("corrupt object: more than one symbol table");
            symtab = i;
        }
    if (!symtab) refuse("object has no symbol table");
    const RawSection &st = sec[symtab];
    // The entry size must match the 16 bytes used as stride below, and a remainder would mean a
    // cut-off entry.
    if (st.entsize != 16 || st.size % 16) refuse("corrupt object: bad symbol table entry size");
    if (st.link == 0 || st.link >= shnum || sec[st.link].type != SHT_STRTAB)
        refuse("corrupt object: symbol table has no string table");
    // Indexed exactly as in the file, so relocations can use their symbol number directly. Entry 0
    // keeps its defaults: unnamed, local and undefined.
    std::vector<RawSymbol> sym(st.size / 16);
    for (size_t i = 1; i < sym.size(); ++i) {
        uint64_t e = uint64_t(st.offset) + i * 16;
        RawSymbol &s = sym[i];
        s.name = p.str(sec[st.link], p.u32(e, "symbol"), "symbol");
        s.value = p.u32(e + 4, "symbol");
        s.size = p.u32(e + 8, "symbol");
        // Binding and type share one byte: 0x12 is binding 1 (global) and type 2 (function).
        uint8_t info = b[e + 12];
        s.bind = info >> 4;
        s.type = info & 0xf;
        s.shndx = p.u16(e + 14, "symbol");
        // Reserved indexes other than absolute and common are refused, so later code has just
        // those two to set apart before it uses shndx as an index into sec.
        if (s.shndx >= shnum && s.shndx != SHN_ABS && s.shndx != SHN_COMMON)
            refuse("corrupt object: symbol '" + s.name + "' has section index " + std::to_string(s.shndx));
    }

    // ---- placement --------------------------------------------------------------
    // Three page-aligned groups, each mapped with its own protection: code
    // (followed by the quarlo_syscall stub), read-only data, writable data
    // (with common symbols at its end).
    for (unsigned i = 1; i < shnum; ++i) {
        RawSection &s = sec[i];
        if (!(s.flags & SHF_ALLOC)) continue;
        // The executable flag wins: a section both writable and executable goes with the code and
        // is mapped without write permission.
        s.group = (s.flags & SHF_EXECINSTR) ? 0 : (s.flags & SHF_WRITE) ? 2 : 1;
        uint32_t a = s.align ? s.align : 1;
        // Placement rounds with a mask, which works for powers of two alone: 12 & 11 is 8, so an
        // alignment of 12 is refused.
        if (a & (a - 1)) refuse("corrupt object: section " + s.name + " has alignment " + std::to_string(a));
        if (a > kPage * 16) refuse("section " + s.name + " asks for alignment " + std::to_string(a));
    }
    // Kept in 64 bits so that adding a 32-bit size cannot wrap round and slip under the limit.
    uint64_t cursor = kImageBase;
    uint64_t group_start[3] = {}, group_end[3] = {};
    // Hands out the next aligned range and moves the cursor past it: with the cursor at 0x1003 and
    // alignment 4 the range starts at 0x1004. The limit is tested after the size is added, so the
    // whole range has to fit.
    auto place = [&](uint64_t size, uint32_t align, const std::string &what) {
        align = align ? align : 1;
        cursor = (cursor + align - 1) & ~uint64_t(align - 1);
        uint64_t at = cursor;
        cursor += size;
        if (cursor > kImageLimit)
            refuse("image too large: " + what + " would end at " + hex(cursor) + " (limit " + hex(kImageLimit) + ")");
        return uint32_t(at);
    };
    for (int g = 0; g < 3; ++g) {
        // Protection applies to whole pages, so two groups must not share one.
        cursor = (cursor + kPage - 1) & ~uint64_t(kPage - 1);
        group_start[g] = cursor;
        for (unsigned i = 1; i < shnum; ++i)
            if (sec[i].group == g) sec[i].guest = place(sec[i].size, sec[i].align, sec[i].name);
        // Placed last in the code group on purpose: the descriptor check takes this address as the
        // end of the object's own code. It also means the code group is never empty.
        if (g == 0) img.syscall_address = place(4, 4, "quarlo_syscall stub");
        if (g == 2)
            for (auto &s : sym)
                if (s.shndx == SHN_COMMON) {
                    // For a common symbol, value is the alignment. Zero becomes 4, and a value
                    // that is not a power of two becomes 8.
                    uint32_t a = s.value ? s.value : 4;
                    if (a & (a - 1)) a = 8;
                    s.address = place(s.size, a, s.name);
                    s.placed = true;
                }
        group_end[g] = cursor;
    }
    img.image_end = uint32_t((cursor + kPage - 1) & ~uint64_t(kPage - 1));
    // The whole image as one zeroed buffer, where guest address a is at index a - kImageBase.
    // NOBITS sections, common symbols and padding need no copy because they are zero already.
    std::vector<uint8_t> mem(img.image_end - kImageBase, 0);
    for (unsigned i = 1; i < shnum; ++i) {
        const RawSection &s = sec[i];
        if (s.group >= 0 && s.type != SHT_NOBITS && s.size)
            std::memcpy(mem.data() + (s.guest - kImageBase), b.data() + s.offset, s.size);
    }
    // The stub is a plain return, so an engine that executes it as it stands goes straight back to
    // the caller.
    put_word(mem, img.syscall_address - kImageBase, kArmBxLr);

    // ---- symbol addresses -------------------------------------------------------
    for (size_t i = 1; i < sym.size(); ++i) {
        RawSymbol &s = sym[i];
        // The syscall symbol is the one undefined name that gets an address. Others stay unplaced,
        // and the relocation loop and the check after it decide whether that is allowed.
        if (s.shndx == SHN_UNDEF) {
            if (s.name == QUARLO_SYSCALL_SYMBOL) {
                s.address = img.syscall_address;
                s.placed = true;
            }
        } else if (s.shndx == SHN_ABS) {
            s.address = s.value;
            s.placed = true;
        } else if (s.shndx != SHN_COMMON && sec[s.shndx].group >= 0) {
            // A section symbol stands for the start of its section, so its value is left out. For
            // a Thumb function the value has bit 0 set, and the address keeps it.
            s.address = sec[s.shndx].guest + (s.type == STT_SECTION ? 0 : s.value);
            s.placed = true;
        }
    }

    // ---- relocations --------------------------------------------------------------
    std::vector<bool> none_only(sym.size(), false);  // undefined, named only by R_ARM_NONE
    for (unsigned r = 1; r < shnum; ++r) {
        const RawSection &rs = sec[r];
        if (rs.type != SHT_REL && rs.type != SHT_RELA) continue;
        // REL entries are 8 bytes and leave the addend in the word to be patched; RELA entries are
        // 12 and carry it themselves.
        bool rela = rs.type == SHT_RELA;
        uint32_t ent = rela ? 12 : 8;
        if (rs.entsize != ent || rs.size % ent) refuse("corrupt object: relocation section " + rs.name + " entry size");
        if (rs.info == 0 || rs.info >= shnum) refuse("corrupt object: relocation section " + rs.name + " has no target");
        const RawSection &t = sec[rs.info];
        size_t count = rs.size / ent;
        // Relocations for sections that are not loaded, such as debug information, are counted but
        // not applied. This comes before the checks below, which therefore do not bind them.
        if (t.group < 0) {
            img.skipped_relocations += unsigned(count);
            continue;
        }
        // Symbol numbers mean something only in the table that was read into sym.
        if (rs.link != symtab) refuse("corrupt object: relocation section " + rs.name + " uses another symbol table");
        if (t.type == SHT_NOBITS) refuse("relocations " + rs.name + " patch the zero-filled section " + t.name);
        for (size_t k = 0; k < count; ++k) {
            uint64_t e = uint64_t(rs.offset) + k * ent;
            uint32_t off = p.u32(e, "relocation"), info = p.u32(e + 4, "relocation");
            // The low byte is the type and the rest the symbol number: 0x51C is type 28
            // (R_ARM_CALL) against symbol 5.
            uint32_t type = info & 0xff, si = info >> 8;
            int32_t addend_rela = rela ? int32_t(p.u32(e + 8, "relocation")) : 0;
            const std::string where = " in section " + t.name + " at offset " + hex(off);
            if (si >= sym.size())
                refuse("corrupt object: " + type_text(type) + where + " names symbol #" + std::to_string(si));
            const RawSymbol &s = sym[si];
            // Compilers often relocate against unnamed section symbols, so messages fall back to
            // the section's name, then to the symbol's number.
            std::string sname = !s.name.empty()                             ? s.name
                                : s.shndx == SHN_ABS                          ? "absolute " + hex(s.value)
                                : s.type == STT_SECTION && s.shndx < shnum    ? sec[s.shndx].name
                                                                              : "#" + std::to_string(si);
            const std::string ctx = type_text(type) + " against '" + sname + "'" + where;
            if (type == R_ARM_NONE) {  // a dependency marker only: nothing to patch, nothing to resolve
                if (s.shndx == SHN_UNDEF) none_only[si] = true;
                ++img.relocation_counts[reloc_name(type)];
                continue;
            }
            // Refusing here also ensures that reloc_name() is not null where the counts below use
            // it as a key.
            if (!reloc_name(type) || (type != R_ARM_ABS32 && type != R_ARM_REL32 && type != R_ARM_CALL &&
                                      type != R_ARM_JUMP24 && type != R_ARM_V4BX && type != R_ARM_PREL31))
                refuse("unsupported relocation " + ctx);
            // Four bytes must lie inside the section, since word_at() and put_word() do not check.
            // The 64-bit sum keeps an offset such as 0xFFFFFFFE from wrapping.
            if (uint64_t(off) + 4 > t.size) refuse("corrupt object: " + ctx + " lies outside the section");
            if (type == R_ARM_V4BX) {  // BX is native on ARMv5: the instruction stays
                ++img.relocation_counts[reloc_name(type)];
                continue;
            }
            // An absent weak symbol resolves to address 0. A weak reference to the syscall symbol
            // is placed already and so does not count as absent.
            bool weak_undef = s.shndx == SHN_UNDEF && !s.placed && s.bind == STB_WEAK;
            if (s.shndx == SHN_UNDEF && !s.placed && !weak_undef)
                refuse("undefined symbol '" + s.name + "' (" + type_text(type) + where +
                       "): only " QUARLO_SYSCALL_SYMBOL " may be left undefined");
            // Reached by a symbol that is defined, but in a section without a guest address to
            // patch in.
            if (!s.placed && !weak_undef)
                refuse(ctx + ": the symbol lies in the unloaded section " +
                       (s.shndx < shnum ? sec[s.shndx].name : std::string("?")));
            // mo is the word's index in mem and P its guest address. S, T and P follow the ARM ELF
            // formulas: for a Thumb function at 0x8001, T is 1 and Sx is 0x8000, so the addend is
            // applied to the even address and the Thumb bit put back afterwards.
            const size_t mo = t.guest + off - kImageBase;
            const uint32_t P = t.guest + off;
            const uint32_t S = weak_undef ? 0 : s.address;
            const uint32_t T = (s.type == STT_FUNC && (S & 1)) ? 1 : 0;
            const uint32_t Sx = S & ~T;
            uint32_t w = word_at(mem, mo);
            switch (type) {
            // With REL, the word already in place is the addend: symbol 0x8000 and a stored 0x10
            // give 0x8010.
            case R_ARM_ABS32:
                put_word(mem, mo, (Sx + uint32_t(rela ? addend_rela : int32_t(w))) | T);
                break;
            case R_ARM_REL32:
                // The Thumb bit goes in before the place is subtracted, so adding P back at run
                // time yields an address with the bit intact.
                put_word(mem, mo, ((Sx + uint32_t(rela ? addend_rela : int32_t(w))) | T) - P);
                break;
            case R_ARM_PREL31: {
                // The addend is the low 31 bits of the word. Bit 31 does not belong to the offset,
                // so it is masked out here and kept when the word is written back.
                int32_t A = rela ? addend_rela : sign_extend(w, 31);
                int64_t v = int64_t(Sx) + A + T - P;
                // The signed 31-bit field reaches from -2^30 to 2^30 - 1. The sum is 64-bit so
                // that an overflow shows here instead of wrapping.
                if (v < -(int64_t(1) << 30) || v >= (int64_t(1) << 30))
                    refuse("out of range: " + ctx + " (offset " + std::to_string(v) + ")");
                put_word(mem, mo, (w & 0x80000000u) | (uint32_t(v) & 0x7FFFFFFFu));
                break;
            }
            case R_ARM_CALL:
            case R_ARM_JUMP24: {
                uint32_t cond = w >> 28;
                if (weak_undef) {  // a call or branch to an absent weak symbol falls through
                    put_word(mem, mo, kArmNop);
                    break;
                }
                // The 24-bit field counts words. The usual 0xFFFFFE shifts to 0x3FFFFF8, which is
                // -8 and makes up for the pc reading 8 bytes ahead on ARM.
                int32_t A = rela ? addend_rela : sign_extend((w & 0xFFFFFF) << 2, 26);
                if (cond == 0xF && !rela) A |= int32_t((w >> 23) & 2);  // BLX carries a half-word bit
                // A BL at 0x8000 to 0x9000 with addend -8 gives 0xFF8. Stored as 0x3FE words, it
                // makes the processor branch to 0x8000 + 8 + 0xFF8 = 0x9000.
                int64_t v = int64_t(Sx) + A - P;
                if (v < -(int64_t(1) << 25) || v >= (int64_t(1) << 25))
                    refuse("branch out of range: " + ctx + " reaches " + hex(Sx) + " from " + hex(P) +
                           " (offset " + std::to_string(v) + ", limit +/-32 MiB)");
                if (T) {
                    // Switching to Thumb takes a BLX immediate, which has no condition and always
                    // links. So neither a plain branch nor a conditional BL can be rewritten as
                    // one.
                    if (type != R_ARM_CALL || (cond != 0xE && cond != 0xF))
                        refuse(ctx + ": a branch to Thumb code needs an interworking veneer");
                    // Bit 1 of the offset moves to bit 24, since a Thumb target may lie on a
                    // half-word: 0x102 gives 0xFB000040.
                    w = 0xFA000000u | ((uint32_t(v) & 2) << 23) | ((uint32_t(v) >> 2) & 0xFFFFFF);  // BLX
                } else {
                    // The field has no room for the two low bits, so a misaligned target would be
                    // silently rounded.
                    if (v & 3) refuse(ctx + ": branch target " + hex(Sx + A) + " is not word-aligned");
                    if (cond == 0xF) w = 0xEB000000u;  // BLX to ARM code becomes BL
                    // The top byte, with condition and opcode, is kept, so a conditional branch
                    // stays conditional.
                    w = (w & 0xFF000000u) | ((uint32_t(v) >> 2) & 0xFFFFFF);
                }
                put_word(mem, mo, w);
                break;
            }
            }
            ++img.relocation_counts[reloc_name(type)];
        }
    }
    // Catches strong undefined symbols that no patch in a loaded section has named, so an object
    // is refused even if the symbol goes unused.
    for (size_t i = 1; i < sym.size(); ++i) {
        const RawSymbol &s = sym[i];
        if (s.shndx == SHN_UNDEF && !s.placed && s.bind != STB_WEAK && !s.name.empty() && !none_only[i])
            refuse("undefined symbol '" + s.name + "': only " QUARLO_SYSCALL_SYMBOL " may be left undefined");
    }

    // ---- public views -----------------------------------------------------------------
    for (unsigned i = 1; i < shnum; ++i) {
        // Unloaded sections are listed too, with address 0. The reserved entry 0 is left out, so
        // file index i is found at i - 1.
        const RawSection &s = sec[i];
        SectionInfo si;
        si.name = s.name;
        si.size = s.size;
        si.align = s.align;
        si.loaded = s.group >= 0;
        si.nobits = s.type == SHT_NOBITS;
        si.writable = s.flags & SHF_WRITE;
        si.executable = s.flags & SHF_EXECINSTR;
        si.guest_address = s.group >= 0 ? s.guest : 0;
        img.sections.push_back(si);
    }
    for (size_t i = 1; i < sym.size(); ++i) {
        const RawSymbol &s = sym[i];
        // Symbols that name no code or data of the plugin would clutter listings and address
        // lookups.
        if (s.name.empty() || s.type == STT_SECTION || s.type == STT_FILE || is_mapping_symbol(s.name)) continue;
        SymbolInfo info;
        info.name = s.name;
        info.size = s.size;
        info.global = s.bind == STB_GLOBAL;
        info.weak = s.bind == STB_WEAK;
        info.defined = s.shndx != SHN_UNDEF;
        info.function = s.type == STT_FUNC;
        // A Thumb function keeps bit 0 here. Address 0 covers both undefined symbols and those in
        // unloaded sections; defined tells them apart.
        info.guest_address = info.defined && s.placed ? s.address : 0;
        info.section = s.shndx == SHN_COMMON ? "COMMON"
                       : s.shndx == SHN_ABS  ? "ABS"
                       : s.shndx == SHN_UNDEF ? ""
                                              : sec[s.shndx].name;
        // An absolute value is not a place in the image, so it must not be offered as a name for
        // an address.
        bool in_image = info.defined && s.placed && s.shndx != SHN_ABS;
        // Has to run before the push_back below: the current size is the index the symbol is about
        // to get. Bit 0 is cleared so that a Thumb function sorts at its first instruction.
        if (in_image) img.by_address.emplace_back(info.guest_address & ~1u, img.symbols.size());
        img.symbols.push_back(std::move(info));
    }
    // nearest_symbol() searches this by binary search and takes the first entry at an address, so
    // both the address order and the order within an address matter.
    std::stable_sort(img.by_address.begin(), img.by_address.end(), [&](const auto &a, const auto &b2) {
        if (a.first != b2.first) return a.first < b2.first;
        return img.symbols[a.second].global > img.symbols[b2.second].global;  // globals first
    });

    // ---- descriptor ---------------------------------------------------------------------
    // By symbol (a global one first), else by its section.
    const RawSymbol *dsym = nullptr;
    // A later match replaces the first one only if it is global. The index test leaves out
    // absolute and common symbols, which have no section to measure the descriptor against.
    for (size_t i = 1; i < sym.size(); ++i)
        if (sym[i].name == QUARLO_DESCRIPTOR_SYMBOL && sym[i].shndx != SHN_UNDEF && sym[i].placed &&
            sym[i].shndx < shnum && (!dsym || sym[i].bind == STB_GLOBAL))
            dsym = &sym[i];
    // A symbol's section is loaded for certain, because only placed symbols were considered.
    const RawSection *dsec = dsym ? &sec[dsym->shndx] : nullptr;
    if (!dsym)
        for (unsigned i = 1; i < shnum; ++i)
            if (sec[i].name == QUARLO_DESCRIPTOR_SECTION && sec[i].group >= 0) dsec = &sec[i];
    if (!dsec)
        refuse("no descriptor: neither symbol " QUARLO_DESCRIPTOR_SYMBOL " nor section " QUARLO_DESCRIPTOR_SECTION
               " is in the object");
    // A symbol's value is its offset in the section; one that lies past the
    // section's end leaves no room for a descriptor.
    const uint32_t desc_offset = dsym ? dsym->value : 0;
    // Compared before subtracting because the values are unsigned: size 16 less offset 20 would
    // come out as a huge room instead of none.
    const uint32_t desc_avail = desc_offset <= dsec->size ? dsec->size - desc_offset : 0;
    if (desc_avail < sizeof(PluginDescriptor))
        refuse("descriptor " QUARLO_DESCRIPTOR_SYMBOL " is " + std::to_string(desc_avail) + " bytes, " +
               std::to_string(sizeof(PluginDescriptor)) + " expected");
    const uint32_t desc = dsec->guest + desc_offset;
    Descriptor &d = img.descriptor;
    d.guest_address = desc;
    // Points into the relocated image, not the file, so init and cleanup read as guest addresses.
    const uint8_t *raw = mem.data() + (desc - kImageBase);
    d.raw.assign(raw, raw + sizeof(PluginDescriptor));
    auto text = [&](size_t off, size_t w) { return field_text(raw + off, w); };
    d.title = text(offsetof(PluginDescriptor, title), QUARLO_TEXT_FIELD);
    d.vendor = text(offsetof(PluginDescriptor, vendor), QUARLO_TEXT_FIELD);
    d.version_major = text(offsetof(PluginDescriptor, version_major), QUARLO_TEXT_FIELD);
    d.version_minor = text(offsetof(PluginDescriptor, version_minor), QUARLO_TEXT_FIELD);
    d.version_revision = text(offsetof(PluginDescriptor, version_revision), QUARLO_TEXT_FIELD);
    d.extra_text = text(offsetof(PluginDescriptor, extra_text), QUARLO_TEXT_FIELD);
    d.build_date = text(offsetof(PluginDescriptor, build_date), QUARLO_TEXT_FIELD);
    d.short_name = text(offsetof(PluginDescriptor, short_name), QUARLO_SHORT_NAME_FIELD);
    d.file_name = text(offsetof(PluginDescriptor, file_name), QUARLO_TEXT_FIELD);
    size_t dbase = desc - kImageBase;
    d.header_word = word_at(mem, dbase + offsetof(PluginDescriptor, header_word));
    d.init = word_at(mem, dbase + offsetof(PluginDescriptor, init));
    d.cleanup = word_at(mem, dbase + offsetof(PluginDescriptor, cleanup));
    d.spare_word = word_at(mem, dbase + offsetof(PluginDescriptor, spare_word));
    std::memcpy(d.tag, raw + offsetof(PluginDescriptor, tag), 4);
    // Bit 0 is cleared for the upper bound so that a Thumb address is judged by its instruction.
    // The stub itself is outside.
    auto in_code = [&](uint32_t a) { return a >= group_start[0] && (a & ~1u) < img.syscall_address; };
    if (!in_code(d.init)) refuse("descriptor's init (" + hex(d.init) + ") does not point into the object's code");
    // Zero means there is no cleanup; init has no such exemption.
    if (d.cleanup && !in_code(d.cleanup))
        refuse("descriptor's cleanup (" + hex(d.cleanup) + ") does not point into the object's code");

    // ---- segments -------------------------------------------------------------------------
    static const char *names[3] = {"code", "read-only data", "data"};
    static const uint32_t prots[3] = {UC_PROT_READ | UC_PROT_EXEC, UC_PROT_READ, UC_PROT_READ | UC_PROT_WRITE};
    for (int g = 0; g < 3; ++g) {
        // An object without read-only or writable data gets no segment for that group.
        if (group_end[g] == group_start[g]) continue;
        // Segments are whole pages, so the padding after the last section is part of the bytes.
        // The end stays within mem, whose size was rounded up in the same way.
        uint64_t end = (group_end[g] + kPage - 1) & ~uint64_t(kPage - 1);
        Segment seg;
        seg.base = uint32_t(group_start[g]);
        seg.bytes.assign(mem.begin() + (group_start[g] - kImageBase), mem.begin() + (end - kImageBase));
        seg.prot = prots[g];
        seg.name = names[g];
        img.segments.push_back(std::move(seg));
    }
    return img;
}

}  // namespace

PluginImage PluginImage::load_bytes(std::vector<uint8_t> elf_bytes) {
    PluginImage image;
    // The parsed result is const and shared, so the references the accessors return last as long
    // as some holder keeps it.
    image.impl = std::make_shared<const Impl>(parse(elf_bytes));
    return image;
}

PluginImage PluginImage::load_file(const std::string &path) {
    std::error_code ec;
    // Tested first because opening a directory as a stream can succeed and fail only on reading.
    // With the error code, a missing path does not throw here but reaches the open error below.
    if (std::filesystem::is_directory(path, ec)) throw LoadError(path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError(path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw LoadError(path + ": read error");
    // Messages from parse() do not know the file, so the path is put in front; exceptions of other
    // types pass unchanged.
    try {
        return load_bytes(std::move(bytes));
    } catch (const LoadError &e) {
        throw LoadError(path + ": " + e.what());
    }
}

const std::vector<SectionInfo> &PluginImage::sections() const { return impl->sections; }
const std::vector<SymbolInfo> &PluginImage::symbols() const { return impl->symbols; }
const std::map<std::string, unsigned> &PluginImage::relocation_counts() const { return impl->relocation_counts; }
const Descriptor &PluginImage::descriptor() const { return impl->descriptor; }
uint32_t PluginImage::eabi_version() const { return impl->eabi; }
unsigned PluginImage::skipped_relocations() const { return impl->skipped_relocations; }
uint32_t PluginImage::syscall_address() const { return impl->syscall_address; }

// Returns the bytes as loaded and relocated, not what a running guest has made of them. The range
// must lie within one segment, where padding counts as part of it; otherwise it throws.
std::vector<uint8_t> PluginImage::bytes(uint32_t guest_address, uint32_t size) const {
    for (const Segment &seg : impl->segments)
        if (guest_address >= seg.base && uint64_t(guest_address) + size <= seg.base + seg.bytes.size()) {
            auto from = seg.bytes.begin() + (guest_address - seg.base);
            return {from, from + size};
        }
    throw std::out_of_range("scanhost: " + hex(guest_address) + "+" + std::to_string(size) +
                            " is not in the image's loaded sections");
}

std::optional<SymbolInfo> PluginImage::symbol(const std::string &name) const {
    const SymbolInfo *best = nullptr;
    // The first match stands unless a later one is defined where it is not, or global where it is
    // not. This matters for local names, which may occur more than once in an object.
    for (const auto &s : impl->symbols)
        if (s.name == name && (!best || (s.defined && !best->defined) || (s.global && !best->global))) best = &s;
    if (!best) return std::nullopt;
    return *best;
}

namespace {
// C++ names (of a plugin's own helpers, say) as a person reads them.
std::string readable(const std::string &name) {
    // Without the prefix test the demangler would read short C names as types: a function called
    // "i" would come out as "int".
    if (name.rfind("_Z", 0) != 0) return name;
    int status = 0;
    char *plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
}
}  // namespace

std::string PluginImage::nearest_symbol(uint32_t a) const {
    const Impl &m = *impl;
    // The stub belongs to no section and has no entry in by_address, so it would otherwise be
    // named after the code before it.
    if (a == m.syscall_address) return QUARLO_SYSCALL_SYMBOL;
    if (a < layout::kImageBase || a >= m.image_end) return "";
    auto it = std::upper_bound(m.by_address.begin(), m.by_address.end(), a,
                               [](uint32_t v, const auto &e) { return v < e.first; });
    const SectionInfo *sec = nullptr;
    // An empty section counts as one byte, so that its start address can still be matched.
    for (const auto &s : m.sections)
        if (s.loaded && a >= s.guest_address && a < s.guest_address + std::max<uint32_t>(s.size, 1)) sec = &s;
    if (it != m.by_address.begin()) {
        // The search above found the first symbol past the address, so the one before it is the
        // closest at or below.
        uint32_t at = std::prev(it)->first;
        // Among symbols at that address, prefer a global one (sorted first).
        auto first = std::lower_bound(m.by_address.begin(), it, at,
                                      [](const auto &e, uint32_t v) { return e.first < v; });
        const SymbolInfo &s = m.symbols[first->second];
        // The closest symbol may belong to an earlier section. It is used if it shares the
        // address's section or its own size covers the address; otherwise the section's name is
        // the better answer. Addresses outside the listed sections, such as common symbols, take
        // the closest symbol as it is.
        if (!sec || s.section == sec->name || (a - at) < std::max<uint32_t>(s.size, 1)) {
            if (a == at) return readable(s.name);
            return readable(s.name) + "+" + hex(a - at);
        }
    }
    // Reached when no suitable symbol precedes the address; padding before the first symbol has no
    // section either and gives an empty string.
    if (sec) return sec->name + "+" + hex(a - sec->guest_address);
    return "";
}

}  // namespace scanhost
