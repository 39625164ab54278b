// What stopped a call, as a Fault: the kind, where, what the address is, the
// nearest symbols and the likely caller, in one readable line. The first
// fault of a call stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engines/engine.h"
#include "machine/guest_memory.h"
#include "machine/machine.h"

namespace scanhost {

class FaultReport {
public:
    FaultReport(const PluginObject &object, const GuestMemory &memory, const CpuEngine &cpu);

    void clear() { fault_.reset(); }
    bool raised() const { return fault_.has_value(); }
    const std::optional<Fault> &fault() const { return fault_; }

    // Sets the call's fault unless it has one.
    void set(Fault::Kind kind, uint32_t address, uint32_t pc, const std::string &message);
    // An access the memory map refused.
    void memory_access(Access access, uint32_t address, uint32_t size, uint32_t pc);
    void cpu_trap(CpuTrap trap, uint32_t pc);
    // An exception of the host's own while it served the engine; it replaces any fault.
    void host_error(uint32_t pc, const char *what);

private:
    uint32_t likely_caller(uint32_t pc) const;
    uint32_t stray_call_site() const;

    const PluginObject &object_;
    const GuestMemory &memory_;
    const CpuEngine &cpu_;
    std::optional<Fault> fault_;
};

}  // namespace scanhost
