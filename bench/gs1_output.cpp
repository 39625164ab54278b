// Instructions per data-edit call under emulation for the GS1 deliverables'
// output side, split into the console output the call writes and the rest.
//
// The console share is measured by replaying the call's division-byte lines
// through the object's own SetMultiByteDivision, from the same buffer state;
// the replay must give back the call's console text (after its entry line)
// byte for byte.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace {

struct Read {
    const char *label;
    const char *plugin;
    std::string text;
    int32_t char_size;
};

std::vector<uint8_t> form(const std::string &text, int32_t char_size) {
    std::vector<uint8_t> out;
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        if (char_size == 2) out.push_back(0);
    }
    return out;
}

std::string console_of(scanhost::Machine &m, const scanhost::CallReport &r) {
    const auto f = m.flush_console();
    return r.console + (f ? f->console : std::string());
}

// Replays the lines a data-edit call writes after its entry line: three for
// every division byte. Returns the instructions spent, or nothing when the
// replay does not reproduce `console`.
std::optional<uint64_t> replay(scanhost::Machine &m, const std::string &console) {
    const std::string entry = "\r\nQuarloPluginDataEdit\r\n", marker = "division string Start[";
    if (console.rfind(entry, 0) != 0) return std::nullopt;
    // A two-byte record of one character for the division byte (the guest's
    // ScanDataRecord: data at 4, char_count at 8, char_size at 12), a buffer
    // and the position word.
    const uint32_t record = m.scratch(20), data = m.scratch(2), buffer = m.scratch(4), position = m.scratch(4);
    m.write(data, {0x41, 0x00});
    m.write_word(record + 4, data);
    m.write_word(record + 8, 1);
    m.write_word(record + 12, 2);
    uint64_t spent = 0;
    std::string written = entry;
    for (size_t at = console.find(marker); at != std::string::npos; at = console.find(marker, at + 1)) {
        m.write_word(position, static_cast<uint32_t>(std::stoul(console.substr(at + marker.size()))));
        const scanhost::CallReport r = m.call("SetMultiByteDivision", {buffer, position, record});
        spent += r.instructions;
        written += r.console;
    }
    written += console_of(m, {});
    if (written != console) return std::nullopt;
    return spent;
}

int run(const Read &read) {
    if (!std::filesystem::exists(quarlo_test::plugin_path(read.plugin))) {
        std::printf("%-40s  %s not built\n", read.label, read.plugin);
        return 0;
    }
    scanhost::Machine m(quarlo_test::plugin_object(read.plugin));
    m.init();
    const std::vector<uint8_t> data = form(read.text, read.char_size);
    scanhost::ReadReport r;
    std::string console;
    for (int round = 0; round < 2; ++round) {  // the second call is the one reported
        m.flush_console();
        r = m.data_edit(data, read.char_size, 'I');
        if (r.fault) {
            std::printf("%-40s  fault: %s\n", read.label, r.fault->message.c_str());
            return 1;
        }
        console = console_of(m, r);
    }
    const std::optional<uint64_t> replayed = replay(m, console);
    if (!replayed || *replayed > r.instructions) {
        std::printf("%-40s  console replay did not match\n", read.label);
        return 1;
    }
    const uint64_t on_console = *replayed;
    std::printf("%-40s  %8llu instructions: division lines %8llu (%4.1f%%), the rest %7llu  [%zu bytes out]\n", read.label,
                static_cast<unsigned long long>(r.instructions), static_cast<unsigned long long>(on_console),
                100.0 * static_cast<double>(on_console) / static_cast<double>(r.instructions),
                static_cast<unsigned long long>(r.instructions - on_console), r.data.size());
    return 0;
}

}  // namespace

int main() {
    const std::string overview = "0104912345678904" "10ABC";  // AI 01 with 14 digits, AI 10 ABC
    const Read reads[] = {
        {"display, Orvinda defaults", "Orvinda", overview, 1},
        {"check result, Umbrisa", "Umbrisa", overview, 1},
        {"display, Orvinda defaults, two-byte", "Orvinda", overview, 2},
        {"check result, Umbrisa, two-byte", "Umbrisa", overview, 2},
    };
    int failures = 0;
    for (const Read &read : reads) failures += run(read);
    return failures;
}
