// libdwfl reads a relocatable object's DWARF with relocations applied, at a
// section layout of its own; each address is moved from that layout to
// scanhost's by the section that holds it.
#include "debug/dwarf_lines.h"

#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace scanhost {
namespace {

// One allocatable section in both layouts. A byte keeps its offset within the section, so with
// dwfl_start 0x1000 and guest_start 0x8000 the address 0x1010 becomes 0x8010.
struct Placement {
    uint64_t dwfl_start = 0, size = 0;
    uint32_t guest_start = 0;
};

// Ends the libdwfl session on return and on a throw alike. The module's data goes with it, so
// load() copies the file names into strings.
struct DwflCloser {
    void operator()(Dwfl *d) const { dwfl_end(d); }
};

std::runtime_error failure(const std::string &path, const std::string &why) {
    return std::runtime_error("debug object " + path + ": " + why);
}

// The allocatable sections as libdwfl laid them out, paired in order with
// the object's loaded sections, which must be the same.
std::vector<Placement> placements(Dwfl_Module *mod, const PluginObject &object, const std::string &path) {
    GElf_Addr bias = 0;
    Elf *elf = dwfl_module_getelf(mod, &bias);
    size_t shstr = 0;
    if (!elf || elf_getshdrstrndx(elf, &shstr) != 0) throw failure(path, "no ELF sections");
    std::vector<const SectionInfo *> loaded;
    for (const auto &s : object.sections())
        if (s.loaded) loaded.push_back(&s);
    std::vector<Placement> out;
    for (Elf_Scn *scn = nullptr; (scn = elf_nextscn(elf, scn));) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh) || !(sh.sh_flags & SHF_ALLOC)) continue;
        const char *name = elf_strptr(elf, shstr, sh.sh_name);
        size_t k = out.size();
        // k is the next loaded section still to be paired. Name and size must both agree, or
        // addresses would be moved by another section's offset.
        if (k >= loaded.size() || !name || loaded[k]->name != name || loaded[k]->size != sh.sh_size)
            throw failure(path, std::string("section ") + (name ? name : "?") + " does not match the loaded object");
        out.push_back({sh.sh_addr + bias, sh.sh_size, loaded[k]->guest_address});
    }
    // The loop refuses surplus sections; a debug object that runs out first is noticed here.
    if (out.size() != loaded.size()) throw failure(path, "has fewer sections than the loaded object");
    return out;
}

// `end` admits the address just past a section, where an end-of-sequence row points. For 0x20
// bytes at 0x1000 placed at 0x8000, 0x1020 gives 0x8020 as an end and nothing as an ordinary row.
std::optional<uint32_t> to_guest(const std::vector<Placement> &map, uint64_t a, bool end) {
    for (const auto &p : map) {
        uint64_t last = p.dwfl_start + p.size;
        if (a >= p.dwfl_start && (end ? a <= last : a < last)) return uint32_t(p.guest_start + (a - p.dwfl_start));
    }
    return std::nullopt;
}

}  // namespace

DwarfLines DwarfLines::load(const std::string &path, const PluginObject &object) {
    // Static like the callbacks, because libdwfl keeps pointers to them after dwfl_begin.
    static char *debuginfo_path = nullptr;
    static const Dwfl_Callbacks callbacks = {nullptr, dwfl_standard_find_debuginfo, dwfl_offline_section_address,
                                             &debuginfo_path};
    std::unique_ptr<Dwfl, DwflCloser> dwfl(dwfl_begin(&callbacks));
    if (!dwfl) throw failure(path, dwfl_errmsg(-1));
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw failure(path, "cannot be opened");
    Dwfl_Module *mod = dwfl_report_offline(dwfl.get(), "plugin", path.c_str(), fd);  // takes the descriptor
    if (!mod) throw failure(path, dwfl_errmsg(-1));
    dwfl_report_end(dwfl.get(), nullptr, nullptr);
    std::vector<Placement> map = placements(mod, object, path);

    DwarfLines out;
    std::map<std::string, uint32_t> file_index;
    Dwarf_Die *cu = nullptr;
    Dwarf_Addr bias = 0;
    while ((cu = dwfl_module_nextcu(mod, cu, &bias))) {
        Dwarf_Lines *lines = nullptr;
        size_t n = 0;
        if (dwarf_getsrclines(cu, &lines, &n) != 0) continue;
        for (size_t i = 0; i < n; ++i) {
            Dwarf_Line *line = dwarf_onesrcline(lines, i);
            Dwarf_Addr a = 0;
            int number = 0;
            bool end = false;
            const char *file = dwarf_linesrc(line, nullptr, nullptr);
            if (!line || dwarf_lineaddr(line, &a) || dwarf_lineno(line, &number) || dwarf_lineendsequence(line, &end) ||
                !file)
                continue;
            auto guest = to_guest(map, a + bias, end);
            if (!guest) continue;
            // The proposed index is the next free slot in files_ and counts only if the name is
            // new, so units that name the same file share one index.
            auto [it, added] = file_index.emplace(file, uint32_t(out.files_.size()));
            if (added) out.files_.push_back(file);
            out.rows_.push_back({*guest, {it->second, uint32_t(number)}, end});
        }
    }
    if (out.rows_.empty()) throw failure(path, "carries no line table (build it with make debug-plugins)");
    // Sequence ends sort before rows that start at the same address.
    std::stable_sort(out.rows_.begin(), out.rows_.end(), [](const Row &a, const Row &b) {
        // If one sequence ends at 0x8020 and another starts there, the starting row comes last and
        // find(0x8020) returns it. The reverse order would hide that line behind the end.
        return a.address != b.address ? a.address < b.address : a.end > b.end;
    });
    for (size_t i = 0; i + 1 < out.rows_.size(); ++i)
        if (!out.rows_[i].end && out.rows_[i + 1].address > out.rows_[i].address)
            out.code_lines_.push_back(out.rows_[i].where);
    std::sort(out.code_lines_.begin(), out.code_lines_.end());
    out.code_lines_.erase(std::unique(out.code_lines_.begin(), out.code_lines_.end()), out.code_lines_.end());
    return out;
}

// Takes the last row at or below the address. With rows at 0x8000 and 0x8008 and an end at 0x8010,
// 0x800a gives the second row; 0x8010 and anything below 0x8000 give nothing.
std::optional<SourceLine> DwarfLines::find(uint32_t guest_address) const {
    auto it = std::upper_bound(rows_.begin(), rows_.end(), guest_address,
                               [](uint32_t a, const Row &r) { return a < r.address; });
    if (it == rows_.begin()) return std::nullopt;
    const Row &row = *std::prev(it);
    if (row.end) return std::nullopt;
    return row.where;
}

}  // namespace scanhost
