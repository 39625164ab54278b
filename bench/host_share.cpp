// How much of a read is host work: a read as `check` makes it (the GS1
// state marked, data_edit, the object's fflush) timed through Machine, and
// the same guest code alone, run on the same engine over the same guest
// memory with every service answered from a recording of the first read
// (no heap bookkeeping, no reports, no stack scan). The guest-only figure
// has code and constant data in the JIT's page table as plain memory, the
// most the guest code could run at; the difference is the host's share.
// Beside it, per read: the guest accesses that leave the JIT for the host's
// callbacks, and the mallocs the host makes (this program counts every
// malloc of the process).
//
//   host_share [OBJECT...]   (default: Umbrisa, Orvinda and Vandreth)
#define QUARLO_GUEST_LAYOUT  // the contract's structures as the guest lays them out
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engines/engine.h"
#include "machine/guest_memory.h"
#include "machine/services.h"
#include "plugin_harness.h"
#include "quarlo_contract.h"
#include "session/explain.h"

// ---- mallocs of the whole process ------------------------------------------------------
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
namespace {
unsigned long long g_mallocs = 0;
}
extern "C" void *malloc(size_t n) {
    ++g_mallocs;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t s) {
    ++g_mallocs;
    return __libc_calloc(n, s);
}
extern "C" void *realloc(void *p, size_t n) {
    ++g_mallocs;
    return __libc_realloc(p, n);
}

using namespace scanhost;
using namespace scanhost::layout;
using namespace bench;

namespace {

// The guest alone: an engine over guest memory laid out as the machine lays
// it out, whose services are answered from a tape recorded on the first run.
class Replay final : public EngineHost {
public:
    // trusted: code and constant data sit in the JIT's page table too, as
    // only known-good code may have them (a write there would not fault).
    Replay(const PluginObject &object, bool trusted)
        : object_(object), cpu_(make_dynarmic_engine(*this, object.syscall_address())),
          memory_(object, opt_, *cpu_), services_(memory_, opt_, object) {
        for (const Segment &seg : object.impl->segments)
            if (trusted && !seg.writable) {
                const Region *r = memory_.map().find(seg.base);
                cpu_->open_direct(r->base, r->size & ~(kPage - 1), r->host);
            }
    }

    // init, then one recorded read; false when either fails.
    bool start(const std::vector<uint8_t> &read) {
        recording_ = true;
        if (!call(object_.descriptor().init, opt_.host_context) || !services_.entry_table()) return false;
        uint32_t table = *services_.entry_table();
        if (!memory_.map().read_u32(table + offsetof(EntryTable, data_edit), data_edit_)) return false;
        auto f = object_.symbol("fflush");
        if (f && f->defined && f->function) fflush_ = f->guest_address;
        tape_.clear();
        if (!one_read(read)) return false;
        recording_ = false;
        return true;
    }
    bool one_read(const std::vector<uint8_t> &read) {
        at_ = 0;
        memory_.set_capacity(memory_.capacity_for(uint32_t(read.size()), 1));
        std::memcpy(memory_.data_host(), read.data(), read.size());
        ScanDataRecord rec{};
        rec.data = memory_.data_address();
        rec.char_count = int32_t(read.size());
        rec.char_size = 1;
        rec.code_id = 'I';
        std::memcpy(memory_.record_host(), &rec, sizeof rec);
        if (!call(data_edit_, kRecordBase)) return false;
        return !fflush_ || call(fflush_, 0);
    }
    uint64_t host_accesses = 0;
    size_t services() const { return tape_.size(); }

    // ---- EngineHost ----
    void service() override {
        uint32_t blk = cpu_->reg(0);
        ServiceBlock sb;
        if (!memory_.map().read(blk, &sb, sizeof sb)) return void(failed_ = true);
        ServiceAnswer a;
        if (recording_) {
            a = services_.serve({sb.service, blk, sb.param1, sb.param2, sb.param3}, report_);
            tape_.push_back(a);
        } else if (at_ < tape_.size()) {
            a = tape_[at_++];
        } else {
            return void(failed_ = true);
        }
        cpu_->set_reg(0, uint32_t(a.result));
        if (a.error) memory_.map().write_u32(blk + offsetof(ServiceBlock, error), uint32_t(*a.error));
    }
    bool make_valid(Access access, uint32_t a) override { return access != Access::Fetch && memory_.grow_stack(a); }
    void memory_fault(Access, uint32_t, uint32_t, uint32_t) override { failed_ = true; }
    void cpu_trap(CpuTrap, uint32_t) override { failed_ = true; }
    void unaligned(Access, uint32_t, uint32_t, uint32_t) override {}
    bool stopped() const override { return failed_; }
    uint8_t *guest_span(uint32_t a, uint32_t size, Access access) const override {
        ++const_cast<Replay *>(this)->host_accesses;
        return memory_.map().guest_span(a, size, access);
    }
    uint8_t *mapped_byte(uint32_t a) const override { return memory_.map().host_byte(a); }
    bool read_only(uint32_t a) const override {
        const Region *r = memory_.map().find(a);
        return r && !(r->prot & kProtWrite) && !r->check;
    }

private:
    bool call(uint32_t entry, uint32_t arg) {
        report_ = CallReport{};
        if (recording_) memory_.heap().begin_call(report_.heap);
        cpu_->set_reg(kRegCpsr, kCallCpsr | (entry & 1 ? kCpsrThumb : 0));
        cpu_->set_reg(0, arg);
        cpu_->set_reg(kRegSp, kStackTop);
        cpu_->set_reg(kRegLr, kStopAddress);
        cpu_->set_reg(kRegPc, entry & ~1u);
        RunEnd end = cpu_->run(kStopAddress, opt_.instruction_budget);
        if (recording_) memory_.heap().end_call();
        return end == RunEnd::Returned && !failed_;
    }

    const PluginObject &object_;
    HostOptions opt_;
    std::unique_ptr<CpuEngine> cpu_;
    GuestMemory memory_;
    Services services_;
    CallReport report_;
    std::vector<ServiceAnswer> tape_;
    size_t at_ = 0;
    bool recording_ = false, failed_ = false;
    uint32_t data_edit_ = 0, fflush_ = 0;
};

constexpr int kBatch = 2000, kRounds = 15;

struct Figures {
    double machine_us = 0, guest_us = 0, callback_us = 0, mallocs = 0, callbacks = 0, services = 0;
};

// Processor time of this thread: what other work on the machine takes from
// it while it waits is not counted.
double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The three ways of a read are timed in turns, batch after batch, in
// processor time, and each keeps its fastest batch: on a machine that other
// work shares, the fastest is the one least disturbed.
bool measure(const PluginObject &object, Figures &f) {
    const std::vector<uint8_t> read = typical_read(object);
    Machine m(object);
    if (m.init().fault || !m.registered()) return false;
    const std::optional<Gs1Object> gs1 = Gs1Object::find(object);
    bool ok = true;
    auto machine_read = [&] {
        if (gs1) gs1->mark(m);
        ReadReport r = m.data_edit(read);
        if (auto flushed = m.flush_console()) r.console += flushed->console;
        ok = ok && !r.fault;
    };
    for (int i = 0; i < 50; ++i) machine_read();  // translates the code, fills the heap's quarantine
    unsigned long long before = g_mallocs;
    for (int i = 0; i < 1000; ++i) machine_read();
    f.mallocs = double(g_mallocs - before) / 1000;

    // The machine's memory as the engine reaches it, for the accesses that
    // leave the JIT.
    Replay same(object, false), trusted(object, true);
    if (!same.start(read) || !same.one_read(read) || !trusted.start(read)) return false;
    uint64_t accesses = same.host_accesses;
    for (int i = 0; i < 1000; ++i) same.one_read(read);
    f.callbacks = double(same.host_accesses - accesses) / 1000;
    f.services = double(same.services());

    auto fastest = [](double &best, auto &&read_once) {
        double a = thread_cpu_us();
        for (int i = 0; i < kBatch; ++i) read_once();
        double us = (thread_cpu_us() - a) / kBatch;
        if (best == 0 || us < best) best = us;
    };
    for (int round = 0; round < kRounds; ++round) {
        fastest(f.machine_us, machine_read);
        fastest(f.callback_us, [&] { ok = same.one_read(read) && ok; });
        fastest(f.guest_us, [&] { ok = trusted.one_read(read) && ok; });
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> names(argv + 1, argv + argc);
    if (names.empty()) names = {"Umbrisa", "Orvinda", "Vandreth"};
    std::printf("A read as check makes it (data_edit and fflush) on dynarmic, one core, processor time, fastest of %d "
                "batches of %d:\n",
                kRounds, kBatch);
    std::printf("  reads/s: through Machine; replay/s: the guest alone, over memory as the machine's engine reaches it;\n"
                "  guest-only/s: the same with code and constant data in the JIT's page table without a check;\n"
                "  host share: 1 - (Machine's reads/s / guest-only's); callbacks (accesses that leave the JIT),\n"
                "  services and mallocs: per read\n");
    std::printf("%-10s %10s %12s %12s %10s %10s %9s %8s\n", "object", "reads/s", "replay/s", "guest-only/s",
                "host share", "callbacks", "services", "mallocs");
    for (const std::string &name : names) {
        const std::string path = name.find('/') == std::string::npos ? quarlo_test::plugin_path(name) : name;
        if (!std::ifstream(path)) {
            std::printf("%-10s (not built)\n", name.c_str());
            continue;
        }
        try {
            PluginObject object = PluginObject::load_file(path);
            Figures f;
            if (!measure(object, f)) {
                std::printf("%-10s a call failed\n", name.c_str());
                continue;
            }
            std::printf("%-10s %10.0f %12.0f %12.0f %9.1f%% %10.1f %9.0f %8.1f\n",
                        object.descriptor().short_name.c_str(), 1e6 / f.machine_us, 1e6 / f.callback_us,
                        1e6 / f.guest_us, 100 * (1 - f.guest_us / f.machine_us), f.callbacks, f.services,
                        f.mallocs);
        } catch (const std::exception &e) {
            std::printf("%-10s %s\n", name.c_str(), e.what());
        }
    }
    return 0;
}
