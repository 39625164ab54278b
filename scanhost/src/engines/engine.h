// The CPU engine: runs the plugin's ARM code from an address until it returns
// to a stop address, over host memory that the machine maps into it. It knows
// nothing of the plugin contract; what happens at the service stub, on a
// fault or at an undefined instruction it hands to its EngineHost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace scanhost {

// The CPU emulator that runs the plugin's code: dynarmic (fast, the default)
// or Unicorn (the reference; the engine for instruction observers). Both run
// the same instructions as an ARM926EJ-S (ARMv5TEJ, Thumb-1) and count them
// alike, call for call: every instruction executed (a skipped conditional one
// too, a BL or BLX pair in Thumb code as one), quarlo_syscall's stub as one,
// the return to the host as none; a call stopped by a fault counts the
// instructions before the faulting one, a call stopped by the budget the
// budget (it stops before the instruction past it, at that one's pc). Read
// when the machine is made.
enum class Engine { Unicorn, Dynarmic };

// Registers by number, as GDB's ARM description counts them: r0-r15, then the CPSR.
constexpr unsigned kRegSp = 13, kRegLr = 14, kRegPc = 15, kRegCpsr = 16, kRegCount = 17;

// Protection of guest memory (the same bit values as Unicorn's).
enum Prot : uint32_t { kProtRead = 1, kProtWrite = 2, kProtExec = 4 };

// A finer check inside a region: may [address, address + size) be touched?
class AccessCheck {
public:
    virtual ~AccessCheck() = default;
    virtual bool allows(uint32_t address, uint32_t size) const = 0;
};

enum class Access { Read, Write, Fetch };

// Unpredictable: an encoding whose result ARMv5 leaves unpredictable (armv5.h).
enum class CpuTrap { UndefinedInstruction, SoftwareInterrupt, Breakpoint, Unsupported, Unpredictable };

// What the machine does for the engine while code runs.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    // The pc reached quarlo_syscall's stub: serve the request in r0.
    virtual void service() = 0;
    // An access the memory map refuses. Return true when the host made it
    // valid (the stack grew), so that the access goes ahead.
    virtual bool make_valid(Access access, uint32_t address) = 0;
    // An access refused for good, made by the instruction at `pc`.
    virtual void memory_fault(Access access, uint32_t address, uint32_t size, uint32_t pc) = 0;
    virtual void cpu_trap(CpuTrap trap, uint32_t pc) = 0;
    // An access at an address below the alignment its kind needs (see
    // armv5::Transfer; `size` is 2, 4 or 8), once per instruction executed.
    virtual void unaligned(Access access, uint32_t address, uint32_t size, uint32_t pc) = 0;
    // A fault already reported stops the run.
    virtual bool stopped() const = 0;
    // Host bytes of [address, address + size) when the guest may make this
    // access (protection and the region's check); null otherwise.
    virtual uint8_t *guest_span(uint32_t address, uint32_t size, Access access) const = 0;
    // The host byte of a mapped guest address, whatever the guest may do
    // there (an engine stages or puts back what an access touches); null
    // where nothing is mapped.
    virtual uint8_t *mapped_byte(uint32_t address) const = 0;
    // Read-only memory that no finer check guards: its contents may be
    // folded into translated code.
    virtual bool read_only(uint32_t address) const = 0;
};

// How a run ended.
enum class RunEnd { Returned, Stopped, Budget };

class CpuEngine {
public:
    virtual ~CpuEngine() = default;
    virtual const char *name() const = 0;
    // Maps host memory at a page-aligned range; an AccessCheck refines it.
    virtual void map(uint32_t base, uint32_t size, uint8_t *host, uint32_t prot, const AccessCheck *check) = 0;
    virtual void unmap(uint32_t base, uint32_t size) = 0;
    // Pages inside a checked region that every access may touch: an engine
    // may reach them without asking the check.
    virtual void open_direct(uint32_t base, uint32_t size, uint8_t *host) = 0;
    // Code at [address, address + size) changed.
    virtual void invalidate_code(uint32_t address, uint32_t size) = 0;
    // Runs from the pc (in the CPSR's state, ARM or Thumb) until it reaches
    // `stop`, the host stops it, or `budget` instructions ran and another
    // would run.
    // Counts as Engine says; a fault is reported at the faulting
    // instruction's own pc.
    virtual RunEnd run(uint32_t stop, uint64_t budget) = 0;
    virtual uint64_t instructions() const = 0;
    virtual uint32_t reg(unsigned n) const = 0;
    virtual void set_reg(unsigned n, uint32_t value) = 0;
    // Calls `observer` with the pc before every instruction from the next
    // run on; false when the engine cannot.
    virtual bool observe(std::function<void(uint32_t)> observer) {
        (void)observer;
        return false;
    }
};

// The reference engine; its observer, when set, sees the pc of every
// instruction before it runs (and may read and write registers and memory).
std::unique_ptr<CpuEngine> make_unicorn_engine(EngineHost &host, uint32_t service_stub,
                                               std::function<void(uint32_t)> observer);
std::unique_ptr<CpuEngine> make_dynarmic_engine(EngineHost &host, uint32_t service_stub);

// The CPSR every call starts with: supervisor mode, ARM state, interrupts masked.
constexpr uint32_t kCallCpsr = 0x000001D3;
constexpr uint32_t kCpsrThumb = 0x20;  // CPSR.T: Thumb state

}  // namespace scanhost
