// scanhost verify on any bytes (seeded as the loader is, with the eight
// objects and the loader's fixtures): every check reads the file itself
// (build attributes, mapping symbols, instructions, relocations), so a
// malformed object must become findings, never a crash, an abort or a hang.
#include <vector>

#include "session/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    scanhost::VerifyOptions options;
    options.host.instruction_budget = 2'000'000;
    const scanhost::VerifyReport report = scanhost::verify_object(std::vector<uint8_t>(data, data + size), {}, options);
    if (report.findings.empty()) __builtin_trap();  // every object gets at least a finding about its header
    return 0;
}
