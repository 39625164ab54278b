// The lint against today's GS1 dictionary on any bytes, as a raw element
// string and as the bracketed form: never a crash, and every problem lies
// within the read and belongs to an AI where its kind says so.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gs1rules/lint.h"

namespace {

using namespace scanhost::gs1rules;

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "gs1rules finding: %s\n", what.c_str());
    std::abort();
}

void check(const LintReport &r, size_t size) {
    for (const Problem &p : r.problems) {
        if (p.position + p.length > size) finding("a problem beyond the read: " + p.message);
        if (p.message.empty()) finding("a problem without a message");
        const bool element = p.kind != ProblemKind::Separator && p.kind != ProblemKind::Symbology &&
                             !(p.kind == ProblemKind::NoData && r.elements.empty());
        if (element && p.ai.empty())
            finding(std::string("a problem of kind ") + problem_kind_name(p.kind) + " without its AI");
        if (p.kind == ProblemKind::Content && !p.linter) finding("a content problem without its linter");
    }
    for (const Element &e : r.elements)
        if (e.position > size) finding("an element beyond the read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (Symbology s : {Symbology::None, Symbology::Gs1_128, Symbology::DataBar, Symbology::DataBarExpanded})
        check(lint_raw(text, s), size);
    try {
        check(lint_hri(text, Symbology::DataBarLimited), size);
    } catch (const std::invalid_argument &) {
    }
    return 0;
}
