// The fast engine: dynarmic's A32 JIT as an ARMv5TE core. Writable pages
// without a finer check sit in dynarmic's page table and are reached directly,
// and so are read-only ones (code and constant data) through a copy in host
// pages that only allow reads (see ReadOnlyCopies); every other access (the
// host heap's closed pages, unmapped addresses, an unaligned access anywhere,
// a store to read-only memory) goes through the callbacks, which ask the
// memory map. The service stub reads as an `svc` here, so that a call
// to quarlo_syscall leaves the JIT, is served, and goes on at the link
// register as `bx lr` would.
//
// The JIT runs encodings of later architectures too: the code it translates
// reads an instruction the ARM926 does not have as an undefined one. A fault
// leaves the JIT at the faulting instruction, whose pc it puts in r15; the
// instructions of its block before it are counted from the block's start.
// For that every block starts at a known place: translation ends a block
// before the start of any other (with a branch there that counts as no
// instruction), and a block that a new start falls into is translated again.
// An unaligned access leaves the JIT too, and its instruction runs again
// alone, as ARMv5 makes it.
#include <dynarmic/interface/A32/a32.h>
#include <dynarmic/interface/A32/config.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <stdexcept>
#include <vector>

#include "engines/armv5.h"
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
constexpr uint16_t kThumbUndefined = 0xDE00;            // udf #0 in Thumb code
constexpr uint32_t kBranchHere = 0xEAFFFFFE;            // b . (ARM)
constexpr uint16_t kThumbBranchHere = 0xE7FE;           // b . (Thumb)
constexpr uint32_t kNoSplit = 1;                        // no instruction's address
// A block ends after this many bytes of code, so that the JIT, which looks at
// the budget between blocks, stops within kBlockInstructions of where it was
// told; the last instructions of a budget run one at a time.
constexpr uint32_t kBlockBytes = 256;
constexpr uint64_t kBlockInstructions = kBlockBytes / 2;
constexpr HaltReason kReturned = HaltReason::UserDefined1;
constexpr HaltReason kService = HaltReason::UserDefined2;
// The JIT looks for this reason after every memory access, sets the pc to
// the faulting instruction and leaves at once.
constexpr HaltReason kFault = HaltReason::MemoryAbort;

// ---- read-only memory, read directly ---------------------------------------------------
// dynarmic's page table serves loads and stores alike. A read-only region is
// put in it as a copy of its bytes in host pages that only allow reads: loads
// are direct, and a store there faults in the host. The JIT emits a store
// through the page table as
//     jz   abort                 ; 0F 84 rel32: the page has no entry
//     mov  tmp32, vaddr32        ; [REX] 89|8B, register to register
//     and  tmp32, 0xFFF          ; [REX] 81 /4 imm32, or 25 imm32 for eax
//     mov  [page + tmp], value   ; the store that faults
// and its `abort` path calls the store callback, which refuses the store and
// stops the run at its instruction. The fault handler sends the thread
// there, so that such a store is refused exactly as before, by the callback.
// A fault anywhere else goes on to the handler that was there before.
// The copies follow the host's writes to the region (invalidate_code).
class ReadOnlyCopies {
public:
    struct Copy {
        uint32_t base = 0, size = 0;
        const uint8_t *host = nullptr;  // the region's own bytes
        uint8_t *bytes = nullptr;       // the copy, size bytes that only allow reads
    };
    ReadOnlyCopies() = default;
    ReadOnlyCopies(const ReadOnlyCopies &) = delete;
    ReadOnlyCopies &operator=(const ReadOnlyCopies &) = delete;
    ~ReadOnlyCopies() {
        for (const Copy &c : copies_) munmap(c.bytes, c.size);
    }

    // A copy of [base, base + size), or null when the host cannot make one
    // (the region is then reached through the callbacks).
    uint8_t *add(uint32_t base, uint32_t size, const uint8_t *host) {
        remove(base, size);
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        Copy c{base, size, host, static_cast<uint8_t *>(p)};
        std::memcpy(c.bytes, host, size);
        if (mprotect(c.bytes, size, PROT_READ) != 0) {
            munmap(c.bytes, size);
            return nullptr;
        }
        copies_.push_back(c);
        return c.bytes;
    }
    void remove(uint32_t base, uint32_t size) {
        for (size_t i = 0; i < copies_.size();) {
            const Copy &c = copies_[i];
            if (c.base < base + uint64_t(size) && base < c.base + uint64_t(c.size)) {
                munmap(c.bytes, c.size);
                copies_.erase(copies_.begin() + ptrdiff_t(i));
            } else {
                ++i;
            }
        }
    }
    // The host wrote [address, address + size) of a read-only region. A copy
    // that cannot be made read-only again leaves the page table.
    void refresh(uint32_t address, uint32_t size, PageTable &pages) {
        for (const Copy &c : copies_) {
            uint64_t from = std::max<uint64_t>(address, c.base), to = std::min<uint64_t>(uint64_t(address) + size, c.base + uint64_t(c.size));
            if (from >= to) continue;
            uint32_t page_from = uint32_t(from - c.base) & ~(kPageSize - 1);
            uint32_t page_to = uint32_t((to - c.base + kPageSize - 1) & ~uint64_t(kPageSize - 1));
            if (mprotect(c.bytes + page_from, page_to - page_from, PROT_READ | PROT_WRITE) != 0)
                throw std::runtime_error("read-only guest memory could not be updated for the JIT");
            std::memcpy(c.bytes + (from - c.base), c.host + (from - c.base), size_t(to - from));
            if (mprotect(c.bytes + page_from, page_to - page_from, PROT_READ) != 0)
                for (uint32_t off = 0; off < c.size; off += kPageSize) pages[(c.base + off) >> kPageBits] = nullptr;
        }
    }
    bool holds(const void *host_address) const {
        auto a = reinterpret_cast<uintptr_t>(host_address);
        for (const Copy &c : copies_)
            if (a >= reinterpret_cast<uintptr_t>(c.bytes) && a < reinterpret_cast<uintptr_t>(c.bytes) + c.size)
                return true;
        return false;
    }

private:
    std::vector<Copy> copies_;
};

// Where the page-table store faulting at `rip` goes when its page has no
// entry, or null when the code before `rip` is not such a store's.
const uint8_t *store_abort_path(const uint8_t *rip) {
    auto rex = [](const uint8_t *&p) {
        if ((*p & 0xF0) == 0x40) ++p;
    };
    for (int back = 11; back <= 17; ++back) {
        const uint8_t *jz = rip - back;
        if (jz[0] != 0x0F || jz[1] != 0x84) continue;
        const uint8_t *p = jz + 6;
        rex(p);  // mov tmp32, vaddr32
        if ((p[0] != 0x89 && p[0] != 0x8B) || (p[1] >> 6) != 3) continue;
        p += 2;
        rex(p);  // and tmp32, 0xFFF
        if (p[0] == 0x25) {
            p += 1;
        } else if (p[0] == 0x81 && (p[1] >> 6) == 3 && (p[1] >> 3 & 7) == 4) {
            p += 2;
        } else {
            continue;
        }
        uint32_t mask;
        std::memcpy(&mask, p, 4);
        if (mask != kPageSize - 1 || p + 4 != rip) continue;
        int32_t rel;
        std::memcpy(&rel, jz + 2, 4);
        return jz + 6 + rel;
    }
    return nullptr;
}

// The copies of the engine that runs on this thread, for the fault handler.
thread_local const ReadOnlyCopies *t_running_copies = nullptr;
struct sigaction g_previous_segv;

void on_segv(int sig, siginfo_t *info, void *raw) {
    auto *uc = static_cast<ucontext_t *>(raw);
    if (t_running_copies && t_running_copies->holds(info->si_addr))
        if (const uint8_t *to = store_abort_path(reinterpret_cast<const uint8_t *>(uc->uc_mcontext.gregs[REG_RIP]))) {
            uc->uc_mcontext.gregs[REG_RIP] = greg_t(reinterpret_cast<uintptr_t>(to));
            return;
        }
    const struct sigaction &prev = g_previous_segv;
    if (prev.sa_flags & SA_SIGINFO) return prev.sa_sigaction(sig, info, raw);
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) return prev.sa_handler(sig);
    signal(sig, SIG_DFL);  // the access faults again and ends the process
}

// Over dynarmic's own handler, which the library installs when it loads.
void install_store_fault_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_segv;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, &g_previous_segv);
    });
}

// Marks the thread as running the engine whose copies these are.
struct RunningOn {
    const ReadOnlyCopies *before = t_running_copies;
    explicit RunningOn(const ReadOnlyCopies &c) { t_running_copies = &c; }
    ~RunningOn() { t_running_copies = before; }
    RunningOn(const RunningOn &) = delete;
    RunningOn &operator=(const RunningOn &) = delete;
};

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
        std::uint64_t GetTicksForCode(bool thumb, uint32_t a, std::uint32_t insn);
    };
    Forward callbacks;
    std::unique_ptr<PageTable, FreeMemory> pages{static_cast<PageTable *>(std::calloc(1, sizeof(PageTable)))};
    std::unique_ptr<Dynarmic::A32::Jit> jit;
    std::set<std::pair<uint32_t, uint32_t>> filled;  // page-table ranges set, cleared when the core is given back
    bool fills(uint32_t base, uint32_t size) const {
        for (auto [b, n] : filled)
            if (uint64_t(b) < uint64_t(base) + size && uint64_t(base) < uint64_t(b) + n) return true;
        return false;
    }

    Core() {
        if (!pages) throw std::bad_alloc();
        Dynarmic::A32::UserConfig config;
        config.callbacks = &callbacks;
        config.arch_version = Dynarmic::A32::ArchVersion::v5TE;
        config.page_table = pages.get();
        // Unaligned accesses go through the callbacks: ARMv5 makes its own
        // of them, and the last page of a region ends exactly there.
        config.detect_misaligned_access_via_page_table = 16 | 32 | 64;
        config.only_detect_misalignment_via_page_table_on_page_boundary = false;
        config.check_halt_on_memory_access = true;
        // The budget is checked where a block links to the next, returns to
        // the dispatcher, or (as this build of dynarmic does) goes on through
        // the return stack buffer or the fast dispatch table: a loop of
        // indirect branches (`bx lr` to itself) meets it too.
        config.optimizations = Dynarmic::all_safe_optimizations;
        config.code_cache_size = 16u << 20;
        jit = std::make_unique<Dynarmic::A32::Jit>(config);
        install_store_fault_handler();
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
        bool copied = (prot & (kProtRead | kProtWrite)) == kProtRead && !check;
        uint8_t *at = direct ? host : nullptr;
        if (copied) at = copies_.add(base, size, host);
        else copies_.remove(base, size);
        if (at) core_->filled.emplace(base, size);
        // Only pages set before hold anything to clear (the host heap's
        // reserve is most of the address space and never direct as a whole).
        if (at || core_->fills(base, size))
            for (uint32_t off = 0; off < size; off += kPageSize)
                (*pages_)[(base + off) >> kPageBits] = at ? at + off : nullptr;
        // Read-only memory may have been folded into translated code.
        if (translated_ && !(prot & kProtWrite)) jit_->ClearCache();
        if ((prot & kProtExec) && host) note_branch_targets(base, size, host);
    }
    void unmap(uint32_t base, uint32_t size) override {
        for (uint32_t off = 0; off < size; off += kPageSize) (*pages_)[(base + off) >> kPageBits] = nullptr;
        copies_.remove(base, size);
    }
    void open_direct(uint32_t base, uint32_t size, uint8_t *host) override {
        core_->filled.emplace(base, size);
        for (uint32_t off = 0; off < size; off += kPageSize) (*pages_)[(base + off) >> kPageBits] = host + off;
    }
    void invalidate_code(uint32_t address, uint32_t size) override {
        copies_.refresh(address, size, *pages_);
        jit_->ClearCache();
        starts_.clear();
        ends_.clear();
    }

    RunEnd run(uint32_t stop, uint64_t budget) override {
        count_ = 0;
        budget_ = budget;
        stop_ = stop;
        translated_ = true;
        bool step = false;
        RunningOn running(copies_);
        for (;;) {
            // The budget stops the call before the instruction past it.
            if (count_ >= budget_ && pc() != stop_) return RunEnd::Budget;
            step = step || count_ + kBlockInstructions >= budget_;
            exception_block_ = false;
            pending_.reset();
            stepping_ = step, reported_ = false;
            translation_.active = false;
            HaltReason hr = step ? jit_->Step() : jit_->Run();
            const bool stepped = step;
            stepping_ = step = false;
            // An exception ends its block, which counted the instruction
            // that raised it; that instruction did not run.
            if (exception_block_) count_ -= 1;
            if (made_ && !pending_ && !host_.stopped()) host_.unaligned(made_->access, made_->address, made_->size, made_->pc);
            made_.reset();
            if (pending_) {
                // The JIT left inside a block, which counted none of it (a
                // step runs a block of the one instruction).
                if (!stepped) count_ += before_in_block(pc());
                if (pending_->unaligned) {
                    // The instruction runs alone, as ARMv5 makes it.
                    undo_writeback(pending_->address);
                    step = true;
                    continue;
                }
                if (!host_.stopped()) host_.memory_fault(pending_->access, pending_->address, pending_->size, pc());
            }
            if (Has(hr, kFault) || host_.stopped()) return RunEnd::Stopped;
            if (Has(hr, kReturned)) {
                jit_->Regs()[kRegPc] = stop_;
                return RunEnd::Returned;
            }
            if (Has(hr, kService)) {
                host_.service();
                if (host_.stopped()) {
                    jit_->Regs()[kRegPc] = stub_;  // the call stopped at the stub, as on Unicorn
                    return RunEnd::Stopped;
                }
                uint32_t lr = jit_->Regs()[kRegLr];
                jit_->Regs()[kRegPc] = lr & ~1u;
                const uint32_t cpsr = jit_->Cpsr(), back = (cpsr & ~kCpsrThumb) | (lr & 1 ? kCpsrThumb : 0);
                if (back != cpsr) jit_->SetCpsr(back);  // the state changes only for a caller in the other one
                continue;
            }
            // The budget given to the JIT ran out, a step ended, or code changed.
            if (hr == HaltReason{} || Has(hr, HaltReason::CacheInvalidation) || Has(hr, HaltReason::Step)) continue;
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
    // An access that left the JIT inside a block, handled once it is out.
    struct Pending {
        Access access;
        uint32_t address, size;
        bool unaligned;
    };
    // An unaligned access made by the instruction that runs alone.
    struct Made {
        Access access;
        uint32_t address, size, pc;
    };
    std::optional<Made> made_;
    // The block being translated, read instruction by instruction.
    struct Translation {
        bool active = false, thumb = false;
        uint32_t start = 0;
        uint32_t next = 0;     // the instruction read next
        bool second = false;   // the next read is the second half of a 32-bit Thumb one
        uint32_t cond = 0xE;   // the condition of the last ARM instruction read
    };

    uint32_t pc() const { return jit_->Regs()[kRegPc]; }
    bool thumb() const { return jit_->Cpsr() & kCpsrThumb; }
    static uint64_t key(uint32_t a, bool thumb) { return uint64_t(thumb) << 32 | a; }
    uint32_t code_word(uint32_t a) const {
        uint32_t w = 0;
        if (const uint8_t *code = host_.guest_span(a, 4, Access::Fetch)) std::memcpy(&w, code, 4);
        return w;
    }
    uint16_t code_half(uint32_t a) const { return uint16_t(code_word(a & ~3u) >> (a & 2) * 8); }

    // ---- translation -----------------------------------------------------------------
    // Translation starts at the pc. A new start inside a translated block
    // has that block translated again, to end before it.
    void begin_translation() {
        translation_ = Translation{true, thumb(), pc(), pc(), false};
        if (stepping_ || !starts_.insert(key(pc(), thumb())).second) return;
        auto it = ends_.lower_bound(key(pc(), thumb()));
        if (it == ends_.begin()) return;
        --it;
        if (it->first >> 32 == uint64_t(thumb()) && it->second > pc())
            jit_->InvalidateCacheRange(uint32_t(it->first), it->second - uint32_t(it->first));
    }
    // Another block starts at `a`: this one ends before it.
    bool other_start(uint32_t a) const {
        const uint64_t k = key(a, translation_.thumb);
        return a != translation_.start && !stepping_ &&
               (a - translation_.start >= kBlockBytes || starts_.count(k) || branch_targets_.count(k));
    }
    // Where the ARM code's direct branches go, and where each call returns:
    // blocks end before them from the start, so that a loop's head or a
    // function entry met later seldom has a translated block taken again.
    // A literal word read as a branch only adds a needless block end.
    void note_branch_targets(uint32_t base, uint32_t size, const uint8_t *host) {
        for (uint32_t off = 0; off + 4 <= size; off += 4) {
            uint32_t w = 0;
            std::memcpy(&w, host + off, 4);
            const uint32_t a = base + off, offset = uint32_t(int32_t(w << 8) >> 6);
            if ((w >> 28) != 0xF && (w & 0x0E000000u) == 0x0A000000u) {  // b, bl
                branch_targets_.insert(key(a + 8 + offset, false));
                branch_targets_.insert(key(a + 4, false));
            } else if ((w & 0xFE000000u) == 0xFA000000u) {  // blx to Thumb code
                branch_targets_.insert(key(a + 8 + offset + ((w >> 23) & 2), true));
                branch_targets_.insert(key(a + 4, false));
            }
        }
    }
    void translated_to(uint32_t end) {
        if (!stepping_) ends_[key(translation_.start, translation_.thumb)] = end;
    }
    std::optional<std::uint32_t> MemoryReadCode(uint32_t a) {
        // The stub is ARM code: in Thumb state its halfwords are what they are.
        if (a == stub_ && !thumb()) return kSvc;
        if (a == stop_) return std::nullopt;  // raises NoExecuteFault there: the call returned
        if (!host_.guest_span(a, 4, Access::Fetch)) return std::nullopt;
        if (!translation_.active || translation_.start != pc() || translation_.thumb != thumb()) begin_translation();
        uint32_t w = code_word(a);
        if (translation_.thumb) return thumb_code(a, w);
        // The JIT ends a block itself before an instruction whose condition
        // differs from the one before (having read it); ending it there
        // first keeps the block's end known.
        const uint32_t cond = w >> 28;
        if (other_start(a) || (a != translation_.start && !stepping_ && cond < 0xE && cond != translation_.cond)) {
            split_ = a;
            return kBranchHere;
        }
        translation_.cond = cond;
        translated_to(a + 4);
        // The JIT runs (or aborts the process on) encodings the ARM926 does
        // not have, and makes its own of unpredictable ones: such an
        // instruction runs as an undefined one, reported as what it is.
        return armv5::arm_verdict(w) != armv5::Verdict::Runs ? kUndefinedInstruction : w;
    }
    // Thumb code is read a word at a time, for the halfword of the next
    // instruction (then for its second one, if it has two).
    std::optional<std::uint32_t> thumb_code(uint32_t a, uint32_t w) {
        Translation &t = translation_;
        if (a != (t.next & ~3u)) return w;  // not read in order: as it is
        if (t.second) {
            t.second = false;
            translated_to(t.next += 4);
            return w;
        }
        uint32_t at = t.next;
        uint16_t first = code_half(at);
        bool split = other_start(at);
        if (split || armv5::thumb_verdict(first, code_half(at + 2)) != armv5::Verdict::Runs) {
            unsigned shift = (at & 2) * 8;
            w = (w & ~(0xFFFFu << shift)) | uint32_t(split ? kThumbBranchHere : kThumbUndefined) << shift;
            if (split) split_ = at;
            translated_to(t.next += 2);
        } else if (armv5::thumb_wide(first)) {
            t.second = true;
        } else {
            translated_to(t.next += 2);
        }
        return w;
    }
    // The instructions that ran in the block the JIT left at `p` before it
    // got there: those from the start of the translated block holding it.
    uint64_t before_in_block(uint32_t p) const {
        bool th = thumb();
        auto it = ends_.upper_bound(key(p, th));
        for (int tries = 0; tries < 8 && it != ends_.begin(); ++tries) {
            --it;
            if (it->first >> 32 != uint64_t(th)) break;
            uint32_t start = uint32_t(it->first);
            if (it->second <= p) continue;
            if (!th) return (p - start) / 4;
            const uint8_t *code = host_.guest_span(start, p - start, Access::Fetch);
            return code ? armv5::thumb_instructions(code, p - start) : 0;
        }
        return 0;
    }

    // ---- memory --------------------------------------------------------------------
    void leave_block(Access kind, uint32_t a, uint32_t n, bool unaligned) {
        if (!pending_) pending_ = Pending{kind, a, n, unaligned};
        jit_->HaltExecution(kFault);
    }
    // The host bytes of a guest access, or null when it leaves the JIT.
    uint8_t *access(uint32_t a, uint32_t n, Access kind) {
        if (uint8_t *p = host_.guest_span(a, n, kind)) return p;
        if (!host_.stopped() && host_.make_valid(kind, a))
            if (uint8_t *p = host_.guest_span(a, n, kind)) return p;
        if (!host_.stopped()) leave_block(kind, a, n, false);
        jit_->HaltExecution(kFault);
        return nullptr;
    }
    // The JIT may write a transfer's base back before its access: the
    // instruction that runs again takes the base it had. `address` is the
    // access that left the JIT: a block transfer's first word.
    void undo_writeback(uint32_t address) {
        if (thumb()) {
            const uint16_t h = code_half(pc());
            const unsigned words = unsigned(__builtin_popcount(h & 0xFF)) + (h >> 8 & 1);
            if ((h & 0xF000) == 0xC000)  // ldmia, stmia Rn!: from the base up
                jit_->Regs()[h >> 8 & 7] = address;
            else if ((h & 0xF600) == 0xB400)  // push (down from sp, lr too), pop (up from sp, pc too)
                jit_->Regs()[kRegSp] = h & 0x0800 ? address : address + 4 * words;
            return;
        }
        uint32_t w = code_word(pc());
        armv5::Transfer t = armv5::transfer(w, false);
        bool pre = w >> 24 & 1, back = w >> 21 & 1;
        if (t == armv5::Transfer::Multiple) {
            if (!back) return;
            // The first word: the base (ia), the base + 4 (ib), the base -
            // 4 × words + 4 (da), the base - 4 × words (db).
            const uint32_t words = uint32_t(__builtin_popcount(w & 0xFFFF)), up = w >> 23 & 1;
            jit_->Regs()[w >> 16 & 0xF] = up ? address - (pre ? 4 : 0) : address + 4 * words - (pre ? 0 : 4);
            return;
        }
        if (t == armv5::Transfer::Other || (pre && !back)) return;
        uint32_t &base = jit_->Regs()[w >> 16 & 0xF];
        base = pre ? address - armv5::transfer_offset(w, jit_->Regs()[w & 0xF], jit_->Cpsr() >> 29 & 1) : address;
    }
    // What the instruction at the pc does with an unaligned address.
    armv5::Transfer transfer() const {
        return armv5::transfer(thumb() ? code_half(pc()) : code_word(pc()), thumb());
    }
    // An unaligned access is made when its instruction runs alone
    // (`stepping_`), at the address it reaches (the aligned word but for a
    // halfword); nullopt while the JIT is left for that.
    std::optional<uint32_t> unaligned(uint32_t a, uint32_t n, Access kind, armv5::Transfer t) {
        if (stepping_) return t == armv5::Transfer::Half ? a : a & ~3u;
        if (!host_.stopped()) leave_block(kind, a, n, true);
        jit_->HaltExecution(kFault);
        return std::nullopt;
    }
    // ... and reported once its instruction is done, unless it faulted
    // (a later word of an ldm may).
    void made_unaligned(uint32_t a, Access kind, armv5::Transfer t) {
        if (!reported_ && !pending_ && !host_.stopped()) made_ = Made{kind, a, armv5::alignment(t), pc()};
        reported_ = true;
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
    template <class T>
    T read(uint32_t a) {
        if (!(a & (sizeof(T) - 1))) return load<T>(a);
        armv5::Transfer t = stepping_ ? transfer() : armv5::Transfer::Other;
        auto at = unaligned(a, sizeof(T), Access::Read, t);
        if (!at) return 0;
        T v = 0;
        if constexpr (sizeof(T) == 8)
            v = load<uint32_t>(*at), v = pending_ ? 0 : v | uint64_t(load<uint32_t>(*at + 4)) << 32;
        else
            v = load<T>(*at);
        made_unaligned(a, Access::Read, t);
        return sizeof(T) == 4 && t == armv5::Transfer::Word ? T(armv5::rotated(uint32_t(v), a)) : v;
    }
    template <class T>
    void write(uint32_t a, T v) {
        if (!(a & (sizeof(T) - 1))) return store(a, v);
        armv5::Transfer t = stepping_ ? transfer() : armv5::Transfer::Other;
        auto at = unaligned(a, sizeof(T), Access::Write, t);
        if (!at) return;
        if constexpr (sizeof(T) == 8) {
            store(*at, uint32_t(v));
            if (!pending_) store(*at + 4, uint32_t(v >> 32));
        } else {
            store(*at, v);
        }
        made_unaligned(a, Access::Write, t);
    }
    std::uint8_t MemoryRead8(uint32_t a) { return load<uint8_t>(a); }
    std::uint16_t MemoryRead16(uint32_t a) { return read<uint16_t>(a); }
    std::uint32_t MemoryRead32(uint32_t a) { return read<uint32_t>(a); }
    // ldrd and strd make two word accesses, as on the ARM926: a fault names
    // the first word that faults, and a store's first word is written when
    // only its second faults.
    std::uint64_t MemoryRead64(uint32_t a) {
        if (a & 7) return read<uint64_t>(a);
        uint32_t low = load<uint32_t>(a);
        return pending_ ? 0 : low | uint64_t(load<uint32_t>(a + 4)) << 32;
    }
    void MemoryWrite8(uint32_t a, std::uint8_t v) { store(a, v); }
    void MemoryWrite16(uint32_t a, std::uint16_t v) { write(a, v); }
    void MemoryWrite32(uint32_t a, std::uint32_t v) { write(a, v); }
    void MemoryWrite64(uint32_t a, std::uint64_t v) {
        if (a & 7) return write(a, v);
        store(a, uint32_t(v));
        if (!pending_) store(a + 4, uint32_t(v >> 32));
    }
    // A load folded into translated code is made at translation, where an
    // unaligned one cannot leave the JIT: only doubleword-aligned ones are.
    bool IsReadOnlyMemory(uint32_t a) { return !(a & 7) && host_.read_only(a); }

    void InterpreterFallback(uint32_t pc, size_t) { trap(CpuTrap::Unsupported, pc); }
    void CallSVC(std::uint32_t) {
        uint32_t at = pc() - (thumb() ? 2 : 4);
        if (at == stub_) return jit_->HaltExecution(kService);
        exception_block_ = true;
        trap(CpuTrap::SoftwareInterrupt, at);
    }
    void ExceptionRaised(uint32_t pc, Exception e) {
        exception_block_ = true;
        switch (e) {
        case Exception::NoExecuteFault:
            if (pc == stop_) return jit_->HaltExecution(kReturned);
            if (!host_.stopped()) host_.memory_fault(Access::Fetch, pc, thumb() ? 2 : 4, pc);
            jit_->Regs()[kRegPc] = pc;
            return jit_->HaltExecution(kFault);
        case Exception::Breakpoint: return trap(CpuTrap::Breakpoint, pc);
        case Exception::UndefinedInstruction:
        case Exception::DecodeError: return trap(undefined_at(pc), pc);
        case Exception::UnpredictableInstruction: return trap(CpuTrap::Unpredictable, pc);
        default: exception_block_ = false; return;  // hints
        }
    }
    // An undefined instruction at `pc`, or one put there for an unpredictable encoding.
    CpuTrap undefined_at(uint32_t pc) const {
        armv5::Verdict v = thumb() ? armv5::thumb_verdict(code_half(pc), code_half(pc + 2)) : armv5::arm_verdict(code_word(pc));
        return v == armv5::Verdict::Unpredictable ? CpuTrap::Unpredictable : CpuTrap::UndefinedInstruction;
    }
    // The run stops at the instruction that raised the trap.
    void trap(CpuTrap t, uint32_t pc) {
        if (!host_.stopped()) host_.cpu_trap(t, pc);
        jit_->Regs()[kRegPc] = pc;
        jit_->HaltExecution(kFault);
    }

    void AddTicks(std::uint64_t ticks) { count_ += ticks; }
    // The JIT runs blocks while this is above zero: it stops short of the budget.
    std::uint64_t GetTicksRemaining() {
        return budget_ > count_ + kBlockInstructions ? budget_ - count_ - kBlockInstructions : 0;
    }
    // The branch that ends a block before another's start is no instruction.
    std::uint64_t GetTicksForCode(bool thumb, uint32_t a, uint32_t insn) {
        // Only the branch put there: the JIT may read past a block's end
        // and leave split_ set.
        if (a != split_ || insn != (thumb ? kThumbBranchHere : kBranchHere)) return 1;
        split_ = kNoSplit;
        return 0;
    }

    EngineHost &host_;
    uint32_t stub_, stop_ = 0;
    ReadOnlyCopies copies_;  // destroyed after the core has let go of them
    std::unique_ptr<Core> core_;
    PageTable *pages_ = nullptr;
    Dynarmic::A32::Jit *jit_ = nullptr;
    std::optional<Pending> pending_;
    Translation translation_;
    std::set<uint64_t> starts_;                // blocks translated: (thumb << 32 | pc)
    std::unordered_set<uint64_t> branch_targets_;  // direct branches' targets and calls' returns, same keys
    std::map<uint64_t, uint32_t> ends_;        // ... and where each ended
    uint32_t split_ = kNoSplit;                 // where the block being translated branches to another
    uint64_t count_ = 0, budget_ = 0;
    bool exception_block_ = false, translated_ = false, stepping_ = false, reported_ = false;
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
std::uint64_t Core::Forward::GetTicksForCode(bool thumb, uint32_t a, std::uint32_t insn) {
    return engine->GetTicksForCode(thumb, a, insn);
}

}  // namespace

std::unique_ptr<CpuEngine> make_dynarmic_engine(EngineHost &host, uint32_t service_stub) {
    return std::make_unique<DynarmicEngine>(host, service_stub);
}

}  // namespace scanhost
