// Source lines of a plugin's code, from the DWARF line table of its debug
// object, at the addresses where scanhost placed the object's sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace scanhost {

struct SourceLine {
    uint32_t file = 0;  // index into DwarfLines::files()
    uint32_t line = 0;
    bool operator<(const SourceLine &o) const { return file != o.file ? file < o.file : line < o.line; }
    bool operator==(const SourceLine &o) const { return file == o.file && line == o.line; }
};

class DwarfLines {
public:
    // Reads `debug_object` (a relocatable object with DWARF) as if placed like
    // `object`; throws std::runtime_error when it cannot, or when its
    // allocatable sections differ from the object's.
    static DwarfLines load(const std::string &debug_object, const PluginObject &object);

    std::optional<SourceLine> find(uint32_t guest_address) const;
    const std::vector<std::string> &files() const { return files_; }
    // Every line that owns code, each once, sorted.
    const std::vector<SourceLine> &code_lines() const { return code_lines_; }

    struct Row {
        uint32_t address = 0;
        SourceLine where;
        bool end = false;  // ends a sequence: no line from here on
    };

private:
    std::vector<std::string> files_;
    std::vector<Row> rows_;  // sorted by address
    std::vector<SourceLine> code_lines_;
};

}  // namespace scanhost
