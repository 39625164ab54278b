// Vandreth's data edit natively, in both character forms and on records of
// no known form: a char_size other than 1 or 2, a negative char_count, a byte
// length that overflows, or one whose buffers (ten times the length) overflow
// 32 bits. Those must come back untouched. A record of a known form lies in
// a buffer of exactly its data and the growth limit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "growth_bounds.h"
#include "native_host.h"
#include "plugin_api.h"
#include "vandreth.h"

namespace {

using quarlo_fuzz::finding;

constexpr uint64_t kBufferFactor = 10;

struct Form {
    int32_t char_size;
    int32_t char_count;
};

// A known form whose blocks fit the 32-bit target's address space.
bool known(const Form &f) {
    if (f.char_size != 1 && f.char_size != 2) return false;
    if (f.char_count < 0) return false;
    const uint64_t n = uint64_t(f.char_count) * uint64_t(f.char_size);
    return n <= INT32_MAX && n * kBufferFactor <= UINT32_MAX;
}

// Mostly a consistent record of either form; otherwise two raw words.
Form form(quarlo_fuzz::Input &in, size_t data_size) {
    const unsigned kind = in.choice(8);
    if (kind >= 6) return {static_cast<int32_t>(in.word()), static_cast<int32_t>(in.word())};
    const int32_t char_size = kind % 2 ? 2 : 1;
    return {char_size, static_cast<int32_t>(data_size / char_size)};
}

void edit_known(std::vector<uint8_t> read, Form f) {
    // A count the data does not hold would be the host's fault, not the plugin's.
    f.char_count = std::min<int32_t>(f.char_count, static_cast<int32_t>(read.size() / f.char_size));
    const size_t n = size_t(f.char_count) * f.char_size;
    read.resize(n);
    std::vector<uint8_t> buffer(read);
    const size_t longest = quarlo_fuzz::longest_vandreth_result(n);
    buffer.resize(longest);
    ScanDataRecord record = {};
    record.data = buffer.data();
    record.char_count = f.char_count;
    record.char_size = f.char_size;
    if (QuarloPluginDataEdit(&record) != 0) finding("data edit failed with a heap that never refuses");
    if (record.char_count < 0 || size_t(record.char_count) * f.char_size > longest)
        finding("result longer than the growth limit");
}

void edit_unknown(const std::vector<uint8_t> &read, Form f) {
    std::vector<uint8_t> buffer(read);
    if (buffer.empty()) buffer.push_back(0);
    const std::vector<uint8_t> before = buffer;
    ScanDataRecord record = {};
    record.data = buffer.data();
    record.char_count = f.char_count;
    record.char_size = f.char_size;
    const int ret = QuarloPluginDataEdit(&record);
    if (ret != 0 && ret != -1) finding("data edit returned neither 0 nor -1");
    if (record.char_count != f.char_count || record.char_size != f.char_size || buffer != before)
        finding("a record of no known form was changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    quarlo_fuzz::Input in(data, size);
    const Form f = form(in, size > 0 ? size - 1 : 0);
    const std::vector<uint8_t> read = in.rest();
    if (known(f))
        edit_known(read, f);
    else
        edit_unknown(read, f);
    return 0;
}
