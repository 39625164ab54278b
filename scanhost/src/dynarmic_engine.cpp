// The fast engine: dynarmic's A32 JIT as an ARMv5TE core. Writable pages
// without a finer check sit in dynarmic's page table and are reached directly;
// every other access (read-only data and code, the host heap, unmapped
// addresses) goes through the callbacks, which ask the memory map. The
// service stub reads as an `svc` here, so that a call to quarlo_syscall
// leaves the JIT, is served, and goes on at the link register as `bx lr` would.
#include <dynarmic/interface/A32/a32.h>
#include <dynarmic/interface/A32/config.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

#include "engine.h"

namespace scanhost {
namespace {

using Dynarmic::HaltReason;
using Dynarmic::A32::Exception;
using PageTable = std::array<std::uint8_t *, Dynarmic::A32::UserConfig::NUM_PAGE_TABLE_ENTRIES>;

constexpr uint32_t kPageBits = Dynarmic::A32::UserConfig::PAGE_BITS;
constexpr uint32_t kPageSize = 1u << kPageBits;
constexpr uint32_t kSvc = 0xEF000000;  // svc #0
constexpr HaltReason kReturned = HaltReason::UserDefined1;
constexpr HaltReason kService = HaltReason::UserDefined2;
// The JIT looks for this reason after every memory access, sets the pc to
// the faulting instruction and leaves at once.
constexpr HaltReason kFault = HaltReason::MemoryAbort;

class DynarmicEngine final : public CpuEngine, Dynarmic::A32::UserCallbacks {
public:
    DynarmicEngine(EngineHost &host, const MemoryMap &memory, uint32_t service_stub)
        : host_(host), memory_(memory), stub_(service_stub),
          pages_(static_cast<PageTable *>(std::calloc(1, sizeof(PageTable)))) {
        if (!pages_) throw std::bad_alloc();
        Dynarmic::A32::UserConfig config;
        config.callbacks = this;
        config.arch_version = Dynarmic::A32::ArchVersion::v5TE;
        config.page_table = pages_.get();
        // Accesses that straddle a page go through the callbacks, so that
        // the last page of a region ends exactly there.
        config.detect_misaligned_access_via_page_table = 16 | 32 | 64;
        config.only_detect_misalignment_via_page_table_on_page_boundary = true;
        config.check_halt_on_memory_access = true;
        config.code_cache_size = 16u << 20;
        jit_ = std::make_unique<Dynarmic::A32::Jit>(config);
    }

    const char *name() const override { return "dynarmic"; }

    void map(uint32_t base, uint32_t size, uint8_t *host, uint32_t prot, const AccessCheck *check) override {
        bool direct = (prot & (kProtRead | kProtWrite)) == (kProtRead | kProtWrite) && !check;
        for (uint32_t off = 0; off < size; off += kPageSize)
            (*pages_)[(base + off) >> kPageBits] = direct ? host + off : nullptr;
        // Read-only memory may have been folded into translated code.
        if (translated_ && !(prot & kProtWrite)) jit_->ClearCache();
    }
    void unmap(uint32_t base, uint32_t size) override {
        for (uint32_t off = 0; off < size; off += kPageSize) (*pages_)[(base + off) >> kPageBits] = nullptr;
    }
    void open_direct(uint32_t base, uint32_t size, uint8_t *host) override {
        for (uint32_t off = 0; off < size; off += kPageSize) (*pages_)[(base + off) >> kPageBits] = host + off;
    }
    void invalidate_code(uint32_t, uint32_t) override { jit_->ClearCache(); }

    RunEnd run(uint32_t stop, uint64_t budget) override {
        count_ = 0;
        budget_ = budget;
        stop_ = stop;
        translated_ = true;
        for (;;) {
            exception_block_ = false;
            HaltReason hr = jit_->Run();
            // An exception is raised by a block of its own, counted as one
            // tick; the instruction that raised it did not run.
            if (exception_block_) count_ -= 1;
            if (Has(hr, kFault) || host_.stopped()) return RunEnd::Stopped;
            if (Has(hr, kReturned)) {
                jit_->Regs()[kRegPc] = stop_;
                return RunEnd::Returned;
            }
            if (Has(hr, kService)) {
                host_.service();
                if (host_.stopped()) return RunEnd::Stopped;
                uint32_t lr = jit_->Regs()[kRegLr];
                jit_->Regs()[kRegPc] = lr & ~1u;
                if (lr & 1) jit_->SetCpsr(jit_->Cpsr() | 0x20);
                continue;
            }
            if (count_ > budget_) return RunEnd::Budget;
            if (Has(hr, HaltReason::CacheInvalidation)) continue;  // the cache was cleared from a callback
            throw std::runtime_error("emulation stopped: dynarmic halted for no known reason");
        }
    }
    uint64_t instructions() const override { return count_; }
    uint32_t reg(unsigned n) const override { return n == kRegCpsr ? jit_->Cpsr() : jit_->Regs()[n]; }
    void set_reg(unsigned n, uint32_t v) override {
        if (n == kRegCpsr)
            jit_->SetCpsr(v);
        else
            jit_->Regs()[n] = v;
    }

private:
    uint32_t pc() const { return jit_->Regs()[kRegPc]; }

    // The host bytes of a guest access, or null after reporting the fault.
    uint8_t *access(uint32_t a, uint32_t n, Access kind) {
        if (uint8_t *p = memory_.guest_span(a, n, kind)) return p;
        if (!host_.stopped() && host_.memory_fault(kind, a, n, pc()))
            if (uint8_t *p = memory_.guest_span(a, n, kind)) return p;
        jit_->HaltExecution(kFault);
        return nullptr;
    }
    template <class T>
    T load(uint32_t a) {
        T v = 0;
        if (uint8_t *p = access(a, sizeof(T), Access::Read)) std::memcpy(&v, p, sizeof(T));
        return v;
    }
    template <class T>
    void store(uint32_t a, T v) {
        if (uint8_t *p = access(a, sizeof(T), Access::Write)) std::memcpy(p, &v, sizeof(T));
    }

    std::optional<std::uint32_t> MemoryReadCode(uint32_t a) override {
        if (a == stub_) return kSvc;
        if (a == stop_) return std::nullopt;  // raises NoExecuteFault there: the call returned
        uint32_t w = 0;
        if (!memory_.permits(a, 4, Access::Fetch) || !memory_.read_u32(a, w)) return std::nullopt;
        return w;
    }
    std::uint8_t MemoryRead8(uint32_t a) override { return load<uint8_t>(a); }
    std::uint16_t MemoryRead16(uint32_t a) override { return load<uint16_t>(a); }
    std::uint32_t MemoryRead32(uint32_t a) override { return load<uint32_t>(a); }
    std::uint64_t MemoryRead64(uint32_t a) override { return load<uint64_t>(a); }
    void MemoryWrite8(uint32_t a, std::uint8_t v) override { store(a, v); }
    void MemoryWrite16(uint32_t a, std::uint16_t v) override { store(a, v); }
    void MemoryWrite32(uint32_t a, std::uint32_t v) override { store(a, v); }
    void MemoryWrite64(uint32_t a, std::uint64_t v) override { store(a, v); }
    bool IsReadOnlyMemory(uint32_t a) override {
        const Region *r = memory_.find(a);
        return r && !(r->prot & kProtWrite) && !r->check;
    }

    void InterpreterFallback(uint32_t pc, size_t) override { trap(CpuTrap::Unsupported, pc); }
    void CallSVC(std::uint32_t) override {
        uint32_t at = pc() - 4;
        if (at == stub_)
            jit_->HaltExecution(kService);
        else
            trap(CpuTrap::SoftwareInterrupt, at);
    }
    void ExceptionRaised(uint32_t pc, Exception e) override {
        exception_block_ = true;
        switch (e) {
        case Exception::NoExecuteFault:
            if (pc == stop_) return jit_->HaltExecution(kReturned);
            if (!host_.stopped()) host_.memory_fault(Access::Fetch, pc, 4, pc);
            return jit_->HaltExecution(kFault);
        case Exception::Breakpoint: return trap(CpuTrap::Breakpoint, pc);
        case Exception::UndefinedInstruction:
        case Exception::UnpredictableInstruction:
        case Exception::DecodeError: return trap(CpuTrap::UndefinedInstruction, pc);
        default: exception_block_ = false; return;  // hints
        }
    }
    void trap(CpuTrap t, uint32_t pc) {
        if (!host_.stopped()) host_.cpu_trap(t, pc);
        jit_->HaltExecution(kFault);
    }

    void AddTicks(std::uint64_t ticks) override { count_ += ticks; }
    std::uint64_t GetTicksRemaining() override { return budget_ + 1 > count_ ? budget_ + 1 - count_ : 0; }

    struct Free {
        void operator()(void *p) const { std::free(p); }
    };

    EngineHost &host_;
    const MemoryMap &memory_;
    uint32_t stub_, stop_ = 0;
    std::unique_ptr<PageTable, Free> pages_;
    std::unique_ptr<Dynarmic::A32::Jit> jit_;
    uint64_t count_ = 0, budget_ = 0;
    bool exception_block_ = false, translated_ = false;
};

}  // namespace

std::unique_ptr<CpuEngine> make_dynarmic_engine(EngineHost &host, const MemoryMap &memory, uint32_t service_stub) {
    return std::make_unique<DynarmicEngine>(host, memory, service_stub);
}

}  // namespace scanhost
