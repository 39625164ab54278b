// Records and menu texts built from the input, run through the real ARM
// objects in scanhost with every guard armed. A finding is a fault of the
// plugin's code (a bad access, an undefined instruction), a budget stop,
// heap misuse (a bad release, a write after release or past a block's end),
// a block left unreleased, or a data edit that fails with a heap that does
// not refuse. Each input starts its plugin again.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "growth_bounds.h"
#include "plugin_harness.h"
#include "session/introspect.h"

namespace {

using quarlo_fuzz::finding;
using quarlo_fuzz::Input;

constexpr size_t kLongestRead = 9000;
constexpr unsigned kMostHeld = 2000;

const std::vector<std::string> &keywords(const std::string &plugin) {
    static std::map<std::string, std::vector<std::string>> cache;
    auto it = cache.find(plugin);
    if (it == cache.end()) {
        std::vector<std::string> texts;
        for (const scanhost::MenuKeyword &k : scanhost::menu_keywords(quarlo_test::plugin_object(plugin)))
            texts.push_back(k.text);
        it = cache.emplace(plugin, texts).first;
    }
    return it->second;
}

uint32_t longest_result(const std::string &plugin, uint32_t read, int32_t char_size) {
    return static_cast<uint32_t>(plugin == "Vandreth" ? quarlo_fuzz::longest_vandreth_result(read)
                                                      : quarlo_fuzz::longest_gs1_result(read, char_size));
}

// One machine per plugin and capacity, started again for every input (a
// fresh machine per input costs more than the input). The sized record holds
// the longest result of the longest read; results are checked against the
// bound of their own read.
scanhost::Machine &machine(const std::string &plugin, bool default_capacity) {
    static std::map<std::pair<std::string, bool>, std::unique_ptr<scanhost::Machine>> machines;
    std::unique_ptr<scanhost::Machine> &m = machines[{plugin, default_capacity}];
    if (!m) {
        scanhost::HostOptions options;
        if (!default_capacity) options.record_capacity = longest_result(plugin, kLongestRead, 2);
        m = std::make_unique<scanhost::Machine>(quarlo_test::plugin_object(plugin), options);
    }
    return *m;
}

struct Step {
    enum Kind { Menu, Read, Hold } kind = Menu;
    std::vector<uint8_t> bytes;
    int32_t char_size = 1;
    uint8_t code_id = 'I';
    unsigned blocks = 0;
    uint32_t block_size = 0;
};

Step next_step(Input &in, const std::string &plugin) {
    Step s;
    switch (in.choice(5)) {
    case 0:
    case 1:
        s.kind = Step::Menu;
        s.bytes = quarlo_fuzz::menu_text(in, keywords(plugin));
        break;
    case 4:
        s.kind = Step::Hold;
        s.blocks = (in.byte() | unsigned(in.byte()) << 8) % (kMostHeld + 1);
        s.block_size = 1 + in.choice(64);
        break;
    default:
        s.kind = Step::Read;
        s.char_size = 1 + static_cast<int32_t>(in.choice(2));
        s.code_id = in.choice(8) ? 'I' : in.byte();
        s.bytes = in.bytes(kLongestRead);
        break;
    }
    return s;
}

// libFuzzer sees only the host's code; what the guest did is fed back as
// extra features: per plugin and step, the result, the sequences played,
// the settings after the call and the instructions run (in steps of 2,000).
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t g_guest_features[1 << 16];

void note_guest(scanhost::Machine &m, unsigned plugin, unsigned step, const scanhost::CallReport &r) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(plugin);
    mix(step);
    mix(static_cast<uint32_t>(r.ret));
    mix(std::min<uint64_t>(r.instructions / 2000, 255));
    for (const scanhost::SequencePlayed &s : r.sequences) mix(s.address);
    if (auto settings = scanhost::read_settings(m))
        for (int32_t v : *settings) mix(static_cast<uint32_t>(v));
    ++g_guest_features[h % sizeof g_guest_features];
}

void check_call(const scanhost::CallReport &r, const char *what) {
    if (r.fault) finding(what, r.fault->message.c_str());
    if (!r.heap.bad_releases.empty()) finding(what, "released an address that is no live block");
    if (!r.heap.written_after_release.empty()) finding(what, "wrote a block after its release");
    if (!r.heap.written_past_end.empty()) finding(what, "wrote past a block's end");
    if (!r.heap.unreleased.empty()) finding(what, "left a block unreleased");
}

// Blocks held through the object's own allocator while the later steps run.
void hold(scanhost::Machine &m, const Step &s, std::vector<uint32_t> &held) {
    for (unsigned i = 0; i < s.blocks; ++i) {
        const scanhost::CallReport r = m.call("malloc", {s.block_size});
        if (r.fault) finding("malloc", r.fault->message.c_str());
        if (r.ret == 0) return;
        held.push_back(static_cast<uint32_t>(r.ret));
    }
}

void release(scanhost::Machine &m, const std::vector<uint32_t> &held) {
    for (uint32_t block : held) {
        const scanhost::CallReport r = m.call("free", {block});
        if (r.fault) finding("free", r.fault->message.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const unsigned plugin_index = in.choice(8);
    const std::string plugin = quarlo_test::all_plugins()[plugin_index];
    bool default_capacity = in.choice(4) == 0;
    std::vector<Step> steps;
    for (unsigned n = 1 + in.choice(6); n > 0 && !in.empty(); --n) steps.push_back(next_step(in, plugin));

    scanhost::Machine &m = machine(plugin, default_capacity);
    // Start-up is not held to check_call: the console stream's buffer it
    // takes lives as long as the plugin.
    const scanhost::CallReport init = m.init();
    if (init.fault) finding("init", init.fault->message.c_str());
    if (init.ret != 0) finding("init failed");
    const unsigned live_after_init = m.heap_totals().live_blocks;

    std::vector<uint32_t> held;
    for (const Step &s : steps) {
        switch (s.kind) {
        case Step::Menu: {
            const scanhost::CallReport r = m.processing_barcode(s.bytes, static_cast<int32_t>(s.bytes.size()));
            check_call(r, "menu entry");
            note_guest(m, plugin_index, Step::Menu, r);
            break;
        }
        case Step::Read: {
            if (s.bytes.size() > m.options().record_capacity) break;  // the host would not hand it over
            const scanhost::ReadReport r = m.data_edit(s.bytes, s.char_size, s.code_id);
            check_call(r, "data edit");
            note_guest(m, plugin_index, Step::Read, r);
            if (r.ret != 0) finding("data edit failed with a heap that never refuses");
            if (uint64_t(r.char_count) * s.char_size > longest_result(plugin, s.bytes.size(), s.char_size))
                finding("data edit", "result longer than the family's growth bound");
            break;
        }
        case Step::Hold: hold(m, s, held); break;
        }
    }
    release(m, held);
    if (m.heap_totals().live_blocks != live_after_init) finding("blocks taken during the steps are still live");
    return 0;
}
