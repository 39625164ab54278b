// The reference engine: Unicorn with the ARM926 CPU model. Instructions are
// counted per translated block as it is entered; guarded regions (the host
// heap) are checked by a memory hook restricted to their range.
#include <unicorn/unicorn.h>

#include <deque>
#include <stdexcept>
#include <vector>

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
            add_hook(UC_HOOK_CODE, (void *)&UnicornEngine::on_stub, stub_, stub_, "service hook");
            add_hook(UC_HOOK_MEM_INVALID, (void *)&UnicornEngine::on_invalid, 1, 0, "memory hook");
            add_hook(UC_HOOK_INTR, (void *)&UnicornEngine::on_interrupt, 1, 0, "interrupt hook");
            uc_hook h;
            check(uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, (void *)&UnicornEngine::on_insn_invalid, this, 1, 0),
                  "instruction hook");
            if (observer_) add_observer_hook();
        } catch (...) {
            uc_close(uc_);
            throw;
        }
    }
    ~UnicornEngine() override { uc_close(uc_); }

    const char *name() const override { return "unicorn"; }

    bool observe(std::function<void(uint32_t)> observer) override {
        bool first = !observer_;
        observer_ = std::move(observer);
        if (first && observer_) {
            add_observer_hook();
            // Code translated without the hook would not call it.
            check(uc_ctl_flush_tlb(uc_), "flush translated code");
        }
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
        over_budget_ = fault_counted_ = false;
        block_ = 0;
        running_ = true;
        uc_err err = uc_emu_start(uc_, reg(kRegPc), stop, 0, 0);
        running_ = false;
        if (!failure_.empty()) throw std::runtime_error(failure_);
        if (host_.stopped()) return RunEnd::Stopped;
        if (over_budget_) return RunEnd::Budget;
        if (err != UC_ERR_OK) throw std::runtime_error(std::string("emulation stopped: ") + uc_strerror(err));
        return RunEnd::Returned;
    }
    uint64_t instructions() const override { return count_; }
    uint32_t reg(unsigned n) const override {
        uint32_t v = 0;
        settle(uc_reg_read(uc_, kRegIds[n], &v), "read register");
        return v;
    }
    void set_reg(unsigned n, uint32_t v) override { settle(uc_reg_write(uc_, kRegIds[n], &v), "write register"); }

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
    // A fault stops the run inside a block that was counted whole when it
    // was entered: a stopped call counts the blocks before it, as on dynarmic.
    void stop_at_fault() {
        if (!fault_counted_) count_ -= block_, fault_counted_ = true;
        stop_now();
    }

    static void on_block(uc_engine *, uint64_t, uint32_t size, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        e->count_ += size / 4;
        e->block_ = size / 4;
        if (e->count_ > e->budget_ && !e->over_budget_) {
            e->over_budget_ = true;
            e->stop_now();
        }
    }
    static void on_stub(uc_engine *, uint64_t, uint32_t, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        if (e->over_budget_ || e->host_.stopped()) return;
        e->host_.service();
        if (e->host_.stopped()) e->stop_now();
    }
    void add_observer_hook() { add_hook(UC_HOOK_CODE, (void *)&UnicornEngine::on_code, 1, 0, "observer hook"); }
    static void on_code(uc_engine *, uint64_t address, uint32_t, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        try {
            e->observer_(uint32_t(address));
        } catch (const std::exception &x) {
            if (e->failure_.empty()) e->failure_ = std::string("instruction observer: ") + x.what();
            e->stop_now();
        }
    }
    static bool on_invalid(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        Access access = Access::Read;
        uint32_t pc = e->reg(kRegPc);
        switch (type) {
        case UC_MEM_WRITE_UNMAPPED:
        case UC_MEM_WRITE_PROT: access = Access::Write; break;
        case UC_MEM_FETCH_UNMAPPED:
        case UC_MEM_FETCH_PROT: access = Access::Fetch, pc = uint32_t(address); break;
        default: break;
        }
        if (e->host_.memory_fault(access, uint32_t(address), uint32_t(size), pc)) return true;
        // A fetch fault comes between blocks: the last one ran whole.
        if (access == Access::Fetch)
            e->stop_now();
        else
            e->stop_at_fault();
        return false;
    }
    static void on_checked(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
        auto *c = static_cast<Checked *>(user);
        if (c->check->allows(uint32_t(address), uint32_t(size)) || c->engine->host_.stopped()) return;
        Access access = type == UC_MEM_WRITE ? Access::Write : Access::Read;
        c->engine->host_.memory_fault(access, uint32_t(address), uint32_t(size), c->engine->reg(kRegPc));
        c->engine->stop_at_fault();
    }
    static void on_interrupt(uc_engine *, uint32_t intno, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        CpuTrap trap = intno == 1 ? CpuTrap::UndefinedInstruction
                       : intno == 2 ? CpuTrap::SoftwareInterrupt
                       : intno == 7 ? CpuTrap::Breakpoint
                                    : CpuTrap::Unsupported;
        uint32_t pc = e->reg(kRegPc);
        // The pc has moved past an svc; it stands at the other traps.
        e->host_.cpu_trap(trap, trap == CpuTrap::SoftwareInterrupt ? pc - 4 : pc);
        e->stop_at_fault();
    }
    static bool on_insn_invalid(uc_engine *, void *user) {
        auto *e = static_cast<UnicornEngine *>(user);
        e->host_.cpu_trap(CpuTrap::UndefinedInstruction, e->reg(kRegPc));
        e->stop_at_fault();
        return false;
    }

    EngineHost &host_;
    uint32_t stub_;
    std::function<void(uint32_t)> observer_;
    uc_engine *uc_ = nullptr;
    std::deque<Checked> checks_;
    uint64_t count_ = 0, budget_ = 0, block_ = 0;
    bool over_budget_ = false, fault_counted_ = false, running_ = false;
    mutable std::string failure_;
};

}  // namespace

std::unique_ptr<CpuEngine> make_unicorn_engine(EngineHost &host, uint32_t service_stub,
                                               std::function<void(uint32_t)> observer) {
    return std::make_unique<UnicornEngine>(host, service_stub, std::move(observer));
}

}  // namespace scanhost
