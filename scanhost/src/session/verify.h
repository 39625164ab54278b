// Whether an object, built by any toolchain, will load and run on the
// device: its ELF header and build attributes, every instruction of its code
// against ARMv5TEJ, its symbols, relocations and footprint read from the
// file; then, when scanhost's loader takes it, its descriptor, the entry
// table it registers and the stack its calls use, run in a machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "session/batch.h"

namespace scanhost {

enum class Severity { Note, Warning, Error };
const char *severity_name(Severity severity);  // "note", "warning", "error"

struct Finding {
    Severity severity = Severity::Note;
    std::string check;    // what was checked: "instructions", "relocations", ...
    std::string message;  // one line
};

// The device's room for a plugin's allocatable sections (code, data,
// zero-filled data) when no other is given.
constexpr uint64_t kDeviceFootprintBytes = 256u << 10;

struct VerifyOptions {
    HostOptions host;
    uint64_t footprint_limit = kDeviceFootprintBytes;
    std::optional<uint32_t> stack_limit;  // a warning past this many bytes of stack
    std::vector<Bytes> menus;             // menu texts scanned after init_plugin, before the reads
};

struct VerifyReport {
    std::vector<Finding> findings;  // in the order they were found
    bool ran = false;               // the object loaded and its calls ran
    uint32_t peak_stack = 0;        // deepest stack use of any call, in bytes
    size_t count(Severity severity) const;
    // 0: clean (notes at most), 1: warnings, 2: the object will not load or run.
    int status() const;
};

// Every check on the object's bytes (an ELF file as read from disk); `reads`
// run after the contract's calls, for the stack they use. A malformed object
// is a finding, never an exception.
VerifyReport verify_object(const std::vector<uint8_t> &elf_bytes, const std::vector<ReadSpec> &reads,
                           const VerifyOptions &options);

}  // namespace scanhost
