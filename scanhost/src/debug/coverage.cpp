#include "debug/coverage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <tuple>
#include <vector>
#include <stdexcept>

namespace scanhost {

LineCounts parse_tracefile(const std::string &text) {
    LineCounts out;
    std::istringstream in(text);
    std::string row, file;
    while (std::getline(in, row)) {
        if (row.rfind("SF:", 0) == 0) {
            file = row.substr(3);
            out[file];
        } else if (row.rfind("DA:", 0) == 0 && !file.empty()) {
            unsigned long line = 0;
            unsigned long long count = 0;
            if (std::sscanf(row.c_str() + 3, "%lu,%llu", &line, &count) == 2) out[file][uint32_t(line)] += count;
        } else if (row == "end_of_record") {
            file.clear();
        }
    }
    return out;
}

std::string format_tracefile(const LineCounts &counts) {
    std::ostringstream out;
    for (const auto &[file, lines] : counts) {
        unsigned hit = 0;
        out << "TN:\nSF:" << file << "\n";
        for (const auto &[line, count] : lines) {
            out << "DA:" << line << "," << count << "\n";
            hit += count != 0;
        }
        out << "LF:" << lines.size() << "\nLH:" << hit << "\nend_of_record\n";
    }
    return out.str();
}

LineCounts Coverage::line_counts(const DwarfLines &lines) const {
    LineCounts out;
    for (const SourceLine &l : lines.code_lines()) out[lines.files()[l.file]][l.line];
    for (const auto &[pc, count] : hits_)
        if (auto l = lines.find(pc)) {
            uint64_t &c = out[lines.files()[l->file]][l->line];
            c = std::max(c, count);
        }
    return out;
}

void Coverage::add_to_tracefile(const std::string &path, const DwarfLines &lines) const {
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) throw std::runtime_error("coverage: cannot open " + path);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    flock(fd, LOCK_EX);
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    LineCounts total = parse_tracefile(text);
    for (const auto &[file, counts] : line_counts(lines))
        for (const auto &[line, count] : counts) total[file][line] += count;
    std::string out = format_tracefile(total);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, out.data(), out.size(), 0) != ssize_t(out.size()))
        throw std::runtime_error("coverage: cannot write " + path);
}

}  // namespace scanhost

// ---- coverage asked for by the environment --------------------------------------------

namespace scanhost {
namespace {

// The placed sections: an object of the same name but another layout (a
// test's modified copy) is not counted.
std::vector<std::tuple<std::string, uint32_t, uint32_t>> layout_of(const PluginObject &object) {
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> out;
    for (const auto &s : object.sections())
        if (s.loaded) out.emplace_back(s.name, s.guest_address, s.size);
    return out;
}

struct ObjectCoverage {
    DwarfLines lines;
    Coverage coverage;
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> layout;
};

// One collector per debug object; the tracefile is written when the program ends.
struct ProgramCoverage {
    std::string tracefile, objects;
    std::function<void(const std::string &)> report;
    std::map<std::string, std::unique_ptr<ObjectCoverage>> by_object;  // null: no usable twin
    std::mutex lock;
    ~ProgramCoverage() {
        for (auto &[path, c] : by_object)
            if (c) try {
                    c->coverage.add_to_tracefile(tracefile, c->lines);
                } catch (const std::exception &e) {
                    if (report) report(e.what());
                }
    }
    DebugHooks *hooks_for(const PluginObject &object) {
        if (object.descriptor().file_name.empty()) return nullptr;
        std::lock_guard<std::mutex> hold(lock);
        std::string path = objects + "/" + object.descriptor().file_name;
        auto it = by_object.find(path);
        if (it == by_object.end()) {
            std::unique_ptr<ObjectCoverage> c;
            try {
                c.reset(new ObjectCoverage{DwarfLines::load(path, object), {}, layout_of(object)});
            } catch (const std::runtime_error &) {
            }
            it = by_object.emplace(path, std::move(c)).first;
        }
        ObjectCoverage *c = it->second.get();
        return c && c->layout == layout_of(object) ? &c->coverage : nullptr;
    }
};

}  // namespace

StandingDebugHooks program_coverage(std::string tracefile, std::string debug_objects,
                                    std::function<void(const std::string &)> report) {
    static std::unique_ptr<ProgramCoverage> program;
    program.reset(new ProgramCoverage{std::move(tracefile), std::move(debug_objects), std::move(report), {}, {}});
    return [](const PluginObject &object) { return program->hooks_for(object); };
}

StandingDebugHooks coverage_from_environment(std::function<void(const std::string &)> report) {
    const char *tracefile = std::getenv("SCANHOST_COVERAGE");
    const char *objects = std::getenv("SCANHOST_DEBUG_OBJECTS");
    if (!tracefile || !*tracefile || !objects) return nullptr;
    return program_coverage(tracefile, objects, std::move(report));
}

}  // namespace scanhost
