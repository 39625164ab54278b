// The emulated machine: memory map, guards, instruction budget, calls into
// the plugin and the host services behind quarlo_syscall.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <deque>
#include <cstring>
#include <sstream>

#include "hex.h"
#include "scanhost/debug_hooks.h"
#include "image_impl.h"
#include "quarlo_contract.h"

namespace scanhost {
namespace {

using namespace layout;

// Error numbers as the guest sees them in the service block's error field. They are spelled out
// here instead of coming from the host's errno.h, whose values can differ; ENOSYS is 38 on Linux,
// for example.
constexpr int32_t kEBADF = 9, kENOMEM = 12, kEFAULT = 14, kEINVAL = 22, kENOSYS = 88;
// Fill word for stack that no call has used. lowest_touched takes a word that still holds this
// value as untouched, so a guest word that happens to equal it is not counted.
constexpr uint32_t kStackPaint = 0x5AC3A55Cu;
constexpr uint32_t kTextArea = 0x10000;   // room for a menu / entry text
constexpr uint32_t kMaxWrite = 1u << 20;  // largest console write the host accepts at once

// The sum is made in 64 bits, so a value close to 2^32 does not wrap before the division.
// round_up(13, 8) is 20 / 8 * 8 = 16, a multiple stays as it is, and 0 stays 0. The unit must not
// be 0.
uint32_t round_up(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

// A block of guest memory backed by host memory that the host can read directly.
struct HostBuffer {
    // Mapped by pointer, so guest stores show up here without a copy. The memory must stay in
    // place for as long as the engine maps it.
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t base = 0, size = 0;
};

// A host-heap slot: pages of its own with an unmapped guard page after them.
// A block sits at the end of its slot, so that the first byte past it faults.
// Slots stay mapped (mapping costs far more than a call); a released block
// is poisoned and its slot rests in a quarantine before it serves again.
struct Slot {
    // map_size leaves out the guard page that follows; code that walks the address space has to
    // add kPage itself.
    uint32_t map_base = 0, map_size = 0;
    std::unique_ptr<uint8_t[]> bytes;
    bool live = false;
    uint32_t address = 0, size = 0;  // the block, current or last
    // Order number of the latest placement in this slot. run compares it with call_serial to tell
    // blocks taken in the current call from older ones.
    uint64_t serial = 0;
    uint8_t *block() { return bytes.get() + (address - map_base); }
    // The bytes between the block's end and the guard page (alignment slack).
    uint8_t *tail() { return block() + size; }
    // A 13-byte block is placed 16 bytes before the end of the slot, which leaves a tail of 3
    // bytes; a size that is a multiple of 8 leaves none.
    uint32_t tail_size() const { return map_base + map_size - address - size; }
};

constexpr uint8_t kReleasedPoison = 0xDD;
constexpr uint8_t kTailCanary = 0xFB;  // fills a block's alignment slack; a change is a short overrun
// Reuse starts when more than this many slots of one size are free, so the ninth release makes the
// oldest one available and eight go on resting.
constexpr size_t kQuarantine = 8;         // free slots of a size that rest before one is reused
constexpr uint32_t kStackGrowth = 0x4000;  // the stack is mapped on demand in steps of this

}  // namespace

// All state of one emulated machine. run sets up a guest call and collects its report; while the
// guest runs, Unicorn calls the static hooks, which get this object as their user pointer and
// either serve a request or record a fault and stop the engine. The object must therefore not move
// once the hooks are in.
struct Machine::Impl {
    PluginImage image;
    HostOptions opt;
    uc_engine *uc = nullptr;
    uc_hook hooks[5] = {};
    // Status register every call starts with, read once in the constructor with the Thumb bit
    // cleared.
    uint32_t cpsr0 = 0;

    // record, data and text are mapped whole by map_buffer. stack and local get their host memory
    // at once, but their pages are mapped piece by piece as the guest needs them.
    HostBuffer stack, record, data, text, local;
    uint32_t data_start = 0;
    // stack_base is the lowest address the stack may reach, stack_mapped_low the lowest one mapped
    // so far. An access between the two makes the stack grow; one below stack_base is a fault.
    uint32_t stack_base = 0, stack_mapped_low = 0;
    // Length of the last placed text with its closing zero, counted back from the end of the text
    // area, so that place_text clears just that part.
    uint32_t text_used = 0;

    // Per-call state.
    CallReport *cur = nullptr;
    uint64_t count = 0;
    std::optional<Fault> fault;
    bool in_call = false;

    // Services.
    std::string console;
    // Guest address of the plugin's entry table. The registration service sets it during a call
    // and Machine::init clears it; the entry points other than init and cleanup are looked up
    // through it.
    std::optional<uint32_t> entry_table;
    // Slots are not erased, and a std::map keeps its elements in place, so Slot pointers stay
    // valid across later placements. The ordering lets a lookup step back from upper_bound to the
    // one slot that can hold an address.
    std::map<uint32_t, Slot> slots;                      // by map_base
    std::map<uint32_t, std::deque<uint32_t>> free_slots;  // by map_size: map_base, oldest first
    std::vector<uint32_t> released_in_call;               // map_base of blocks released in the current call
    // First address not yet given to a slot. It only moves up, by the slot's size plus one guard
    // page; released slots come back through free_slots instead.
    uint32_t heap_cursor = kHostHeapBase;
    uint64_t serial = 0, call_serial = 0;
    HeapStats totals;
    HeapRefusal refusal;
    unsigned heap_requests = 0;
    // local_mapped_end is brk rounded up to a page, and svc_sbrk keeps the two in step. Bytes
    // between them are mapped although they lie past the break.
    uint32_t brk = kLocalHeapBase, local_mapped_end = kLocalHeapBase;
    ServiceOverride override_fn;
    uint32_t scratch_cursor = kScratchBase;

    // ---- debug hook point: GDB stub, coverage, profiles ----------------------------
    struct Access : DebugAccess {
        Impl &m;
        explicit Access(Impl &m) : m(m) {}
        static int uc_reg(unsigned n) {
            // Indexed by the debug interface's register number: 0 to 15 are r0 to pc, 16 is the
            // status register. Callers check n against kRegCount first, as there is no check here.
            static const int regs[kRegCount] = {
                UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
                UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR};
            return regs[n];
        }
        uint32_t reg(unsigned n) override { return n < kRegCount ? m.reg(uc_reg(n)) : 0; }
        void set_reg(unsigned n, uint32_t v) override {
            // An unchanged value is not written, because in Unicorn a write to pc from inside a
            // hook breaks off the running block even when the value is the same.
            if (n < kRegCount && reg(n) != v) m.set_reg(uc_reg(n), v);
        }
        bool read_memory(uint32_t a, void *out, uint32_t n) override { return m.guest_read(a, out, n); }
        bool write_memory(uint32_t a, const void *in, uint32_t n) override {
            if (!m.guest_write(a, in, n)) return false;
            // Code already translated from these bytes would go on running in its old form, for
            // instance after a debugger plants a breakpoint. The end is summed in 64 bits so that
            // a range at the top of the address space does not wrap.
            uc_ctl_remove_cache(m.uc, a, uint64_t(a) + n);
            return true;
        }
    } access{*this};
    DebugHooks *debug = nullptr;
    uc_hook debug_hook = 0;
    static void on_code(uc_engine *, uint64_t address, uint32_t, void *user) {
        auto *m = static_cast<Impl *>(user);
        // The hook stays installed after the debug hooks are set to null, so the pointer has to be
        // tested for each instruction.
        if (m->debug) m->debug->instruction(uint32_t(address), m->access);
    }

    // ---- memory helpers -------------------------------------------------------
    void map_buffer(HostBuffer &b, uint32_t base, uint32_t size, uint32_t prot) {
        // The trailing parentheses zero the memory. The engine keeps the raw pointer handed to it
        // below, so the buffer must not be reset once it is mapped.
        b.bytes.reset(new uint8_t[size]());
        b.base = base;
        b.size = size;
        check(uc_mem_map_ptr(uc, base, size, prot, b.bytes.get()), "map " + hex8(base));
    }
    // Turns an engine error into an exception. grow_stack and heap_place test the code themselves
    // instead: they run inside a hook, and an exception from there would have to pass through
    // Unicorn's C frames.
    static void check(uc_err e, const std::string &what) {
        if (e != UC_ERR_OK) throw std::runtime_error("emulator: " + what + ": " + uc_strerror(e));
    }
    bool guest_read(uint32_t a, void *out, uint32_t n) { return uc_mem_read(uc, a, out, n) == UC_ERR_OK; }
    bool guest_write(uint32_t a, const void *in, uint32_t n) { return uc_mem_write(uc, a, in, n) == UC_ERR_OK; }
    // Puts the word together byte by byte as little-endian, whatever the host's own order is. On
    // failure v keeps its old value.
    bool read_u32(uint32_t a, uint32_t &v) {
        uint8_t b[4];
        if (!guest_read(a, b, 4)) return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool write_u32(uint32_t a, uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return guest_write(a, b, 4);
    }
    uint32_t reg(int r) {
        uint32_t v = 0;
        uc_reg_read(uc, r, &v);
        return v;
    }
    void set_reg(int r, uint32_t v) { uc_reg_write(uc, r, &v); }

    // What a guest address is, for reports.
    std::string describe(uint32_t a) const {
        // The tests run from specific to general and the first match wins. Guard pages are named
        // after the region they protect, so that a report says how far an access went past the end
        // instead of just calling the address unmapped.
        const auto &im = *image.impl;
        if (a >= kImageBase && a < im.image_end) {
            std::string s = image.nearest_symbol(a);
            return s.empty() ? "image " + hex(a - kImageBase) : s;
        }
        if (a < kPage) return "null pointer + " + hex(a);
        if (a >= data_start && a < kRecordDataEnd)
            return "record data + " + std::to_string(a - data_start);
        if (a >= kRecordDataEnd && a < kRecordDataEnd + kPage)
            return std::to_string(a - kRecordDataEnd) + " bytes past the end of the record's data buffer (capacity " +
                   std::to_string(opt.record_capacity) + ")";
        if (a >= kRecordBase && a < kRecordBase + kPage) return "ScanDataRecord + " + std::to_string(a - kRecordBase);
        if (a >= text.base && a < kTextEnd) return "entry text + " + std::to_string(a - text.base);
        if (a >= kTextEnd && a < kTextEnd + kPage)
            return std::to_string(a - kTextEnd) + " bytes past the end of the entry text";
        if (a >= kHostHeapBase && a < kHostHeapEnd) {
            // upper_bound gives the first slot that starts above the address, so only the slot
            // before it can contain the address or own the guard page it falls in.
            auto it = slots.upper_bound(a);
            if (it != slots.begin()) {
                const Slot &b = std::prev(it)->second;
                uint32_t end = b.address + b.size;
                std::string what = "host-heap block " + hex8(b.address) + " (" + std::to_string(b.size) + " bytes" +
                                   (b.live ? ")" : ", released)");
                if (a < b.map_base + b.map_size + kPage) {
                    // Release is tested first, since an access to a released slot is described as
                    // use after release wherever in the slot it falls. The offset is signed
                    // because the address can lie before the block.
                    if (!b.live) return "use after release: " + what + " + " + std::to_string(int64_t(a) - b.address);
                    // The count starts at 0: for a 16-byte block, address + 16 is reported as 0
                    // bytes past the end.
                    if (a >= end) return std::to_string(a - end) + " bytes past the end of " + what;
                    if (a < b.address) return std::to_string(b.address - a) + " bytes before " + what;
                    return what + " + " + std::to_string(a - b.address);
                }
            }
            return "host heap, no block";
        }
        if (a >= kLocalHeapBase && a < kLocalHeapBase + opt.local_heap_bytes + kPage)
            return a < brk ? "local heap + " + hex(a - kLocalHeapBase)
                           : "local heap, " + std::to_string(a - brk) + " bytes past the break";
        if (a >= stack_base - kPage && a < stack_base) return "stack overflow (guard below the stack)";
        if (a >= stack_base && a < kStackTop) return "stack";
        if (a >= kScratchBase && a < kLocalHeapBase) return "host scratch";
        return "unmapped";
    }

    // See Fault::caller. Plugin code keeps no frame pointer, so the caller is
    // the first word in LR or on the stack that returns just after a BL whose
    // target is the start of the faulting function.
    uint32_t likely_caller(uint32_t pc) {
        // The nearest symbol can carry an offset after a plus sign, which is cut off for the
        // lookup. Without a plus sign, find returns npos and substr keeps the whole name.
        std::string name = image.nearest_symbol(pc);
        auto function = image.symbol(name.substr(0, name.find('+')));
        if (!function || !function->function) return 0;
        // LR comes first because a function that has made no call of its own still holds its
        // return address there. Otherwise the address is likely to have been saved on the stack.
        std::vector<uint32_t> candidates{reg(UC_ARM_REG_LR)};
        uint32_t sp = reg(UC_ARM_REG_SP), w = 0;
        // Looks at up to 64 words, 256 bytes, upward from sp and stops at the first one that
        // cannot be read.
        for (uint32_t i = 0; i < 64 && read_u32(sp + 4 * i, w); ++i) candidates.push_back(w);
        for (uint32_t a : candidates) {
            uint32_t insn = 0;
            // Code runs from the image's base to the quarlo_syscall stub.
            if (a < kImageBase + 4 || a > image.syscall_address() || (a & 3) || !read_u32(a - 4, insn)) continue;
            // Bits 27 to 24 equal to 1011 mark a BL. A condition field of 0xF would make the same
            // pattern a BLX, which is left out.
            bool bl = (insn & 0x0F000000u) == 0x0B000000u && insn >> 28 != 0xF;
            // The BL sits at a - 4 and ARM counts its offset from 8 bytes further on, hence a + 4.
            // Shifting left by 8 brings the sign of the 24-bit field to the top, and the signed
            // shift right by 6 leaves the field times 4. For 0xEBFFFFFE the offset is -8, so the
            // target is a - 4, the BL itself.
            uint32_t target = a + 4 + uint32_t(int32_t(insn << 8) >> 6);
            if (bl && target == (function->guest_address & ~1u)) return a;
        }
        return 0;
    }

    // Records why the call failed. It has to run while the registers still show the point of
    // failure, because likely_caller reads LR and SP.
    void set_fault(Fault::Kind kind, uint32_t address, uint32_t pc, std::string message) {
        // The first fault of a call is kept; anything reported after it is a consequence of
        // stopping.
        if (fault) return;
        Fault f;
        f.kind = kind;
        f.address = address;
        f.pc = pc;
        f.symbol = describe(address);
        f.pc_symbol = image.nearest_symbol(pc);
        f.caller = likely_caller(pc);
        f.caller_symbol = f.caller ? image.nearest_symbol(f.caller) : "";
        std::string at = " at pc " + hex8(pc) + (f.pc_symbol.empty() ? "" : " (" + f.pc_symbol + ")");
        if (f.caller) at += ", called from " + hex8(f.caller) + " (" + f.caller_symbol + ")";
        f.message = message + at;
        fault = std::move(f);
    }

    // ---- hooks ------------------------------------------------------------------
    static void on_block(uc_engine *uc, uint64_t address, uint32_t size, void *user) {
        auto *m = static_cast<Impl *>(user);
        // Charges a whole block on entry, before it runs, at 4 bytes for an ARM instruction. With
        // a budget of 100 and a count of 98, a block of 20 bytes brings the count to 103 and the
        // call stops there without running it.
        m->count += size / 4;
        if (m->count > m->opt.instruction_budget) {
            m->set_fault(Fault::Kind::Budget, uint32_t(address), uint32_t(address),
                         "instruction budget of " + std::to_string(m->opt.instruction_budget) + " exhausted");
            uc_emu_stop(uc);
        }
    }

    static bool on_invalid(uc_engine *uc, uc_mem_type type, uint64_t address, int size, int64_t, void *user) {
        auto *m = static_cast<Impl *>(user);
        uint32_t a = uint32_t(address);
        // An access to stack that is reserved but not yet mapped is no fault. The pages are mapped
        // and the return of true makes Unicorn carry out the access again.
        if ((type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED) && a >= m->stack_base &&
            a < m->stack_mapped_low && m->grow_stack(a))
            return true;
        const char *what = "access to";
        switch (type) {
        case UC_MEM_READ_UNMAPPED: what = "read of unmapped"; break;
        case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped"; break;
        case UC_MEM_FETCH_UNMAPPED: what = "jump to unmapped"; break;
        case UC_MEM_WRITE_PROT: what = "write to read-only"; break;
        case UC_MEM_READ_PROT: what = "read of protected"; break;
        case UC_MEM_FETCH_PROT: what = "jump to non-code"; break;
        default: break;
        }
        uint32_t pc = m->reg(UC_ARM_REG_PC);
        // On a failed jump the target itself is reported as the pc, not the content of the pc
        // register.
        if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) pc = a;
        m->set_fault(Fault::Kind::Memory, a, pc,
                     std::string("memory fault: ") + what + " " + hex8(a) + " (" + std::to_string(size) +
                         " bytes; " + m->describe(a) + ")");
        uc_emu_stop(uc);
        return false;
    }

    static void on_interrupt(uc_engine *uc, uint32_t intno, void *user) {
        auto *m = static_cast<Impl *>(user);
        // Indexed by QEMU's ARM exception numbers, which start at 1. The number 0 and those from 8
        // up are reported as plain numbers.
        static const char *names[] = {"", "undefined instruction", "software interrupt (svc)", "prefetch abort",
                                      "data abort", "interrupt", "fast interrupt", "breakpoint"};
        std::string what = intno < 8 && intno ? names[intno] : "exception " + std::to_string(intno);
        uint32_t pc = m->reg(UC_ARM_REG_PC);
        m->set_fault(Fault::Kind::Cpu, pc, pc, "cpu: " + what);
        uc_emu_stop(uc);
    }

    static bool on_insn_invalid(uc_engine *uc, void *user) {
        auto *m = static_cast<Impl *>(user);
        uint32_t pc = m->reg(UC_ARM_REG_PC);
        m->set_fault(Fault::Kind::Cpu, pc, pc, "cpu: invalid instruction");
        uc_emu_stop(uc);
        return false;
    }

    // Runs when the guest reaches the quarlo_syscall stub, before the stub's own instruction. The
    // answer goes into r0, and the stub's return then hands it to the plugin as the result of an
    // ordinary function call.
    static void on_syscall(uc_engine *uc, uint64_t, uint32_t, void *user) {
        auto *m = static_cast<Impl *>(user);
        uint32_t blk = m->reg(UC_ARM_REG_R0);
        uint8_t raw[sizeof(ServiceBlock)];
        if (!m->guest_read(blk, raw, sizeof raw)) {
            // The pc would only name the stub, so the fault is placed at LR, the point in the
            // plugin that the service call returns to.
            m->set_fault(Fault::Kind::Memory, blk, m->reg(UC_ARM_REG_LR),
                         "service block " + hex8(blk) + " is not readable (" + m->describe(blk) + ")");
            uc_emu_stop(uc);
            return;
        }
        ServiceBlock sb;
        // Copied as raw bytes, so the host's ServiceBlock must have the guest's field layout and
        // byte order.
        std::memcpy(&sb, raw, sizeof sb);
        ServiceRequest rq{sb.service, blk, sb.param1, sb.param2, sb.param3};
        ++m->cur->service_counts[rq.service];
        std::optional<ServiceAnswer> ans;
        // An override sees each request first. If it gives no answer, the built-in service handles
        // the request; the request has been counted in both cases.
        if (m->override_fn) ans = m->override_fn(rq);
        if (!ans) ans = m->serve(rq);
        m->set_reg(UC_ARM_REG_R0, uint32_t(ans->result));
        // Written only when the answer carries an error number; otherwise the guest's field keeps
        // what it held.
        if (ans->error) m->write_u32(blk + offsetof(ServiceBlock, error), uint32_t(*ans->error));
    }

    // ---- services ---------------------------------------------------------------------
    ServiceAnswer serve(const ServiceRequest &rq) {
        switch (rq.service) {
        case QUARLO_SVC_WRITE: return svc_write(rq);
        case QUARLO_SVC_ISATTY: return {opt.isatty_result, std::nullopt};
        case QUARLO_SVC_MALLOC: return {int32_t(heap_take(rq.param1, false)), std::nullopt};
        case QUARLO_SVC_CALLOC: {
            // Multiplied in 64 bits: 0x10000 elements of 0x10000 bytes would wrap to 0 in 32 bits
            // and look like a tiny request. Such a product is refused, yet it still counts as a
            // heap request so that the numbering for HeapRefusal holds.
            uint64_t n = uint64_t(rq.param1) * rq.param2;
            if (n > 0xFFFFFFFFu) {
                heap_request();
                ++cur->heap.refused, ++totals.refused;
                return {0, std::nullopt};
            }
            return {int32_t(heap_take(uint32_t(n), true)), std::nullopt};
        }
        case QUARLO_SVC_FREE:
            // Releasing null does nothing and is not recorded as a bad release, as C's free allows
            // it.
            if (rq.param1) heap_release(rq.param1);
            return {0, std::nullopt};
        case QUARLO_SVC_REALLOC: return {int32_t(heap_resize(rq.param1, rq.param2)), std::nullopt};
        case QUARLO_SVC_REGISTER_APIS:
            if (!opt.accept_registration) return {1, std::nullopt};
            entry_table = rq.param2;
            return {0, std::nullopt};
        case QUARLO_SVC_BEEP_LED_IO: svc_beep(rq); return {0, std::nullopt};
        case QUARLO_SVC_SBRK: return svc_sbrk(int32_t(rq.param1));
        case QUARLO_SVC_HEAP_SELECT: return {opt.heap_selection, std::nullopt};
        case QUARLO_SVC_FSTAT:
            // The size is stored before the configured result is looked at, so a failing answer
            // leaves it in the guest's memory too. An address that cannot be written gives kEFAULT
            // whatever the configured result is.
            if (!write_u32(rq.param2, opt.fstat_size)) return {-1, kEFAULT};
            if (opt.fstat_result == -1) return {-1, opt.fstat_error};
            return {opt.fstat_result, std::nullopt};
        default:
            cur->unserved.push_back({rq.service, rq.param1, rq.param2, rq.param3});
            return {-1, kENOSYS};
        }
    }

    ServiceAnswer svc_write(const ServiceRequest &rq) {
        if (rq.param1 != 1 && rq.param1 != 2) return {-1, kEBADF};
        // Tested before the string is made, so that a wild length from the guest does not turn
        // into a huge host allocation.
        if (rq.param3 > kMaxWrite) return {-1, kEINVAL};
        std::string bytes(rq.param3, '\0');
        // A write of no bytes does not touch the address, so it succeeds even with null.
        if (rq.param3 && !guest_read(rq.param2, bytes.data(), rq.param3)) return {-1, kEFAULT};
        cur->console += bytes;
        console += bytes;
        return {int32_t(rq.param3), std::nullopt};
    }

    void svc_beep(const ServiceRequest &rq) {
        SequencePlayed s;
        s.address = rq.param1;
        s.mode = rq.param2;
        uint32_t w = 0;
        // Lead word, then (duration, tone) pairs; a duration of 0 closes the sequence.
        for (unsigned i = 0; i < 2 + 2 * 32 && read_u32(rq.param1 + 4 * i, w); ++i) {
            // The word is stored before the test, so the closing 0 is part of the report. Index 0
            // is the lead word and odd indexes are durations. The limit of 66 words is the lead
            // word, 32 pairs and a closing 0.
            s.words.push_back(w);
            if (i % 2 == 1 && w == 0) break;
        }
        s.name = hex8(rq.param1);
        // Several symbols can share the address. A global one ends the search and gives the name;
        // with local ones only, the last match stays. Without a match the hex address serves as
        // the name.
        for (const auto &sym : image.symbols())
            if (sym.defined && !sym.function && sym.guest_address == rq.param1) {
                s.name = sym.name;
                if (sym.global) break;
            }
        cur->sequences.push_back(std::move(s));
    }

    ServiceAnswer svc_sbrk(int32_t incr) {
        uint32_t prev = brk;
        // Computed in signed 64 bits, so that a large step up or down cannot wrap past the limits
        // tested next. A refused step leaves the break where it was.
        int64_t next = int64_t(brk) + incr;
        if (next < kLocalHeapBase || next > int64_t(kLocalHeapBase) + opt.local_heap_bytes) return {-1, kENOMEM};
        uint32_t need = round_up(uint64_t(next), kPage);
        if (need > local_mapped_end) {
            uc_mem_map_ptr(uc, local_mapped_end, need - local_mapped_end, UC_PROT_READ | UC_PROT_WRITE,
                           local.bytes.get() + (local_mapped_end - kLocalHeapBase));
            local_mapped_end = need;
        } else if (need < local_mapped_end) {
            // Pages wholly above the new break are taken away so that stale pointers into them
            // fault. Their host memory is cleared, so they read as zero if the break rises again.
            uc_mem_unmap(uc, need, local_mapped_end - need);
            std::memset(local.bytes.get() + (need - kLocalHeapBase), 0, local_mapped_end - need);
            local_mapped_end = need;
        }
        brk = uint32_t(next);
        cur->heap.sbrk_total += incr;
        totals.sbrk_total += incr;
        return {int32_t(prev), std::nullopt};
    }

    // ---- host heap ---------------------------------------------------------------------
    bool heap_request() {
        // Counts refused requests as well. The number starts at 1 after set_heap_refusal, so an
        // nth of 3 refuses the third request from then on.
        ++heap_requests;
        return refusal.every || (refusal.nth && *refusal.nth == heap_requests);
    }
    void refused() { ++cur->heap.refused, ++totals.refused; }

    uint32_t heap_take(uint32_t size, bool zero) {
        if (heap_request() || totals.live_bytes + size > opt.host_heap_bytes) return refused(), 0;
        // A fill of -1 leaves the zeros that heap_place writes, which is what calloc needs.
        // Without zeroing, malloc_fill shows up in the block, so that reads of uninitialised
        // memory stand out.
        uint32_t a = heap_place(size, zero ? -1 : opt.malloc_fill);
        if (!a) return refused(), 0;
        return a;
    }

    // A released block whose poison changed was written after its release.
    void check_poison(Slot &s) {
        // Relies on the slot keeping its address and size after release. One changed byte is
        // enough, and the block is then listed once for this check.
        const uint8_t *b = s.block();
        for (uint32_t i = 0; i < s.size; ++i)
            if (b[i] != kReleasedPoison) {
                cur->heap.written_after_release.push_back(s.address);
                totals.written_after_release.push_back(s.address);
                return;
            }
    }

    // Blocks end on an 8-byte boundary before their guard page; an overrun
    // of fewer than 8 bytes lands in the slack and is found on release.
    void check_tail(Slot &s) {
        const uint8_t *t = s.tail();
        for (uint32_t i = 0; i < s.tail_size(); ++i)
            if (t[i] != kTailCanary) {
                cur->heap.written_past_end.push_back(s.address);
                totals.written_past_end.push_back(s.address);
                return;
            }
    }

    uint32_t heap_place(uint32_t size, int fill) {
        // A size of 0 stays 0, which puts the block's address at the start of the guard page: it
        // is not null, but any access to it faults.
        uint32_t rounded = round_up(size, 8);
        // Slots come in sizes of kPage times a power of two, so that free ones can be shared
        // between requests. A request of kPage + 1 bytes rounds to kPage + 8 and takes a slot of
        // two pages.
        uint32_t map_size = kPage;
        while (map_size < rounded) map_size *= 2;
        auto &q = free_slots[map_size];
        Slot *s = nullptr;
        // A resting slot is reused once more than kQuarantine of its size are free, or earlier if
        // the address range has no room for a new one. The oldest goes first, and its poison is
        // checked before it is overwritten.
        if (q.size() > kQuarantine || (!q.empty() && uint64_t(heap_cursor) + map_size + kPage > kHostHeapEnd)) {
            s = &slots.at(q.front());
            q.pop_front();
            check_poison(*s);
        } else {
            if (uint64_t(heap_cursor) + map_size + kPage > kHostHeapEnd) return 0;
            Slot fresh;
            fresh.map_base = heap_cursor;
            fresh.map_size = map_size;
            fresh.bytes.reset(new uint8_t[map_size]());
            if (uc_mem_map_ptr(uc, fresh.map_base, map_size, UC_PROT_READ | UC_PROT_WRITE, fresh.bytes.get()) !=
                UC_ERR_OK)
                return 0;
            // Moves on only after the mapping succeeded, so a failure uses up no addresses.
            heap_cursor += map_size + kPage;
            // Moving the Slot moves only the owning pointer; the bytes that the engine has mapped
            // stay where they are.
            s = &slots.emplace(fresh.map_base, std::move(fresh)).first->second;
        }
        std::memset(s->bytes.get(), 0, map_size);
        s->live = true;
        s->size = size;
        // Places the block against the guard page. For 13 bytes, rounded to 16, it starts 16 bytes
        // before the slot's end, so an overrun reaches the guard page after the 3 bytes of slack.
        s->address = s->map_base + map_size - rounded;
        s->serial = ++serial;
        if (fill >= 0) std::memset(s->block(), fill, size);
        std::memset(s->tail(), kTailCanary, s->tail_size());
        ++cur->heap.taken, ++totals.taken;
        ++totals.live_blocks;
        totals.live_bytes += size;
        totals.peak_bytes = std::max(totals.peak_bytes, totals.live_bytes);
        // The peak of a call also includes blocks that earlier calls left live; run starts it at
        // the current total for the same reason.
        cur->heap.peak_bytes = std::max(cur->heap.peak_bytes, totals.live_bytes);
        return s->address;
    }

    Slot *live_block(uint32_t address) {
        auto it = slots.upper_bound(address);
        if (it == slots.begin()) return nullptr;
        Slot &b = std::prev(it)->second;
        // Only the exact start of a live block counts. A pointer into the middle of a block, or to
        // a released one, gives null, which the callers record as a bad release.
        return b.live && b.address == address ? &b : nullptr;
    }

    void bad_release(uint32_t address) {
        cur->heap.bad_releases.push_back(address);
        totals.bad_releases.push_back(address);
    }

    void heap_release(uint32_t address) {
        Slot *b = live_block(address);
        if (!b) return bad_release(address);
        // The slack is checked while the block is still live, at its release. Poison then covers
        // the block alone, and size and address are kept for check_poison and for reports of use
        // after release.
        check_tail(*b);
        std::memset(b->block(), kReleasedPoison, b->size);
        b->live = false;
        free_slots[b->map_size].push_back(b->map_base);
        released_in_call.push_back(b->map_base);
        ++cur->heap.released, ++totals.released;
        --totals.live_blocks;
        totals.live_bytes -= b->size;
    }

    uint32_t heap_resize(uint32_t address, uint32_t size) {
        if (!address) return heap_take(size, false);
        Slot *old = live_block(address);
        if (!old) {
            heap_request();
            bad_release(address);
            return 0;
        }
        // The old block's size is taken off first, because it goes away if the resize succeeds.
        // With 100 live bytes, growing a block from 40 to 60 is tested as 120.
        if (heap_request() || totals.live_bytes - old->size + size > opt.host_heap_bytes) return refused(), 0;
        uint32_t keep = std::min(old->size, size);
        std::vector<uint8_t> copy(old->block(), old->block() + keep);
        uint32_t a = heap_place(size, opt.malloc_fill);  // always moves, so that stale pointers show
        // The old block has not been touched up to here, so after a refusal it stays live with its
        // content, as C's realloc promises.
        if (!a) return refused(), 0;
        std::memcpy(live_block(a)->block(), copy.data(), keep);
        // Released last, once its content has been copied; from then on the old address counts as
        // released.
        heap_release(address);
        return a;
    }

    // Maps more of the stack, down to below `address`.
    bool grow_stack(uint32_t address) {
        uint32_t low = address & ~(kPage - 1);
        // Goes kStackGrowth below the page that was hit, to save further stops in a descending
        // stack, but not below stack_base.
        low = low >= stack_base + kStackGrowth ? low - kStackGrowth : stack_base;
        if (uc_mem_map_ptr(uc, low, stack_mapped_low - low, UC_PROT_READ | UC_PROT_WRITE,
                           stack.bytes.get() + (low - stack.base)) != UC_ERR_OK)
            return false;
        stack_mapped_low = low;
        return true;
    }

    // ---- calls ---------------------------------------------------------------------------
    void paint_stack(uint32_t from) {
        uint32_t *w = reinterpret_cast<uint32_t *>(stack.bytes.get());
        // Works on whole words from the given address up to the top of the stack, so the address
        // must be inside the buffer and a multiple of 4.
        for (uint32_t i = (from - stack.base) / 4; i < stack.size / 4; ++i) w[i] = kStackPaint;
    }
    uint32_t lowest_touched() const {
        const uint32_t *w = reinterpret_cast<const uint32_t *>(stack.bytes.get());
        // Starts at the lowest mapped page, since the guest cannot have written below it. If no
        // word has changed, the result is the top of the stack.
        uint32_t n = stack.size / 4, i = (stack_mapped_low - stack.base) / 4;
        while (i < n && w[i] == kStackPaint) ++i;
        return stack.base + 4 * i;
    }

    CallReport run(uint32_t entry, const std::vector<uint32_t> &args) {
        // A service override or debug hook that calls back into the machine during a call ends up
        // here; the state below belongs to one call at a time.
        if (in_call) throw std::logic_error("scanhost: a plugin call is already running");
        CallReport report;
        cur = &report;
        fault.reset();
        count = 0;
        call_serial = serial;
        released_in_call.clear();
        report.heap.peak_bytes = totals.live_bytes;
        in_call = true;

        // A call that faulted can leave changed flags or another mode behind, so each call starts
        // from the same status register.
        uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr0);
        uint32_t sp = kStackTop;
        if (args.size() > 4) {
            // The ARM calling convention passes the fifth argument and later ones on the stack and
            // keeps sp a multiple of 8. Five arguments need 4 bytes, rounded to 8, and args[4]
            // lands at sp itself; seven need 12, rounded to 16.
            sp -= round_up((args.size() - 4) * 4, 8);
            for (size_t i = 4; i < args.size(); ++i) write_u32(sp + uint32_t(4 * (i - 4)), args[i]);
        }
        static const int regs[4] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
        for (size_t i = 0; i < 4; ++i) set_reg(regs[i], i < args.size() ? args[i] : 0);
        set_reg(UC_ARM_REG_SP, sp);
        // The entry function returns to this address, and reaching it is what ends uc_emu_start
        // normally.
        set_reg(UC_ARM_REG_LR, kStopAddress);
        if (debug) debug->call_started(entry, access);

        uc_err err = uc_emu_start(uc, entry, kStopAddress, 0, 0);
        uint32_t pc = reg(UC_ARM_REG_PC);
        // A hook that stops the engine has already recorded a more exact fault, so the engine's
        // own error is used only when there is none.
        if (!fault && err != UC_ERR_OK)
            set_fault(Fault::Kind::Cpu, pc, pc, std::string("emulation stopped: ") + uc_strerror(err));
        if (!fault && pc != kStopAddress) set_fault(Fault::Kind::Cpu, pc, pc, "emulation stopped before the return");
        if (debug && fault) debug->stopped(*fault, access);
        in_call = false;

        report.fault = fault;
        report.ret = fault ? -1 : int32_t(reg(UC_ARM_REG_R0));
        report.instructions = count;
        // The depth is measured before the stack is painted again, and against the sp the function
        // was entered with, so arguments passed on the stack do not count. Painting from the
        // lowest touched word up restores the fill for the next call.
        uint32_t low = lowest_touched();
        report.peak_stack = low < sp ? sp - low : 0;
        paint_stack(std::min(low, sp));

        report.heap.live_blocks = totals.live_blocks;
        report.heap.live_bytes = totals.live_bytes;
        for (auto &[base, b] : slots)
            if (b.live && b.serial > call_serial) report.heap.unreleased.emplace_back(b.address, b.size);
        for (uint32_t base : released_in_call) {
            Slot &b = slots.at(base);
            // A block that was released and placed again during the call is live here and is
            // skipped; heap_place checked its poison when it took the slot.
            if (!b.live) check_poison(b);
        }
        cur = nullptr;
        if (debug) debug->call_ended(report);
        return report;
    }

    uint32_t entry(unsigned offset, const char *name) {
        if (!entry_table) throw std::logic_error(std::string("scanhost: no entry table registered (call init first) for ") + name);
        uint32_t a = 0;
        if (!read_u32(*entry_table + offset, a))
            throw std::runtime_error("scanhost: entry table at " + hex8(*entry_table) + " is not readable");
        return a;
    }

    uint32_t place_text(const std::vector<uint8_t> &bytes) {
        if (bytes.size() + 1 > kTextArea) throw std::invalid_argument("scanhost: text longer than the host's text area");
        // The text and its closing zero end exactly at kTextEnd, so reading past the zero faults.
        // A text of 5 bytes starts at kTextEnd - 6.
        uint32_t at = kTextEnd - uint32_t(bytes.size() + 1);
        // Clears the previous text, which may have been longer than the new one. This also leaves
        // the last byte of the area zero, and that byte ends the new text.
        std::memset(text.bytes.get() + (text.size - text_used), 0, text_used);
        text_used = uint32_t(bytes.size() + 1);
        std::memcpy(text.bytes.get() + (at - text.base), bytes.data(), bytes.size());
        return at;
    }
};

// ---- Machine -------------------------------------------------------------------------------

Machine::Machine(const PluginImage &image, HostOptions options) : impl_(std::make_unique<Impl>()) {
    Impl &m = *impl_;
    m.image = image;
    m.opt = options;
    Impl::check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &m.uc), "open");
    // Has to come before anything is mapped, because Unicorn fixes the model when it first sets up
    // the engine.
    Impl::check(uc_ctl_set_cpu_model(m.uc, UC_CPU_ARM_926), "cpu model");
    try {
        // Segments are mapped with full rights, filled, and then narrowed to their own rights in
        // the second loop.
        for (const Segment &s : image.impl->segments)
            Impl::check(uc_mem_map(m.uc, s.base, s.bytes.size(), UC_PROT_ALL), "map " + s.name);
        for (const Segment &s : image.impl->segments) {
            Impl::check(uc_mem_write(m.uc, s.base, s.bytes.data(), s.bytes.size()), "load " + s.name);
            Impl::check(uc_mem_protect(m.uc, s.base, s.bytes.size(), s.prot), "protect " + s.name);
        }
        // Executable, so that returning to kStopAddress is not itself a fault.
        Impl::check(uc_mem_map(m.uc, kStopAddress, kPage, UC_PROT_READ | UC_PROT_EXEC), "map stop page");
        m.map_buffer(m.record, kRecordBase, kPage, UC_PROT_READ | UC_PROT_WRITE);
        // The record's data ends exactly at its capacity, right before a guard
        // page, so that an overrun of a single byte faults.
        uint32_t cap = m.opt.record_capacity;
        // A capacity of 0 still gets one page, since an empty mapping is an error in Unicorn.
        uint32_t data_map = round_up(std::max<uint32_t>(cap, 1), kPage);
        if (data_map > kRecordDataEnd - kRecordBase - 2 * kPage) throw std::invalid_argument("record_capacity too large");
        m.map_buffer(m.data, kRecordDataEnd - data_map, data_map, UC_PROT_READ | UC_PROT_WRITE);
        m.data_start = kRecordDataEnd - cap;
        m.map_buffer(m.text, kTextEnd - kTextArea, kTextArea, UC_PROT_READ | UC_PROT_WRITE);
        uint32_t stack_size = round_up(std::max<uint32_t>(m.opt.stack_bytes, kPage), kPage);
        if (stack_size > kStackTop - kHostHeapEnd - kPage) throw std::invalid_argument("stack_bytes too large");
        m.stack_base = kStackTop - stack_size;
        // The stack's host memory is painted once; its pages are mapped on
        // demand from the top, so that finding the deepest use scans only
        // what has ever been used.
        m.stack.bytes.reset(new uint8_t[stack_size]);
        m.stack.base = m.stack_base;
        m.stack.size = stack_size;
        m.paint_stack(m.stack_base);
        // A stack smaller than the growth step is mapped whole, down to its base.
        m.stack_mapped_low = std::max(m.stack_base, kStackTop - kStackGrowth);
        Impl::check(uc_mem_map_ptr(m.uc, m.stack_mapped_low, kStackTop - m.stack_mapped_low,
                                   UC_PROT_READ | UC_PROT_WRITE, m.stack.bytes.get() + (m.stack_mapped_low - m.stack_base)),
                    "map stack");
        if (m.opt.local_heap_bytes > kHostHeapBase - kLocalHeapBase - kPage)
            throw std::invalid_argument("local_heap_bytes too large");
        // Only host memory is set aside here. The guest sees none of it until svc_sbrk maps pages
        // as the break rises.
        m.local.bytes.reset(new uint8_t[round_up(m.opt.local_heap_bytes, kPage) + kPage]());
        m.local.base = kLocalHeapBase;

        // Every hook goes in before the first run: hooks added later are not
        // seen by code that has already been translated.
        Impl::check(uc_hook_add(m.uc, &m.hooks[0], UC_HOOK_BLOCK, (void *)&Impl::on_block, &m, 1, 0), "block hook");
        uint64_t stub = image.syscall_address();
        Impl::check(uc_hook_add(m.uc, &m.hooks[1], UC_HOOK_CODE, (void *)&Impl::on_syscall, &m, stub, stub),
                    "service hook");
        Impl::check(uc_hook_add(m.uc, &m.hooks[2], UC_HOOK_MEM_INVALID, (void *)&Impl::on_invalid, &m, 1, 0),
                    "memory hook");
        Impl::check(uc_hook_add(m.uc, &m.hooks[3], UC_HOOK_INTR, (void *)&Impl::on_interrupt, &m, 1, 0),
                    "interrupt hook");
        Impl::check(uc_hook_add(m.uc, &m.hooks[4], UC_HOOK_INSN_INVALID, (void *)&Impl::on_insn_invalid, &m, 1, 0),
                    "instruction hook");
        uc_reg_read(m.uc, UC_ARM_REG_CPSR, &m.cpsr0);
        m.cpsr0 &= ~0x20u;  // ARM state
        // Debug hook point: coverage of a whole test run (SCANHOST_COVERAGE).
        if (DebugHooks *hooks = environment_debug_hooks(image)) set_debug_hooks(hooks);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the engine is
        // closed here.
        uc_close(m.uc);
        throw;
    }
}

Machine::~Machine() {
    // The engine is closed before impl_ is destroyed, because it still maps the buffers that Impl
    // owns.
    if (impl_ && impl_->uc) uc_close(impl_->uc);
}

const PluginImage &Machine::image() const { return impl_->image; }
// Budget, fills and service results are read at each use, so changes apply from then on. The
// stack, record and local heap mappings were sized in the constructor, and a later change moves
// none of them.
HostOptions &Machine::options() { return impl_->opt; }

CallReport Machine::call(uint32_t guest_address, const std::vector<uint32_t> &args) {
    return impl_->run(guest_address, args);
}
CallReport Machine::call(const std::string &symbol, const std::vector<uint32_t> &args) {
    return impl_->run(symbol_address(symbol), args);
}

uint32_t Machine::symbol_address(const std::string &name) const {
    // Asked for before the symbol table, because the loader binds this name to its own stub.
    if (name == QUARLO_SYSCALL_SYMBOL) return impl_->image.syscall_address();
    auto s = impl_->image.symbol(name);
    if (!s || !s->defined) throw std::out_of_range("scanhost: no symbol '" + name + "' in the object");
    return s->guest_address;
}

CallReport Machine::init() {
    // Forgets an earlier registration, so registered() afterwards tells whether this run
    // registered.
    impl_->entry_table.reset();
    return impl_->run(impl_->image.descriptor().init, {impl_->opt.host_context});
}

ReadReport Machine::data_edit(const std::vector<uint8_t> &data, int32_t char_size, uint8_t code_id) {
    Impl &m = *impl_;
    uint32_t fn = m.entry(offsetof(EntryTable, data_edit), "data_edit");
    uint32_t cap = m.opt.record_capacity;
    if (data.size() > cap)
        throw std::invalid_argument("scanhost: read of " + std::to_string(data.size()) +
                                    " bytes exceeds the record capacity of " + std::to_string(cap));
    if (char_size < 1) throw std::invalid_argument("scanhost: char_size must be 1 or 2");
    uint8_t *buf = m.data.bytes.get() + (m.data_start - m.data.base);
    // Clears the whole mapping, including the bytes below data_start, so nothing is left over from
    // an earlier read.
    std::memset(m.data.bytes.get(), 0, m.data.size);
    std::memcpy(buf, data.data(), data.size());
    int32_t count = int32_t(data.size()) / char_size;
    ScanDataRecord rec{};
    rec.host_word = 0;
    rec.data = m.data_start;
    rec.char_count = count;
    rec.char_size = char_size;
    rec.code_id = code_id;
    std::memset(m.record.bytes.get(), 0, m.record.size);
    std::memcpy(m.record.bytes.get(), &rec, sizeof rec);

    ReadReport r;
    static_cast<CallReport &>(r) = m.run(fn, {kRecordBase});
    std::memcpy(&rec, m.record.bytes.get(), sizeof rec);
    r.char_count = rec.char_count;
    // The plugin may have put any number into the count. The product is made in 64 bits and
    // limited to the buffer: with a capacity of 100 and 2-byte characters, a count of 60 gives 120
    // and is cut to 100, and a negative count gives 0.
    int64_t n = int64_t(rec.char_count) * char_size;
    n = std::max<int64_t>(0, std::min<int64_t>(n, cap));
    r.data.assign(buf, buf + n);
    r.record_changed = rec.char_count != count || r.data != data;
    return r;
}

CallReport Machine::processing_barcode(const std::string &text) {
    return processing_barcode(std::vector<uint8_t>(text.begin(), text.end()), int32_t(text.size()));
}
// The length is passed on as given and not compared with the text, so a caller can hand the plugin
// a length that disagrees with the bytes.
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
    uint32_t fn = impl_->image.descriptor().cleanup;
    // A plugin without a cleanup function gets an empty report and nothing is run.
    if (!fn) return CallReport{};
    return impl_->run(fn, {});
}
bool Machine::registered() const { return impl_->entry_table.has_value(); }
std::optional<uint32_t> Machine::entry_table() const { return impl_->entry_table; }

std::optional<CallReport> Machine::flush_console() {
    auto s = impl_->image.symbol("fflush");
    if (!s || !s->defined || !s->function) return std::nullopt;
    // In C, fflush with a null stream flushes all output streams, which pushes buffered text
    // through the write service into the console.
    return impl_->run(s->guest_address, {0});
}
std::string Machine::console_total() const { return impl_->console; }

void Machine::set_heap_refusal(HeapRefusal refusal) {
    impl_->refusal = refusal;
    // The count restarts, so that nth refers to requests made after this point.
    impl_->heap_requests = 0;
}
void Machine::set_service_override(ServiceOverride override_fn) { impl_->override_fn = std::move(override_fn); }
const HeapStats &Machine::heap_totals() const {
    HeapStats &t = impl_->totals;
    // Rebuilt from the slots on each request. The reference leads to the live totals, so a caller
    // that compares before and after a call needs its own copy.
    t.unreleased.clear();
    for (const auto &[base, b] : impl_->slots)
        if (b.live) t.unreleased.emplace_back(b.address, b.size);
    return t;
}

std::vector<uint8_t> Machine::read(uint32_t guest_address, uint32_t size) const {
    std::vector<uint8_t> out(size);
    if (size && uc_mem_read(impl_->uc, guest_address, out.data(), size) != UC_ERR_OK)
        throw std::out_of_range("scanhost: guest memory " + hex8(guest_address) + "+" + std::to_string(size) +
                                " is not mapped");
    return out;
}
void Machine::write(uint32_t guest_address, const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) return;
    if (uc_mem_write(impl_->uc, guest_address, bytes.data(), bytes.size()) != UC_ERR_OK)
        throw std::out_of_range("scanhost: guest memory " + hex8(guest_address) + "+" + std::to_string(bytes.size()) +
                                " is not mapped");
    // Tests whether the written range overlaps the image. If it does, code translated from the old
    // bytes is dropped so that the new bytes take effect.
    if (guest_address < impl_->image.impl->image_end && guest_address + bytes.size() > kImageBase)
        uc_ctl_remove_cache(impl_->uc, guest_address, guest_address + bytes.size());
}
uint32_t Machine::read_word(uint32_t guest_address) const {
    auto b = read(guest_address, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
void Machine::write_word(uint32_t guest_address, uint32_t v) {
    write(guest_address, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
// The instruction hook goes in only when tools ask for it (it slows every
// instruction), and the translated code is dropped so that it sees all code.
void Machine::set_debug_hooks(DebugHooks *hooks) {
    Impl &m = *impl_;
    if (m.in_call) throw std::logic_error("scanhost: debug hooks change during a call");
    m.debug = hooks;
    // The hook is added once and stays. Later changes only swap the pointer, and null makes
    // on_code do nothing.
    if (hooks && !m.debug_hook) {
        Impl::check(uc_hook_add(m.uc, &m.debug_hook, UC_HOOK_CODE, (void *)&Impl::on_code, &m, 1, 0), "debug hook");
        uc_ctl_flush_tlb(m.uc);
    }
}

uint32_t Machine::scratch(uint32_t size) {
    Impl &m = *impl_;
    // A size of 0 still gets a page. Each area is followed by an unmapped page and stays mapped
    // for the life of the machine.
    uint32_t map_size = std::max(round_up(size, kPage), kPage);
    if (uint64_t(m.scratch_cursor) + map_size + kPage > kLocalHeapBase)
        throw std::runtime_error("scanhost: scratch area used up");
    Impl::check(uc_mem_map(m.uc, m.scratch_cursor, map_size, UC_PROT_READ | UC_PROT_WRITE), "map scratch");
    std::vector<uint8_t> zero(map_size, 0);
    uc_mem_write(m.uc, m.scratch_cursor, zero.data(), map_size);
    uint32_t a = m.scratch_cursor;
    m.scratch_cursor += map_size + kPage;
    return a;
}

}  // namespace scanhost
