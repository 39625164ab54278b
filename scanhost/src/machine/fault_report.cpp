#include "machine/fault_report.h"

#include <vector>

#include "common/hex.h"

namespace scanhost {
namespace {

using namespace layout;

const char *const kAccessVerbs[] = {"read of", "write to", "jump to"};
const char *const kRefusedKinds[] = {"protected", "read-only", "non-code"};  // a mapped region refused it
const char *const kTrapNames[] = {"undefined instruction", "software interrupt (svc)", "breakpoint",
                                  "instruction the engine cannot run", "unpredictable instruction"};

}  // namespace

FaultReport::FaultReport(const PluginObject &object, const GuestMemory &memory, const CpuEngine &cpu)
    : object_(object), memory_(memory), cpu_(cpu) {}

void FaultReport::set(Fault::Kind kind, uint32_t address, uint32_t pc, const std::string &message) {
    if (fault_) return;
    Fault f;
    f.kind = kind;
    f.address = address;
    f.pc = pc;
    f.symbol = memory_.describe(address);
    f.pc_symbol = object_.nearest_symbol(pc);
    f.caller = likely_caller(pc);
    f.caller_symbol = f.caller ? object_.nearest_symbol(f.caller) : "";
    std::string at = " at pc " + hex8(pc) + (f.pc_symbol.empty() ? "" : " (" + f.pc_symbol + ")");
    if (f.caller) at += ", called from " + hex8(f.caller) + " (" + f.caller_symbol + ")";
    f.message = message + at;
    fault_ = std::move(f);
}

void FaultReport::memory_access(Access access, uint32_t a, uint32_t size, uint32_t pc) {
    const Region *r = memory_.map().find(a);
    bool refused_by_prot = r && !r->check;
    std::string what = std::string(kAccessVerbs[int(access)]) + " " +
                       (refused_by_prot ? kRefusedKinds[int(access)] : "unmapped") + " " + hex8(a);
    std::string where = " (" + std::to_string(size) + " bytes; " + memory_.describe(a) + ")";
    // A write past the record's data is a result longer than its buffer.
    if (access == Access::Write && a >= kRecordDataEnd && a < kRecordDataEnd + kPage)
        set(Fault::Kind::RecordOverflow, a, pc, "result longer than the record's buffer: " + what + where);
    else
        set(Fault::Kind::Memory, a, pc, "memory fault: " + what + where);
}

void FaultReport::cpu_trap(CpuTrap trap, uint32_t pc) {
    set(Fault::Kind::Cpu, pc, pc, std::string("cpu: ") + kTrapNames[int(trap)]);
}

void FaultReport::host_error(uint32_t pc, const char *what) {
    Fault f;
    f.kind = Fault::Kind::Cpu;
    f.address = f.pc = pc;
    f.message = std::string("host error: ") + what + " at pc " + hex8(pc);
    fault_ = std::move(f);
}

// See Fault::caller. Plugin code keeps no frame pointer, so the caller is
// the first word in LR or on the stack that returns just after a BL whose
// target is the start of the faulting function.
uint32_t FaultReport::likely_caller(uint32_t pc) const {
    std::string name = object_.nearest_symbol(pc);
    auto function = object_.symbol(name.substr(0, name.find('+')));
    if (!function || !function->function) return stray_call_site();
    std::vector<uint32_t> candidates{cpu_.reg(kRegLr)};
    uint32_t sp = cpu_.reg(kRegSp), w = 0;
    for (uint32_t i = 0; i < 64 && memory_.map().read_u32(sp + 4 * i, w); ++i) candidates.push_back(w);
    for (uint32_t a : candidates) {
        uint32_t insn = 0;
        // Code runs from the object's base to the quarlo_syscall stub.
        if (a < kObjectBase + 4 || a > object_.syscall_address() || (a & 3) || !memory_.map().read_u32(a - 4, insn))
            continue;
        bool bl = (insn & 0x0F000000u) == 0x0B000000u && insn >> 28 != 0xF;
        uint32_t target = a + 4 + uint32_t(int32_t(insn << 8) >> 6);
        if (bl && target == (function->guest_address & ~1u)) return a;
    }
    return 0;
}

// A pc outside every function was reached by a call through a register:
// LR returns just after that `blx`.
uint32_t FaultReport::stray_call_site() const {
    uint32_t lr = cpu_.reg(kRegLr), insn = 0;
    if (lr < kObjectBase + 4 || lr > object_.syscall_address() || (lr & 3) || !memory_.map().read_u32(lr - 4, insn))
        return 0;
    bool blx = (insn & 0x0FFFFFF0u) == 0x012FFF30u && insn >> 28 != 0xF;
    return blx ? lr : 0;
}

}  // namespace scanhost
