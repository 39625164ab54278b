// Fixture objects made by this suite's build, and small ELF edits on them.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace scanhost_test {

inline std::string fixture_path(const std::string &file) { return std::string(SCANHOST_FIXTURE_DIR) + "/" + file; }

inline std::vector<uint8_t> fixture_bytes(const std::string &file) {
    std::ifstream in(fixture_path(file), std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint32_t get32(const std::vector<uint8_t> &b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
inline void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
inline void put16(std::vector<uint8_t> &b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }

// File offset of the header of the section with this name.
inline size_t section_header(const std::vector<uint8_t> &b, const std::string &name) {
    uint32_t shoff = get32(b, 32);
    uint16_t shnum, shstrndx;
    std::memcpy(&shnum, b.data() + 48, 2);
    std::memcpy(&shstrndx, b.data() + 50, 2);
    uint32_t strtab = get32(b, shoff + shstrndx * 40 + 16);
    for (unsigned i = 0; i < shnum; ++i) {
        size_t h = shoff + i * 40;
        if (name == reinterpret_cast<const char *>(b.data() + strtab + get32(b, h))) return h;
    }
    throw std::runtime_error("no section " + name);
}

// File offset of the string table that holds the symbols' names.
inline size_t symbol_names(const std::vector<uint8_t> &b) {
    return get32(b, get32(b, 32) + get32(b, section_header(b, ".symtab") + 24) * 40 + 16);
}

// File offset of the symbol table entry with this name.
inline size_t symbol_entry(const std::vector<uint8_t> &b, const std::string &name) {
    size_t symtab = section_header(b, ".symtab"), names = symbol_names(b);
    for (size_t e = get32(b, symtab + 16), end = e + get32(b, symtab + 20); e < end; e += 16)
        if (name == reinterpret_cast<const char *>(b.data() + names + get32(b, e))) return e;
    throw std::runtime_error("no symbol " + name);
}

// File offset of the k-th entry of a REL section.
inline size_t rel_entry(const std::vector<uint8_t> &b, const std::string &rel_section, unsigned k) {
    return get32(b, section_header(b, rel_section) + 16) + 8 * k;
}

}  // namespace scanhost_test
