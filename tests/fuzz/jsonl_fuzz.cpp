// The JSON Lines reader of check, scan and explain on any bytes: every line
// becomes a read or a bad input naming its line, never a crash, and a read
// that is made holds what a record can carry.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/cli.h"

namespace {

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "jsonl finding: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!in) return 0;
    scanhost::cli::UnreadInputs unread;
    scanhost::cli::ReadForm form;
    const auto reads = scanhost::cli::reads_from_jsonl(in, "fuzz", form, unread);
    std::fclose(in);
    for (const scanhost::ReadSpec &r : reads) {
        if (r.label.rfind("fuzz:", 0) != 0) finding("a read not named by its line: " + r.label);
        if (!r.bad.empty()) continue;
        if (r.char_size != 1 && r.char_size != 2) finding("char_size " + std::to_string(r.char_size));
        if (r.data.size() % size_t(r.char_size)) finding("a two-byte read of an odd number of bytes");
    }
    return 0;
}
