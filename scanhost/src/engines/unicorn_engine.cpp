// The reference engine: Unicorn with the ARM926 CPU model. Instructions are
// counted per translated block as it is entered, and the instructions before
// a faulting one by a hook on every instruction, which also knows the pc of
// each access and raises the undefined instruction for encodings the ARM926
// does not have (armv5.h) that Unicorn would run. Guarded regions (the host
// heap) are checked by a memory hook restricted to their range. An unaligned
// word access reads the bytes ARMv5 gives it, put in its place for the read;
// an unaligned word store is moved to the aligned word before the next
// instruction runs.
#include <unicorn/unicorn.h>

#include <cstring>
#include <algorithm>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engines/armv5.h"
#include "engines/engine.h"
#include "common/hex.h"

namespace scanhost {
namespace {

static_assert(int(kProtRead) == int(UC_PROT_READ) && int(kProtWrite) == int(UC_PROT_WRITE) &&
              int(kProtExec) == int(UC_PROT_EXEC));

const int kRegIds[17] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2, UC_ARM_REG_R3,  UC_ARM_REG_R4,
                         UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,
                         UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                         UC_ARM_REG_PC,  UC_ARM_REG_CPSR};

void check(uc_err e, const std::string &what) {
    if (e != UC_ERR_OK) throw std::runtime_error("emulator: " + what + ": " + uc_strerror(e));
}

class UnicornEngine final : public CpuEngine {
public:
    UnicornEngine(EngineHost &host, uint32_t service_stub, std::function<void(uint32_t)> observer)
        : host_(host), stub_(service_stub), observer_(std::move(observer)) {
        check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open");
        try {
            check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926), "cpu model");
            // Every hook goes in before the first run: hooks added later are
            // not seen by code that has already been translated.
            add_hook(UC_HOOK_BLOCK, (void *)&UnicornEngine::on_block, 1, 0, "block hook");
            add_hook(UC_HOOK_CODE, (void *)&UnicornEngine::on_code, 1, 0, "instruction hook");
            add_hook(UC_HOOK_CODE, (void *)&UnicornEngine::on_stub, stub_, stub_, "service hook");
            add_hook(UC_HOOK_MEM_INVALID, (void *)&UnicornEngine::on_invalid, 1, 0, "memory hook");
            add_hook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, (void *)&UnicornEngine::on_access, 1, 0, "access hook");
            add_hook(UC_HOOK_MEM_READ_AFTER, (void *)&UnicornEngine::on_read_after, 1, 0, "read hook");
            add_hook(UC_HOOK_INTR, (void *)&UnicornEngine::on_interrupt, 1, 0, "interrupt hook");
            uc_hook h;
            check(uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, (void *)&UnicornEngine::on_insn_invalid, this, 1, 0),
                  "instruction hook");
        } catch (...) {
            uc_close(uc_);
            throw;
        }
    }
    ~UnicornEngine() override { uc_close(uc_); }

    const char *name() const override { return "unicorn"; }

    bool observe(std::function<void(uint32_t)> observer) override {
        observer_ = std::move(observer);
        return true;
    }

    void map(uint32_t base, uint32_t size, uint8_t *host, uint32_t prot, const AccessCheck *check_fn) override {
        check(uc_mem_map_ptr(uc_, base, size, prot, host), "map " + hex8(base));
        if (!check_fn) return;
        checks_.push_back({check_fn, this});
        uc_hook h;
        check(uc_hook_add(uc_, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, (void *)&UnicornEngine::on_checked,
                          &checks_.back(), uint64_t(base), uint64_t(base) + size - 1),
              "guard hook " + hex8(base));
    }
    void open_direct(uint32_t, uint32_t, uint8_t *) override {}  // the guard hook asks for every access
    void unmap(uint32_t base, uint32_t size) override { check(uc_mem_unmap(uc_, base, size), "unmap " + hex8(base)); }
    void invalidate_code(uint32_t address, uint32_t size) override {
        check(uc_ctl_remove_cache(uc_, address, uint64_t(address) + size), "flush code " + hex8(address));
    }

    RunEnd run(uint32_t stop, uint64_t budget) override {
        failure_.clear();
        count_ = 0;
        budget_ = budget;
        stop_ = stop;
        over_budget_ = fault_counted_ = false;
        fetch_fault_.reset();
        block_ = in_block_ = 0;
        block_code_ = nullptr;
        running_ = true;
        // Bit 0 of the start address selects Thumb state.
        uint32_t begin = reg(kRegPc) | (reg(kRegCpsr) & kCpsrThumb ? 1 : 0);
        uc_err err = uc_emu_start(uc_, begin, stop, 0, 0);
        for (auto it = partial_.rbegin(); it != partial_.rend(); ++it) *it->first = it->second;
        partial_.clear();
        finish_stores();
        running_ = false;
        if (after_it_) reset_translator();
        if (!failure_.empty()) throw std::runtime_error(failure_);
        if (host_.stopped()) {
            if (fault_counted_) set_reg(kRegPc, pc_);  // the pc of the faulting instruction
            if (fetch_fault_) set_reg(kRegPc, *fetch_fault_);
            return RunEnd::Stopped;
        }
        if (over_budget_) {
            set_reg(kRegPc, budget_pc_);  // Unicorn leaves the pc of the last instruction hooked
            return RunEnd::Budget;
        }
        if (err != UC_ERR_OK) throw std::runtime_error(std::string("emulation stopped: ") + uc_strerror(err));
        return RunEnd::Returned;
    }
    uint64_t instructions() const override { return count_; }
    uint32_t reg(unsigned n) const override {
        uint32_t v = 0;
        settle(uc_reg_read(uc_, kRegIds[n], &v), "read register");
        return v;
    }
    // Unicorn takes bit 0 of a new pc for the state: the pc keeps the CPSR's.
    void set_reg(unsigned n, uint32_t v) override {
        if (n == kRegPc && (reg(kRegCpsr) & kCpsrThumb)) v |= 1;
        settle(uc_reg_write(uc_, kRegIds[n], &v), "write register");
    }

private:
    struct Checked {
        const AccessCheck *check;
        UnicornEngine *engine;
    };

    void add_hook(int type, void *fn, uint64_t begin, uint64_t end, const char *what) {
        uc_hook h;
        check(uc_hook_add(uc_, &h, type, fn, this, begin, end), what);
    }
    // Inside a run (in a hook) an error may not unwind through Unicorn: it
    // stops the run and is thrown when uc_emu_start returns.
    void settle(uc_err e, const char *what) const {
        if (e == UC_ERR_OK) return;
        if (!running_) check(e, what);
        if (failure_.empty()) failure_ = std::string("emulator: ") + what + ": " + uc_strerror(e);
        uc_emu_stop(uc_);
    }
    void stop_now() { settle(uc_emu_stop(uc_), "stop"); }
    // Translating a Thumb `it` (which Unicorn runs on the ARM926) leaves
    // Unicorn's translator making blocks that a stop in a hook cannot leave,
    // until it translates the next Thumb instruction outside an it block:
    // after a run that entered such a block, one instruction of Thumb code
    // (a `lsls r0, r0, #0` of the zeroed stop page) is translated and run
    // with the registers kept. (The run stopped at the `it` or before it:
    // no other block was made meanwhile.)
    static bool has_it(const uint8_t *code, uint32_t size) {
        for (uint32_t at = 0; at + 2 <= size; at += 2)
            if (code[at + 1] == 0xBF && (code[at] & 0xF)) return true;
        return false;
    }
    void reset_translator() {
        uint32_t saved[kRegCount];
        for (unsigned n = 0; n < kRegCount; ++n) saved[n] = reg(n);
        resetting_ = true;
        uc_err err = uc_emu_start(uc_, stop_ | 1, stop_ + 2, 0, 0);
        resetting_ = false;
        check(err, "reset after an it instruction");
        set_reg(kRegCpsr, saved[kRegCpsr]);
        for (unsigned n = 0; n < kRegCpsr; ++n) set_reg(n, saved[n]);
        after_it_ = false;
    }
    // A fault stops the run inside a block that was counted whole when it
    // was entered: a stopped call counts the instructions before the
    // faulting one, whose hook has run.
    void stop_at_fault() {
        if (!fault_counted_) count_ = count_ - block_ + (in_block_ ? in_block_ - 1 : 0), fault_counted_ = true;
        stop_now();
    }

    static void on_block(uc_engine *, uint64_t address, uint32_t size, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        e->finish_stores();
        if (e->over_budget_ || e->host_.stopped() || e->resetting_) return;
        e->block_start_ = uint32_t(address);
        e->thumb_ = e->reg(kRegCpsr) & kCpsrThumb;
        e->block_code_ = e->host_.guest_span(uint32_t(address), size, Access::Fetch);
        e->block_size_ = size;
        e->block_ = e->thumb_ && e->block_code_ ? armv5::thumb_instructions(e->block_code_, size) : size / 4;
        if (e->thumb_ && e->block_code_ && has_it(e->block_code_, size)) e->after_it_ = true;
        e->in_block_ = 0;
        e->count_ += e->block_;
    }
    // The instruction word at `a` in the block that runs (a Thumb
    // instruction in the low half, a 32-bit one's second halfword in the
    // high half).
    uint32_t code_at(uint32_t a) const {
        uint32_t off = a - block_start_, w = 0;
        if (!block_code_ || off >= block_size_) return 0;
        std::memcpy(&w, block_code_ + off, std::min<uint32_t>(4, block_size_ - off));
        return w;
    }
    armv5::Verdict verdict(uint32_t w) const {
        return thumb_ ? armv5::thumb_verdict(uint16_t(w), uint16_t(w >> 16)) : armv5::arm_verdict(w);
    }
    static void on_code(uc_engine *, uint64_t address, uint32_t, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        if (e->host_.stopped() || e->over_budget_ || e->resetting_) return;
        e->finish_stores();
        e->pc_ = uint32_t(address);
        // An ARM-state jump to an address with bit 1 set (bx, ldr pc, pop
        // {pc}) runs the word it is in, as dynarmic does: nothing of this
        // block ran.
        if (!e->thumb_ && (e->pc_ & 3)) {
            e->count_ -= e->block_;
            e->block_ = e->in_block_ = 0;
            return e->set_reg(kRegPc, e->pc_ & ~3u);
        }
        // The budget stops the call before the instruction past it.
        if (e->count_ - e->block_ + e->in_block_ >= e->budget_) {
            e->count_ = e->budget_;
            e->budget_pc_ = e->pc_;
            e->over_budget_ = true;
            return e->stop_now();
        }
        ++e->in_block_;
        ++e->serial_;
        uint32_t w = e->code_at(e->pc_);
        if (armv5::Verdict v = e->verdict(w); v != armv5::Verdict::Runs) {
            e->host_.cpu_trap(v == armv5::Verdict::Unpredictable ? CpuTrap::Unpredictable : CpuTrap::UndefinedInstruction,
                              e->pc_);
            return e->stop_at_fault();
        }
        // Unicorn halts or fails at the hints of ARMv6K (wfi, yield, ...): on
        // the ARM926 they are an msr of no fields, which does nothing. The
        // block ends after it.
        if (!e->thumb_ && (w & 0x0FFFFF00) == 0x0320F000 && w >> 28 != 0xF) {
            e->count_ = e->count_ - e->block_ + e->in_block_;
            e->block_ = e->in_block_;
            e->set_reg(kRegPc, e->pc_ + 4);
            return;
        }
        if (!e->observer_) return;
        try {
            e->observer_(uint32_t(address));
        } catch (const std::exception &x) {
            if (e->failure_.empty()) e->failure_ = std::string("instruction observer: ") + x.what();
            e->stop_now();
        }
    }
    static void on_stub(uc_engine *, uint64_t, uint32_t, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        if (e->host_.stopped() || e->over_budget_) return;
        e->host_.service();
        if (e->host_.stopped()) e->stop_now();
    }

    // ---- unaligned accesses --------------------------------------------------------
    armv5::Transfer transfer() const {
        uint32_t w = code_at(pc_);
        return armv5::transfer(thumb_ ? w & 0xFFFF : w, thumb_);
    }
    // Word accesses of these kinds reach the aligned word.
    static bool aligned_word(armv5::Transfer t) {
        return t == armv5::Transfer::Word || t == armv5::Transfer::Multiple || t == armv5::Transfer::Double;
    }
    // The aligned word as the access at `a` reads it.
    std::optional<uint32_t> armv5_word(uint32_t a, armv5::Transfer t) const {
        const uint8_t *p = host_.guest_span(a & ~3u, 4, Access::Read);
        if (!p) return std::nullopt;
        uint32_t w;
        std::memcpy(&w, p, 4);
        return t == armv5::Transfer::Word ? armv5::rotated(w, a) : w;
    }
    static void on_access(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t value, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        uint32_t a = uint32_t(address), n = uint32_t(size);
        bool first = e->accessed_ != e->serial_;
        e->accessed_ = e->serial_;
        // Only an instruction's first access tells a doubleword's alignment.
        if (n == 1 || e->host_.stopped() || (!(a & (n - 1)) && (n != 4 || !(a & 4) || !first))) return;
        armv5::Transfer t = e->transfer();
        Access access = type == UC_MEM_WRITE ? Access::Write : Access::Read;
        // Reported once the instruction is done, unless it faulted.
        if (first && (a & (armv5::alignment(t) - 1))) e->report_ = Report{access, a, armv5::alignment(t), e->pc_};
        if (n != 4 || !(a & 3) || !aligned_word(t)) return;
        uint8_t *raw = e->host_.guest_span(a, 4, access);
        if (!raw) {
            // A store across into memory it may not write, whose aligned
            // word faults (on_invalid): Unicorn may write the part before
            // the fault; run() puts those bytes back.
            if (access == Access::Write && !e->host_.guest_span(a & ~3u, 4, access))
                for (uint32_t i = 0; i < 4; ++i)
                    if (uint8_t *b = e->host_.guest_span(a + i, 1, Access::Write)) e->partial_.push_back({b, *b});
            return;
        }
        Moved m{raw, {}, nullptr, uint32_t(value)};
        std::memcpy(m.saved, raw, 4);
        if (access == Access::Write) {
            m.word = e->host_.guest_span(a & ~3u, 4, Access::Write);
            if (m.word) e->stores_.push_back(m);
        } else if (auto w = e->armv5_word(a, t)) {
            std::memcpy(raw, &*w, 4);
            e->reads_.push_back(m);
        }
    }
    static void on_read_after(uc_engine *, uc_mem_type, uint64_t, int, int64_t, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        for (; !e->reads_.empty(); e->reads_.pop_back()) std::memcpy(e->reads_.back().raw, e->reads_.back().saved, 4);
    }
    // Unaligned stores of the last instruction: their bytes back as they
    // were, their words at the aligned addresses.
    void finish_stores() {
        partial_.clear();  // the instruction did not fault
        for (auto it = stores_.rbegin(); it != stores_.rend(); ++it) std::memcpy(it->raw, it->saved, 4);
        for (const Moved &m : stores_) std::memcpy(m.word, &m.value, 4);
        stores_.clear();
        if (report_ && !host_.stopped()) host_.unaligned(report_->access, report_->address, report_->size, report_->pc);
        report_.reset();
    }

    // ---- faults ---------------------------------------------------------------------
    static bool on_invalid(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        Access access = Access::Read;
        uint32_t pc = e->pc_;
        switch (type) {
        case UC_MEM_WRITE_UNMAPPED:
        case UC_MEM_WRITE_PROT: access = Access::Write; break;
        case UC_MEM_FETCH_UNMAPPED:
        case UC_MEM_FETCH_PROT: access = Access::Fetch; break;
        default: break;
        }
        uint32_t a = uint32_t(address);
        if (access == Access::Fetch) {
            e->finish_stores();  // the instruction before the fetch is done
            // ARM code is fetched by the word (see on_code).
            pc = a = e->reg(kRegCpsr) & kCpsrThumb ? a : a & ~3u;
        }
        // A word access faults at the aligned word it reaches, whole (Unicorn
        // splits an unaligned one that runs into the next page).
        if (access != Access::Fetch && aligned_word(e->transfer())) a &= ~3u, size = 4;
        if (e->host_.make_valid(access, a)) return true;
        e->host_.memory_fault(access, a, uint32_t(size), pc);
        // A fetch fault comes between blocks: the last one ran whole.
        if (access == Access::Fetch)
            e->fetch_fault_ = a, e->stop_now();
        else
            e->stop_at_fault();
        return false;
    }
    static void on_checked(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
        auto *c = static_cast<Checked *>(user);
        UnicornEngine *e = c->engine;
        uint32_t a = uint32_t(address), n = uint32_t(size);
        // An unaligned word access reaches the aligned word.
        if (n == 4 && (a & 3) && aligned_word(e->transfer())) a &= ~3u;
        if (c->check->allows(a, n) || e->host_.stopped()) return;
        Access access = type == UC_MEM_WRITE ? Access::Write : Access::Read;
        e->host_.memory_fault(access, a, n, e->pc_);
        e->stop_at_fault();
    }
    static void on_interrupt(uc_engine *, uint32_t intno, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        CpuTrap trap = intno == 1 ? CpuTrap::UndefinedInstruction
                       : intno == 2 ? CpuTrap::SoftwareInterrupt
                       : intno == 7 ? CpuTrap::Breakpoint
                                    : CpuTrap::Unsupported;
        e->host_.cpu_trap(trap, e->pc_);
        e->stop_at_fault();
    }
    static bool on_insn_invalid(uc_engine *, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        e->host_.cpu_trap(CpuTrap::UndefinedInstruction, e->pc_);
        e->stop_at_fault();
        return false;
    }

    // An unaligned access of the instruction that runs.
    struct Report {
        Access access;
        uint32_t address, size, pc;
    };
    // An unaligned word access moved: the bytes it covered, as they were, and
    // for a store the aligned word it writes.
    struct Moved {
        uint8_t *raw;
        uint8_t saved[4];
        uint8_t *word;
        uint32_t value;
    };

    EngineHost &host_;
    uint32_t stub_, stop_ = 0;
    std::function<void(uint32_t)> observer_;
    uc_engine *uc_ = nullptr;
    std::deque<Checked> checks_;
    uint64_t count_ = 0, budget_ = 0, block_ = 0, in_block_ = 0;
    uint32_t pc_ = 0, block_start_ = 0, block_size_ = 0, budget_pc_ = 0;
    const uint8_t *block_code_ = nullptr;
    uint64_t serial_ = 0, accessed_ = 0;  // instructions run; the one whose first access was seen
    std::vector<Moved> reads_, stores_;
    std::vector<std::pair<uint8_t *, uint8_t>> partial_;  // bytes of a store that faults, as they were
    std::optional<Report> report_;
    std::optional<uint32_t> fetch_fault_;  // the pc of a fetch that faulted
    bool thumb_ = false, over_budget_ = false, fault_counted_ = false, running_ = false;
    bool after_it_ = false, resetting_ = false;  // see reset_translator
    mutable std::string failure_;
};

}  // namespace

std::unique_ptr<CpuEngine> make_unicorn_engine(EngineHost &host, uint32_t service_stub,
                                               std::function<void(uint32_t)> observer) {
    return std::make_unique<UnicornEngine>(host, service_stub, std::move(observer));
}

}  // namespace scanhost
