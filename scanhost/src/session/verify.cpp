// The verdict on an object: checks that read the file (header, attributes,
// instructions, symbols, relocations, footprint), each adding findings, then
// the loader and a machine for the checks that need the object placed and
// started (descriptor, entry table, calls and their stack).
#include "session/verify.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>

#include "common/hex.h"
#include "common/le32.h"
#include "engines/armv5.h"
#include "loader/elf_load.h"
#include "quarlo_contract.h"

namespace scanhost {

namespace {

constexpr const char *kSeverityNames[] = {"note", "warning", "error"};  // by Severity

// Tag_CPU_arch values, as readelf names them.
constexpr const char *kCpuArchNames[] = {
    "pre-v4", "v4",   "v4T",  "v5T",   "v5TE",  "v5TEJ", "v6",           "v6KZ",         "v6T2",
    "v6K",    "v7",   "v6-M", "v6S-M", "v7E-M", "v8",    "v8-R",         "v8-M.baseline", "v8-M.mainline",
    "v8.1-A", "v8.2-A", "v8.3-A", "v8.1-M.mainline", "v9"};
constexpr unsigned kArchV5TEJ = 5;

// A value past the end of the list is still named, by its number, so a newer architecture can be
// reported without a table entry.
std::string arch_name(uint64_t v) {
    return v < std::size(kCpuArchNames) ? kCpuArchNames[v] : "architecture " + std::to_string(v);
}

// The values of a few other tags, as readelf names them.
struct TagValues {
    // The position in names is the attribute's value, so entries must stay in value order with no
    // gaps. Tag 9 with value 2 reads "2 (Thumb-2)"; a value beyond the list, or a tag without a
    // row, falls back to the bare number.
    unsigned tag;
    std::vector<const char *> names;
};
const TagValues kTagValues[] = {
    {9, {"none", "Thumb-1", "Thumb-2", "as the architecture allows"}},
    {10, {"none", "VFPv1", "VFPv2", "VFPv3", "VFPv3-D16", "VFPv4", "VFPv4-D16", "FP for ARMv8", "FPv8-D16"}},
    {12, {"none", "NEONv1", "NEONv1 with fused MAC", "NEON for ARMv8", "NEON for ARMv8.1"}},
    {28, {"base (soft float)", "VFP registers", "toolchain-specific", "compatible"}},
};

std::string value_text(unsigned tag, uint64_t v) {
    if (tag == 6) return arch_name(v);
    for (const TagValues &t : kTagValues)
        if (t.tag == tag && v < t.names.size()) return std::to_string(v) + " (" + t.names[v] + ")";
    return std::to_string(v);
}

// The build attributes that decide whether code runs on an ARM926EJ-S: each
// tag with the largest value the core takes and what a larger one means.
struct AttributeRule {
    // The test is a plain numeric comparison, which suits tags whose larger values ask for more.
    // Where a larger value is harmless, attributes() makes an exception by tag and value before it
    // reports.
    unsigned tag;
    const char *name;
    uint64_t most;     // the largest value allowed
    const char *why;   // what a larger value asks for
};
// Tag_DIV_use allows 1 because that value says the code does without the divide instructions. A
// tag the object does not state passes its rule.
constexpr AttributeRule kAttributeRules[] = {
    {6, "Tag_CPU_arch", kArchV5TEJ, "an architecture newer than the core's ARMv5TEJ"},
    {9, "Tag_THUMB_ISA_use", 1, "Thumb-2 code (the core has Thumb-1 only)"},
    {10, "Tag_FP_arch", 0, "a floating-point unit (the core has none)"},
    {11, "Tag_WMMX_arch", 0, "Wireless MMX (the core has none)"},
    {12, "Tag_Advanced_SIMD_arch", 0, "Advanced SIMD (NEON; the core has none)"},
    {27, "Tag_ABI_HardFP_use", 0, "hardware floating point"},
    {28, "Tag_ABI_VFP_args", 0, "floating-point arguments in VFP registers (the hard-float calling convention)"},
    {36, "Tag_FP_HP_extension", 0, "half-precision floating point"},
    {42, "Tag_MPextension_use", 0, "the multiprocessing extensions"},
    {44, "Tag_DIV_use", 1, "hardware integer division"},
};
constexpr unsigned kTagThumbIsa = 9, kThumbDerived = 3;  // Tag_THUMB_ISA_use 3: "as the architecture allows"
constexpr unsigned kTagAbiVfpArgs = 28, kVfpArgsCompatible = 3;  // 3: compatible with both conventions

// Accepts "$a", "$t" and "$d", alone or followed by a dot and more text, so "$a.12" counts and
// "$ab" does not. The result is a one-letter string whose first character becomes the mark in
// instructions(), or null for an ordinary symbol.
const char *mapping_kind(const std::string &name) {
    if (name.size() < 2 || name[0] != '$' || (name.size() > 2 && name[2] != '.')) return nullptr;
    switch (name[1]) {
    case 'a': return "a";
    case 't': return "t";
    case 'd': return "d";
    default: return nullptr;
    }
}

// One Verifier serves one object and one run(). The passes share obj_, which header() and
// structure() fill, and they append to report_ in the order they run, which is the order of the
// findings.
class Verifier {
public:
    Verifier(const std::vector<uint8_t> &bytes, const VerifyOptions &options)
        : bytes_(bytes), options_(options), obj_(bytes) {}

    VerifyReport run(const std::vector<ReadSpec> &reads) {
        // The later passes index sections and symbols, so they wait until both steps have
        // succeeded. After that an error in one pass does not stop the next: the loader is tried
        // even on an object already found faulty, and the calls follow if it accepts it.
        if (header() && structure()) {
            attributes();
            instructions();
            symbols_and_relocations();
            footprint();
            if (auto object = load()) started(*object, reads);
        }
        return std::move(report_);
    }

private:
    void add(Severity s, const char *check, std::string message) {
        report_.findings.push_back({s, check, std::move(message)});
    }
    void error(const char *check, std::string m) { add(Severity::Error, check, std::move(m)); }
    void warning(const char *check, std::string m) { add(Severity::Warning, check, std::move(m)); }
    void note(const char *check, std::string m) { add(Severity::Note, check, std::move(m)); }

    // ---- the file ---------------------------------------------------------------------

    // What the parse needs is fatal; the EABI version and float ABI are findings.
    bool header() {
        // The size is tested first, so the comparison and the copy of the whole header below stay
        // inside the data.
        if (bytes_.size() < sizeof(Elf32_Ehdr) || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0) {
            error("header", "not an ELF file");
            return false;
        }
        Elf32_Ehdr &h = obj_.header;
        std::memcpy(&h, bytes_.data(), sizeof h);
        // error() returns nothing; the comma operator runs it for its finding and then yields
        // false as the result.
        if (h.e_ident[EI_CLASS] != ELFCLASS32) return error("header", "not an ELF32 object"), false;
        if (h.e_ident[EI_DATA] != ELFDATA2LSB) return error("header", "not a little-endian object"), false;
        if (h.e_machine != EM_ARM)
            return error("header", "not an ARM object (machine " + std::to_string(h.e_machine) + ")"), false;
        if (h.e_type != ET_REL)
            return error("header", "not a relocatable object (ELF type " + std::to_string(h.e_type) +
                                       "): the firmware loads ET_REL objects"),
                   false;
        // The EABI version is the top byte of the flags, so 0x05000200 gives 5. From here on the
        // findings, errors included, leave the result true, so that an object with the wrong ABI
        // still gets the rest of its report.
        const uint32_t eabi = EF_ARM_EABI_VERSION(h.e_flags) >> 24;
        if (eabi == 4)
            note("eabi", "EABI version 4");
        else if (eabi == 5)
            warning("eabi", "EABI version 5: the firmware is made for version 4 objects (scanhost loads both)");
        else
            error("eabi", "EABI version " + std::to_string(eabi) + ": the firmware takes version 4");
        if (h.e_flags & EF_ARM_ABI_FLOAT_HARD)
            error("float-abi", "the header's flags say hard float (EF_ARM_ABI_FLOAT_HARD): the core has no FPU");
        if (h.e_flags & EF_ARM_BE8) error("header", "big-endian code (EF_ARM_BE8)");
        return true;
    }

    bool structure() {
        try {
            read_sections(obj_);
            read_symbols(obj_);
        } catch (const LoadError &e) {
            error("header", e.what());
            return false;
        }
        // This has its own try block because a forbidden section does not spoil the parse: it is
        // recorded as an error and the other passes still run. A failure in the block above leaves
        // no usable sections or symbols and ends the verdict.
        try {
            refuse_forbidden_sections(obj_);
        } catch (const LoadError &e) {
            error("sections", e.what());
        }
        return true;
    }

    // This is a plain offset into the file and makes no check of its own. It has meaning for
    // sections that store bytes in the file, once read_sections() has filled the table; a
    // zero-filled section has no bytes to point at.
    const uint8_t *contents(const Section &s) const { return bytes_.data() + s.hdr.sh_offset; }
    static bool allocated(const Section &s) { return s.hdr.sh_flags & SHF_ALLOC; }

    void attributes() {
        const Section *sec = nullptr;
        for (const Section &s : obj_.sections)
            if (s.hdr.sh_type == SHT_ARM_ATTRIBUTES) sec = &s;
        if (!sec) {
            warning("attributes", "no build attributes (.ARM.attributes): only the instruction pass vouches for the code");
            return;
        }
        std::map<unsigned, uint64_t> tags;
        // The tags go into the map as they are read, but a problem anywhere in the section ends
        // this check before the rules see them.
        std::string problem = parse_attributes(contents(*sec), sec->hdr.sh_size, tags);
        if (!problem.empty()) {
            error("attributes", ".ARM.attributes cannot be read: " + problem);
            return;
        }
        for (const AttributeRule &rule : kAttributeRules) {
            auto it = tags.find(rule.tag);
            if (it == tags.end() || it->second <= rule.most) continue;
            // Both exceptions are values above the rule's limit that demand nothing the core
            // lacks: 3 for Thumb leaves the choice to the stated architecture, and 3 for the
            // arguments fits either calling convention.
            if (rule.tag == kTagThumbIsa && it->second == kThumbDerived) continue;
            if (rule.tag == kTagAbiVfpArgs && it->second == kVfpArgsCompatible) continue;
            const std::string value = value_text(rule.tag, it->second);
            error(rule.tag == kTagAbiVfpArgs ? "float-abi" : "attributes",
                  std::string(rule.name) + " " + value + ": the object asks for " + rule.why);
        }
        // An architecture above the limit gets no further finding here, since the rule for tag 6
        // has reported it in the loop above.
        auto arch = tags.find(6);
        if (arch == tags.end())
            warning("attributes", "no Tag_CPU_arch: the architecture the object was built for is not stated");
        else if (arch->second <= kArchV5TEJ)
            note("attributes", "built for " + arch_name(arch->second) + ", no floating-point unit");
    }

    // The "aeabi" File attributes: uleb128 tags, with a uleb128 or a NUL-ended text as value.
    static std::string parse_attributes(const uint8_t *p, uint32_t size, std::map<unsigned, uint64_t> &tags) {
        // After the format byte come subsections: a four-byte length, a vendor name ended by NUL,
        // then blocks made of a kind byte, a four-byte length and attributes.
        if (size < 1 || p[0] != 'A') return "not format version 'A'";
        uint32_t at = 1;
        while (at + 4 <= size) {
            const uint32_t len = le32(p + at);
            // The length counts its own four bytes and at least the NUL of the vendor name
            // follows, so anything under 5 is malformed. Accepting 0 would also keep the loop on
            // the same spot for good.
            if (len < 5 || at + len > size) return "a subsection runs past the section";
            const uint32_t end = at + len;
            uint32_t q = at + 4;
            const char *vendor = reinterpret_cast<const char *>(p + q);
            // The search for the NUL stops at the subsection's end. If there is none, q lands one
            // past end and the block loop below does not start.
            const size_t vlen = strnlen(vendor, end - q);
            q += uint32_t(vlen) + 1;
            if (std::string(vendor, vlen) == "aeabi") {
                while (q + 5 <= end) {
                    const uint8_t kind = p[q];
                    const uint32_t sub = le32(p + q + 1);
                    if (sub < 5 || q + sub > end) return "an attribute block runs past its subsection";
                    // A block's length includes its five header bytes, hence sub - 5 for the
                    // attributes. Kind 1 applies to the whole file; blocks of other kinds, for
                    // single sections or symbols, are stepped over by their length.
                    if (kind == 1 && !file_attributes(p + q + 5, sub - 5, tags)) return "a malformed attribute";
                    q += sub;
                }
            }
            at = end;
        }
        return "";
    }

    // Seven bits a byte, lowest first, with the top bit set while more follow: 0xAC 0x02 is 44 + 2
    // * 128 = 300. The position moves past the bytes read. The result is false if the data ends
    // inside a number or ten bytes pass without a last one.
    static bool uleb(const uint8_t *p, uint32_t size, uint32_t &at, uint64_t &value) {
        value = 0;
        for (unsigned shift = 0; at < size && shift < 64; shift += 7) {
            const uint8_t b = p[at++];
            value |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }

    static bool file_attributes(const uint8_t *p, uint32_t size, std::map<unsigned, uint64_t> &tags) {
        uint32_t at = 0;
        while (at < size) {
            uint64_t tag = 0, value = 0;
            if (!uleb(p, size, at, tag)) return false;
            // Texts: the CPU names, conformance and also_compatible_with; 32 takes a number and a text.
            const bool text = tag == 4 || tag == 5 || tag == 65 || tag == 67 || (tag > 32 && tag % 2 == 1);
            if (tag == 32 || !text) {
                if (!uleb(p, size, at, value)) return false;
                // A repeated tag keeps its last value. Texts are not stored, but they must be
                // recognised all the same, because the next tag starts right after them and the
                // form of the value follows from the tag number alone.
                tags[unsigned(tag)] = value;
            }
            if (tag == 32 || text) {
                while (at < size && p[at]) ++at;
                // Steps over the NUL as it tests for it. A text that reaches the end of the block
                // without one makes the attributes malformed.
                if (at++ >= size) return false;
            }
        }
        return true;
    }

    // ---- instructions -----------------------------------------------------------------

    struct Seen {
        // A summary of one kind of trouble: many occurrences give a single finding, with their
        // number and the place of the first.
        unsigned count = 0;
        std::string first;  // where the first one lies, and its encoding
    };

    // The function or label that holds an offset of a section.
    std::string label(unsigned shndx, uint32_t off) const {
        // The nearest named symbol at or before the offset wins, and at equal addresses a global
        // one is preferred over a local. Symbol sizes are not consulted, so an offset in padding
        // after a function is still told relative to that function.
        const Symbol *best = nullptr;
        for (size_t i = 1; i < obj_.symbols.size(); ++i) {
            const Symbol &s = obj_.symbols[i];
            if (s.elf.st_shndx != shndx || s.name.empty() || mapping_kind(s.name) || s.type() == STT_SECTION ||
                s.type() == STT_FILE)
                continue;
            // The low bit of a Thumb function's value marks its state and is not part of the
            // address. For a function with value 0x21, offset 0x28 lies 8 bytes in, not 7.
            const uint32_t at = s.elf.st_value & ~1u;
            if (at <= off && (!best || at > (best->elf.st_value & ~1u) ||
                              (at == (best->elf.st_value & ~1u) && s.bind() == STB_GLOBAL)))
                best = &s;
        }
        std::string where = obj_.sections[shndx].name + "+" + hex(off);
        if (!best) return where;
        const uint32_t d = off - (best->elf.st_value & ~1u);
        return where + " (" + best->name + (d ? "+" + hex(d) : "") + ")";
    }

    void instructions() {
        std::map<std::string, Seen> seen;  // by encoding name
        bool any_code = false;
        for (unsigned i = 1; i < obj_.sections.size(); ++i) {
            const Section &s = obj_.sections[i];
            // Zero-filled sections have no bytes to decode, and sections that are not allocated do
            // not end up in the device's memory.
            if (!allocated(s) || !(s.hdr.sh_flags & SHF_EXECINSTR) || s.nobits()) continue;
            any_code = true;
            // The mapping symbols: where ARM code, Thumb code and data start.
            std::vector<std::pair<uint32_t, char>> marks;
            for (size_t k = 1; k < obj_.symbols.size(); ++k) {
                const Symbol &sym = obj_.symbols[k];
                if (sym.elf.st_shndx == i)
                    if (const char *m = mapping_kind(sym.name)) marks.emplace_back(sym.elf.st_value, *m);
            }
            // Marks at the same offset keep their symbol-table order. The earlier one then spans
            // an empty range, so the last one decides how the bytes are read.
            std::stable_sort(marks.begin(), marks.end(), [](auto &a, auto &b) { return a.first < b.first; });
            if (marks.empty()) {
                note("instructions", "section " + s.name + " has no mapping symbols: read as ARM code throughout");
                marks.emplace_back(0, 'a');
            } else if (marks.front().first != 0) {
                // Bytes ahead of the first mark would otherwise belong to no range and go
                // unexamined; they are read as ARM code.
                marks.insert(marks.begin(), {0, 'a'});
            }
            const uint8_t *code = contents(s);
            for (size_t m = 0; m < marks.size(); ++m) {
                const uint32_t from = marks[m].first;
                // Each mark holds until the next one or the section's end, and a mark beyond the
                // section is cut back to its size. With 'a' at 0, 'd' at 0x40 and 't' at 0x50 in
                // 0x80 bytes, ARM is read up to 0x40, the data is left alone, and Thumb runs from
                // 0x50 to 0x80.
                const uint32_t to = std::min<uint32_t>(m + 1 < marks.size() ? marks[m + 1].first : s.hdr.sh_size,
                                                       s.hdr.sh_size);
                if (marks[m].second == 'a') arm_range(i, code, from, to, seen);
                if (marks[m].second == 't') thumb_range(i, code, from, to, seen);
            }
        }
        if (!any_code) warning("instructions", "the object has no code");
        for (const auto &[name, s] : seen)
            error("instructions", name + ": " + std::to_string(s.count) + (s.count == 1 ? " instruction" : " instructions") +
                                      " outside ARMv5TEJ, the first at " + s.first);
        if (any_code && seen.empty()) note("instructions", "every instruction is one ARMv5TEJ has");
    }

    void arm_range(unsigned shndx, const uint8_t *code, uint32_t from, uint32_t to, std::map<std::string, Seen> &seen) {
        // ARM instructions are aligned words, so a start of 0x42 moves up to 0x44, and fewer than
        // four bytes left at the end are not decoded.
        for (uint32_t at = (from + 3) & ~3u; at + 4 <= to; at += 4) {
            const uint32_t w = le32(code + at);
            if (const char *name = armv5::arm_undefined_name(w)) mark(seen, name, shndx, at, digits(w, 8));
        }
    }

    void thumb_range(unsigned shndx, const uint8_t *code, uint32_t from, uint32_t to,
                     std::map<std::string, Seen> &seen) {
        for (uint32_t at = (from + 1) & ~1u; at + 2 <= to;) {
            const uint16_t first = uint16_t(code[at] | code[at + 1] << 8);
            // A wide instruction needs both halves inside the range. If the range ends after the
            // first, that half is judged alone with 0 as its partner, and no byte beyond the range
            // is read.
            const bool wide = armv5::thumb_wide(first) && at + 4 <= to;
            const uint16_t second = wide ? uint16_t(code[at + 2] | code[at + 3] << 8) : 0;
            if (const char *name = armv5::thumb_undefined_name(first, second))
                mark(seen, name, shndx, at, wide ? digits(first, 4) + " " + digits(second, 4) : digits(first, 4));
            // Both halves of a wide instruction are passed together; stepping by two would decode
            // the second half as an instruction in its own right.
            at += wide ? 4 : 2;
        }
    }

    void mark(std::map<std::string, Seen> &seen, const char *name, unsigned shndx, uint32_t at,
              const std::string &encoding) {
        Seen &s = seen[name];
        // The count is tested before it rises, so label(), which walks the whole symbol table,
        // runs once per encoding name.
        if (!s.count++) s.first = label(shndx, at) + ": " + encoding;
    }

    // An encoding as objdump shows it: "e3001000", "f000 f800".
    static std::string digits(uint32_t v, int width) {
        char b[16];
        std::snprintf(b, sizeof b, "%0*x", width, v);
        return b;
    }

    // ---- symbols and relocations --------------------------------------------------------

    void symbols_and_relocations() {
        std::vector<bool> bound(obj_.symbols.size(), false);  // named by a relocation that patches something
        std::map<uint32_t, Seen> refused;                     // relocation types the firmware does not apply
        for (const Section &rs : obj_.sections) {
            if (rs.hdr.sh_type != SHT_REL && rs.hdr.sh_type != SHT_RELA) continue;
            // sh_info holds the index of the section the relocations patch. Index 0 is the null
            // section, and one out of range has no target to look at.
            if (rs.hdr.sh_info == 0 || rs.hdr.sh_info >= obj_.sections.size()) continue;
            const Section &target = obj_.sections[rs.hdr.sh_info];
            // Relocations for sections that are not allocated, such as debug information, concern
            // nothing that is placed in memory, so their types and symbols do not count.
            if (!allocated(target)) continue;
            const uint32_t ent = rs.hdr.sh_type == SHT_RELA ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel);
            if (rs.hdr.sh_entsize != ent) {
                error("relocations", "relocation section " + rs.name + " has entries of " +
                                         std::to_string(rs.hdr.sh_entsize) + " bytes");
                continue;
            }
            for (uint32_t k = 0; k + ent <= rs.hdr.sh_size; k += ent) {
                // Both entry forms begin with the offset and the info word, so one read serves REL
                // and RELA; the addend of a RELA entry is not needed here.
                const uint32_t offset = le32(contents(rs) + k), info = le32(contents(rs) + k + 4);
                const uint32_t type = ELF32_R_TYPE(info), sym = ELF32_R_SYM(info);
                // The symbol counts as used even when the relocation's type is refused below.
                // R_ARM_NONE patches nothing, so it does not make an undefined symbol an error.
                if (type != R_ARM_NONE && sym < bound.size()) bound[sym] = true;
                if (relocation_taken(type)) continue;
                Seen &s = refused[type];
                if (!s.count++) s.first = label(rs.hdr.sh_info, offset);
            }
        }
        for (const auto &[type, s] : refused)
            error("relocations", relocation_type_text(type) + " (" + std::to_string(s.count) +
                                     (s.count == 1 ? " entry" : " entries") + ", the first at " + s.first +
                                     "): a type the firmware does not apply");
        if (refused.empty()) note("relocations", "every relocation is of a type the firmware applies");

        bool syscall = false;
        for (size_t i = 1; i < obj_.symbols.size(); ++i) {
            const Symbol &s = obj_.symbols[i];
            if (s.name.empty() || s.type() == STT_SECTION || s.type() == STT_FILE) continue;
            if (s.name == QUARLO_SYSCALL_SYMBOL) {
                // Only an undefined entry counts as asking the firmware for something. A
                // definition inside the object draws its own warning and leaves the flag as it
                // was.
                syscall = syscall || s.undefined();
                if (!s.undefined())
                    warning("symbols", QUARLO_SYSCALL_SYMBOL " is defined in the object: its calls never reach the firmware");
                continue;
            }
            if (!s.undefined()) continue;
            // The order of these tests sets the severity. A weak symbol is a warning whether or
            // not it is used, an unused strong one is a warning too, and only a strong undefined
            // symbol that a patching relocation names is an error.
            if (s.bind() == STB_WEAK)
                warning("symbols", "weak undefined symbol '" + s.name +
                                       "': scanhost binds it to 0, the firmware binds only " QUARLO_SYSCALL_SYMBOL);
            else if (!bound[i])
                warning("symbols", "undefined symbol '" + s.name + "', named by no relocation that patches the code");
            else
                error("symbols", "undefined symbol '" + s.name + "': only " QUARLO_SYSCALL_SYMBOL +
                                     " may be left undefined");
        }
        if (!syscall) warning("symbols", "no reference to " QUARLO_SYSCALL_SYMBOL ": the object asks the firmware for nothing");
    }

    // ---- footprint ---------------------------------------------------------------------

    void footprint() {
        // The sums are 64 bits wide because section sizes are 32-bit values whose total could wrap
        // and slip under the budget.
        uint64_t code = 0, read_only = 0, data = 0, zero = 0;
        for (const Section &s : obj_.sections) {
            if (!allocated(s)) continue;
            const uint64_t n = s.hdr.sh_size;
            // Each section is counted once, under the first kind that fits. Zero-filled comes
            // first because such sections are usually writable as well and would otherwise be
            // booked as data.
            if (s.nobits())
                zero += n;
            else if (s.hdr.sh_flags & SHF_EXECINSTR)
                code += n;
            else if (s.hdr.sh_flags & SHF_WRITE)
                data += n;
            else
                read_only += n;
        }
        // Common symbols belong to no section, yet they take zero-filled memory once placed, so
        // their sizes are added here. Gaps left by alignment are not part of the total.
        for (const Symbol &s : obj_.symbols)
            if (s.elf.st_shndx == SHN_COMMON) zero += s.elf.st_size;
        const uint64_t total = code + read_only + data + zero;
        const std::string parts = std::to_string(total) + " bytes (code " + std::to_string(code) + ", read-only " +
                                  std::to_string(read_only) + ", data " + std::to_string(data) + ", zero-filled " +
                                  std::to_string(zero) + ")";
        const std::string budget = std::to_string(options_.footprint_limit) + "-byte budget";
        if (total > options_.footprint_limit)
            error("footprint", "allocatable footprint " + parts + " exceeds the device's " + budget);
        else
            note("footprint", "allocatable footprint " + parts + " of the device's " + budget);
    }

    // ---- placed and started ------------------------------------------------------------

    std::optional<PluginObject> load() {
        try {
            return PluginObject::load_bytes(bytes_);
        } catch (const LoadError &e) {
            // If earlier passes have reported errors, the loader's refusal is most likely one of
            // those again and is kept to a note. Without any, it is the first sign of trouble and
            // must be an error, or the status would not show it.
            const bool told = report_.count(Severity::Error) > 0;
            add(told ? Severity::Note : Severity::Error, "load",
                std::string(told ? "scanhost's loader stops at one of them: " : "scanhost's loader refuses the object: ") +
                    e.what());
            note("calls", "not run: the object does not load");
            return std::nullopt;
        }
    }

    void descriptor(const PluginObject &object) {
        const Descriptor &d = object.descriptor();
        struct Text {
            const char *field;
            size_t offset, width;
        };
        static constexpr Text kTexts[] = {
            {"title", offsetof(PluginDescriptor, title), QUARLO_TEXT_FIELD},
            {"vendor", offsetof(PluginDescriptor, vendor), QUARLO_TEXT_FIELD},
            {"version_major", offsetof(PluginDescriptor, version_major), QUARLO_TEXT_FIELD},
            {"version_minor", offsetof(PluginDescriptor, version_minor), QUARLO_TEXT_FIELD},
            {"version_revision", offsetof(PluginDescriptor, version_revision), QUARLO_TEXT_FIELD},
            {"extra_text", offsetof(PluginDescriptor, extra_text), QUARLO_TEXT_FIELD},
            {"build_date", offsetof(PluginDescriptor, build_date), QUARLO_TEXT_FIELD},
            {"short_name", offsetof(PluginDescriptor, short_name), QUARLO_SHORT_NAME_FIELD},
            {"file_name", offsetof(PluginDescriptor, file_name), QUARLO_TEXT_FIELD},
        };
        // The number of findings before the checks; if it is unchanged at the end, the descriptor
        // earned no warning and gets the summarising note instead.
        const size_t before = report_.findings.size();
        for (const Text &t : kTexts)
            if (std::find(d.raw.begin() + long(t.offset), d.raw.begin() + long(t.offset + t.width), 0) ==
                d.raw.begin() + long(t.offset + t.width))
                warning("descriptor", std::string(t.field) + " fills its " + std::to_string(t.width) +
                                          " bytes without a terminating NUL");
        if (d.title.empty()) warning("descriptor", "the title is empty");
        if (d.short_name.empty()) warning("descriptor", "the short name is empty");
        if (d.file_name != d.short_name + ".plugin")
            warning("descriptor", "file_name \"" + d.file_name + "\" is not the short name followed by \".plugin\"");
        if (d.header_word != 1) warning("descriptor", "header_word is " + std::to_string(d.header_word) + ", not 1");
        if (d.spare_word != 0) warning("descriptor", "spare_word is " + hex(d.spare_word) + ", not 0");
        static constexpr uint8_t kTag[4] = {0x2F, 0x6B, 0, 0};
        if (!std::equal(std::begin(kTag), std::end(kTag), d.tag))
            warning("descriptor", "tag is not the bytes 2f 6b 00 00");
        if (!date_form(d.build_date))
            warning("descriptor", "build_date \"" + d.build_date + "\" is not of the form YYYY/MM/DD hh:mm:ss");
        if (!d.cleanup) warning("descriptor", "cleanup is 0: the firmware calls it when it unloads the plugin");
        const auto sym = object.symbol(QUARLO_DESCRIPTOR_SYMBOL);
        // The symbol's binding, size and section can be looked at only if it is defined, so a
        // missing one is told apart from one that is there but has the wrong form.
        if (!sym || !sym->defined)
            warning("descriptor", "no symbol " QUARLO_DESCRIPTOR_SYMBOL ": scanhost found the descriptor by its section only");
        else if (!sym->global || sym->size != sizeof(PluginDescriptor) || sym->section != QUARLO_DESCRIPTOR_SECTION)
            warning("descriptor", QUARLO_DESCRIPTOR_SYMBOL " is not a global symbol of " +
                                      std::to_string(sizeof(PluginDescriptor)) + " bytes in " QUARLO_DESCRIPTOR_SECTION);
        for (const SectionInfo &s : object.sections())
            if (s.name == QUARLO_DESCRIPTOR_SECTION && (s.size != sizeof(PluginDescriptor) || !s.writable))
                warning("descriptor", QUARLO_DESCRIPTOR_SECTION " is not " + std::to_string(sizeof(PluginDescriptor)) +
                                          " bytes of writable data holding the descriptor alone");
        if (report_.findings.size() == before)
            note("descriptor", "\"" + d.title + "\", short name \"" + d.short_name + "\", built " + d.build_date);
    }

    static bool date_form(const std::string &t) {
        // Only the shape is compared: 19 characters, a digit for each d and the other characters
        // as they stand. "9999/99/99 99:99:99" passes.
        static const char kForm[] = "dddd/dd/dd dd:dd:dd";
        if (t.size() != sizeof kForm - 1) return false;
        for (size_t i = 0; i < t.size(); ++i)
            if (kForm[i] == 'd' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != kForm[i]) return false;
        return true;
    }

    static bool in_code(const PluginObject &object, uint32_t a) {
        // Bit 0 of a code address selects Thumb state, so it is cleared before the comparison. The
        // end of the section is exclusive.
        for (const SectionInfo &s : object.sections())
            if (s.loaded && s.executable && (a & ~1u) >= s.guest_address && (a & ~1u) < s.guest_address + s.size)
                return true;
        return false;
    }

    // Tells one call; false when it stopped.
    bool call(const std::string &what, const CallReport &r, std::optional<int32_t> expected) {
        // Done before the fault is looked at, so the stack of a call that stopped counts too.
        // Among equal peaks the first call keeps the name.
        if (r.peak_stack > report_.peak_stack) report_.peak_stack = r.peak_stack, deepest_ = what;
        ++calls_;
        if (r.fault) {
            // Running out of budget is a warning, since the call was still going when it was
            // halted; any other fault is an error.
            add(r.fault->kind == Fault::Kind::Budget ? Severity::Warning : Severity::Error, "calls",
                what + " stopped: " + r.fault->message);
            return false;
        }
        // An unexpected return value is a warning and the call still counts as completed. Callers
        // with no set value to compare pass nullopt.
        if (expected && r.ret != *expected)
            warning("calls", what + " returned " + std::to_string(r.ret) + ", not " + std::to_string(*expected));
        return true;
    }

    void entry_table(Machine &m) {
        const PluginObject &object = m.object();
        // The optional is used without a test, so a table must be registered by now; started()
        // makes sure of that before it calls.
        const uint32_t table = *m.entry_table();
        bool in_data = false;
        // The table must lie wholly within one loaded, writable section; a table that straddles
        // two does not count.
        for (const SectionInfo &s : object.sections())
            in_data = in_data || (s.loaded && s.writable && table >= s.guest_address && table + 20 <= s.guest_address + s.size);
        if (!in_data) warning("entry-table", "the entry table at " + hex(table) + " is not in the object's writable data");
        std::vector<uint8_t> words;
        try {
            words = m.read(table, sizeof(EntryTable));
        } catch (const std::exception &e) {
            error("entry-table", "the entry table at " + hex(table) + " cannot be read: " + e.what());
            return;
        }
        if (le32(words.data()) != 1)
            warning("entry-table", "the entry table's header_word is " + std::to_string(le32(words.data())) + ", not 1");
        static constexpr std::pair<const char *, size_t> kEntries[] = {
            {"data_edit", offsetof(EntryTable, data_edit)},
            {"processing_barcode", offsetof(EntryTable, processing_barcode)},
            {"reserved_entry", offsetof(EntryTable, reserved_entry)},
            {"get_version", offsetof(EntryTable, get_version)},
        };
        std::string names;
        for (const auto &[name, offset] : kEntries) {
            const uint32_t a = le32(words.data() + offset);
            if (!in_code(object, a)) {
                error("entry-table", std::string(name) + " (" + hex(a) + ") does not point into the object's code");
                // The loop goes on so that each bad entry is named. The flag then keeps started()
                // from calling through a table with an address outside the code.
                entries_ok_ = false;
            }
            // The Thumb bit is removed before the lookup, so the entry is named by the address
            // where its code begins.
            names += std::string(names.empty() ? "" : ", ") + name + " " + object.nearest_symbol(a & ~1u);
        }
        if (entries_ok_) note("entry-table", "registered at " + hex(table) + ": " + names);
    }

    void started(const PluginObject &object, const std::vector<ReadSpec> &reads) {
        descriptor(object);
        Machine m(object, options_.host);
        // Set before the first call, so a plugin that stops inside init_plugin is still reported
        // as having been run.
        report_.ran = true;
        // This ends the run only when init_plugin stopped. A return value other than 0 is a
        // warning, and the checks go on. Leaving here or at the two returns below also means no
        // stack finding.
        if (!call("init_plugin", m.init(), 0)) return;
        if (!m.registered()) {
            error("entry-table", "init_plugin registered no entry table");
            return;
        }
        entry_table(m);
        if (!entries_ok_) return;
        try {
            // The results of the calls from here on are ignored on purpose of order: a call that
            // stops is recorded by call(), and the next is still tried. All of them use the one
            // Machine, with cleanup last.
            call("get_version", m.get_version(), 0);
            call("the reserved entry", m.reserved_entry(""), 0);
            for (size_t i = 0; i < options_.menus.size(); ++i)
                call("menu text " + std::to_string(i + 1), m.processing_barcode(options_.menus[i], int32_t(options_.menus[i].size())), 0);
            size_t n = 0;
            for (const ReadSpec &r : reads) {
                // Counted before unusable reads are skipped, so the numbers in the findings match
                // positions in the caller's list.
                ++n;
                if (!r.bad.empty()) continue;
                const std::string what = "read " + std::to_string(n) + " (" + r.label + ")";
                // A read's own menu texts go in just before it, after the general ones from the
                // options, so they are in place when data_edit() runs.
                for (const Bytes &text : r.menus) call(what + "'s menu text", m.processing_barcode(text, int32_t(text.size())), 0);
                call(what, m.data_edit(r.data, r.char_size, r.code_id), std::nullopt);
            }
            call("cleanup_plugin", m.cleanup(), std::nullopt);
        } catch (const std::exception &e) {
            error("calls", e.what());
        }
        std::string deepest = std::to_string(report_.peak_stack) + " bytes";
        if (!deepest_.empty()) deepest += ", in " + deepest_;
        const size_t runnable = size_t(std::count_if(reads.begin(), reads.end(), [](const ReadSpec &r) { return r.bad.empty(); }));
        const std::string over = std::to_string(calls_) + " calls (" +
                                 (runnable ? std::to_string(runnable) + (runnable == 1 ? " read" : " reads") : std::string("no reads given")) + ")";
        // Without a limit the figure is only noted, and a use equal to the limit is accepted. The
        // figure is the deepest seen in these calls, not a bound: other reads may go deeper.
        if (options_.stack_limit && report_.peak_stack > *options_.stack_limit)
            warning("stack", "deepest stack use " + deepest + ", over the limit of " +
                                 std::to_string(*options_.stack_limit) + " bytes, seen over " + over);
        else
            note("stack", "deepest stack use " + deepest + ", seen over " + over);
    }

    // Both references point at the caller's data, which must outlive the Verifier. verify_object()
    // builds and uses one within a single expression, so its arguments last long enough.
    const std::vector<uint8_t> &bytes_;
    const VerifyOptions &options_;
    ElfObject obj_;
    VerifyReport report_;
    std::string deepest_;
    size_t calls_ = 0;
    bool entries_ok_ = true;
};

}  // namespace

const char *severity_name(Severity s) { return kSeverityNames[int(s)]; }

size_t VerifyReport::count(Severity s) const {
    return size_t(std::count_if(findings.begin(), findings.end(), [s](const Finding &f) { return f.severity == s; }));
}

// The worst severity decides: 2 with any error, 1 with warnings but no error, and 0 when there are
// only notes or nothing at all.
int VerifyReport::status() const { return count(Severity::Error) ? 2 : count(Severity::Warning) ? 1 : 0; }

VerifyReport verify_object(const std::vector<uint8_t> &elf_bytes, const std::vector<ReadSpec> &reads,
                           const VerifyOptions &options) {
    return Verifier(elf_bytes, options).run(reads);
}

}  // namespace scanhost
