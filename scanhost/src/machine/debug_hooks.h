// What the debugging tools (GDB stub, coverage, profiles) need of the
// emulated machine: a look at every instruction before it runs, the stop of a
// call that faulted or ran out of budget, and the registers and memory while
// the machine is stopped in one of these.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/machine.h"

namespace scanhost {

// The machine's state, valid only during a hook call.
class DebugAccess {
public:
    virtual ~DebugAccess() = default;
    virtual uint32_t reg(unsigned number) = 0;
    virtual void set_reg(unsigned number, uint32_t value) = 0;
    virtual bool read_memory(uint32_t address, void *out, uint32_t size) = 0;
    virtual bool write_memory(uint32_t address, const void *in, uint32_t size) = 0;
};

class DebugHooks {
public:
    virtual ~DebugHooks() = default;
    // A host call begins at `entry` (before its first instruction).
    virtual void call_started(uint32_t entry, DebugAccess &) { (void)entry; }
    // Before every instruction.
    virtual void instruction(uint32_t pc, DebugAccess &) = 0;
    // The call was stopped (memory or cpu fault, instruction budget); the
    // machine still holds the state at the stop.
    virtual void stopped(const Fault &, DebugAccess &) {}
    // The call is over, returned or stopped.
    virtual void call_ended(const CallReport &) {}
};

// Hands every event to each of several hooks, in order.
class DebugHookList : public DebugHooks {
public:
    void add(DebugHooks *hooks) { list_.push_back(hooks); }
    bool empty() const { return list_.empty(); }
    void call_started(uint32_t entry, DebugAccess &a) override {
        for (auto *h : list_) h->call_started(entry, a);
    }
    void instruction(uint32_t pc, DebugAccess &a) override {
        for (auto *h : list_) h->instruction(pc, a);
    }
    void stopped(const Fault &f, DebugAccess &a) override {
        for (auto *h : list_) h->stopped(f, a);
    }
    void call_ended(const CallReport &r) override {
        for (auto *h : list_) h->call_ended(r);
    }

private:
    std::vector<DebugHooks *> list_;
};

}  // namespace scanhost
