// GS1 Digital Link URIs and decoded data on any bytes: a URI either makes
// elements or is refused with a reason; the URI of those elements makes the
// same elements again, and its own URI is the same (one step to a fixed
// point); every element of a lint decodes without a crash.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "gs1rules/decode.h"
#include "gs1rules/digital_link.h"
#include "gs1rules/lint.h"

namespace {

using namespace scanhost::gs1rules;

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "dlink finding: %s\n", what.c_str());
    std::abort();
}

void round_trip(const std::string &text) {
    std::vector<AiValue> elements;
    try {
        elements = digital_link_elements(text);
    } catch (const std::invalid_argument &e) {
        if (std::string(e.what()).empty()) finding("a refusal without a reason");
        return;
    }
    if (elements.empty()) finding("a URI taken with no elements: " + text);
    std::string uri;
    try {
        uri = digital_link_uri(elements);
    } catch (const std::invalid_argument &e) {
        finding("the elements of " + text + " make no URI: " + e.what());
    }
    const std::vector<AiValue> again = digital_link_elements(uri);
    if (again.size() != elements.size()) finding("another number of elements from " + uri);
    if (digital_link_uri(again) != uri) finding("no fixed point: " + uri);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    round_trip(text);
    round_trip("https://id.gs1.org/" + text);
    const CivilDate day{2026, 12, 24};
    for (const Element &e : lint_raw(text).elements)
        if (e.entry) decode_element(*e.entry, e.data, day);
    return 0;
}
