// The emulated machine: its guest memory (guest_memory.h), the services
// behind quarlo_syscall (services.h) and the report of a fault
// (fault_report.h) around the call runner, Machine::Impl; then Machine's
// calls of the contract and its access for tests and tools.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "common/hex.h"
#include "common/le32.h"
#include "engines/engine.h"
#include "machine/debug_hooks.h"
#include "machine/fault_report.h"
#include "machine/guest_memory.h"
#include "machine/services.h"
#include "quarlo_contract.h"

namespace scanhost {

using namespace layout;

// The call runner: sets up a call's registers and stack arguments, runs it
// on the engine within the instruction budget, serves the engine's requests
// and ends the call with its report.
struct Machine::Impl final : EngineHost {
    // A copy, as is opt, so the machine does not depend on the caller keeping either. The members
    // below are built in the order they are declared and take references to earlier ones, so that
    // order must hold.
    PluginObject object;
    HostOptions opt;
    // Tools that watch every call the machine makes (coverage of a whole run).
    DebugHooks *standing = opt.debug_hooks ? opt.debug_hooks(object) : nullptr;
    // make_engine() reads object, opt and standing, which therefore come first. The engine
    // receives this Impl before memory, services and faults are constructed, so it must not call
    // back until a run.
    std::unique_ptr<CpuEngine> cpu = make_engine();
    GuestMemory memory{object, opt, *cpu};
    Services services{memory, opt, object};
    FaultReport faults{object, memory, *cpu};
    ServiceOverride override_fn;
    // The object's own fflush, for flush_console after every call.
    const std::optional<uint32_t> fflush = [this]() -> std::optional<uint32_t> {
        // Looked up once. A symbol that is undefined or no function gives no address, and
        // flush_console() then runs nothing.
        auto s = object.symbol("fflush");
        if (!s || !s->defined || !s->function) return std::nullopt;
        return s->guest_address;
    }();
    // Set for the length of run() and null otherwise; unaligned() and serve_request() dereference
    // it without a test, so they may be reached only during a call.
    CallReport *cur = nullptr;  // the call that runs
    bool in_call = false;
    // Calls per service number in the call that runs, counted here by number
    // and handed to its report when it ends.
    std::array<unsigned, 256> tally{};
    // Lets take_tally() visit only the numbers in use instead of all 256 entries.
    std::vector<uint8_t> tallied;  // the numbers counted, in the order first asked for

    // Debugging tools (debug_hooks.h): they see the machine through this view.
    struct DebugView final : DebugAccess {
        Impl &m;
        explicit DebugView(Impl &m) : m(m) {}
        uint32_t reg(unsigned n) override { return n < kRegCount ? m.cpu->reg(n) : 0; }
        void set_reg(unsigned n, uint32_t v) override {
            if (n < kRegCount) m.cpu->set_reg(n, v);
        }
        bool read_memory(uint32_t a, void *out, uint32_t n) override { return m.memory.map().read(a, out, n); }
        // Goes through GuestMemory and not the map, so that code a tool patches is translated
        // again.
        bool write_memory(uint32_t a, const void *in, uint32_t n) override { return m.memory.write(a, in, n); }
    } debug_view{*this};
    DebugHooks *debug = nullptr;

    Impl(const PluginObject &o, const HostOptions &options) : object(o), opt(options) {
        if (standing) set_debug_hooks(standing);
    }

    std::unique_ptr<CpuEngine> make_engine() {
        uint32_t stub = object.syscall_address();
        // Observers and standing hooks need to see every instruction, so they select Unicorn
        // whatever engine the options name.
        if (opt.instruction_observer || opt.engine == Engine::Unicorn || standing)
            return make_unicorn_engine(*this, stub, opt.instruction_observer);
        return make_dynarmic_engine(*this, stub);
    }

    void set_debug_hooks(DebugHooks *hooks) {
        if (in_call) throw std::logic_error("debug hooks change during a call");
        // The observer reads debug at each instruction, so clearing the hooks needs no new
        // observer: the installed one then calls just the user's function. The hooks are stored
        // only after observe() succeeds, so a refused change leaves the earlier hooks in force.
        if (hooks && !cpu->observe([this, user = opt.instruction_observer](uint32_t pc) {
                if (user) user(pc);
                if (debug) debug->instruction(pc, debug_view);
            }))
            throw std::logic_error("the debugging tools need the unicorn engine");
        debug = hooks;
    }

    // ---- EngineHost -------------------------------------------------------------
    // The engine calls these from inside emulated code, where no exception
    // may pass: a host error stops the call as a fault.
    template <class F>
    auto guarded(uint32_t pc, F &&body) -> decltype(body()) {
        // After a host error the caller gets the result type's default, so make_valid() answers
        // false and the access is not retried as if memory had been added.
        try {
            return body();
        } catch (const std::exception &e) {
            faults.host_error(pc, e.what());
            return decltype(body())();
        }
    }
    bool stopped() const override { return faults.raised(); }
    uint8_t *guest_span(uint32_t a, uint32_t size, Access access) const override {
        return memory.map().guest_span(a, size, access);
    }
    uint8_t *mapped_byte(uint32_t a) const override { return memory.map().host_byte(a); }
    bool read_only(uint32_t a) const override {
        const Region *r = memory.map().find(a);
        // A region with an access check is not reported as read-only even without write
        // permission, nor is an unmapped address.
        return r && !(r->prot & kProtWrite) && !r->check;
    }
    bool make_valid(Access access, uint32_t a) override {
        // Only the stack can gain memory on demand, and only for data accesses; a fetch is turned
        // down before grow_stack() is tried.
        return access != Access::Fetch && guarded(a, [&] { return memory.grow_stack(a); });
    }
    void memory_fault(Access access, uint32_t a, uint32_t size, uint32_t pc) override {
        guarded(pc, [&] { faults.memory_access(access, a, size, pc); });
    }
    void cpu_trap(CpuTrap trap, uint32_t pc) override {
        guarded(pc, [&] { faults.cpu_trap(trap, pc); });
    }
    void unaligned(Access access, uint32_t a, uint32_t size, uint32_t pc) override {
        // The symbol is left empty here, since note_unaligned() looks it up only for an
        // instruction not yet listed.
        guarded(pc, [&] { note_unaligned(cur->unaligned, {pc, a, size, access == Access::Write, ""}, object); });
    }
    void service() override {
        guarded(object.syscall_address(), [&] { serve_request(); });
    }

    void serve_request() {
        // The stub passes the address of the service block in r0, and the result goes back in the
        // same register. The block is copied to the host, so only the error field is ever written
        // back to the guest.
        uint32_t blk = cpu->reg(0);
        ServiceBlock sb;
        if (!memory.map().read(blk, &sb, sizeof sb)) {
            // The link register is given as the place of the fault, because the pc lies in the
            // stub that every service shares.
            uint32_t lr = cpu->reg(kRegLr);
            faults.set(Fault::Kind::Memory, blk, lr,
                       "service block " + hex8(blk) + " is not readable (" + memory.describe(blk) + ")");
            return;
        }
        ServiceRequest rq{sb.service, blk, sb.param1, sb.param2, sb.param3};
        // Counted before the request is answered, so requests taken by the override are in the
        // report too.
        if (tally[sb.service]++ == 0) tallied.push_back(sb.service);
        std::optional<ServiceAnswer> ans;
        // The override may decline by returning nothing, and the built-in service then answers.
        if (override_fn) ans = override_fn(rq);
        if (!ans) ans = services.serve(rq, *cur);
        cpu->set_reg(0, uint32_t(ans->result));
        // Without an error in the answer, the guest's error field keeps what it held.
        if (ans->error) {
            uint8_t error[4];
            put_le32(error, uint32_t(*ans->error));
            memory.write(blk + offsetof(ServiceBlock, error), error, 4);  // through the engine, should it be read-only
        }
    }

    // ---- calls ---------------------------------------------------------------------------
    // A call's arguments, wherever the caller keeps them.
    struct Args {
        // Borrowed, not owned: the words must stay valid until enter() has copied them into
        // registers and stack.
        const uint32_t *words;
        size_t size;
    };
    CallReport run(uint32_t entry, std::initializer_list<uint32_t> args) {
        return run(entry, Args{args.begin(), args.size()});
    }
    CallReport run(uint32_t entry, const std::vector<uint32_t> &args) {
        return run(entry, Args{args.data(), args.size()});
    }
    // Arguments past the fourth go on the stack; returns the call's sp.
    // A Thumb function (bit 0 set) is entered in Thumb state.
    uint32_t enter(uint32_t entry, Args args) {
        cpu->set_reg(kRegCpsr, kCallCpsr | (entry & 1 ? kCpsrThumb : 0));
        uint32_t sp = kStackTop;
        if (args.size > 4) {
            // Rounded up to 8 bytes, because the ARM calling convention wants sp 8-byte aligned at
            // a function's entry. Five arguments leave one stack word: 4 becomes 8, sp is
            // 0x7FFEFFF8 and the fifth argument lies at sp itself.
            sp -= uint32_t((args.size - 4) * 4 + 7) & ~7u;
            for (size_t i = 4; i < args.size; ++i) memory.map().write_u32(sp + uint32_t(4 * (i - 4)), args.words[i]);
        }
        // Registers without an argument are cleared, so a call does not see what the one before
        // left in r0 to r3.
        for (unsigned i = 0; i < 4; ++i) cpu->set_reg(i, i < args.size ? args.words[i] : 0);
        cpu->set_reg(kRegSp, sp);
        // A normal return jumps to this address, which is where the engine is told to end the run.
        cpu->set_reg(kRegLr, kStopAddress);
        // Bit 0 only selects the state, already set in CPSR: entry 0x8001 starts at pc 0x8000 in
        // Thumb state.
        cpu->set_reg(kRegPc, entry & ~1u);
        return sp;
    }

    // Runs to the stop address; a run that ends otherwise leaves a fault.
    void execute() {
        // The starting value matches neither test below, so when the engine throws, the catch
        // block's fault is the only one set here.
        RunEnd end = RunEnd::Stopped;
        try {
            end = cpu->run(kStopAddress, opt.instruction_budget);
        } catch (const std::runtime_error &e) {
            uint32_t pc = cpu->reg(kRegPc);
            faults.set(Fault::Kind::Cpu, pc, pc, e.what());
        }
        uint32_t pc = cpu->reg(kRegPc);
        if (end == RunEnd::Budget)
            faults.set(Fault::Kind::Budget, pc, pc,
                       "instruction budget of " + std::to_string(opt.instruction_budget) + " exhausted");
        if (end == RunEnd::Returned && pc != kStopAddress)
            faults.set(Fault::Kind::Cpu, pc, pc, "emulation stopped before the return");
    }

    // Empties the tally, into a report's counts if given one.
    void take_tally(ServiceCounts *into) {
        // With a null report the counts are dropped, which is how run() clears anything left over
        // before a call starts.
        for (uint8_t s : tallied) {
            if (into) (*into)[s] = tally[s];
            tally[s] = 0;
        }
        tallied.clear();
    }

    // An instruction already listed counts once more.
    static void note_unaligned(std::vector<UnalignedAccess> &list, UnalignedAccess u, const PluginObject &object) {
        for (UnalignedAccess &seen : list)
            if (seen.pc == u.pc && seen.store == u.store) return void(++seen.times);
        u.symbol = object.nearest_symbol(u.pc);
        list.push_back(std::move(u));
    }

    CallReport run(uint32_t entry, Args args) {
        CallReport report;
        run(report, entry, args);
        return report;
    }
    // Into a report that has seen no call, such as a read's.
    void run(CallReport &report, uint32_t entry, std::initializer_list<uint32_t> args) {
        run(report, entry, Args{args.begin(), args.size()});
    }
    void run(CallReport &report, uint32_t entry, Args args) {
        // Checked before anything is changed, so a nested call is refused without disturbing the
        // report, tally or heap accounting of the one that runs.
        if (in_call) throw std::logic_error("a plugin call is already running");
        cur = &report;
        faults.clear();
        take_tally(nullptr);
        memory.heap().begin_call(report.heap);
        in_call = true;
        uint32_t sp = enter(entry, args);
        // The registers and stack arguments are already in place, so the tool sees the state the
        // function starts with, and what it changes through the view reaches the call.
        if (debug) debug->call_started(entry, debug_view);
        execute();
        // Told while the call still counts as running, so the tool can inspect the stopped machine
        // but cannot swap the hooks.
        if (debug && faults.raised()) debug->stopped(*faults.fault(), debug_view);
        in_call = false;

        take_tally(&report.service_counts);
        report.fault = faults.fault();
        // After a fault r0 need not hold a return value, so -1 stands in; a caller must look at
        // fault to tell this from a function that returned -1.
        report.ret = faults.raised() ? -1 : int32_t(cpu->reg(0));
        report.instructions = cpu->instructions();
        uint32_t low = memory.lowest_touched();
        // Measured from the sp at entry, so stack arguments are not counted. With sp 0x7FFF0000
        // and the lowest word at 0x7FFEFF00, the peak is 256 bytes.
        report.peak_stack = low < sp ? sp - low : 0;
        // Must follow lowest_touched(), which finds the depth by the missing paint. Without
        // repainting, the next call would be charged with this one's depth.
        memory.paint_stack(std::min(low, sp));
        memory.heap().end_call();
        cur = nullptr;
        if (debug) debug->call_ended(report);
    }

    // Reads a function address from the table the object registered. The table is read from guest
    // memory each time, so the object's later changes to it take effect.
    uint32_t entry(unsigned offset, const char *name) {
        auto table = services.entry_table();
        if (!table) throw std::logic_error(std::string("no entry table registered (call init first) for ") + name);
        uint32_t a = 0;
        if (!memory.map().read_u32(*table + offset, a))
            throw std::runtime_error("entry table at " + hex8(*table) + " is not readable");
        return a;
    }
};

// ---- ServiceCounts -------------------------------------------------------------------------

ServiceCounts::ServiceCounts(ServiceCounts &&other) noexcept : more_(std::move(other.more_)), size_(other.size_) {
    // The array is copied whole, though it matters only while more_ is empty: entries live either
    // all in place or all in more_.
    std::copy(other.in_place_, other.in_place_ + kInPlace, in_place_);
    other.more_.clear();
    other.size_ = 0;
}

ServiceCounts &ServiceCounts::operator=(ServiceCounts &&other) noexcept {
    more_ = std::move(other.more_);
    std::copy(other.in_place_, other.in_place_ + kInPlace, in_place_);
    size_ = other.size_;
    other.more_.clear();
    other.size_ = 0;
    return *this;
}

ServiceCounts &ServiceCounts::operator=(const ServiceCounts &other) {
    if (this == &other) return *this;
    more_.clear();
    // Keeps the rule that more_ is filled exactly when there are more than kInPlace entries.
    if (other.size_ > kInPlace) more_.assign(other.begin(), other.end());
    else std::copy(other.begin(), other.end(), in_place_);
    size_ = other.size_;
    return *this;
}

ServiceCounts::const_iterator ServiceCounts::find(unsigned service) const {
    // The search relies on the entries being sorted by service number, which operator[] maintains.
    const_iterator it = std::lower_bound(begin(), end(), service, [](const value_type &v, unsigned s) { return v.first < s; });
    return it != end() && it->first == service ? it : end();
}

unsigned ServiceCounts::at(unsigned service) const {
    const_iterator it = find(service);
    if (it == end()) throw std::out_of_range("no calls of service " + std::to_string(service));
    return it->second;
}

unsigned &ServiceCounts::operator[](unsigned service) {
    value_type *first = data(), *last = first + size_;
    value_type *it = std::lower_bound(first, last, service, [](const value_type &v, unsigned s) { return v.first < s; });
    if (it != last && it->first == service) return it->second;
    const size_t at = size_t(it - first);
    // The array is full, so all entries move to the vector before the new one is inserted there.
    // The position was saved as an index because the iterator still points into the array.
    if (size_ == kInPlace) more_.assign(first, last);
    if (!more_.empty()) {
        more_.insert(more_.begin() + ptrdiff_t(at), value_type{service, 0});
    } else {
        // Copied from the back because the ranges overlap. Adding 13 to entries 12 and 15 moves 15
        // up one place and puts 13 at index 1.
        std::copy_backward(first + at, last, last + 1);
        in_place_[at] = {service, 0};
    }
    ++size_;
    // data() is asked again since the storage may have just changed. The reference holds only
    // until another service is added.
    return data()[at].second;
}

// ---- Machine -------------------------------------------------------------------------------

namespace {
StandingDebugHooks &program_debug_hooks() {
    static StandingDebugHooks hooks;
    return hooks;
}
}  // namespace

// A machine takes its hooks from its own options when it is constructed, so setting this does not
// change one that already exists.
void set_standing_debug_hooks(StandingDebugHooks hooks) { program_debug_hooks() = std::move(hooks); }
StandingDebugHooks standing_debug_hooks() { return program_debug_hooks(); }

Machine::Machine(const PluginObject &object, HostOptions options) : impl_(std::make_unique<Impl>(object, options)) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which only this source
// file has.
Machine::~Machine() = default;

const PluginObject &Machine::object() const { return impl_->object; }
const HostOptions &Machine::options() const { return impl_->opt; }
// GuestMemory refers to these same options, so the new capacity applies from the next read.
void Machine::set_record_capacity(uint32_t bytes) { impl_->opt.record_capacity = bytes; }
void Machine::set_heap_selection(int32_t answer) { impl_->opt.heap_selection = answer; }
void Machine::set_fstat_result(int32_t answer) { impl_->opt.fstat_result = answer; }
void Machine::set_fstat_size(uint32_t size) { impl_->opt.fstat_size = size; }
std::string Machine::engine_name() const { return impl_->cpu->name(); }

CallReport Machine::call(uint32_t guest_address, const std::vector<uint32_t> &args) {
    return impl_->run(guest_address, args);
}
CallReport Machine::call(const std::string &symbol, const std::vector<uint32_t> &args) {
    return impl_->run(symbol_address(symbol), args);
}

uint32_t Machine::symbol_address(const std::string &name) const {
    // The syscall entry has an address of its own in the object, so it is answered before the
    // symbol table is searched.
    if (name == QUARLO_SYSCALL_SYMBOL) return impl_->object.syscall_address();
    auto s = impl_->object.symbol(name);
    if (!s || !s->defined) throw std::out_of_range("no symbol '" + name + "' in the object");
    return s->guest_address;
}

CallReport Machine::init() {
    // Dropped first, so that registered() afterwards tells whether this init registered a table
    // and not an earlier one.
    impl_->services.forget_entry_table();
    return impl_->run(impl_->object.descriptor().init, {impl_->opt.host_context});
}

uint32_t Machine::record_capacity_for(uint32_t read_bytes, int32_t char_size) const {
    return impl_->memory.capacity_for(read_bytes, char_size);
}

ReadReport Machine::data_edit(const std::vector<uint8_t> &data, int32_t char_size, uint8_t code_id) {
    if (char_size < 1) throw std::invalid_argument("char_size must be 1 or 2");
    // The division drops an incomplete character: 5 bytes of size 2 are announced as 2 characters,
    // though all 5 bytes are placed in the buffer.
    return data_edit_record(data, int32_t(data.size()) / char_size, char_size, code_id);
}

ReadReport Machine::data_edit_record(const std::vector<uint8_t> &data, int32_t count, int32_t char_size,
                                     uint8_t code_id) {
    Impl &m = *impl_;
    // Throws when no init has registered a table, before the record or its buffer is touched.
    uint32_t fn = m.entry(offsetof(EntryTable, data_edit), "data_edit");
    if (data.size() > kRecordDataMax)
        throw std::invalid_argument("read of " + std::to_string(data.size()) + " bytes is too long");
    GuestMemory &memory = m.memory;
    uint32_t cap = memory.capacity_for(uint32_t(data.size()), char_size);
    if (data.size() > cap)
        throw std::invalid_argument("read of " + std::to_string(data.size()) +
                                    " bytes exceeds the record capacity of " + std::to_string(cap));
    // Comes before the buffer's addresses are taken, because the buffer ends at a fixed address
    // and its start moves with the capacity: 0x100 bytes start at 0x10FFFF00.
    memory.set_capacity(cap);
    uint8_t *buf = memory.data_host();
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!data.empty()) std::memcpy(buf, data.data(), data.size());
    ScanDataRecord rec{};
    rec.host_word = 0;
    rec.data = memory.data_address();
    rec.char_count = count;
    rec.char_size = char_size;
    rec.code_id = code_id;
    // The whole page is cleared, so nothing an earlier call wrote around the record is seen by
    // this one.
    std::memset(memory.record_host(), 0, kPage);
    std::memcpy(memory.record_host(), &rec, sizeof rec);

    ReadReport r;
    m.run(r, fn, {kRecordBase});
    // The record is read back because the plugin reports its new length there.
    std::memcpy(&rec, memory.record_host(), sizeof rec);
    r.char_count = rec.char_count;
    int64_t n = int64_t(rec.char_count) * char_size;
    // The count comes from the guest and may be anything, so it is held within the buffer. With a
    // capacity of 64, 100 characters of size 2 give 200, cut to 64, and a negative count gives 0.
    n = std::max<int64_t>(0, std::min<int64_t>(n, cap));
    r.data.assign(buf, buf + n);
    // Compares the count and the bytes sent in. A change beyond the original data, or to another
    // field of the record, does not show here.
    r.record_changed = rec.char_count != count || !std::equal(data.begin(), data.end(), buf);
    return r;
}

CallReport Machine::processing_barcode(const std::string &text) {
    return processing_barcode(std::vector<uint8_t>(text.begin(), text.end()), int32_t(text.size()));
}
// The length is passed on as given and need not match the text, so a caller can try the plugin
// with a length that disagrees.
CallReport Machine::processing_barcode(const std::vector<uint8_t> &text, int32_t length) {
    uint32_t fn = impl_->entry(offsetof(EntryTable, processing_barcode), "processing_barcode");
    uint32_t at = impl_->memory.place_text(text);
    return impl_->run(fn, {at, uint32_t(length)});
}
CallReport Machine::get_version() {
    return impl_->run(impl_->entry(offsetof(EntryTable, get_version), "get_version"), {0});
}
CallReport Machine::reserved_entry(const std::string &text) {
    uint32_t fn = impl_->entry(offsetof(EntryTable, reserved_entry), "reserved_entry");
    uint32_t at = impl_->memory.place_text(std::vector<uint8_t>(text.begin(), text.end()));
    return impl_->run(fn, {at});
}
CallReport Machine::cleanup() {
    uint32_t fn = impl_->object.descriptor().cleanup;
    // An object without a cleanup function gets an empty report, and nothing runs.
    if (!fn) return CallReport{};
    return impl_->run(fn, {});
}
bool Machine::registered() const { return impl_->services.entry_table().has_value(); }
std::optional<uint32_t> Machine::entry_table() const { return impl_->services.entry_table(); }

std::optional<CallReport> Machine::flush_console() {
    if (!impl_->fflush) return std::nullopt;
    // A null stream asks C's fflush to flush every open output stream.
    return impl_->run(*impl_->fflush, {0});
}
std::string Machine::console_total() const { return impl_->services.console(); }
uint64_t Machine::console_total_dropped() const { return impl_->services.console_dropped(); }

void Machine::set_heap_refusal(HeapRefusal refusal) { impl_->memory.heap().set_refusal(refusal); }
void Machine::set_service_override(ServiceOverride override_fn) { impl_->override_fn = std::move(override_fn); }
HeapStats Machine::heap_totals() const {
    HeapStats t = impl_->memory.heap().totals();
    // The host heap knows nothing of the local heap's growth, so that total is added from the
    // services.
    t.sbrk_total = impl_->services.sbrk_total();
    return t;
}

std::vector<uint8_t> Machine::read(uint32_t guest_address, uint32_t size) const {
    std::vector<uint8_t> out(size);
    if (!impl_->memory.map().read(guest_address, out.data(), size))
        throw std::out_of_range("guest memory " + hex8(guest_address) + "+" + std::to_string(size) +
                                " is not mapped");
    return out;
}
void Machine::write(uint32_t guest_address, const std::vector<uint8_t> &bytes) {
    write_bytes(guest_address, bytes.data(), uint32_t(bytes.size()));
}
uint32_t Machine::read_word(uint32_t guest_address) const {
    uint32_t v = 0;
    if (!impl_->memory.map().read_u32(guest_address, v))
        throw std::out_of_range("guest memory " + hex8(guest_address) + "+4 is not mapped");
    return v;
}
void Machine::write_word(uint32_t guest_address, uint32_t v) {
    uint8_t b[4];
    put_le32(b, v);
    write_bytes(guest_address, b, 4);
}
void Machine::write_byte(uint32_t guest_address, uint8_t v) { write_bytes(guest_address, &v, 1); }
void Machine::write_bytes(uint32_t guest_address, const uint8_t *bytes, uint32_t size) {
    // An empty write succeeds at any address, since the memory is not consulted.
    if (size == 0) return;
    if (!impl_->memory.write(guest_address, bytes, size))
        throw std::out_of_range("guest memory " + hex8(guest_address) + "+" + std::to_string(size) +
                                " is not mapped");
}
uint32_t Machine::scratch(uint32_t size) { return impl_->memory.scratch(size); }
uint32_t Machine::cpu_register(unsigned n) const {
    if (n > kRegCpsr) throw std::out_of_range("no register " + std::to_string(n));
    return impl_->cpu->reg(n);
}
void Machine::set_cpu_register(unsigned n, uint32_t value) {
    if (n > kRegCpsr) throw std::out_of_range("no register " + std::to_string(n));
    // enter() sets r0 to r3, sp, lr, pc and CPSR for every call, so a value put there beforehand
    // is lost; it leaves the other registers as set here.
    impl_->cpu->set_reg(n, value);
}

void Machine::set_debug_hooks(DebugHooks *hooks) { impl_->set_debug_hooks(hooks); }

}  // namespace scanhost
