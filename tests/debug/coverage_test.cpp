// Coverage: lines of the mini fixture (built unoptimised, so that lines and
// code correspond) run exactly as its branches say; tracefiles add up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "debug/coverage.h"
#include "plugin_harness.h"
#include "machine/debug_hooks.h"

using namespace scanhost;

namespace {

std::vector<std::string> source_lines() {
    std::ifstream in(MINI_SOURCE);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The 1-based number of the first line at or after `from` holding `text`.
uint32_t line_of(const std::string &text, uint32_t from = 1) {
    // Read once and kept for the whole process. If the source cannot be opened the list is empty,
    // and every lookup below reports a failure and returns 0.
    static const auto lines = source_lines();
    // A failed inner lookup returns 0, which may come back here as `from`: 0 - 1 wraps to
    // 4294967295, the loop is not entered, and the outer lookup fails as well instead of reading
    // out of bounds.
    for (size_t i = from - 1; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return uint32_t(i + 1);
    ADD_FAILURE() << "no line with " << text;
    return 0;
}

// The lines of data_edit that ran for one read with `code_id`.
std::set<uint32_t> data_edit_lines_run(uint8_t code_id) {
    PluginObject object = PluginObject::load_file(DEBUG_FIXTURE);
    DwarfLines lines = DwarfLines::load(DEBUG_FIXTURE, object);
    Machine m(object, quarlo_test::on_engine(Engine::Unicorn));  // the debugging tools' engine
    Coverage coverage;
    m.init();
    // Hooked up after init(), so that start-up leaves no counts and the set holds the lines of
    // this one read.
    m.set_debug_hooks(&coverage);
    m.data_edit(quarlo_test::bytes("abc"), 1, code_id);
    uint32_t first = line_of("static int data_edit(ScanDataRecord *rec) {");
    // The next function's first line closes the range and is itself left out; searching from
    // `first` skips any earlier match.
    uint32_t last = line_of("static int processing_barcode(const char *text, int length) {", first);
    std::set<uint32_t> run;
    LineCounts counts = coverage.line_counts(lines);
    // A line may be listed with a count of zero, so being in the map does not mean that it ran;
    // `count` sifts those out.
    for (const auto &[line, count] : counts.at(MINI_SOURCE))
        if (line >= first && line < last && count) run.insert(line);
    return run;
}

TEST(Coverage, AReturnedBranchRunsExactlyItsLines) {
    uint32_t first = line_of("static int data_edit(ScanDataRecord *rec) {");
    // Texts such as "return -1;" and "}" occur often, so each is searched from a nearby landmark:
    // the return after case 'R', the brace after the svc(17 line. The sets must be equal, so an
    // extra line fails the test just as a missing one does.
    std::set<uint32_t> expected = {first, line_of("puts(\"\\r\\nQuarloPluginDataEdit\\r\");", first),
                                   line_of("int size = rec->char_size", first), line_of("switch (rec->code_id)", first),
                                   line_of("return -1;", line_of("case 'R':", first)), line_of("}", line_of("svc(17", first))};
    EXPECT_EQ(data_edit_lines_run('R'), expected);
}

TEST(Coverage, TheDefaultBranchRunsTheLoopAndNotTheCases) {
    // 'I' has no case of its own here: the loop and the copy must run, the return under case 'R'
    // and the host_malloc(100) must not.
    auto run = data_edit_lines_run('I');
    uint32_t first = line_of("static int data_edit(ScanDataRecord *rec) {");
    EXPECT_TRUE(run.count(line_of("memcpy(rec->data, p, count * size);", first)));
    EXPECT_TRUE(run.count(line_of("p[i] = (i % size == 0", first)));
    EXPECT_FALSE(run.count(line_of("return -1;", line_of("case 'R':", first))));
    EXPECT_FALSE(run.count(line_of("host_malloc(100);", first)));
}

TEST(Coverage, TracefilesAddUpAcrossRuns) {
    LineCounts counts = {{"/src/a.cpp", {{1, 2}, {3, 0}}}, {"/src/b.cpp", {{7, 1}}}};
    std::string text = format_tracefile(counts);
    EXPECT_EQ(parse_tracefile(text), counts);
    EXPECT_NE(text.find("SF:/src/a.cpp\nDA:1,2\nDA:3,0\nLF:2\nLH:1\nend_of_record\n"), std::string::npos) << text;

    PluginObject object = PluginObject::load_file(DEBUG_FIXTURE);
    DwarfLines lines = DwarfLines::load(DEBUG_FIXTURE, object);
    Machine m(object, quarlo_test::on_engine(Engine::Unicorn));  // the debugging tools' engine
    Coverage coverage;
    m.set_debug_hooks(&coverage);
    // Here init() runs with the hooks already set, since the line checked at the end is one that
    // start-up runs.
    m.init();
    std::string path = ::testing::TempDir() + "/coverage_" + std::to_string(getpid()) + ".info";
    // A file left by an earlier process with the same number would be added to, and the total
    // would exceed 2.
    std::remove(path.c_str());
    coverage.add_to_tracefile(path, lines);
    // The second call adds to what the first wrote: 1 + 1 = 2 for the init line, while the
    // coverage object itself still says 1.
    coverage.add_to_tracefile(path, lines);
    std::ifstream in(path);
    std::stringstream twice;
    twice << in.rdbuf();
    LineCounts once = coverage.line_counts(lines), total = parse_tracefile(twice.str());
    uint32_t init_line = line_of("puts(\"mini fixture\\r\");");
    EXPECT_EQ(once.at(MINI_SOURCE).at(init_line), 1u);
    EXPECT_EQ(total.at(MINI_SOURCE).at(init_line), 2u);
    std::remove(path.c_str());
}

TEST(Coverage, TracefilesAreTextOfLcovRecords) {
    const struct {
        // A std::string, not a char pointer, so that the case with a NUL inside keeps the bytes
        // after it.
        std::string text;
        bool tracefile;
    } cases[] = {
        {"", true},
        {"TN:\nSF:/src/a.c\nFN:3,main\nFNDA:1,main\nDA:3,1\nBRDA:3,0,0,1\nLF:1\nLH:1\nend_of_record\n", true},
        {"TN:\nSF:/src/a.c\nDA:3,1\nend_of_record", true},  // no last line end
        {"\x7f" "ELF\x01\x01\x01", false},
        {"SF:/src/a.c\nDA:3,1\nhello\n", false},
        {std::string("SF:/src/a.c\nDA:3,1\n") + '\0' + "\n", false},
        {"XX:1\n", false},
    };
    for (const auto &c : cases) EXPECT_EQ(is_tracefile(c.text), c.tracefile) << c.text;
}

// The fixture links the C library in, whose lines name its build tree: only
// sources that genhtml can open are counted.
TEST(Coverage, OnlySourcesOnThisMachineAreCounted) {
    PluginObject object = PluginObject::load_file(DEBUG_FIXTURE);
    DwarfLines lines = DwarfLines::load(DEBUG_FIXTURE, object);
    // Without at least one unreadable source in the line table, the loop below would prove
    // nothing.
    ASSERT_TRUE(std::any_of(lines.files().begin(), lines.files().end(),
                            [](const std::string &f) { return access(f.c_str(), R_OK) != 0; }));
    // This Coverage has seen no instruction, so the files it lists come from the line table and
    // not from a run.
    LineCounts counts = Coverage().line_counts(lines);
    EXPECT_TRUE(counts.count(MINI_SOURCE));
    for (const auto &[file, _] : counts) EXPECT_TRUE(file[0] == '/' && access(file.c_str(), R_OK) == 0) << file;
}

}  // namespace
