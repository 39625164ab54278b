// Instructions per Check_GS1_Format call under emulation, and the heap the
// parse takes (none), for typical reads of the general and bill-payment rules.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace {

// Guest layouts of the 32-bit object.
constexpr uint32_t kSlotSize = 76, kSlots = 30, kStateSize = 20;
// Byte offsets into the state block; the last word, at 16, ends at kStateSize.
constexpr uint32_t kOffSource = 0, kOffSeparator = 4, kOffSlots = 8, kOffCount = 12, kOffError = 16;

struct Read {
    const char *label;
    const char *plugin;
    uint8_t mode;
    std::string text;
};

// 91, then 41 digits and their check digit (weights 3 and 1 from the right).
std::string bill_payment_text() {
    const std::string body = "51234567890123456789012345678901234567890";
    const std::string seq = "91" + body;
    int total = 0;
    // The rightmost of the 43 digits has weight 3. Here the total is 383, so the check digit is 10
    // - 3 = 7; the outer % 10 below turns a 10 into 0 when the total is a multiple of ten.
    for (size_t k = 0; k < seq.size(); ++k) total += (seq[k] - '0') * ((seq.size() - 1 - k) % 2 == 0 ? 3 : 1);
    return seq + static_cast<char>('0' + (10 - total % 10) % 10);
}

// Returns 1 for a fault or for any heap block taken, and 0 for a plugin that is not built, so a
// partial build does not fail the benchmark.
int run(const Read &read) {
    const std::string path = quarlo_test::plugin_path(read.plugin);
    if (!std::filesystem::exists(path)) {
        std::printf("%-34s  %s not built\n", read.label, read.plugin);
        return 0;
    }
    scanhost::Machine m(quarlo_test::plugin_object(read.plugin));
    m.init();
    const uint32_t slots = m.scratch(kSlots * kSlotSize);
    std::vector<uint8_t> text(read.text.begin(), read.text.end());
    // The guest text ends in a zero byte, which the length stored in the state does not count.
    text.push_back(0);
    const uint32_t source = m.scratch(static_cast<uint32_t>(text.size()));
    m.write(source, text);
    const uint32_t state = m.scratch(kStateSize);

    scanhost::CallReport r;
    for (int round = 0; round < 2; ++round) {  // the second call is the one reported
        // Slots and state are set up again each round, because the call leaves its results in the
        // state and the second round must start from the same input as the first.
        m.write(slots, std::vector<uint8_t>(kSlots * kSlotSize, 0));
        m.write(state, std::vector<uint8_t>(kStateSize, 0));
        m.write_word(state + kOffSource, source);
        // Two adjacent bytes: the separator at offset 4 and the mode at offset 5.
        m.write(state + kOffSeparator, {0x1d, read.mode});
        m.write_word(state + kOffSlots, slots);
        // This word carries the text length in; after the call the same word is printed as the
        // count.
        m.write_word(state + kOffCount, uint32_t(read.text.size()));
        r = m.call("Check_GS1_Format", {state});
        if (r.fault) {
            std::printf("%-34s  fault: %s\n", read.label, r.fault->message.c_str());
            return 1;
        }
    }
    std::printf("%-34s  %8llu instructions  error %u  count %u  heap blocks %u  stack %u B\n",
                read.label, static_cast<unsigned long long>(r.instructions), m.read(state + kOffError, 1)[0],
                m.read_word(state + kOffCount), r.heap.taken,
                r.peak_stack);
    return r.heap.taken == 0 ? 0 : 1;
}

}  // namespace

int main() {
    const Read reads[] = {
        {"01 17 10 (general rules)", "Umbrisa", 0, "0104912345678904" "17250101" "10ABC123"},
        {"01 17 10 (pharmaceutical rules)", "Tirzello", 2, "0114912345678904" "17250101" "10ABC123"},
        {"bill payment (91, 42 digits)", "Rostiva", 4, bill_payment_text()},
    };
    // The exit status is the number of reads that failed.
    int failures = 0;
    for (const Read &read : reads) failures += run(read);
    return failures;
}
