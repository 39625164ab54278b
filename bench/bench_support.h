// What the host-timing benchmarks share: a median of repeated runs, a
// typical read for each object and files of reads for whole runs of scanhost.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace bench {

// A file of `reads` reads for scanhost check, one per line: Vandreth's mixed
// text, or GS1 element strings of which one in four fails (a letter in AI 30).
inline std::string write_reads_file(const std::string &path, const std::string &plugin, size_t reads) {
    std::ofstream out(path);
    for (size_t i = 0; i < reads; ++i) {
        if (plugin == "Vandreth")
            out << "\\xe6\\x97\\xa5\\xe6\\x9c\\xac ABC " << i << "\n";
        else if (i % 4 == 3)
            out << "30AB" << i << "\n";
        else
            out << "0104912345678904" << "17250101" << "10LOT" << i << "\n";
    }
    return path;
}

using Clock = std::chrono::steady_clock;

// The median wall time of `runs` calls of f, in microseconds.
template <class F>
double median_us(int runs, F &&f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

inline std::vector<uint8_t> bytes(const std::string &s) { return {s.begin(), s.end()}; }

// A typical read for the object: UTF-8 text for Vandreth, a GS1 element string otherwise.
inline std::vector<uint8_t> typical_read(const scanhost::PluginObject &object) {
    if (object.descriptor().short_name == "Vandreth")
        return bytes("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 ABC-123 \xe6\x97\xa5\xe6\x9c\xac");  // "テスト ABC-123 日本"
    return bytes("0104912345678904" "17250101" "10ABC123");  // 01, 17, 10: a passing read
}

}  // namespace bench
