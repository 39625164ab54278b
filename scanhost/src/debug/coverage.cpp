/*
 * Turns run counts per address into counts per source line and adds them to an lcov tracefile that
 * several processes may share. line_counts maps addresses through the line table; add_to_tracefile
 * locks the file, parses what it holds, sums and replaces it. The later half does this for a whole
 * program: program_coverage sets up a static collector, hooks_for hands out the counters for an
 * object, and the collector's destructor writes them out. Those counts stay in memory until then,
 * so a process that ends without running static destructors adds none of them.
 */
#include "debug/coverage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <tuple>
#include <vector>
#include <stdexcept>

#include "common/atomic_file.h"

namespace scanhost {

LineCounts parse_tracefile(const std::string &text) {
    LineCounts out;
    std::istringstream in(text);
    std::string row, file;
    while (std::getline(in, row)) {
        if (row.rfind("SF:", 0) == 0) {
            file = row.substr(3);
            // Makes the entry even when no DA row follows, so that a source without lines is still
            // there when the file is written back.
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
            // Adds one for a line that ran at all: counts of 0, 5 and 2 give LH:2 beside LF:3.
            hit += count != 0;
        }
        out << "LF:" << lines.size() << "\nLH:" << hit << "\nend_of_record\n";
    }
    return out.str();
}

namespace {

// A source that genhtml can show: an absolute path of a file on this machine.
// The C library's lines name its build tree, which is elsewhere.
bool on_this_machine(const std::string &file) {
    struct stat st {};
    return !file.empty() && file[0] == '/' && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(file.c_str(), R_OK) == 0;
}

}  // namespace

LineCounts Coverage::line_counts(const DwarfLines &lines) const {
    // Indexed as lines.files() is, so the disk is asked once per source and not once per line.
    std::vector<bool> kept;
    for (const std::string &file : lines.files()) kept.push_back(on_this_machine(file));
    LineCounts out;
    // Lines with code are entered at zero first; otherwise one that never ran would be missing
    // instead of showing as DA:line,0.
    for (const SourceLine &l : lines.code_lines())
        if (kept[l.file]) out[lines.files()[l.file]][l.line];
    for (const auto &[pc, count] : hits_)
        if (auto l = lines.find(pc); l && kept[l->file]) {
            uint64_t &c = out[lines.files()[l->file]][l->line];
            // A line whose instructions ran 4, 4 and 1 times counts 4; a sum would make it 9.
            c = std::max(c, count);
        }
    return out;
}

namespace {

std::string not_a_tracefile(const std::string &path) {
    return "coverage: " + path + " is not an lcov tracefile; it is left as it is";
}

// The tracefile's text read under an exclusive lock of the file, made empty
// when absent. The tracefile is replaced by a rename: a run that replaced it
// while this one waited makes this one lock the new file.
class LockedTracefile {
public:
    explicit LockedTracefile(const std::string &path) : path_(path) {
        for (;;) {
            created_ = true;
            // O_EXCL tells whether this run made the file, which decides whether the destructor
            // may remove it.
            fd_ = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd_ < 0 && errno == EEXIST) {
                created_ = false;
                fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd_ < 0 && errno == ENOENT) continue;  // removed meanwhile
            }
            if (fd_ < 0) throw WriteError(path, errno);
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
            struct stat held {}, now {};
            // flock holds the opened file and not its name, so the lock is of use only while both
            // have the same device and inode. Otherwise the descriptor is closed, which drops the
            // lock, and the loop starts again.
            if (fstat(fd_, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
                held.st_ino == now.st_ino)
                return;
            close(fd_);
        }
    }
    ~LockedTracefile() {
        // Unlinked before the close, while the lock is still held: a run waiting on this file then
        // finds that the name no longer leads to it, and opens anew.
        if (created_ && !replaced_) unlink(path_.c_str());  // an empty file of ours is no tracefile anyone made
        close(fd_);
    }
    std::string text() const {
        std::string text;
        char buf[65536];
        // The offset is the length read so far, so a read repeated after EINTR goes on at the same
        // place. Zero means the end of the file.
        for (ssize_t n; (n = pread(fd_, buf, sizeof buf, off_t(text.size()))) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error("coverage: cannot read " + path_ + ": " + std::strerror(errno));
            text.append(buf, size_t(n));
        }
        return text;
    }
    void replace(const std::string &text) {
        write_file_atomically(path_, text);
        // Reached only when the write did not throw; after a failed write the destructor still
        // removes a file made here.
        replaced_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false, replaced_ = false;
};

}  // namespace

// Checks the form of the rows, not their values: "DA:7,2" passes by its key DA, while "hello" has
// no colon, so its key is as long as the row and it is refused. Empty text passes, which lets
// add_to_tracefile go on with a file it has just made.
bool is_tracefile(const std::string &text) {
    static const char *const kKeys[] = {"TN", "SF", "FN", "FNDA", "FNF", "FNH", "FNL", "FNA",
                                        "DA", "LF", "LH", "BRDA", "BRF", "BRH", "VER"};
    if (text.find('\0') != std::string::npos) return false;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) {
        if (row.empty() || row == "end_of_record") continue;
        const std::string key = row.substr(0, row.find(':'));
        if (key.size() == row.size() || std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
            return false;
    }
    return true;
}

// Lets a caller fail before a run instead of after it. No lock is taken and the file can change
// meanwhile, so add_to_tracefile checks the text again.
void refuse_other_than_tracefile(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;  // absent: the write makes it, or tells why it cannot
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (S_ISREG(st.st_mode)) text << in.rdbuf();
    if (!S_ISREG(st.st_mode) || !is_tracefile(text.str())) throw std::runtime_error(not_a_tracefile(path));
}

void Coverage::add_to_tracefile(const std::string &path, const DwarfLines &lines) const {
    // Held until the function returns. Reading before the lock would lose the counts of a run that
    // replaced the file in between.
    LockedTracefile file(path);
    const std::string text = file.text();
    if (!is_tracefile(text)) throw std::runtime_error(not_a_tracefile(path));
    LineCounts total = parse_tracefile(text);
    for (const auto &[source, counts] : line_counts(lines))
        for (const auto &[line, count] : counts) total[source][line] += count;
    file.replace(format_tracefile(total));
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

// What is kept for one debug object: its line table, the hits gathered for it, and the section
// layout it was loaded with, against which later objects are compared.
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
                    // An exception that left the destructor would end the program, so the reason
                    // goes to `report` and the next object still gets its turn.
                    if (report) report(e.what());
                }
    }
    // Loads the debug twin at the first request for its path and keeps a null entry when that
    // fails, so the load is not tried again for each machine. The collector owns the hooks
    // returned; entries are not erased, so the pointer holds until the collector is destroyed.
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
        // Should a later object of the same name have a section at 0x2000 that the first had at
        // 0x1000, its addresses would be counted on the wrong lines, so it gets null.
        return c && c->layout == layout_of(object) ? &c->coverage : nullptr;
    }
};

}  // namespace

StandingDebugHooks program_coverage(std::string tracefile, std::string debug_objects,
                                    std::function<void(const std::string &)> report) {
    static std::unique_ptr<ProgramCoverage> program;
    // A second call destroys the earlier collector, which writes its tracefile then and ends the
    // life of the hooks it gave out.
    program.reset(new ProgramCoverage{std::move(tracefile), std::move(debug_objects), std::move(report), {}, {}});
    return [](const PluginObject &object) { return program->hooks_for(object); };
}

StandingDebugHooks coverage_from_environment(std::function<void(const std::string &)> report) {
    const char *tracefile = std::getenv("SCANHOST_COVERAGE");
    const char *objects = std::getenv("SCANHOST_DEBUG_OBJECTS");
    // An empty SCANHOST_COVERAGE counts as unset. Returning here makes no collector, so nothing is
    // written at exit.
    if (!tracefile || !*tracefile || !objects) return nullptr;
    return program_coverage(tracefile, objects, std::move(report));
}

}  // namespace scanhost
