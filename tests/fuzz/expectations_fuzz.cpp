// The file of expected results (check --expect) on any bytes: it is read or
// refused with a reason naming the file, never a crash; a file that is read
// is written back by check --record's writer into a file that reads the same.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/expectations.h"

namespace {

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "expectations finding: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace scanhost;
    const std::string text(reinterpret_cast<const char *>(data), size);
    Expectations e;
    try {
        e = parse_expectations(text, "f");
    } catch (const ExpectationsError &error) {
        if (std::string(error.what()).rfind("f:", 0) != 0) finding(std::string("a reason that names no file: ") + error.what());
        return 0;
    }
    std::vector<Behaviour> blocks;
    for (const Expectations::Block &b : e.blocks) blocks.push_back(b.behaviour);
    const std::string written = format_expectations(e.object, e.context, blocks);
    Expectations again;
    try {
        again = parse_expectations(written, "g");
    } catch (const ExpectationsError &error) {
        finding(std::string("the written form is refused: ") + error.what());
    }
    if (again.object != e.object || !(again.context == e.context)) finding("the header reads otherwise");
    if (again.blocks.size() != e.blocks.size()) finding("a block lost or gained");
    for (size_t i = 0; i < e.blocks.size(); ++i)
        if (again.blocks[i].behaviour.key != e.blocks[i].behaviour.key ||
            again.blocks[i].behaviour.lines != e.blocks[i].behaviour.lines)
            finding("block " + std::to_string(i + 1) + " reads otherwise");
    return 0;
}
