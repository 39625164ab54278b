// Reads per second on one core: the lint against today's GS1 dictionary
// (raw and bracketed forms) beside the plugin's own check of the same reads
// through the ARM object (dynarmic), one session, data edit per read.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/text.h"
#include "gs1rules/lint.h"
#include "plugin_harness.h"
#include "session/batch.h"

namespace {

constexpr int kReads = 20000;

// Passing reads, AIs valid only today, a withdrawn AI, broken data: a mix
// like a day's file.
std::vector<std::string> bracketed_reads() {
    std::vector<std::string> out;
    for (int i = 0; i < kReads; ++i) {
        const std::string lot = "LOT" + std::to_string(i);
        switch (i % 5) {
        case 0: out.push_back("(01)04912345678904(17)251231(10)" + lot); break;
        case 1: out.push_back("(01)04912345678904(10)" + lot + "(21)S" + std::to_string(i)); break;
        case 2: out.push_back("(01)04912345678904(7240)" + lot); break;
        case 3: out.push_back("(01)04912345678904(8100)123456"); break;
        default: out.push_back("(01)04912345678905(17)251232(10)" + lot); break;
        }
    }
    return out;
}

template <class F> double reads_per_second(size_t n, F &&f) {
    const double us = bench::median_us(5, f);
    return n / (us / 1e6);
}

}  // namespace

int main() {
    using namespace scanhost;
    const std::vector<std::string> hri = bracketed_reads();
    std::vector<std::string> raw;
    for (const std::string &h : hri) {
        const std::vector<uint8_t> r = hri_to_raw(h);
        raw.emplace_back(r.begin(), r.end());
    }
    gs1rules::Dictionary::today();  // built once, before the clock runs

    size_t valid = 0;
    const double raw_rate = reads_per_second(raw.size(), [&] {
        valid = 0;
        for (const std::string &r : raw) valid += gs1rules::lint_raw(r, gs1rules::Symbology::Gs1_128).valid();
    });
    const double hri_rate = reads_per_second(hri.size(), [&] {
        for (const std::string &h : hri) gs1rules::lint_hri(h, gs1rules::Symbology::Gs1_128);
    });
    std::printf("reads per second on one core, %d reads (%zu valid today)\n", kReads, valid);
    std::printf("%-40s %12.0f\n", "lint, raw element strings", raw_rate);
    std::printf("%-40s %12.0f\n", "lint, bracketed form", hri_rate);

    for (const char *plugin : {"Umbrisa", "Orvinda"}) {
        const std::string path = quarlo_test::plugin_path(plugin);
        if (!std::filesystem::exists(path)) {
            std::printf("%-40s not built\n", plugin);
            continue;
        }
        Session s(path, SessionOptions{});
        s.start();
        std::vector<ReadSpec> plugin_reads;
        for (const std::string &r : raw) {
            ReadSpec one;
            one.data.assign(r.begin(), r.end());
            plugin_reads.push_back(std::move(one));
        }
        const size_t n = plugin_reads.size() / 4;  // the plugin's check is slower: a quarter of the reads
        const double rate = reads_per_second(n, [&] {
            for (size_t i = 0; i < n; ++i) s.read(plugin_reads[i]);
        });
        std::printf("%-40s %12.0f   (lint raw is %.0fx)\n", (std::string("plugin check, ") + plugin).c_str(), rate,
                    raw_rate / rate);
        s.finish();
    }
    return 0;
}
