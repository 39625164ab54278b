// Random instruction words run on both engines, in the slot of the guest code
// fixture (tests/scanhost/fixtures/guest_code.s), in ARM or Thumb state, with
// arguments that point into a scratch block or anywhere. A finding is any
// difference between the two engines' reports: the fault (its message names
// the kind, the pc and the address), the result, the instruction count, the
// registers (but after a memory fault, which leaves a partly done load
// multiple unpredictable), the scratch block and the unaligned accesses.
// An encoding that ARMv5 leaves unpredictable is a fault on both (armv5.h).
//
// Input: a state byte (bit 0: Thumb), four arguments (a choice byte, then a
// word: an address in the scratch block, or the word as it is), then the code.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "machine/machine.h"
#include "plugin_harness.h"

namespace {

using quarlo_fuzz::finding;
using quarlo_fuzz::Input;
using scanhost::CallReport;
using scanhost::Machine;

constexpr uint32_t kSlotWords = 256;
constexpr uint32_t kScratchBytes = 512;
constexpr uint8_t kArmReturn[] = {0x1E, 0xFF, 0x2F, 0xE1};  // bx lr
constexpr uint8_t kThumbReturn[] = {0x70, 0x47};            // bx lr

struct Engines {
    std::unique_ptr<Machine> m[2];
    uint32_t slot = 0, scratch = 0;
    Engines() {
        const scanhost::PluginObject &object =
            quarlo_test::object_at(std::string(QUARLO_FIXTURE_DIR) + "/guest_code.o");
        for (int i = 0; i < 2; ++i) {
            scanhost::HostOptions o = quarlo_test::on_engine(i ? scanhost::Engine::Unicorn : scanhost::Engine::Dynarmic);
            o.instruction_budget = 20000;
            m[i] = std::make_unique<Machine>(object, o);
            scratch = m[i]->scratch(kScratchBytes);
        }
        slot = m[0]->symbol_address("slot");
    }
};

Engines &engines() {
    static Engines e;
    return e;
}

std::string registers(Machine &m, bool all) {
    std::string s;
    for (unsigned n = all ? 0 : scanhost::kRegPc; n < scanhost::kRegCount; ++n) s += std::to_string(m.cpu_register(n)) + " ";
    return s;
}

std::string unaligned(const CallReport &r) {
    std::string s;
    for (const scanhost::UnalignedAccess &u : r.unaligned)
        s += std::to_string(u.pc) + "/" + std::to_string(u.address) + "/" + std::to_string(u.size) +
             (u.store ? "s" : "l") + std::to_string(u.times) + " ";
    return s;
}

void same(const std::string &a, const std::string &b, const char *what) {
    if (a != b) finding(what, ("dynarmic: " + a + "\nunicorn:  " + b).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    Engines &e = engines();
    const bool thumb = in.byte() & 1;
    std::vector<uint32_t> args;
    for (int i = 0; i < 4; ++i) {
        const bool anywhere = in.choice(4) == 0;
        const uint32_t w = in.word();
        args.push_back(anywhere ? w : e.scratch + w % kScratchBytes);
    }
    std::vector<uint8_t> code = in.take(kSlotWords * 4 - 4);
    code.resize(code.size() & ~size_t(thumb ? 1 : 3));
    while (code.size() < kSlotWords * 4)
        code.insert(code.end(), thumb ? std::begin(kThumbReturn) : std::begin(kArmReturn),
                    thumb ? std::end(kThumbReturn) : std::end(kArmReturn));
    std::vector<uint8_t> pattern(kScratchBytes);
    for (uint32_t i = 0; i < kScratchBytes; ++i) pattern[i] = uint8_t(i * 7 + 1);

    CallReport r[2];
    for (int i = 0; i < 2; ++i) {
        e.m[i]->write(e.slot, code);
        e.m[i]->write(e.scratch, pattern);
        for (unsigned n = 4; n < 13; ++n) e.m[i]->set_cpu_register(n, 0x1000 * n);
        r[i] = e.m[i]->call(e.slot | (thumb ? 1 : 0), args);
    }
    const std::string fault[2] = {r[0].fault ? r[0].fault->message : "", r[1].fault ? r[1].fault->message : ""};
    same(fault[0], fault[1], "fault");
    same(std::to_string(r[0].ret), std::to_string(r[1].ret), "result");
    same(std::to_string(r[0].instructions), std::to_string(r[1].instructions), "instructions");
    const bool memory_fault = r[0].fault && r[0].fault->kind != scanhost::Fault::Kind::Cpu;
    same(registers(*e.m[0], !memory_fault), registers(*e.m[1], !memory_fault), "registers");
    same(unaligned(r[0]), unaligned(r[1]), "unaligned accesses");
    if (e.m[0]->read(e.scratch, kScratchBytes) != e.m[1]->read(e.scratch, kScratchBytes)) finding("scratch memory");
    return 0;
}
