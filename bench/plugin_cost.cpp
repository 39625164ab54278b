// The plugins' own cost under emulation, against their aims: instructions of
// an Orvinda overview read in either character form, of a kanji in
// Vandreth, and of each object's typical read; and each object's allocatable
// bytes. A figure over its aim is marked. An argument names another folder
// of objects to measure (another build, for a comparison).
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "plugin_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The text in the record's form: with two bytes per character each byte is
// followed by the division byte 0.
Bytes in_form(const Bytes &text, int32_t char_size) {
    Bytes out;
    for (uint8_t b : text) {
        out.push_back(b);
        if (char_size == 2) out.push_back(0);
    }
    return out;
}

// Instructions of a data edit, as the second of two calls on one machine
// (the first sets the console stream up); the console is flushed before
// each, as the host does after every call.
uint64_t read_cost(scanhost::Machine &m, const Bytes &data, int32_t char_size) {
    scanhost::ReadReport r;
    for (int round = 0; round < 2; ++round) {
        m.flush_console();
        r = m.data_edit(data, char_size, 'I');
        if (r.fault) {
            std::fprintf(stderr, "data edit failed: %s\n", r.fault->message.c_str());
            std::exit(1);
        }
    }
    return r.instructions;
}

void row(const std::string &what, double value, double aim, const char *unit) {
    std::printf("%-34s %10.0f %10.0f %-13s%s\n", what.c_str(), value, aim, unit, value > aim ? "  over" : "");
}

uint32_t allocatable_bytes(const scanhost::PluginObject &object) {
    uint32_t total = 0;
    for (const scanhost::SectionInfo &s : object.sections())
        if (s.loaded) total += s.size;
    return total;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = argc > 1 ? argv[1] : QUARLO_PLUGIN_DIR;
    std::map<std::string, scanhost::PluginObject> objects;
    for (const std::string &name : quarlo_test::all_plugins()) {
        const std::string path = quarlo_test::plugin_path(name, dir);
        if (!std::filesystem::exists(path)) {
            std::printf("%s not built\n", path.c_str());
            return 1;
        }
        objects.emplace(name, scanhost::PluginObject::load_file(path));
    }
    std::printf("%-34s %10s %10s\n", "", "measured", "aim");

    const Bytes overview = bench::bytes("0104912345678904" "10ABC");  // AI 01 with 14 digits, AI 10 ABC
    {
        scanhost::Machine m(objects.at("Orvinda"));
        m.init();
        row("Orvinda overview read", double(read_cost(m, in_form(overview, 1), 1)), 3500, "instructions");
        row("Orvinda two-byte read", double(read_cost(m, in_form(overview, 2), 2)), 10000, "instructions");
    }
    {
        scanhost::Machine m(objects.at("Vandreth"));
        m.init();
        const Bytes kanji = {0xE6, 0xBC, 0xA2};  // U+6F22
        auto kanjis = [&](int count) {
            Bytes text;
            for (int i = 0; i < count; ++i) text.insert(text.end(), kanji.begin(), kanji.end());
            return text;
        };
        constexpr int kShort = 40, kLong = 140;
        const uint64_t a = read_cost(m, kanjis(kShort), 1), b = read_cost(m, kanjis(kLong), 1);
        row("Vandreth per kanji", double(b - a) / (kLong - kShort), 800, "instructions");
    }

    std::printf("\ntypical read of each object, allocatable bytes\n");
    for (const std::string &name : quarlo_test::all_plugins()) {
        const scanhost::PluginObject &object = objects.at(name);
        scanhost::Machine m(object);
        m.init();
        std::printf("%-34s %10llu %10s %-13s\n", (name + " typical read").c_str(),
                    static_cast<unsigned long long>(read_cost(m, bench::typical_read(object), 1)), "",
                    "instructions");
        // Vandreth's aim: its code-point table and 16 KiB.
        const double aim = name == "Vandreth" ? 88428 + 16384 : 30 * 1024;
        row(name + " allocatable", allocatable_bytes(object), aim, "bytes");
    }
    return 0;
}
