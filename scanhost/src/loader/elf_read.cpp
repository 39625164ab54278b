// The reading stages: the ELF header, the section headers and their names,
// the sections a plugin may not carry, and the symbol table.
#include <algorithm>
#include <cstring>

#include "loader/elf_load.h"
#include "common/hex.h"

namespace scanhost {
namespace {

// read_at copies header structures byte for byte with no swapping, which fits because read_header
// accepts only ELFDATA2LSB objects.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the object's little-endian structures are read as they lie in the file");

// The sum is taken in 64 bits so that a large 32-bit offset cannot wrap: 0xFFFFFFF0 + 0x34 gives
// 0x100000024 and is refused, where 32-bit arithmetic would give 0x24 and pass.
void need(const std::vector<uint8_t> &b, uint64_t off, uint64_t len, const char *what) {
    if (off + len > b.size())
        refuse(std::string("truncated object: ") + what + " at offset " + hex(off) +
               " runs past the end of the file (" + std::to_string(b.size()) + " bytes)");
}

template <class T>
T read_at(const std::vector<uint8_t> &b, uint64_t off, const char *what) {
    need(b, off, sizeof(T), what);
    T v;
    // Copied rather than cast, because an offset taken from the file need not be aligned for T.
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

// A NUL-terminated name inside a string table section.
std::string string_at(const std::vector<uint8_t> &b, const Section &table, uint32_t index, const char *what) {
    // The index must lie inside the table, so begin stays below end. The table's own bytes were
    // checked against the file size by refuse_outside_file, which is why callers must first make
    // sure that the section is a string table and not a NOBITS one.
    if (index >= table.hdr.sh_size) refuse(std::string("corrupt object: ") + what + " name index out of range");
    const uint8_t *begin = b.data() + table.hdr.sh_offset + index;
    const uint8_t *end = b.data() + table.hdr.sh_offset + table.hdr.sh_size;
    // The search stops at the end of the table, not of the file, so an unterminated last name is
    // refused instead of running on into whatever follows.
    const uint8_t *nul = std::find(begin, end, 0);
    if (nul == end) refuse(std::string("corrupt object: ") + what + " name is not terminated");
    return std::string(begin, nul);
}

std::string file_kind(unsigned e_type) {
    switch (e_type) {
    case ET_NONE: return "no file type";
    case ET_EXEC: return "an executable (ET_EXEC)";
    case ET_DYN: return "a shared object (ET_DYN)";
    case ET_CORE: return "a core file (ET_CORE)";
    default: return "ELF type " + std::to_string(e_type);
    }
}

// Whether the loader reads the section's bytes from the file: every section
// but NOBITS ones and inactive (SHT_NULL) headers that are not placed.
bool has_file_bytes(const Elf32_Shdr &h) {
    return h.sh_type != SHT_NOBITS && (h.sh_type != SHT_NULL || (h.sh_flags & SHF_ALLOC));
}

// Names the section by index because it runs before the section names are read.
void refuse_outside_file(unsigned index, const Elf32_Shdr &h, size_t file_size) {
    const uint64_t end = uint64_t(h.sh_offset) + h.sh_size;
    if (has_file_bytes(h) && end > file_size)
        refuse("truncated object: section #" + std::to_string(index) + " ends at offset " + hex(end) +
               ", past the end of the file (" + std::to_string(file_size) + " bytes)");
}

// Rows are tried in order, and the first that matches supplies the kind and reason of the message.
constexpr ForbiddenSection kForbiddenSections[] = {
#include "forbidden_sections.inc"
};

// A type match decides on its own, whatever the name. SHT_NULL in a row switches that test off, so
// inactive headers are not caught by type. For prefix rows, rfind with position 0 matches only at
// the start of the name: a row "ab" takes "abc" but not "xab".
bool is_forbidden(const ForbiddenSection &row, const Section &s) {
    if (row.sh_type != SHT_NULL && s.hdr.sh_type == row.sh_type) return true;
    return row.prefix ? s.name.rfind(row.name, 0) == 0 : s.name == row.name;
}

// Zero can stand for "none found yet" because index 0 is the null section and the scan starts at
// 1.
unsigned find_symbol_table(const ElfObject &obj) {
    unsigned symtab = 0;
    for (unsigned i = 1; i < obj.sections.size(); ++i)
        if (obj.sections[i].hdr.sh_type == SHT_SYMTAB) {
            if (symtab) refuse("corrupt object: more than one symbol table");
            symtab = i;
        }
    if (!symtab) refuse("object has no symbol table");
    return symtab;
}

}  // namespace

void refuse(const std::string &message) { throw LoadError(message); }

void read_header(ElfObject &obj, PluginObject::Impl &object) {
    const std::vector<uint8_t> &b = obj.file;
    if (b.size() < sizeof(Elf32_Ehdr))
        refuse("truncated object: " + std::to_string(b.size()) + " bytes, an ELF header needs " +
               std::to_string(sizeof(Elf32_Ehdr)));
    // The size test above must come first: it gives a short file its own message, and this read
    // then cannot fail.
    const Elf32_Ehdr h = read_at<Elf32_Ehdr>(b, 0, "header");
    const unsigned cls = h.e_ident[EI_CLASS], data = h.e_ident[EI_DATA], version = h.e_ident[EI_VERSION];
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) refuse("not an ELF file (bad magic)");
    if (cls != ELFCLASS32) refuse(cls == ELFCLASS64 ? "not an ELF32 object (ELF64)" : "not an ELF32 object (bad class)");
    if (data != ELFDATA2LSB)
        refuse(data == ELFDATA2MSB ? "not a little-endian object (big-endian)" : "bad ELF data encoding");
    if (version != EV_CURRENT) refuse("unsupported ELF version " + std::to_string(version));
    if (h.e_type != ET_REL) refuse("not a relocatable object: the file is " + file_kind(h.e_type));
    if (h.e_machine != EM_ARM) refuse("not an ARM object (machine " + std::to_string(h.e_machine) + ")");
    // The EABI version sits in the top byte of e_flags, so 0x05000000 becomes 5.
    object.eabi = EF_ARM_EABI_VERSION(h.e_flags) >> 24;
    if (object.eabi != 4 && object.eabi != 5)
        refuse("unsupported ARM EABI version " + std::to_string(object.eabi) + " (4 or 5 expected)");
    if (h.e_flags & EF_ARM_ABI_FLOAT_HARD) refuse("object uses the hard-float ABI; ARM926 has no FPU");
    // Stored only after every check has passed; read_sections works from this copy.
    obj.header = h;
}

void read_sections(ElfObject &obj) {
    const Elf32_Ehdr &h = obj.header;
    const std::vector<uint8_t> &b = obj.file;
    if (h.e_shnum == 0 || h.e_shoff == 0) refuse("corrupt object: no section headers");
    if (h.e_shentsize != sizeof(Elf32_Shdr))
        refuse("corrupt object: section header size " + std::to_string(h.e_shentsize));
    // One check covers the whole table, so the reads in the loop below stay inside the file.
    need(b, h.e_shoff, uint64_t(h.e_shnum) * sizeof(Elf32_Shdr), "section header table");
    if (h.e_shstrndx == SHN_UNDEF || h.e_shstrndx >= h.e_shnum)
        refuse("corrupt object: bad section name table index");
    obj.sections.resize(h.e_shnum);
    for (unsigned i = 0; i < h.e_shnum; ++i) {
        Elf32_Shdr &s = obj.sections[i].hdr;
        s = read_at<Elf32_Shdr>(b, h.e_shoff + uint64_t(i) * sizeof(Elf32_Shdr), "section header");
        // Entry 0 is the reserved null header and describes no bytes. For the others, this is the
        // check that string_at, read_symbols and copy_contents rely on when they use sh_offset and
        // sh_size directly.
        if (i != 0) refuse_outside_file(i, s, b.size());
    }
    const Section &names = obj.sections[h.e_shstrndx];
    if (names.hdr.sh_type != SHT_STRTAB) refuse("corrupt object: section name table is not a string table");
    // Names need a second pass, since the name table may come after the sections it names.
    for (unsigned i = 1; i < h.e_shnum; ++i)
        obj.sections[i].name = string_at(b, names, obj.sections[i].hdr.sh_name, "section");
}

// A listed section that holds bytes: the host runs no start-up or shut-down
// code and keeps no thread-local storage. An empty one asks nothing of it.
void refuse_forbidden_sections(const ElfObject &obj) {
    for (unsigned i = 1; i < obj.sections.size(); ++i) {
        const Section &s = obj.sections[i];
        if (s.hdr.sh_size == 0) continue;
        for (const ForbiddenSection &row : kForbiddenSections)
            if (is_forbidden(row, s))
                refuse(std::string(row.kind) + " section " + s.name + " (" + std::to_string(s.hdr.sh_size) +
                       " bytes): " + row.reason);
    }
}

void read_symbols(ElfObject &obj) {
    const std::vector<uint8_t> &b = obj.file;
    const size_t shnum = obj.sections.size();
    obj.symtab = find_symbol_table(obj);
    const Elf32_Shdr &st = obj.sections[obj.symtab].hdr;
    // The table must hold whole entries, so the division that sizes obj.symbols below is exact.
    if (st.sh_entsize != sizeof(Elf32_Sym) || st.sh_size % sizeof(Elf32_Sym))
        refuse("corrupt object: bad symbol table entry size");
    // Requiring SHT_STRTAB also rules out a NOBITS section, whose range was never compared with
    // the file size.
    if (st.sh_link == 0 || st.sh_link >= shnum || obj.sections[st.sh_link].hdr.sh_type != SHT_STRTAB)
        refuse("corrupt object: symbol table has no string table");
    const Section &names = obj.sections[st.sh_link];
    obj.symbols.resize(st.sh_size / sizeof(Elf32_Sym));
    // Symbol 0 keeps its zeroed default, which reads as undefined and unnamed. An empty table
    // leaves obj.symbols empty and skips the loop.
    for (size_t i = 1; i < obj.symbols.size(); ++i) {
        Symbol &s = obj.symbols[i];
        s.elf = read_at<Elf32_Sym>(b, st.sh_offset + i * sizeof(Elf32_Sym), "symbol");
        s.name = string_at(b, names, s.elf.st_name, "symbol");
        const unsigned shndx = s.elf.st_shndx;
        // Past this check an index is a real section, SHN_ABS or SHN_COMMON. bind_symbols and
        // section_label depend on that when they index obj.sections without a bounds test.
        if (shndx >= shnum && shndx != SHN_ABS && shndx != SHN_COMMON)
            refuse("corrupt object: symbol '" + s.name + "' has section index " + std::to_string(shndx));
    }
}

}  // namespace scanhost
