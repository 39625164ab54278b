// The GS1 data edit of one deliverable (built once per deliverable with
// -DGS1_DELIVERABLE=<Name>): a fresh start, a sequence of menu texts, then
// one read in either character form. The record's buffer holds exactly the
// longest result the composers can give, so the sanitizers see a result
// that outgrows it; every block is released (LeakSanitizer).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "growth_bounds.h"
#include "gs1.h"
#include "native_host.h"
#include "plugin_api.h"
#include "variants.h"

namespace {

using quarlo_fuzz::finding;

constexpr uint8_t kAcceptedCodeIds[] = {0x49, 0x79, 0x7B, 0x7D};

const std::vector<std::string> &keywords() {
    static const std::vector<std::string> list(Ai_Check_Code, Ai_Check_Code + GS1_KEYWORDS);
    return list;
}

void scan_menu(const std::vector<uint8_t> &text) {
    std::vector<char> placed(text.begin(), text.end());
    placed.push_back('\0');
    if (QuarloPluginProcessingBarcode(placed.data(), static_cast<int>(text.size())) != 0)
        finding("menu entry did not return 0");
}

// Mostly an accepted code id; now and then any byte.
uint8_t code_id(quarlo_fuzz::Input &in) {
    const uint8_t b = in.byte();
    return b < 0xF0 ? kAcceptedCodeIds[b % 4] : b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    quarlo_fuzz::Input in(data, size);
    if (init_plugin(0) != 0) finding("init_plugin failed");
    for (unsigned menus = in.choice(9); menus > 0; --menus) scan_menu(quarlo_fuzz::menu_text(in, keywords()));

    const int32_t char_size = 1 + static_cast<int32_t>(in.choice(2));
    const uint8_t id = code_id(in);
    std::vector<uint8_t> read = in.rest();
    read.resize(read.size() - read.size() % char_size);

    const size_t longest = quarlo_fuzz::longest_gs1_result(read.size(), char_size);
    std::vector<uint8_t> buffer(read);
    buffer.resize(longest);
    ScanDataRecord record = {};
    record.data = buffer.data();
    record.char_count = static_cast<int32_t>(read.size()) / char_size;
    record.char_size = char_size;
    record.code_id = id;

    if (QuarloPluginDataEdit(&record) != 0) finding("data edit failed with a heap that never refuses");
    if (div_check != nullptr) finding("div_check left set");
    if (record.char_size != char_size || record.code_id != id) finding("record fields other than the data changed");
    if (record.char_count < 0) finding("negative char_count");
    const size_t written = static_cast<size_t>(record.char_count) * char_size;
    if (written > longest) finding("result longer than the longest layout");
    const bool accepted = std::memchr(kAcceptedCodeIds, id, sizeof kAcceptedCodeIds) != nullptr;
    if (!accepted && (written != read.size() || !std::equal(read.begin(), read.end(), buffer.begin())))
        finding("a read of another code id was changed");
    if (kVariant.style == OutputStyle::CheckResult && accepted &&
        (written < read.size() || !std::equal(read.begin(), read.end(), buffer.begin())))
        finding("the check-result style rewrote the data");
    return 0;
}
