// ARM relocation, one entry at a time in three steps: read the addend the
// place holds (REL) or the entry carries (RELA), compute one formula,
// ((S + A) | T) - P for the PC-relative types and (S + A) | T for the absolute
// one, and encode the value into the place with one shared range check.
#include <map>

#include "loader/elf_load.h"
#include "common/hex.h"
#include "common/le32.h"
#include "quarlo_contract.h"

namespace scanhost {
namespace {

#define RELOC_NAME(type) {type, #type}

// Names of the types an ARM object may carry, for counts and refusals. Where
// <elf.h> keeps an older name, the current one (as readelf prints it) is used.
const char *reloc_name(uint32_t type) {
    static const std::map<uint32_t, const char *> names = {
        RELOC_NAME(R_ARM_NONE),         RELOC_NAME(R_ARM_PC24),           RELOC_NAME(R_ARM_ABS32),
        RELOC_NAME(R_ARM_REL32),        {R_ARM_PC13, "R_ARM_LDR_PC_G0"},  RELOC_NAME(R_ARM_ABS16),
        RELOC_NAME(R_ARM_ABS12),        RELOC_NAME(R_ARM_THM_ABS5),       RELOC_NAME(R_ARM_ABS8),
        RELOC_NAME(R_ARM_SBREL32),      {R_ARM_THM_PC22, "R_ARM_THM_CALL"}, RELOC_NAME(R_ARM_THM_PC8),
        RELOC_NAME(R_ARM_COPY),         RELOC_NAME(R_ARM_GLOB_DAT),       RELOC_NAME(R_ARM_JUMP_SLOT),
        RELOC_NAME(R_ARM_RELATIVE),     {R_ARM_GOTOFF, "R_ARM_GOTOFF32"}, {R_ARM_GOTPC, "R_ARM_BASE_PREL"},
        {R_ARM_GOT32, "R_ARM_GOT_BREL"}, RELOC_NAME(R_ARM_PLT32),         RELOC_NAME(R_ARM_CALL),
        RELOC_NAME(R_ARM_JUMP24),       RELOC_NAME(R_ARM_THM_JUMP24),     RELOC_NAME(R_ARM_TARGET1),
        RELOC_NAME(R_ARM_V4BX),         RELOC_NAME(R_ARM_TARGET2),        RELOC_NAME(R_ARM_PREL31),
        RELOC_NAME(R_ARM_MOVW_ABS_NC),  RELOC_NAME(R_ARM_MOVT_ABS),       RELOC_NAME(R_ARM_MOVW_PREL_NC),
        RELOC_NAME(R_ARM_MOVT_PREL),    RELOC_NAME(R_ARM_THM_MOVW_ABS_NC), RELOC_NAME(R_ARM_THM_MOVT_ABS),
        RELOC_NAME(R_ARM_THM_JUMP19),   RELOC_NAME(R_ARM_GOT_PREL),       {R_ARM_THM_PC11, "R_ARM_THM_JUMP11"},
        {R_ARM_THM_PC9, "R_ARM_THM_JUMP8"}, RELOC_NAME(R_ARM_TLS_GD32),   RELOC_NAME(R_ARM_TLS_LDM32),
        RELOC_NAME(R_ARM_TLS_LDO32),    RELOC_NAME(R_ARM_TLS_IE32),       RELOC_NAME(R_ARM_TLS_LE32),
    };
    auto it = names.find(type);
    return it == names.end() ? nullptr : it->second;
}

#undef RELOC_NAME

std::string type_text(uint32_t type) {
    const char *name = reloc_name(type);
    return name ? std::string(name) : "relocation type " + std::to_string(type);
}

int32_t sign_extend(uint32_t v, unsigned bits) {
    const uint32_t m = 1u << (bits - 1);
    v &= (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return int32_t((v ^ m) - m);
}

// One place being relocated, with what its messages name.
struct Site {
    uint32_t type;
    std::string ctx;  // "<type> against '<symbol>' in section <s> at offset <o>"
    uint32_t S;       // the symbol's address, a Thumb function's without its Thumb bit
    int32_t A;
    uint32_t P;
    bool thumb;       // T: the symbol is a Thumb function
};

bool is_branch(uint32_t type) { return type == R_ARM_CALL || type == R_ARM_JUMP24; }

// The shared range check: `value` must fit `bits` as a signed number.
void check_int(int64_t value, unsigned bits, const Site &site) {
    const int64_t limit = int64_t(1) << (bits - 1);
    if (value >= -limit && value < limit) return;
    if (is_branch(site.type))
        refuse("branch out of range: " + site.ctx + " reaches " + hex(site.S) + " from " + hex(site.P) +
               " (offset " + std::to_string(value) + ", limit +/-" + std::to_string(limit >> 20) + " MiB)");
    refuse("out of range: " + site.ctx + " (offset " + std::to_string(value) + ")");
}

// ---- addend readers: what a REL place holds ------------------------------------

int32_t addend_word(uint32_t w) { return int32_t(w); }

int32_t addend_prel31(uint32_t w) { return sign_extend(w, 31); }

// imm24 counts words; BLX (cond 0xF) carries the half-word bit H in bit 24.
int32_t addend_branch(uint32_t w) {
    int32_t a = sign_extend((w & 0xFFFFFF) << 2, 26);
    if (w >> 28 == 0xF) a |= int32_t((w >> 23) & 2);
    return a;
}

// ---- encoders --------------------------------------------------------------------

// ABS32, REL32: the whole word.
void encode_word(uint8_t *loc, int64_t value, const Site &) { put_le32(loc, uint32_t(value)); }

// PREL31: bit 31 is kept, bits 30..0 take the value.
void encode_prel31(uint8_t *loc, int64_t value, const Site &site) {
    check_int(value, 31, site);
    put_le32(loc, (le32(loc) & 0x80000000u) | (uint32_t(value) & 0x7FFFFFFFu));
}

// B<cond>, BL<cond>: cond[31:28] 101 L[24] imm24[23:0], imm24 = offset[25:2].
// BLX (to Thumb):    1111     101 H[24] imm24[23:0], H = offset[1].
// A BLX to ARM code becomes BL; B and conditional BL cannot switch to Thumb.
void encode_branch(uint8_t *loc, int64_t value, const Site &site) {
    check_int(value, 26, site);
    const uint32_t v = uint32_t(value);
    uint32_t w = le32(loc);
    const uint32_t cond = w >> 28;
    if (site.thumb) {
        if (site.type != R_ARM_CALL || (cond != 0xE && cond != 0xF))
            refuse(site.ctx + ": a branch to Thumb code needs an interworking veneer");
        w = 0xFA000000u | ((v & 2) << 23) | ((v >> 2) & 0xFFFFFF);
    } else {
        if (v & 3) refuse(site.ctx + ": branch target " + hex(uint32_t(site.S + site.A)) + " is not word-aligned");
        if (cond == 0xF) w = 0xEB000000u;
        w = (w & 0xFF000000u) | ((v >> 2) & 0xFFFFFF);
    }
    put_le32(loc, w);
}

struct Applied {
    uint32_t type;
    bool pc_relative;
    int32_t (*addend)(uint32_t word);
    void (*encode)(uint8_t *loc, int64_t value, const Site &site);
};

// The types the loader applies. R_ARM_NONE and R_ARM_V4BX patch nothing.
constexpr Applied kApplied[] = {
    // type         PC-relative  addend         encoder
    {R_ARM_ABS32,  false,       addend_word,   encode_word},
    {R_ARM_REL32,  true,        addend_word,   encode_word},
    {R_ARM_PREL31, true,        addend_prel31, encode_prel31},
    {R_ARM_CALL,   true,        addend_branch, encode_branch},
    {R_ARM_JUMP24, true,        addend_branch, encode_branch},
};

const Applied *applied(uint32_t type) {
    for (const Applied &a : kApplied)
        if (a.type == type) return &a;
    return nullptr;
}

// What a message calls the symbol of a relocation.
std::string symbol_label(const ElfObject &obj, uint32_t index) {
    const Symbol &s = obj.symbols[index];
    if (!s.name.empty()) return s.name;
    if (s.elf.st_shndx == SHN_ABS) return "absolute " + hex(s.elf.st_value);
    if (s.type() == STT_SECTION && s.elf.st_shndx < obj.sections.size()) return obj.sections[s.elf.st_shndx].name;
    return "#" + std::to_string(index);
}

// A REL entry or a RELA one (with its addend).
struct Entry {
    Elf32_Rela rel{};
    bool has_addend = false;
};

// The entries lie inside the file: read_sections checked every section with
// file bytes, and Relocator::section the entry size.
Entry entry_at(const ElfObject &obj, const Section &rs, size_t k) {
    Entry e;
    e.has_addend = rs.hdr.sh_type == SHT_RELA;
    const uint8_t *p = obj.file.data() + rs.hdr.sh_offset + k * rs.hdr.sh_entsize;
    e.rel.r_offset = le32(p);
    e.rel.r_info = le32(p + 4);
    if (e.has_addend) e.rel.r_addend = int32_t(le32(p + 8));
    return e;
}

class Relocator {
public:
    Relocator(ElfObject &obj, PluginObject::Impl &object, std::vector<bool> &none_only)
        : obj_(obj), img_(object), none_only_(none_only) {}

    void section(const Section &rs) {
        const bool rela = rs.hdr.sh_type == SHT_RELA;
        const uint32_t ent = rela ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel);
        if (rs.hdr.sh_entsize != ent || rs.hdr.sh_size % ent)
            refuse("corrupt object: relocation section " + rs.name + " entry size");
        if (rs.hdr.sh_info == 0 || rs.hdr.sh_info >= obj_.sections.size())
            refuse("corrupt object: relocation section " + rs.name + " has no target");
        const Section &target = obj_.sections[rs.hdr.sh_info];
        const size_t count = rs.hdr.sh_size / ent;
        if (!target.loaded()) {
            img_.skipped_relocations += unsigned(count);
            return;
        }
        if (rs.hdr.sh_link != obj_.symtab)
            refuse("corrupt object: relocation section " + rs.name + " uses another symbol table");
        if (target.nobits()) refuse("relocations " + rs.name + " patch the zero-filled section " + target.name);
        for (size_t k = 0; k < count; ++k) entry(target, entry_at(obj_, rs, k));
    }

private:
    void entry(const Section &t, const Entry &e) {
        const uint32_t type = ELF32_R_TYPE(e.rel.r_info), index = ELF32_R_SYM(e.rel.r_info);
        const uint32_t off = e.rel.r_offset;
        const std::string where = " in section " + t.name + " at offset " + hex(off);
        if (index >= obj_.symbols.size())
            refuse("corrupt object: " + type_text(type) + where + " names symbol #" + std::to_string(index));
        const Symbol &s = obj_.symbols[index];
        const std::string ctx = type_text(type) + " against '" + symbol_label(obj_, index) + "'" + where;
        if (type == R_ARM_NONE) {  // a dependency marker only: nothing to patch, nothing to resolve
            if (s.undefined()) none_only_[index] = true;
            return count(type);
        }
        const Applied *how = applied(type);
        if (!how && type != R_ARM_V4BX) refuse("unsupported relocation " + ctx);
        if (uint64_t(off) + 4 > t.hdr.sh_size) refuse("corrupt object: " + ctx + " lies outside the section");
        if (type == R_ARM_V4BX) return count(type);  // BX is native on ARMv5: the instruction stays
        refuse_unbound(s, type, where, ctx);
        uint8_t *loc = obj_.at(t.guest + off);
        if (s.weak_undefined() && is_branch(type)) {  // a call or branch to an absent weak symbol falls through
            put_le32(loc, layout::kArmNop);
            return count(type);
        }
        const uint32_t S = s.weak_undefined() ? 0 : s.address;
        const bool thumb = s.type() == STT_FUNC && (S & 1);
        const int32_t A = e.has_addend ? e.rel.r_addend : how->addend(le32(loc));
        const Site site{type, ctx, thumb ? S & ~1u : S, A, t.guest + off, thumb};
        int64_t value = (int64_t(site.S) + site.A) | int64_t(thumb);
        if (how->pc_relative) value -= site.P;
        how->encode(loc, value, site);
        count(type);
    }

    void refuse_unbound(const Symbol &s, uint32_t type, const std::string &where, const std::string &ctx) const {
        if (s.placed || s.weak_undefined()) return;
        if (s.undefined())
            refuse("undefined symbol '" + s.name + "' (" + type_text(type) + where +
                   "): only " QUARLO_SYSCALL_SYMBOL " may be left undefined");
        const unsigned shndx = s.elf.st_shndx;
        refuse(ctx + ": the symbol lies in the unloaded section " +
               (shndx < obj_.sections.size() ? obj_.sections[shndx].name : std::string("?")));
    }

    void count(uint32_t type) { ++img_.relocation_counts[reloc_name(type)]; }

    ElfObject &obj_;
    PluginObject::Impl &img_;
    std::vector<bool> &none_only_;
};

}  // namespace

bool relocation_taken(uint32_t type) { return type == R_ARM_NONE || type == R_ARM_V4BX || applied(type); }

std::string relocation_type_text(uint32_t type) { return type_text(type); }

void relocate(ElfObject &obj, PluginObject::Impl &object, std::vector<bool> &none_only) {
    none_only.assign(obj.symbols.size(), false);
    Relocator relocator(obj, object, none_only);
    for (unsigned r = 1; r < obj.sections.size(); ++r) {
        const Section &rs = obj.sections[r];
        if (rs.hdr.sh_type == SHT_REL || rs.hdr.sh_type == SHT_RELA) relocator.section(rs);
    }
}

void refuse_undefined(const ElfObject &obj, const std::vector<bool> &none_only) {
    for (size_t i = 1; i < obj.symbols.size(); ++i) {
        const Symbol &s = obj.symbols[i];
        if (s.undefined() && !s.placed && s.bind() != STB_WEAK && !s.name.empty() && !none_only[i])
            refuse("undefined symbol '" + s.name + "': only " QUARLO_SYSCALL_SYMBOL " may be left undefined");
    }
}

}  // namespace scanhost
