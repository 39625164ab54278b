// The loaded object: the loader's pipeline (elf_load.h) turned into the views
// scanhost reads, the descriptor and the segments the machine maps.
#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "loader/elf_load.h"
#include "common/hex.h"
#include "common/le32.h"
#include "quarlo_contract.h"

namespace scanhost {
namespace {

using namespace layout;

// ARM toolchains emit $a, $t and $d to mark where ARM code, Thumb code and data begin, optionally
// with a suffix after a dot. "$d.12" therefore matches, while "$data" is an ordinary name.
bool is_mapping_symbol(const std::string &name) {
    return name.size() >= 2 && name[0] == '$' && (name[1] == 'a' || name[1] == 'd' || name[1] == 't') &&
           (name.size() == 2 || name[2] == '.');
}

// A field filled to its full width has no NUL, so the width bounds the scan as well.
std::string field_text(const uint8_t *p, size_t width) {
    size_t n = 0;
    while (n < width && p[n]) ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

SectionInfo section_view(const Section &s) {
    SectionInfo si;
    si.name = s.name;
    si.size = s.hdr.sh_size;
    si.align = s.hdr.sh_addralign;
    si.loaded = s.loaded();
    si.nobits = s.nobits();
    si.writable = s.hdr.sh_flags & SHF_WRITE;
    si.executable = s.hdr.sh_flags & SHF_EXECINSTR;
    // Zero cannot be mistaken for a placed address, since placement starts at kObjectBase.
    si.guest_address = s.loaded() ? s.guest : 0;
    return si;
}

// The default case indexes without a check, because read_symbols refused any index that is neither
// a section nor one of the special values here.
std::string section_label(const ElfObject &obj, unsigned shndx) {
    switch (shndx) {
    case SHN_COMMON: return "COMMON";
    case SHN_ABS: return "ABS";
    case SHN_UNDEF: return "";
    default: return obj.sections[shndx].name;
    }
}

// Named symbols only: no section, file or mapping symbols.
bool is_listed(const Symbol &s) {
    return !s.name.empty() && s.type() != STT_SECTION && s.type() != STT_FILE && !is_mapping_symbol(s.name);
}

SymbolInfo symbol_view(const ElfObject &obj, const Symbol &s) {
    SymbolInfo info;
    info.name = s.name;
    info.size = s.elf.st_size;
    info.global = s.bind() == STB_GLOBAL;
    info.weak = s.bind() == STB_WEAK;
    info.defined = !s.undefined();
    info.function = s.type() == STT_FUNC;
    // An undefined quarlo_syscall is bound to the stub and so counts as placed, but it still shows
    // 0 here because the object does not define it.
    info.guest_address = info.defined && s.placed ? s.address : 0;
    info.section = section_label(obj, s.elf.st_shndx);
    return info;
}

// The descriptor's place: by symbol (a global one first), else by its section.
struct DescriptorPlace {
    const Section *section = nullptr;
    uint32_t offset = 0;  // the symbol's value: its offset in the section
};

// The first usable symbol is kept until a global one turns up; a later global replaces an earlier
// one, and a later local never does. With a local at index 3, a global at 7 and a local at 9, the
// one at 7 is chosen.
DescriptorPlace locate_descriptor(const ElfObject &obj) {
    const Symbol *dsym = nullptr;
    for (size_t i = 1; i < obj.symbols.size(); ++i) {
        const Symbol &s = obj.symbols[i];
        // Absolute and common symbols are placed too, but their index names no section, so the
        // bound on st_shndx drops them.
        if (s.name == QUARLO_DESCRIPTOR_SYMBOL && !s.undefined() && s.placed && s.elf.st_shndx < obj.sections.size() &&
            (!dsym || s.bind() == STB_GLOBAL))
            dsym = &s;
    }
    DescriptorPlace place;
    if (dsym) return {&obj.sections[dsym->elf.st_shndx], dsym->elf.st_value};
    // Without a symbol the descriptor is taken to start at offset 0 of its section. If several
    // loaded sections carry the name, the last one is used.
    for (unsigned i = 1; i < obj.sections.size(); ++i)
        if (obj.sections[i].name == QUARLO_DESCRIPTOR_SECTION && obj.sections[i].loaded()) place.section = &obj.sections[i];
    if (!place.section)
        refuse("no descriptor: neither symbol " QUARLO_DESCRIPTOR_SYMBOL " nor section " QUARLO_DESCRIPTOR_SECTION
               " is in the object");
    return place;
}

// The caller must guarantee sizeof(PluginDescriptor) readable bytes at raw; find_descriptor checks
// this before the call.
void read_descriptor(const uint8_t *raw, Descriptor &d) {
    d.raw.assign(raw, raw + sizeof(PluginDescriptor));
    auto text = [&](size_t off, size_t width) { return field_text(raw + off, width); };
    d.title = text(offsetof(PluginDescriptor, title), QUARLO_TEXT_FIELD);
    d.vendor = text(offsetof(PluginDescriptor, vendor), QUARLO_TEXT_FIELD);
    d.version_major = text(offsetof(PluginDescriptor, version_major), QUARLO_TEXT_FIELD);
    d.version_minor = text(offsetof(PluginDescriptor, version_minor), QUARLO_TEXT_FIELD);
    d.version_revision = text(offsetof(PluginDescriptor, version_revision), QUARLO_TEXT_FIELD);
    d.extra_text = text(offsetof(PluginDescriptor, extra_text), QUARLO_TEXT_FIELD);
    d.build_date = text(offsetof(PluginDescriptor, build_date), QUARLO_TEXT_FIELD);
    d.short_name = text(offsetof(PluginDescriptor, short_name), QUARLO_SHORT_NAME_FIELD);
    d.file_name = text(offsetof(PluginDescriptor, file_name), QUARLO_TEXT_FIELD);
    d.header_word = le32(raw + offsetof(PluginDescriptor, header_word));
    // init and cleanup are guest addresses only because relocate has already patched these words
    // in the placed memory. In the file they may hold mere addends.
    d.init = le32(raw + offsetof(PluginDescriptor, init));
    d.cleanup = le32(raw + offsetof(PluginDescriptor, cleanup));
    d.spare_word = le32(raw + offsetof(PluginDescriptor, spare_word));
    // The tag is four raw bytes with no terminator assumed.
    std::memcpy(d.tag, raw + offsetof(PluginDescriptor, tag), 4);
}

// The order matters: place hands out the addresses that copy_contents and bind_symbols use,
// relocate needs both bytes and addresses, and find_descriptor reads words that relocate has
// patched. The ElfObject refers to bytes and dies on return, so whatever must outlive loading is
// copied into object.
PluginObject::Impl parse(const std::vector<uint8_t> &bytes) {
    PluginObject::Impl object;
    ElfObject obj(bytes);
    read_header(obj, object);
    read_sections(obj);
    refuse_forbidden_sections(obj);
    read_symbols(obj);
    place(obj, object);
    copy_contents(obj, object);
    bind_symbols(obj, object);
    // Sized and filled by relocate, then read by refuse_undefined, which excuses the symbols
    // marked in it.
    std::vector<bool> none_only;
    relocate(obj, object, none_only);
    refuse_undefined(obj, none_only);
    build_views(obj, object);
    find_descriptor(obj, object);
    build_segments(obj, object);
    return object;
}

}  // namespace

void build_views(const ElfObject &obj, PluginObject::Impl &object) {
    for (unsigned i = 1; i < obj.sections.size(); ++i) object.sections.push_back(section_view(obj.sections[i]));
    for (size_t i = 1; i < obj.symbols.size(); ++i) {
        const Symbol &s = obj.symbols[i];
        if (!is_listed(s)) continue;
        SymbolInfo info = symbol_view(obj, s);
        // Clearing bit 0 files a Thumb function under its real start, so 0x10101 is entered as
        // 0x10100. Absolute symbols stay out because their values need not be places in the
        // object. The size of the list before the push below is the index this symbol is about to
        // get.
        if (info.defined && s.placed && s.elf.st_shndx != SHN_ABS)
            object.by_address.emplace_back(info.guest_address & ~1u, object.symbols.size());
        object.symbols.push_back(std::move(info));
    }
    // nearest_symbol searches this list by halving, so it must stay sorted by address. Stable
    // sorting keeps symbol-table order among entries that tie on address and binding.
    std::stable_sort(object.by_address.begin(), object.by_address.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first) return a.first < b.first;
        return object.symbols[a.second].global > object.symbols[b.second].global;  // globals first
    });
}

void find_descriptor(ElfObject &obj, PluginObject::Impl &object) {
    const DescriptorPlace place = locate_descriptor(obj);
    // A symbol that lies past its section's end leaves no room for a descriptor.
    const uint32_t size = place.section->hdr.sh_size;
    // With a section of 0x200 bytes and an offset of 0x180, 0x80 bytes remain. Unsigned
    // subtraction would wrap to a huge size for an offset past the end, hence the comparison
    // first.
    const uint32_t avail = place.offset <= size ? size - place.offset : 0;
    if (avail < sizeof(PluginDescriptor))
        refuse("descriptor " QUARLO_DESCRIPTOR_SYMBOL " is " + std::to_string(avail) + " bytes, " +
               std::to_string(sizeof(PluginDescriptor)) + " expected");
    Descriptor &d = object.descriptor;
    d.guest_address = place.section->guest + place.offset;
    read_descriptor(obj.at(d.guest_address), d);
    // The stub directly follows the code sections, so its address is the exclusive upper bound.
    // The Thumb bit is cleared for that test: with the stub at 0x10400, 0x103FD is accepted and
    // 0x10401 is not.
    auto in_code = [&](uint32_t a) { return a >= obj.layout.start[kCode] && (a & ~1u) < object.syscall_address; };
    if (!in_code(d.init)) refuse("descriptor's init (" + hex(d.init) + ") does not point into the object's code");
    // Zero means that there is no cleanup function, whereas a zero init is refused above.
    if (d.cleanup && !in_code(d.cleanup))
        refuse("descriptor's cleanup (" + hex(d.cleanup) + ") does not point into the object's code");
}

void build_segments(const ElfObject &obj, PluginObject::Impl &object) {
    static const char *names[kGroupCount] = {"code", "read-only data", "data"};
    for (int g = kCode; g < kGroupCount; ++g) {
        const uint64_t start = obj.layout.start[g], end = obj.layout.end[g];
        // The code group is never empty, as it holds at least the stub.
        if (end == start) continue;
        // An end of 0x11234 rounds up to 0x12000. The copy stays inside obj.memory because place
        // rounds object_end the same way, and the padding is zero from copy_contents. The next
        // group starts on a page boundary, so segments do not overlap.
        const uint64_t page_end = (end + kPage - 1) & ~uint64_t(kPage - 1);
        Segment seg;
        seg.base = uint32_t(start);
        seg.bytes.assign(obj.memory.begin() + (start - kObjectBase), obj.memory.begin() + (page_end - kObjectBase));
        seg.executable = g == kCode;
        seg.writable = g == kData;
        seg.name = names[g];
        object.segments.push_back(std::move(seg));
    }
}

PluginObject PluginObject::load_bytes(std::vector<uint8_t> elf_bytes) {
    PluginObject object;
    // parse keeps a reference to elf_bytes only while it runs. The finished Impl is const, so its
    // holders can share it without copying.
    object.impl = std::make_shared<const Impl>(parse(elf_bytes));
    return object;
}

PluginObject PluginObject::load_file(const std::string &path) {
    std::error_code ec;
    // The error_code overload does not throw, so a missing path falls through to the open below
    // and gets its message there. Directories are caught here because on Linux opening one for
    // reading can succeed and only the read fails.
    if (std::filesystem::is_directory(path, ec)) throw LoadError(path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError(path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw LoadError(path + ": read error");
    try {
        return load_bytes(std::move(bytes));
    } catch (const LoadError &e) {
        // Loading from bytes knows no path, so it is added to the message here. Exceptions of
        // other types pass through unchanged.
        throw LoadError(path + ": " + e.what());
    }
}

// These accessors hand out references into the shared Impl, which stay valid only while some
// PluginObject still holds it.
const std::vector<SectionInfo> &PluginObject::sections() const { return impl->sections; }
const std::vector<SymbolInfo> &PluginObject::symbols() const { return impl->symbols; }
const std::map<std::string, unsigned> &PluginObject::relocation_counts() const { return impl->relocation_counts; }
const Descriptor &PluginObject::descriptor() const { return impl->descriptor; }
uint32_t PluginObject::eabi_version() const { return impl->eabi; }
unsigned PluginObject::skipped_relocations() const { return impl->skipped_relocations; }
uint32_t PluginObject::syscall_address() const { return impl->syscall_address; }

std::vector<uint8_t> PluginObject::bytes(uint32_t guest_address, uint32_t size) const {
    // The range must fit in one segment; one that crosses into the next is refused even if the two
    // are adjacent. Page padding counts as part of a segment and reads as zero. The end is
    // computed in 64 bits so that an address near the top of the range cannot wrap.
    for (const Segment &seg : impl->segments)
        if (guest_address >= seg.base && uint64_t(guest_address) + size <= seg.base + seg.bytes.size()) {
            auto from = seg.bytes.begin() + (guest_address - seg.base);
            return {from, from + size};
        }
    throw std::out_of_range("" + hex(guest_address) + "+" + std::to_string(size) +
                            " is not in the image's loaded sections");
}

// Local symbols may share a name, so the scan goes through the whole list; of equally good matches
// the first is kept. The result is a copy, empty if no listed symbol has the name.
std::optional<SymbolInfo> PluginObject::symbol(const std::string &name) const {
    const SymbolInfo *best = nullptr;
    for (const auto &s : impl->symbols)
        if (s.name == name && (!best || (s.defined && !best->defined) || (s.global && !best->global))) best = &s;
    if (!best) return std::nullopt;
    return *best;
}

namespace {
// C++ names (of a plugin's own helpers, say) as a person reads them.
std::string readable(const std::string &name) {
    // The prefix test is needed because __cxa_demangle also decodes bare type codes: a C function
    // named "i" would come back as "int".
    if (name.rfind("_Z", 0) != 0) return name;
    int status = 0;
    char *plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    // The demangler allocates its result with malloc, so it is released with free, which accepts
    // the null left by a failed call.
    std::free(plain);
    return out;
}
}  // namespace

std::string PluginObject::nearest_symbol(uint32_t a) const {
    const Impl &m = *impl;
    // Tested first because the undefined quarlo_syscall is not in by_address; the stub would
    // otherwise be reported as an offset from the last code symbol.
    if (a == m.syscall_address) return QUARLO_SYSCALL_SYMBOL;
    if (a < layout::kObjectBase || a >= m.object_end) return "";
    // Finds the first entry above a, so the one before it is the closest at or below. With entries
    // at 0x10000 and 0x10040, address 0x10048 resolves to the second one plus 8.
    auto it = std::upper_bound(m.by_address.begin(), m.by_address.end(), a,
                               [](uint32_t v, const auto &e) { return v < e.first; });
    const SectionInfo *sec = nullptr;
    // An empty section counts as one byte long, so its own address can still be matched.
    for (const auto &s : m.sections)
        if (s.loaded && a >= s.guest_address && a < s.guest_address + std::max<uint32_t>(s.size, 1)) sec = &s;
    if (it != m.by_address.begin()) {
        uint32_t at = std::prev(it)->first;
        // Among symbols at that address, prefer a global one (sorted first).
        auto first = std::lower_bound(m.by_address.begin(), it, at,
                                      [](const auto &e, uint32_t v) { return e.first < v; });
        const SymbolInfo &s = m.symbols[first->second];
        // A symbol from an earlier section must not claim an address merely by being the closest
        // below it. It is used if no section holds the address, as with common symbols, if it
        // belongs to that section, or if its size reaches that far. Otherwise the section itself
        // names the address.
        if (!sec || s.section == sec->name || (a - at) < std::max<uint32_t>(s.size, 1)) {
            if (a == at) return readable(s.name);
            return readable(s.name) + "+" + hex(a - at);
        }
    }
    if (sec) return sec->name + "+" + hex(a - sec->guest_address);
    return "";
}

}  // namespace scanhost
