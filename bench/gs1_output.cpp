// Instructions per data-edit call under emulation for the GS1 deliverables'
// output side, split into the console output the call writes and the rest.
//
// The console share is measured by replaying the call's own lines through the
// object's puts and printf, from the same buffer state; the replay must give
// back the call's console text byte for byte.
#include <cstdio>
#include <filesystem>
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

uint32_t guest_text(scanhost::Machine &m, const std::string &text) {
    const uint32_t at = m.scratch(static_cast<uint32_t>(text.size() + 1));
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    m.write(at, bytes);
    return at;
}

// Replays the lines a data-edit call writes: its entry line, then three lines
// for every division byte. Returns the instructions spent, or 0 when the
// replay does not reproduce `console`.
uint64_t replay(scanhost::Machine &m, const std::string &console) {
    const std::string entry = "\r\nQuarloPluginDataEdit\r", stars = std::string(41, '*') + "\r";
    const std::string marker = "division string Start[";
    const uint32_t entry_at = guest_text(m, entry), stars_at = guest_text(m, stars),
                   format_at = guest_text(m, marker + "%d]\r\n");
    uint64_t spent = 0;
    std::string written;
    const auto add = [&](const scanhost::CallReport &r) {
        spent += r.instructions;
        written += r.console;
    };
    add(m.call("puts", {entry_at}));
    for (size_t at = console.find(marker); at != std::string::npos; at = console.find(marker, at + 1)) {
        const uint32_t position = static_cast<uint32_t>(std::stoul(console.substr(at + marker.size())));
        add(m.call("puts", {stars_at}));
        add(m.call("printf", {format_at, position}));
        add(m.call("puts", {stars_at}));
    }
    written += console_of(m, {});
    return written == console ? spent : 0;
}

int run(const Read &read) {
    if (!std::filesystem::exists(quarlo_test::plugin_path(read.plugin))) {
        std::printf("%-40s  %s not built\n", read.label, read.plugin);
        return 0;
    }
    scanhost::Machine m(quarlo_test::plugin_image(read.plugin));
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
    const uint64_t on_console = replay(m, console);
    if (on_console == 0 || on_console > r.instructions) {
        std::printf("%-40s  console replay did not match\n", read.label);
        return 1;
    }
    std::printf("%-40s  %8llu instructions: console %8llu (%4.1f%%), the rest %7llu  [%zu bytes out]\n", read.label,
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
