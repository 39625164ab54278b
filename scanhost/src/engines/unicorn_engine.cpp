// The reference engine: Unicorn with the ARM926 CPU model. Instructions are
// counted per translated block as it is entered, and the instructions before
// a faulting one by a hook on every instruction, which also knows the pc of
// each access and raises the undefined instruction for encodings the ARM926
// does not have (armv5.h) that Unicorn would run. Guarded regions (the host
// heap) are checked by a memory hook restricted to their range. An unaligned
// word access reaches its aligned word alone, as on ARMv5: a load reads the
// bytes ARMv5 gives it, put in its place for the read; a store is moved to the
// aligned word before the next instruction runs. The bytes such an access
// covers past its aligned word (its overhang) are Unicorn's own: they may lie
// in memory the guest may not touch, which does not fault there (an unmapped
// page is lent a blank one for the access), and they are put back as they
// were. Unicorn refuses an unaligned swp (an alignment fault): the hook runs it.
#include <unicorn/unicorn.h>

#include <cstring>
#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engines/armv5.h"
#include "engines/engine.h"
#include "common/hex.h"

namespace scanhost {
namespace {

constexpr uint32_t kPage = 0x1000;  // the guest page, as Unicorn maps memory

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
        // Unicorn halts, fails or raises an undefined instruction at an msr
        // (immediate) of no fields, the space of ARMv6K's hints (wfi, yield,
        // ...): on the ARM926 it does nothing. The block ends after it.
        if (!e->thumb_ && (w & 0x0FFFF000) == 0x0320F000 && w >> 28 != 0xF) return e->skip_instruction();
        if (e->observer_) {
            try {
                e->observer_(uint32_t(address));
            } catch (const std::exception &x) {
                if (e->failure_.empty()) e->failure_ = std::string("instruction observer: ") + x.what();
                return e->stop_now();
            }
        }
        if (!e->thumb_ && (w & 0x0FF00FF0) == 0x01000090 && (e->reg(w >> 16 & 0xF) & 3) &&
            armv5::condition_passes(w, e->reg(kRegCpsr)))
            e->swap_unaligned(w);
    }
    // The instruction at the pc is done here: the block ends after it.
    void skip_instruction() {
        count_ = count_ - block_ + in_block_;
        block_ = in_block_;
        set_reg(kRegPc, pc_ + 4);
    }
    // swp at an unaligned address (not swpb): the aligned word is loaded,
    // rotated, and Rm stored there.
    void swap_unaligned(uint32_t w) {
        const uint32_t a = reg(w >> 16 & 0xF), at = a & ~3u;
        uint8_t *word = word_span(at, Access::Read);
        const Access refused = word ? Access::Write : Access::Read;
        if (word) word = word_span(at, Access::Write);
        if (!word && !host_.stopped()) host_.memory_fault(refused, at, 4, pc_);
        if (!word) return stop_at_fault();
        uint32_t loaded, stored = reg(w & 0xF);
        std::memcpy(&loaded, word, 4);
        std::memcpy(word, &stored, 4);
        host_.unaligned(Access::Read, a, 4, pc_);
        set_reg(w >> 12 & 0xF, armv5::rotated(loaded, a));
        skip_instruction();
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
    // The aligned word at `at` for this access, the stack grown to it if it must.
    uint8_t *word_span(uint32_t at, Access access) {
        uint8_t *p = host_.guest_span(at, 4, access);
        if (!p && !host_.stopped() && host_.make_valid(access, at)) p = host_.guest_span(at, 4, access);
        return p;
    }
    static void on_access(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t value, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        uint32_t a = uint32_t(address), n = uint32_t(size);
        // Stores are hooked once each, not for their parts: the last one is done.
        if (type == UC_MEM_WRITE) e->end_overhang();
        bool first = e->accessed_ != e->serial_;
        e->accessed_ = e->serial_;
        if (first) e->first_access_ = {a, n};
        // Only an instruction's first access tells a doubleword's alignment.
        if (n == 1 || e->host_.stopped() || (!(a & (n - 1)) && (n != 4 || !(a & 4) || !first))) return;
        armv5::Transfer t = e->transfer();
        Access access = type == UC_MEM_WRITE ? Access::Write : Access::Read;
        // Reported once the instruction is done, unless it faulted.
        if (first && (a & (armv5::alignment(t) - 1))) e->report_ = Report{access, a, armv5::alignment(t), e->pc_};
        if (n == 4 && (a & 3) && aligned_word(t)) e->stage(access, a, uint32_t(value), t);
    }
    // An unaligned word access staged: the bytes it covers (null where
    // nothing is there for Unicorn to reach), as they were, and its aligned
    // word, for a store with the value it writes there.
    struct Staged {
        uint8_t *bytes[4];
        uint8_t saved[4];
        uint8_t *word;
        uint32_t value;
    };
    // An unaligned word access about to be made at `a`: the bytes Unicorn
    // reaches (a to a + 3), as they are, and for a load the ARMv5 value put
    // there. When its aligned word faults, the bytes a store writes before
    // the fault are put back.
    void stage(Access access, uint32_t a, uint32_t value, armv5::Transfer t) {
        const uint32_t at = a & ~3u;
        uint8_t *word = word_span(at, access);
        Staged st{{}, {}, word, value};
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t *&byte = st.bytes[i];
            byte = host_.mapped_byte(a + i);
            if (!byte && word) byte = &blank_[(a + i) & (kPage - 1)];  // lent if Unicorn reaches it
            if (byte) st.saved[i] = *byte;
        }
        if (!word) {
            if (access == Access::Write)
                for (uint8_t *byte : st.bytes)
                    if (byte) partial_.push_back({byte, *byte});
            return;
        }
        overhang_ = at + 4;
        overhang_end_ = a + 4;
        if (access == Access::Write) return stores_.push_back(st);
        uint32_t v;
        std::memcpy(&v, word, 4);
        if (t == armv5::Transfer::Word) v = armv5::rotated(v, a);
        for (uint32_t i = 0; i < 4; ++i)
            if (st.bytes[i]) *st.bytes[i] = uint8_t(v >> 8 * i);
        reads_.push_back(st);
    }
    static void put_back(const Staged &st) {
        for (uint32_t i = 4; i-- > 0;)
            if (st.bytes[i]) *st.bytes[i] = st.saved[i];
    }
    static void on_read_after(uc_engine *, uc_mem_type, uint64_t, int, int64_t, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        for (; !e->reads_.empty(); e->reads_.pop_back()) put_back(e->reads_.back());
        e->end_overhang();
    }
    // Unaligned stores of the last instruction: their bytes back as they
    // were, their words at the aligned addresses.
    void finish_stores() {
        partial_.clear();  // the instruction did not fault
        for (; !reads_.empty(); reads_.pop_back()) put_back(reads_.back());  // a load that did not finish
        for (auto it = stores_.rbegin(); it != stores_.rend(); ++it) put_back(*it);
        for (const Staged &st : stores_) std::memcpy(st.word, &st.value, 4);
        stores_.clear();
        end_overhang();
        if (report_ && !host_.stopped()) host_.unaligned(report_->access, report_->address, report_->size, report_->pc);
        report_.reset();
    }
    bool in_overhang(uint32_t a) const { return a >= overhang_ && a < overhang_end_; }
    // Unicorn reaches the overhang in memory the guest may not touch: an
    // unmapped page is lent the blank one, a protected one (its bytes
    // staged) is let be.
    bool reach_overhang(uc_mem_type type, uint32_t a) {
        if (type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED) {
            const uint32_t page = a & ~(kPage - 1);
            settle(uc_mem_map_ptr(uc_, page, kPage, UC_PROT_READ | UC_PROT_WRITE, blank_.data()), "lend a page");
            lent_ = page;
        }
        return failure_.empty();
    }
    void end_overhang() {
        overhang_ = overhang_end_ = 0;
        if (lent_) settle(uc_mem_unmap(uc_, *lent_, kPage), "take back a page");
        lent_.reset();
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
        if (access != Access::Fetch && e->in_overhang(a)) return e->reach_overhang(type, a);
        if (access == Access::Fetch) {
            e->finish_stores();  // the instruction before the fetch is done
            // ARM code is fetched by the word (see on_code).
            pc = a = e->reg(kRegCpsr) & kCpsrThumb ? a : a & ~3u;
        }
        // A word access faults at the aligned word it reaches, whole (Unicorn
        // splits an unaligned one that runs into the next page).
        if (access != Access::Fetch && aligned_word(e->transfer())) a &= ~3u, size = 4;
        // Any other access faults whole where it began (Unicorn reports the
        // part of an unaligned halfword that runs into the next page).
        else if (access != Access::Fetch && e->accessed_ == e->serial_ && e->first_access_.a < a &&
                 a < e->first_access_.a + e->first_access_.n)
            a = e->first_access_.a, size = int(e->first_access_.n);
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
        if (e->in_overhang(a)) return;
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

    EngineHost &host_;
    uint32_t stub_, stop_ = 0;
    std::function<void(uint32_t)> observer_;
    uc_engine *uc_ = nullptr;
    std::deque<Checked> checks_;
    uint64_t count_ = 0, budget_ = 0, block_ = 0, in_block_ = 0;
    uint32_t pc_ = 0, block_start_ = 0, block_size_ = 0, budget_pc_ = 0;
    const uint8_t *block_code_ = nullptr;
    uint64_t serial_ = 0, accessed_ = 0;  // instructions run; the one whose first access was seen
    struct {
        uint32_t a = 0, n = 0;
    } first_access_;  // that instruction's first access, as it asked for it
    std::vector<Staged> reads_, stores_;
    uint32_t overhang_ = 0, overhang_end_ = 0;  // the staged access's bytes past its aligned word
    std::array<uint8_t, kPage> blank_{};  // the page lent where the overhang is unmapped
    std::optional<uint32_t> lent_;                // ... and where it is mapped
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
