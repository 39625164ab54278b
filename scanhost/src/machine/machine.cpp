// The emulated machine: lays out guest memory, runs calls into the plugin on
// a CPU engine, serves quarlo_syscall through the services table and turns
// what went wrong into a fault report.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "engines/engine.h"
#include "machine/debug_hooks.h"
#include "common/hex.h"
#include "machine/host_heap.h"
#include "machine/guest_layout.h"
#include "machine/memory_map.h"
#include "quarlo_contract.h"
#include "machine/services.h"

namespace scanhost {
namespace {

using namespace layout;

constexpr uint32_t kStackPaint = 0x5AC3A55Cu;
constexpr uint32_t kTextArea = 0x10000;              // room for a menu / entry text
constexpr uint32_t kStackGrowth = 0x1000;            // the stack is mapped on demand in steps of this (a page)
constexpr uint32_t kRecordDataMax = kRecordDataEnd - kRecordBase - 2 * kPage;

uint32_t round_up(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

// Host memory reserved up front and committed as it is touched.
struct HostMemory {
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    explicit HostMemory(uint32_t n) : size(n) {
        void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        bytes = static_cast<uint8_t *>(p);
    }
    ~HostMemory() { munmap(bytes, size); }
    HostMemory(const HostMemory &) = delete;
    HostMemory &operator=(const HostMemory &) = delete;
};

// How much longer than its read a family's result may be: `chars`
// characters (times the record's char_size) or `bytes` bytes. The family is
// known by a signal sequence that only it plays; an object that carries
// several gets the largest of their bounds, one that carries none the
// largest of all.
struct GrowthBound {
    const char *sequence;
    uint32_t chars, bytes;
};
constexpr GrowthBound kGrowthBounds[] = {
    {"OverFlowBeepSeq", 0, 1000},  // Vandreth: longer results become the 16-byte overflow text
    {"ChkOKBeepSeq", 10, 0},       // check result: ",OK" or ",ERROR NNN"
    {"ChkErrorBeepSeq", 270, 0},   // display: 9 per element, 30 elements; a failing read gains 11
};

const char *const kAccessVerbs[] = {"read of", "write to", "jump to"};
const char *const kRefusedKinds[] = {"protected", "read-only", "non-code"};  // a mapped region refused it
const char *const kTrapNames[] = {"undefined instruction", "software interrupt (svc)", "breakpoint",
                                  "instruction the engine cannot run"};

}  // namespace

struct Machine::Impl final : EngineHost {
    PluginObject object;
    HostOptions opt;
    MemoryMap memory;
    std::vector<std::unique_ptr<uint8_t[]>> owned;  // host memory of the object, stop page, scratch blocks
    HostMemory data{kRecordDataMax}, local{1};
    std::unique_ptr<uint8_t[]> record, text, stack;
    uint32_t stack_size = 0, stack_base = 0, stack_mapped_low = 0;
    uint32_t data_mapped = 0;  // bytes of the record's data region mapped, ending at kRecordDataEnd
    uint32_t data_start = kRecordDataEnd, capacity = 0;
    uint32_t text_used = 0;
    uint32_t local_end = kLocalHeapBase;
    uint32_t scratch_cursor = kScratchBase;
    std::unique_ptr<HostHeap> heap;
    std::unique_ptr<Services> services;
    std::unique_ptr<CpuEngine> cpu;
    std::vector<const GrowthBound *> families;  // the growth bounds of the families the object belongs to
    HeapStats totals_view;

    // Debugging tools (debug_hooks.h): they see the machine through this view.
    struct DebugView final : DebugAccess {
        Impl &m;
        explicit DebugView(Impl &m) : m(m) {}
        uint32_t reg(unsigned n) override { return n < kRegCount ? m.cpu->reg(n) : 0; }
        void set_reg(unsigned n, uint32_t v) override {
            if (n < kRegCount) m.cpu->set_reg(n, v);
        }
        bool read_memory(uint32_t a, void *out, uint32_t n) override { return m.memory.read(a, out, n); }
        bool write_memory(uint32_t a, const void *in, uint32_t n) override { return m.write_guest(a, in, n); }
    } debug_view{*this};
    DebugHooks *debug = nullptr;

    // Per call.
    CallReport *cur = nullptr;
    std::optional<Fault> fault;
    bool in_call = false;
    ServiceOverride override_fn;

    Impl(const PluginObject &object, const HostOptions &o) : object(object), opt(o), local(local_bytes(o)) {}
    static uint32_t local_bytes(const HostOptions &o) {
        if (o.local_heap_bytes > kHostHeapBase - kLocalHeapBase - kPage)
            throw std::invalid_argument("local_heap_bytes too large");
        return round_up(o.local_heap_bytes, kPage) + kPage;
    }

    // ---- memory -------------------------------------------------------------------
    void map(const Region &r) {
        memory.add(r);
        cpu->map(r.base, r.size, r.host, r.prot, r.check);
    }
    uint8_t *own(uint32_t size) {
        owned.emplace_back(new uint8_t[size]());
        return owned.back().get();
    }
    void set_local_end(uint32_t end) {
        memory.remove(kLocalHeapBase);
        if (end > local_end)
            cpu->map(local_end, end - local_end, local.bytes + (local_end - kLocalHeapBase), kProtRead | kProtWrite,
                     nullptr);
        else {
            cpu->unmap(end, local_end - end);
            std::memset(local.bytes + (end - kLocalHeapBase), 0, local_end - end);
        }
        local_end = end;
        if (end > kLocalHeapBase)
            memory.add({kLocalHeapBase, end - kLocalHeapBase, local.bytes, kProtRead | kProtWrite, nullptr, "local heap"});
    }
    // Maps more of the stack, down to below `address`.
    bool grow_stack(uint32_t address) {
        uint32_t low = address & ~(kPage - 1);
        low = low >= stack_base + kStackGrowth ? low - kStackGrowth : stack_base;
        cpu->map(low, stack_mapped_low - low, stack.get() + (low - stack_base), kProtRead | kProtWrite, nullptr);
        memory.remove(stack_mapped_low);
        stack_mapped_low = low;
        memory.add({low, kStackTop - low, stack.get() + (low - stack_base), kProtRead | kProtWrite, nullptr, "stack"});
        return true;
    }
    // The record's data region ends at kRecordDataEnd; it is remapped only
    // when a read needs another number of pages.
    void set_capacity(uint32_t cap) {
        uint32_t need = round_up(std::max<uint32_t>(cap, 1), kPage);
        if (need != data_mapped) {
            if (data_mapped) {
                cpu->unmap(kRecordDataEnd - data_mapped, data_mapped);
                memory.remove(kRecordDataEnd - data_mapped);
            }
            data_mapped = need;
            map({kRecordDataEnd - need, need, data.bytes + (kRecordDataMax - need), kProtRead | kProtWrite, nullptr,
                 "record data"});
        }
        std::memset(data.bytes + (kRecordDataMax - need), 0, need);
        capacity = cap;
        data_start = kRecordDataEnd - cap;
    }
    uint8_t *data_host() { return data.bytes + (kRecordDataMax - (kRecordDataEnd - data_start)); }

    // What a guest address is, for reports.
    std::string describe(uint32_t a) const {
        const auto &im = *object.impl;
        if (a >= kObjectBase && a < im.object_end) {
            std::string s = object.nearest_symbol(a);
            return s.empty() ? "image " + hex(a - kObjectBase) : s;
        }
        if (a < kPage) return "null pointer + " + hex(a);
        if (a >= data_start && a < kRecordDataEnd) return "record data + " + std::to_string(a - data_start);
        if (a >= kRecordDataEnd && a < kRecordDataEnd + kPage)
            return std::to_string(a - kRecordDataEnd) + " bytes past the end of the record's data buffer (capacity " +
                   std::to_string(capacity) + ")";
        if (a >= kRecordBase && a < kRecordBase + kPage) return "ScanDataRecord + " + std::to_string(a - kRecordBase);
        if (a >= kTextEnd - kTextArea && a < kTextEnd) return "entry text + " + std::to_string(a - (kTextEnd - kTextArea));
        if (a >= kTextEnd && a < kTextEnd + kPage)
            return std::to_string(a - kTextEnd) + " bytes past the end of the entry text";
        if (a >= kHostHeapBase && a < kHostHeapEnd) return heap->describe(a);
        if (a >= kLocalHeapBase && a < kLocalHeapBase + opt.local_heap_bytes + kPage) {
            uint32_t brk = services->brk();
            return a < brk ? "local heap + " + hex(a - kLocalHeapBase)
                           : "local heap, " + std::to_string(a - brk) + " bytes past the break";
        }
        if (a >= stack_base - kPage && a < stack_base) return "stack overflow (guard below the stack)";
        if (a >= stack_base && a < kStackTop) return "stack";
        if (a >= kScratchBase && a < kLocalHeapBase) return "host scratch";
        return "unmapped";
    }

    // See Fault::caller. Plugin code keeps no frame pointer, so the caller is
    // the first word in LR or on the stack that returns just after a BL whose
    // target is the start of the faulting function.
    uint32_t likely_caller(uint32_t pc) {
        std::string name = object.nearest_symbol(pc);
        auto function = object.symbol(name.substr(0, name.find('+')));
        if (!function || !function->function) return stray_call_site();
        std::vector<uint32_t> candidates{cpu->reg(kRegLr)};
        uint32_t sp = cpu->reg(kRegSp), w = 0;
        for (uint32_t i = 0; i < 64 && memory.read_u32(sp + 4 * i, w); ++i) candidates.push_back(w);
        for (uint32_t a : candidates) {
            uint32_t insn = 0;
            // Code runs from the object's base to the quarlo_syscall stub.
            if (a < kObjectBase + 4 || a > object.syscall_address() || (a & 3) || !memory.read_u32(a - 4, insn)) continue;
            bool bl = (insn & 0x0F000000u) == 0x0B000000u && insn >> 28 != 0xF;
            uint32_t target = a + 4 + uint32_t(int32_t(insn << 8) >> 6);
            if (bl && target == (function->guest_address & ~1u)) return a;
        }
        return 0;
    }

    // A pc outside every function was reached by a call through a register:
    // LR returns just after that `blx`.
    uint32_t stray_call_site() {
        uint32_t lr = cpu->reg(kRegLr), insn = 0;
        if (lr < kObjectBase + 4 || lr > object.syscall_address() || (lr & 3) || !memory.read_u32(lr - 4, insn)) return 0;
        bool blx = (insn & 0x0FFFFFF0u) == 0x012FFF30u && insn >> 28 != 0xF;
        return blx ? lr : 0;
    }

    void set_fault(Fault::Kind kind, uint32_t address, uint32_t pc, std::string message) {
        if (fault) return;
        Fault f;
        f.kind = kind;
        f.address = address;
        f.pc = pc;
        f.symbol = describe(address);
        f.pc_symbol = object.nearest_symbol(pc);
        f.caller = likely_caller(pc);
        f.caller_symbol = f.caller ? object.nearest_symbol(f.caller) : "";
        std::string at = " at pc " + hex8(pc) + (f.pc_symbol.empty() ? "" : " (" + f.pc_symbol + ")");
        if (f.caller) at += ", called from " + hex8(f.caller) + " (" + f.caller_symbol + ")";
        f.message = message + at;
        fault = std::move(f);
    }

    // ---- EngineHost -------------------------------------------------------------
    // The engine calls these from inside emulated code, where no exception
    // may pass: a host error stops the call as a fault.
    template <class F>
    auto guarded(uint32_t pc, F &&body) -> decltype(body()) {
        try {
            return body();
        } catch (const std::exception &e) {
            Fault f;
            f.kind = Fault::Kind::Cpu;
            f.address = f.pc = pc;
            f.message = std::string("host error: ") + e.what() + " at pc " + hex8(pc);
            fault = std::move(f);
            return decltype(body())();
        }
    }
    bool stopped() const override { return fault.has_value(); }
    uint8_t *guest_span(uint32_t a, uint32_t size, Access access) const override {
        return memory.guest_span(a, size, access);
    }
    bool read_only(uint32_t a) const override {
        const Region *r = memory.find(a);
        return r && !(r->prot & kProtWrite) && !r->check;
    }
    bool memory_fault(Access access, uint32_t a, uint32_t size, uint32_t pc) override {
        return guarded(pc, [&] { return report_memory_fault(access, a, size, pc); });
    }
    void cpu_trap(CpuTrap trap, uint32_t pc) override {
        guarded(pc, [&] { set_fault(Fault::Kind::Cpu, pc, pc, std::string("cpu: ") + kTrapNames[int(trap)]); });
    }
    void service() override {
        guarded(object.syscall_address(), [&] { serve_request(); });
    }

    bool report_memory_fault(Access access, uint32_t a, uint32_t size, uint32_t pc) {
        if (access != Access::Fetch && a >= stack_base && a < stack_mapped_low) return grow_stack(a);
        const Region *r = memory.find(a);
        bool refused_by_prot = r && !r->check;
        std::string what = std::string(kAccessVerbs[int(access)]) + " " +
                           (refused_by_prot ? kRefusedKinds[int(access)] : "unmapped") + " " + hex8(a);
        // A write past the record's data is a result longer than its buffer.
        bool past_record = access == Access::Write && a >= kRecordDataEnd && a < kRecordDataEnd + kPage;
        set_fault(past_record ? Fault::Kind::RecordOverflow : Fault::Kind::Memory, a, pc,
                  std::string(past_record ? "result longer than the record's buffer: " : "memory fault: ") + what +
                      " (" + std::to_string(size) + " bytes; " + describe(a) + ")");
        return false;
    }

    void serve_request() {
        uint32_t blk = cpu->reg(0);
        ServiceBlock sb;
        if (!memory.read(blk, &sb, sizeof sb)) {
            uint32_t lr = cpu->reg(kRegLr);
            set_fault(Fault::Kind::Memory, blk, lr, "service block " + hex8(blk) + " is not readable (" + describe(blk) + ")");
            return;
        }
        ServiceRequest rq{sb.service, blk, sb.param1, sb.param2, sb.param3};
        ++cur->service_counts[rq.service];
        std::optional<ServiceAnswer> ans;
        if (override_fn) ans = override_fn(rq);
        if (!ans) ans = services->serve(rq, *cur);
        cpu->set_reg(0, uint32_t(ans->result));
        if (ans->error) memory.write_u32(blk + offsetof(ServiceBlock, error), uint32_t(*ans->error));
    }

    // ---- calls ---------------------------------------------------------------------------
    void paint_stack(uint32_t from) {
        uint32_t *w = reinterpret_cast<uint32_t *>(stack.get());
        for (uint32_t i = (from - stack_base) / 4; i < stack_size / 4; ++i) w[i] = kStackPaint;
    }
    // The deepest stack word the call wrote: the first one above the mapped
    // stack's low end that no longer holds the paint. Runs of whole painted
    // lines are passed over with memcmp, which is most of the mapped stack.
    uint32_t lowest_touched() const {
        constexpr uint32_t kLineWords = 16;
        static const std::array<uint32_t, kLineWords> painted_line = [] {
            std::array<uint32_t, kLineWords> line;
            line.fill(kStackPaint);
            return line;
        }();
        const uint32_t *w = reinterpret_cast<const uint32_t *>(stack.get());
        uint32_t n = stack_size / 4, i = (stack_mapped_low - stack_base) / 4;
        while (i + kLineWords <= n && std::memcmp(w + i, painted_line.data(), sizeof painted_line) == 0)
            i += kLineWords;
        while (i < n && w[i] == kStackPaint) ++i;
        return stack_base + 4 * i;
    }

    CallReport run(uint32_t entry, const std::vector<uint32_t> &args) {
        if (in_call) throw std::logic_error("scanhost: a plugin call is already running");
        CallReport report;
        cur = &report;
        fault.reset();
        heap->begin_call(report.heap);
        in_call = true;

        cpu->set_reg(kRegCpsr, kCallCpsr);
        uint32_t sp = kStackTop;
        if (args.size() > 4) {
            sp -= round_up((args.size() - 4) * 4, 8);
            for (size_t i = 4; i < args.size(); ++i) memory.write_u32(sp + uint32_t(4 * (i - 4)), args[i]);
        }
        for (unsigned i = 0; i < 4; ++i) cpu->set_reg(i, i < args.size() ? args[i] : 0);
        cpu->set_reg(kRegSp, sp);
        cpu->set_reg(kRegLr, kStopAddress);
        cpu->set_reg(kRegPc, entry);
        if (debug) debug->call_started(entry, debug_view);

        RunEnd end = RunEnd::Stopped;
        try {
            end = cpu->run(kStopAddress, opt.instruction_budget);
        } catch (const std::runtime_error &e) {
            uint32_t pc = cpu->reg(kRegPc);
            set_fault(Fault::Kind::Cpu, pc, pc, e.what());
        }
        uint32_t pc = cpu->reg(kRegPc);
        if (end == RunEnd::Budget)
            set_fault(Fault::Kind::Budget, pc, pc,
                      "instruction budget of " + std::to_string(opt.instruction_budget) + " exhausted");
        if (end == RunEnd::Returned && pc != kStopAddress)
            set_fault(Fault::Kind::Cpu, pc, pc, "emulation stopped before the return");
        if (debug && fault) debug->stopped(*fault, debug_view);
        in_call = false;

        report.fault = fault;
        report.ret = fault ? -1 : int32_t(cpu->reg(0));
        report.instructions = cpu->instructions();
        uint32_t low = lowest_touched();
        report.peak_stack = low < sp ? sp - low : 0;
        paint_stack(std::min(low, sp));
        heap->end_call();
        cur = nullptr;
        if (debug) debug->call_ended(report);
        return report;
    }

    uint32_t entry(unsigned offset, const char *name) {
        auto table = services->entry_table();
        if (!table) throw std::logic_error(std::string("scanhost: no entry table registered (call init first) for ") + name);
        uint32_t a = 0;
        if (!memory.read_u32(*table + offset, a))
            throw std::runtime_error("scanhost: entry table at " + hex8(*table) + " is not readable");
        return a;
    }

    // The text ends with a NUL right before the text area's guard page.
    uint32_t place_text(const std::vector<uint8_t> &bytes) {
        if (bytes.size() + 1 > kTextArea) throw std::invalid_argument("scanhost: text longer than the host's text area");
        std::memset(text.get() + (kTextArea - text_used), 0, text_used);
        text_used = uint32_t(bytes.size() + 1);
        uint32_t at = kTextArea - text_used;
        if (!bytes.empty()) std::memcpy(text.get() + at, bytes.data(), bytes.size());
        return kTextEnd - kTextArea + at;
    }

    uint32_t capacity_for(uint32_t read_bytes, int32_t char_size) const {
        if (opt.record_capacity != 0 && opt.record_capacity != kCapacityPerRead) return opt.record_capacity;
        uint32_t size = uint32_t(std::clamp(char_size, 1, 2));
        uint64_t grow = 0;
        for (const GrowthBound &g : kGrowthBounds)
            if (families.empty() || std::count(families.begin(), families.end(), &g))
                grow = std::max<uint64_t>(grow, uint64_t(g.chars) * size + g.bytes);
        return uint32_t(std::min<uint64_t>(read_bytes + grow, kRecordDataMax));
    }

    // Writes guest memory from the host; code written over is translated again.
    bool write_guest(uint32_t address, const void *bytes, uint32_t size) {
        if (!memory.write(address, bytes, size)) return false;
        const Region *r = memory.find(address);
        if (r && !(r->prot & kProtWrite)) cpu->invalidate_code(address, size);
        return true;
    }

    void set_debug_hooks(DebugHooks *hooks) {
        if (in_call) throw std::logic_error("scanhost: debug hooks change during a call");
        if (hooks && !cpu->observe([this, user = opt.instruction_observer](uint32_t pc) {
                if (user) user(pc);
                if (debug) debug->instruction(pc, debug_view);
            }))
            throw std::logic_error("scanhost: the debugging tools need the unicorn engine");
        debug = hooks;
    }

    void build() {
        uint32_t stub = object.syscall_address();
        // Tools that watch every call the machine makes (coverage of a whole run).
        DebugHooks *standing = opt.debug_hooks ? opt.debug_hooks(object) : nullptr;
        if (opt.instruction_observer || opt.engine == Engine::Unicorn || standing)
            cpu = make_unicorn_engine(*this, stub, opt.instruction_observer);
        else
            cpu = make_dynarmic_engine(*this, stub);

        for (const Segment &s : object.impl->segments) {
            uint8_t *host = own(uint32_t(s.bytes.size()));
            std::memcpy(host, s.bytes.data(), s.bytes.size());
            uint32_t prot = kProtRead | (s.writable ? kProtWrite : 0) | (s.executable ? kProtExec : 0);
            map({s.base, uint32_t(s.bytes.size()), host, prot, nullptr, s.name});
        }
        // Every call returns here; reaching it ends the run.
        map({kStopAddress, kPage, own(kPage), kProtRead | kProtExec, nullptr, "stop page"});
        record.reset(new uint8_t[kPage]());
        map({kRecordBase, kPage, record.get(), kProtRead | kProtWrite, nullptr, "record"});
        set_capacity(capacity_for(0, 1));
        text.reset(new uint8_t[kTextArea]());
        map({kTextEnd - kTextArea, kTextArea, text.get(), kProtRead | kProtWrite, nullptr, "entry text"});

        stack_size = round_up(std::max<uint32_t>(opt.stack_bytes, kPage), kPage);
        if (stack_size > kStackTop - kHostHeapEnd - kPage) throw std::invalid_argument("stack_bytes too large");
        stack_base = kStackTop - stack_size;
        // The stack's host memory is painted once; its pages are mapped on
        // demand from the top, so that finding the deepest use scans only
        // what has ever been used.
        stack.reset(new uint8_t[stack_size]);
        paint_stack(stack_base);
        stack_mapped_low = std::max(stack_base, kStackTop - kStackGrowth);
        map({stack_mapped_low, kStackTop - stack_mapped_low, stack.get() + (stack_mapped_low - stack_base),
             kProtRead | kProtWrite, nullptr, "stack"});

        heap = std::make_unique<HostHeap>(kHostHeapBase, kHostHeapEnd - kHostHeapBase, opt.host_heap_bytes,
                                          opt.malloc_fill);
        map({kHostHeapBase, heap->span(), heap->host(), kProtRead | kProtWrite, heap.get(), "host heap"});
        heap->on_open([this](uint32_t base, uint32_t size) {
            cpu->open_direct(base, size, heap->host() + (base - kHostHeapBase));
        });
        services = std::make_unique<Services>(memory, *heap, opt, object, [this](uint32_t end) { set_local_end(end); });

        for (const GrowthBound &g : kGrowthBounds)
            if (object.symbol(g.sequence)) families.push_back(&g);
        if (standing) set_debug_hooks(standing);
    }
};

// ---- Machine -------------------------------------------------------------------------------

namespace {
StandingDebugHooks &program_debug_hooks() {
    static StandingDebugHooks hooks;
    return hooks;
}
}  // namespace

void set_standing_debug_hooks(StandingDebugHooks hooks) { program_debug_hooks() = std::move(hooks); }
StandingDebugHooks standing_debug_hooks() { return program_debug_hooks(); }

Machine::Machine(const PluginObject &object, HostOptions options) : impl_(std::make_unique<Impl>(object, options)) {
    impl_->build();
}

Machine::~Machine() = default;

const PluginObject &Machine::object() const { return impl_->object; }
HostOptions &Machine::options() { return impl_->opt; }
std::string Machine::engine_name() const { return impl_->cpu->name(); }

CallReport Machine::call(uint32_t guest_address, const std::vector<uint32_t> &args) {
    return impl_->run(guest_address, args);
}
CallReport Machine::call(const std::string &symbol, const std::vector<uint32_t> &args) {
    return impl_->run(symbol_address(symbol), args);
}

uint32_t Machine::symbol_address(const std::string &name) const {
    if (name == QUARLO_SYSCALL_SYMBOL) return impl_->object.syscall_address();
    auto s = impl_->object.symbol(name);
    if (!s || !s->defined) throw std::out_of_range("scanhost: no symbol '" + name + "' in the object");
    return s->guest_address;
}

CallReport Machine::init() {
    impl_->services->forget_entry_table();
    return impl_->run(impl_->object.descriptor().init, {impl_->opt.host_context});
}

uint32_t Machine::record_capacity_for(uint32_t read_bytes, int32_t char_size) const {
    return impl_->capacity_for(read_bytes, char_size);
}

ReadReport Machine::data_edit(const std::vector<uint8_t> &data, int32_t char_size, uint8_t code_id) {
    if (char_size < 1) throw std::invalid_argument("scanhost: char_size must be 1 or 2");
    return data_edit_record(data, int32_t(data.size()) / char_size, char_size, code_id);
}

ReadReport Machine::data_edit_record(const std::vector<uint8_t> &data, int32_t count, int32_t char_size,
                                     uint8_t code_id) {
    Impl &m = *impl_;
    uint32_t fn = m.entry(offsetof(EntryTable, data_edit), "data_edit");
    if (data.size() > kRecordDataMax)
        throw std::invalid_argument("scanhost: read of " + std::to_string(data.size()) + " bytes is too long");
    uint32_t cap = m.capacity_for(uint32_t(data.size()), char_size);
    if (data.size() > cap)
        throw std::invalid_argument("scanhost: read of " + std::to_string(data.size()) +
                                    " bytes exceeds the record capacity of " + std::to_string(cap));
    m.set_capacity(cap);
    uint8_t *buf = m.data_host();
    if (!data.empty()) std::memcpy(buf, data.data(), data.size());
    ScanDataRecord rec{};
    rec.host_word = 0;
    rec.data = m.data_start;
    rec.char_count = count;
    rec.char_size = char_size;
    rec.code_id = code_id;
    std::memset(m.record.get(), 0, kPage);
    std::memcpy(m.record.get(), &rec, sizeof rec);

    ReadReport r;
    static_cast<CallReport &>(r) = m.run(fn, {kRecordBase});
    std::memcpy(&rec, m.record.get(), sizeof rec);
    r.char_count = rec.char_count;
    int64_t n = int64_t(rec.char_count) * char_size;
    n = std::max<int64_t>(0, std::min<int64_t>(n, cap));
    r.data.assign(buf, buf + n);
    r.record_changed = rec.char_count != count || !std::equal(data.begin(), data.end(), buf);
    return r;
}

CallReport Machine::processing_barcode(const std::string &text) {
    return processing_barcode(std::vector<uint8_t>(text.begin(), text.end()), int32_t(text.size()));
}
CallReport Machine::processing_barcode(const std::vector<uint8_t> &text, int32_t length) {
    uint32_t fn = impl_->entry(offsetof(EntryTable, processing_barcode), "processing_barcode");
    uint32_t at = impl_->place_text(text);
    return impl_->run(fn, {at, uint32_t(length)});
}
CallReport Machine::get_version() {
    return impl_->run(impl_->entry(offsetof(EntryTable, get_version), "get_version"), {0});
}
CallReport Machine::reserved_entry(const std::string &text) {
    uint32_t fn = impl_->entry(offsetof(EntryTable, reserved_entry), "reserved_entry");
    uint32_t at = impl_->place_text(std::vector<uint8_t>(text.begin(), text.end()));
    return impl_->run(fn, {at});
}
CallReport Machine::cleanup() {
    uint32_t fn = impl_->object.descriptor().cleanup;
    if (!fn) return CallReport{};
    return impl_->run(fn, {});
}
bool Machine::registered() const { return impl_->services->entry_table().has_value(); }
std::optional<uint32_t> Machine::entry_table() const { return impl_->services->entry_table(); }

std::optional<CallReport> Machine::flush_console() {
    auto s = impl_->object.symbol("fflush");
    if (!s || !s->defined || !s->function) return std::nullopt;
    return impl_->run(s->guest_address, {0});
}
std::string Machine::console_total() const { return impl_->services->console(); }

void Machine::set_heap_refusal(HeapRefusal refusal) { impl_->heap->set_refusal(refusal); }
void Machine::set_service_override(ServiceOverride override_fn) { impl_->override_fn = std::move(override_fn); }
const HeapStats &Machine::heap_totals() const {
    HeapStats &t = impl_->totals_view;
    t = impl_->heap->totals();
    t.sbrk_total = impl_->services->sbrk_total();
    return t;
}

std::vector<uint8_t> Machine::read(uint32_t guest_address, uint32_t size) const {
    std::vector<uint8_t> out(size);
    if (!impl_->memory.read(guest_address, out.data(), size))
        throw std::out_of_range("scanhost: guest memory " + hex8(guest_address) + "+" + std::to_string(size) +
                                " is not mapped");
    return out;
}
void Machine::write(uint32_t guest_address, const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) return;
    if (!impl_->write_guest(guest_address, bytes.data(), uint32_t(bytes.size())))
        throw std::out_of_range("scanhost: guest memory " + hex8(guest_address) + "+" + std::to_string(bytes.size()) +
                                " is not mapped");
}
uint32_t Machine::read_word(uint32_t guest_address) const {
    auto b = read(guest_address, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
void Machine::write_word(uint32_t guest_address, uint32_t v) {
    write(guest_address, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
uint32_t Machine::scratch(uint32_t size) {
    Impl &m = *impl_;
    uint32_t map_size = std::max(round_up(size, kPage), kPage);
    if (uint64_t(m.scratch_cursor) + map_size + kPage > kLocalHeapBase)
        throw std::runtime_error("scanhost: scratch area used up");
    uint32_t a = m.scratch_cursor;
    m.map({a, map_size, m.own(map_size), kProtRead | kProtWrite, nullptr, "scratch"});
    m.scratch_cursor += map_size + kPage;
    return a;
}
uint32_t Machine::cpu_register(unsigned n) const {
    if (n > kRegCpsr) throw std::out_of_range("scanhost: no register " + std::to_string(n));
    return impl_->cpu->reg(n);
}
void Machine::set_cpu_register(unsigned n, uint32_t value) {
    if (n > kRegCpsr) throw std::out_of_range("scanhost: no register " + std::to_string(n));
    impl_->cpu->set_reg(n, value);
}

void Machine::set_debug_hooks(DebugHooks *hooks) { impl_->set_debug_hooks(hooks); }

}  // namespace scanhost
