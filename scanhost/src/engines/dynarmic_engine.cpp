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
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engines/engine.h"

namespace scanhost {
namespace {

using Dynarmic::HaltReason;
using Dynarmic::A32::Exception;
using PageTable = std::array<std::uint8_t *, Dynarmic::A32::UserConfig::NUM_PAGE_TABLE_ENTRIES>;

constexpr uint32_t kPageBits = Dynarmic::A32::UserConfig::PAGE_BITS;
constexpr uint32_t kPageSize = 1u << kPageBits;
constexpr uint32_t kSvc = 0xEF000000;  // svc #0
constexpr uint32_t kUndefinedInstruction = 0xE7F000F0;  // udf #0
constexpr HaltReason kReturned = HaltReason::UserDefined1;
constexpr HaltReason kService = HaltReason::UserDefined2;
// The JIT looks for this reason after every memory access, sets the pc to
// the faulting instruction and leaves at once.
constexpr HaltReason kFault = HaltReason::MemoryAbort;

class DynarmicEngine;

struct FreeMemory {
    void operator()(void *p) const { std::free(p); }
};

// A JIT with its page table and the callbacks it was made with, which pass
// every call on to the engine that holds it. Making one takes about 17 ms, so
// an engine that ends gives its core back for the next one.
struct Core {
    struct Forward final : Dynarmic::A32::UserCallbacks {
        DynarmicEngine *engine = nullptr;
        std::optional<std::uint32_t> MemoryReadCode(uint32_t a);
        std::uint8_t MemoryRead8(uint32_t a);
        std::uint16_t MemoryRead16(uint32_t a);
        std::uint32_t MemoryRead32(uint32_t a);
        std::uint64_t MemoryRead64(uint32_t a);
        void MemoryWrite8(uint32_t a, std::uint8_t v);
        void MemoryWrite16(uint32_t a, std::uint16_t v);
        void MemoryWrite32(uint32_t a, std::uint32_t v);
        void MemoryWrite64(uint32_t a, std::uint64_t v);
        bool IsReadOnlyMemory(uint32_t a);
        void InterpreterFallback(uint32_t pc, size_t n) override;
        void CallSVC(std::uint32_t swi) override;
        void ExceptionRaised(uint32_t pc, Exception e);
        void AddTicks(std::uint64_t ticks);
        std::uint64_t GetTicksRemaining();
    };
    Forward callbacks;
    std::unique_ptr<PageTable, FreeMemory> pages{static_cast<PageTable *>(std::calloc(1, sizeof(PageTable)))};
    std::unique_ptr<Dynarmic::A32::Jit> jit;
    std::vector<std::pair<uint32_t, uint32_t>> filled;  // page-table ranges set, cleared when the core is given back

    Core() {
        if (!pages) throw std::bad_alloc();
        Dynarmic::A32::UserConfig config;
        config.callbacks = &callbacks;
        config.arch_version = Dynarmic::A32::ArchVersion::v5TE;
        config.page_table = pages.get();
        // Accesses that straddle a page go through the callbacks, so that
        // the last page of a region ends exactly there.
        config.detect_misaligned_access_via_page_table = 16 | 32 | 64;
        config.only_detect_misalignment_via_page_table_on_page_boundary = true;
        config.check_halt_on_memory_access = true;
        config.code_cache_size = 16u << 20;
        jit = std::make_unique<Dynarmic::A32::Jit>(config);
    }
};

struct CorePool {
    static constexpr size_t kKept = 8;
    std::mutex lock;
    std::vector<std::unique_ptr<Core>> cores;
    // Never destroyed: machines held in statics end after the pool would
    // have, and still hand their cores back.
    static CorePool &instance() {
        static CorePool *pool = new CorePool;
        return *pool;
    }
    std::unique_ptr<Core> take() {
        std::lock_guard<std::mutex> hold(lock);
        if (cores.empty()) return nullptr;
        std::unique_ptr<Core> c = std::move(cores.back());
        cores.pop_back();
        return c;
    }
    void give(std::unique_ptr<Core> c) {
        c->jit->ClearCache();
        c->jit->Reset();
        for (auto [base, size] : c->filled)
            for (uint32_t off = 0; off < size; off += kPageSize) (*c->pages)[(base + off) >> kPageBits] = nullptr;
        c->filled.clear();
        c->callbacks.engine = nullptr;
        std::lock_guard<std::mutex> hold(lock);
        if (cores.size() < kKept) cores.push_back(std::move(c));
    }
};

class DynarmicEngine final : public CpuEngine {
public:
    DynarmicEngine(EngineHost &host, uint32_t service_stub)
        : host_(host), stub_(service_stub), core_(CorePool::instance().take()) {
        if (!core_) core_ = std::make_unique<Core>();
        core_->callbacks.engine = this;
        pages_ = core_->pages.get();
        jit_ = core_->jit.get();
    }
    ~DynarmicEngine() override { CorePool::instance().give(std::move(core_)); }

    const char *name() const override { return "dynarmic"; }

    void map(uint32_t base, uint32_t size, uint8_t *host, uint32_t prot, const AccessCheck *check) override {
        bool direct = (prot & (kProtRead | kProtWrite)) == (kProtRead | kProtWrite) && !check;
        if (direct) core_->filled.emplace_back(base, size);
        for (uint32_t off = 0; off < size; off += kPageSize)
            (*pages_)[(base + off) >> kPageBits] = direct ? host + off : nullptr;
        // Read-only memory may have been folded into translated code.
        if (translated_ && !(prot & kProtWrite)) jit_->ClearCache();
    }
    void unmap(uint32_t base, uint32_t size) override {
        for (uint32_t off = 0; off < size; off += kPageSize) (*pages_)[(base + off) >> kPageBits] = nullptr;
    }
    void open_direct(uint32_t base, uint32_t size, uint8_t *host) override {
        core_->filled.emplace_back(base, size);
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

    // The JIT's callbacks (through Core::Forward).
    friend struct Core::Forward;

private:
    uint32_t pc() const { return jit_->Regs()[kRegPc]; }

    // The host bytes of a guest access, or null after reporting the fault.
    uint8_t *access(uint32_t a, uint32_t n, Access kind) {
        if (uint8_t *p = host_.guest_span(a, n, kind)) return p;
        if (!host_.stopped() && host_.memory_fault(kind, a, n, pc()))
            if (uint8_t *p = host_.guest_span(a, n, kind)) return p;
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

    std::optional<std::uint32_t> MemoryReadCode(uint32_t a) {
        if (a == stub_) return kSvc;
        if (a == stop_) return std::nullopt;  // raises NoExecuteFault there: the call returned
        uint32_t w = 0;
        const uint8_t *code = host_.guest_span(a, 4, Access::Fetch);
        if (!code) return std::nullopt;
        std::memcpy(&w, code, 4);
        // The machine has no coprocessors, and this JIT aborts the process on
        // a coprocessor instruction it has none for: such an instruction runs
        // as the undefined instruction it is here.
        if (coprocessor_instruction(w)) return kUndefinedInstruction;
        return w;
    }
    // LDC, STC, MCRR, MRRC (bits 27-25 110) and CDP, MCR, MRC (bits 27-24
    // 1110), with a condition or in their unconditional forms.
    static bool coprocessor_instruction(uint32_t w) { return (w >> 25 & 7) == 6 || (w >> 24 & 0xF) == 0xE; }
    std::uint8_t MemoryRead8(uint32_t a) { return load<uint8_t>(a); }
    std::uint16_t MemoryRead16(uint32_t a) { return load<uint16_t>(a); }
    std::uint32_t MemoryRead32(uint32_t a) { return load<uint32_t>(a); }
    std::uint64_t MemoryRead64(uint32_t a) { return load<uint64_t>(a); }
    void MemoryWrite8(uint32_t a, std::uint8_t v) { store(a, v); }
    void MemoryWrite16(uint32_t a, std::uint16_t v) { store(a, v); }
    void MemoryWrite32(uint32_t a, std::uint32_t v) { store(a, v); }
    void MemoryWrite64(uint32_t a, std::uint64_t v) { store(a, v); }
    bool IsReadOnlyMemory(uint32_t a) { return host_.read_only(a); }

    void InterpreterFallback(uint32_t pc, size_t) { trap(CpuTrap::Unsupported, pc); }
    void CallSVC(std::uint32_t) {
        uint32_t at = pc() - 4;
        if (at == stub_)
            jit_->HaltExecution(kService);
        else
            trap(CpuTrap::SoftwareInterrupt, at);
    }
    void ExceptionRaised(uint32_t pc, Exception e) {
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

    void AddTicks(std::uint64_t ticks) { count_ += ticks; }
    std::uint64_t GetTicksRemaining() { return budget_ + 1 > count_ ? budget_ + 1 - count_ : 0; }

    EngineHost &host_;
    uint32_t stub_, stop_ = 0;
    std::unique_ptr<Core> core_;
    PageTable *pages_ = nullptr;
    Dynarmic::A32::Jit *jit_ = nullptr;
    uint64_t count_ = 0, budget_ = 0;
    bool exception_block_ = false, translated_ = false;
};

std::optional<std::uint32_t> Core::Forward::MemoryReadCode(uint32_t a) { return engine->MemoryReadCode(a); }
std::uint8_t Core::Forward::MemoryRead8(uint32_t a) { return engine->MemoryRead8(a); }
std::uint16_t Core::Forward::MemoryRead16(uint32_t a) { return engine->MemoryRead16(a); }
std::uint32_t Core::Forward::MemoryRead32(uint32_t a) { return engine->MemoryRead32(a); }
std::uint64_t Core::Forward::MemoryRead64(uint32_t a) { return engine->MemoryRead64(a); }
void Core::Forward::MemoryWrite8(uint32_t a, std::uint8_t v) { engine->MemoryWrite8(a, v); }
void Core::Forward::MemoryWrite16(uint32_t a, std::uint16_t v) { engine->MemoryWrite16(a, v); }
void Core::Forward::MemoryWrite32(uint32_t a, std::uint32_t v) { engine->MemoryWrite32(a, v); }
void Core::Forward::MemoryWrite64(uint32_t a, std::uint64_t v) { engine->MemoryWrite64(a, v); }
bool Core::Forward::IsReadOnlyMemory(uint32_t a) { return engine && engine->IsReadOnlyMemory(a); }
void Core::Forward::InterpreterFallback(uint32_t pc, size_t n) { engine->InterpreterFallback(pc, n); }
void Core::Forward::CallSVC(std::uint32_t swi) { engine->CallSVC(swi); }
void Core::Forward::ExceptionRaised(uint32_t pc, Exception e) { engine->ExceptionRaised(pc, e); }
void Core::Forward::AddTicks(std::uint64_t ticks) { engine->AddTicks(ticks); }
std::uint64_t Core::Forward::GetTicksRemaining() { return engine->GetTicksRemaining(); }

}  // namespace

std::unique_ptr<CpuEngine> make_dynarmic_engine(EngineHost &host, uint32_t service_stub) {
    return std::make_unique<DynarmicEngine>(host, service_stub);
}

}  // namespace scanhost
