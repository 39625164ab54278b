// scanhost verify: the eight objects of the suite pass; objects built on
// purpose for a newer core, for hard float, with a second undefined symbol,
// an unknown relocation or an oversize footprint are each flagged, and the
// fixtures hold what they are said to hold (asked of binutils, not of
// scanhost).
#include <gtest/gtest.h>

#include <cstdio>

#include "cli_run.h"
#include "fixtures.h"
#include "plugin_harness.h"
#include "session/verify.h"

using namespace scanhost;
using namespace scanhost_test;

namespace {

std::string findings_text(const VerifyReport &r) {
    std::string out;
    for (const Finding &f : r.findings) out += std::string(severity_name(f.severity)) + " [" + f.check + "] " + f.message + "\n";
    return out;
}

VerifyReport verify_file(const std::string &path, const std::vector<ReadSpec> &reads = {},
                         const VerifyOptions &options = {}) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("missing " + path);
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return verify_object(bytes, reads, options);
}

ReadSpec read_of(const std::string &text, uint8_t code_id = 'I') {
    ReadSpec r;
    r.label = "case";
    r.data = quarlo_test::bytes(text);
    r.code_id = code_id;
    return r;
}

// What a binutils tool prints for a fixture.
std::string tool_output(const std::string &tool, const std::string &args, const std::string &fixture) {
    const std::string cmd = std::string(SCANHOST_ARM_BINUTILS_PREFIX) + tool + " " + args + " '" + fixture_path(fixture) + "'";
    std::FILE *p = ::popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

bool has_finding(const VerifyReport &r, Severity s, const std::string &check, const std::string &text) {
    for (const Finding &f : r.findings)
        if (f.severity == s && f.check == check && f.message.find(text) != std::string::npos) return true;
    return false;
}

TEST(Verify, TheEightObjectsRunOnTheDevice) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    const std::vector<ReadSpec> gs1_reads = {read_of("0104912345678904"), read_of("010491234567890410ABC\x1d" "17250101"),
                                             read_of("(01)broken")};
    const std::vector<ReadSpec> converter_reads = {read_of("\xe6\x97\xa5\xe6\x9c\xac abc 123")};
    for (const std::string &name : quarlo_test::all_plugins()) {
        SCOPED_TRACE(name);
        const VerifyReport r = verify_file(quarlo_test::plugin_path(name), name == "Vandreth" ? converter_reads : gs1_reads);
        EXPECT_EQ(r.status(), 0) << findings_text(r);
        EXPECT_EQ(r.count(Severity::Warning), 0u) << findings_text(r);
        EXPECT_TRUE(r.ran);
        // The stack is measured through the reads: more than the bare frame of a call, well under the machine's.
        EXPECT_GT(r.peak_stack, 64u);
        EXPECT_LT(r.peak_stack, 16u << 10);
        EXPECT_TRUE(has_finding(r, Severity::Note, "stack", name == "Vandreth" ? "(1 read)" : "(3 reads)"))
            << findings_text(r);
        EXPECT_TRUE(has_finding(r, Severity::Note, "instructions", "every instruction")) << findings_text(r);
    }
}

// Each fixture: the finding verify must make, and what binutils show of the
// fault in the object (so that a fixture that lost its fault fails here).
TEST(Verify, FlagsEachKindOfFinding) {
    const struct {
        const char *fixture;
        const char *check, *finding;
        const char *tool, *tool_args, *shown;
    } cases[] = {
        {"verify_armv7.o", "instructions", "movw/movt (ARMv6T2)", "objdump", "-d", "movw"},
        {"verify_armv7.o", "instructions", "ldrex/strex (ARMv6)", "objdump", "-d", "ldrex"},
        {"verify_armv7.o", "instructions", "dmb (ARMv7)", "objdump", "-d", "dmb"},
        {"verify_armv7.o", "attributes", "Tag_CPU_arch v7", "readelf", "-A", "Tag_CPU_arch: v7"},
        {"verify_armv7.o", "relocations", "R_ARM_MOVW_ABS_NC", "readelf", "-r", "R_ARM_MOVW_ABS_NC"},
        {"verify_thumb2.o", "instructions", "32-bit Thumb-2 encoding", "objdump", "-d", "movw"},
        {"verify_thumb2.o", "attributes", "Tag_THUMB_ISA_use 2", "readelf", "-A", "Tag_THUMB_ISA_use: Thumb-2"},
        {"verify_hard_float.o", "float-abi", "Tag_ABI_VFP_args 1", "readelf", "-A", "Tag_ABI_VFP_args: VFP registers"},
        {"verify_hard_float.o", "attributes", "Tag_FP_arch", "readelf", "-A", "Tag_FP_arch: VFPv2"},
        {"verify_hard_float.o", "instructions", "VFP/Advanced SIMD (coprocessor 10, 11)", "objdump", "-d", "vmul.f32"},
        {"verify_undefined.o", "symbols", "undefined symbol 'helper_elsewhere'", "nm", "-u", "helper_elsewhere"},
        {"verify_relocation.o", "relocations", "R_ARM_ABS16 (1 entry, the first at .rodata.odd+0x0", "readelf", "-r",
         "R_ARM_ABS16"},
        {"verify_oversize.o", "footprint", "exceeds the device's 262144-byte budget", "nm", "-S", "0004b000 B big_table"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.finding);
        const std::string shown = tool_output(c.tool, c.tool_args, c.fixture);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << c.tool << " " << c.tool_args << ":\n" << shown;
        const VerifyReport r = verify_file(fixture_path(c.fixture));
        EXPECT_EQ(r.status(), 2) << findings_text(r);
        EXPECT_TRUE(has_finding(r, Severity::Error, c.check, c.finding)) << findings_text(r);
    }
}

// The same source built for the device is clean: the faults above come from
// the build, not from the checks. Built as Thumb-1 code, every instruction is
// one the core has, but its calls carry R_ARM_THM_CALL, which the firmware
// does not apply.
TEST(Verify, TheFixtureBuiltForTheDeviceIsClean) {
    for (const char *fixture : {"verify_clean.o", "verify_thumb.o"})
        EXPECT_NE(tool_output("readelf", "-A", fixture).find("Tag_CPU_arch: v5TEJ"), std::string::npos) << fixture;
    const VerifyReport clean = verify_file(fixture_path("verify_clean.o"), {read_of("abc")});
    EXPECT_EQ(clean.status(), 0) << findings_text(clean);
    EXPECT_EQ(clean.count(Severity::Warning), 0u) << findings_text(clean);
    EXPECT_TRUE(clean.ran);

    EXPECT_NE(tool_output("readelf", "-r", "verify_thumb.o").find("R_ARM_THM_CALL"), std::string::npos);
    const VerifyReport thumb = verify_file(fixture_path("verify_thumb.o"));
    EXPECT_TRUE(has_finding(thumb, Severity::Note, "instructions", "every instruction is one ARMv5TEJ has"))
        << findings_text(thumb);
    EXPECT_TRUE(has_finding(thumb, Severity::Error, "relocations", "R_ARM_THM_CALL")) << findings_text(thumb);
    EXPECT_EQ(thumb.count(Severity::Error), 1u) << findings_text(thumb);
}

TEST(Verify, WarningsAndLimits) {
    // mini.plugin is built without -meabi=4: it loads, but the firmware expects version 4.
    const VerifyReport mini = verify_file(fixture_path("mini.plugin"));
    EXPECT_EQ(mini.status(), 1) << findings_text(mini);
    EXPECT_TRUE(has_finding(mini, Severity::Warning, "eabi", "EABI version 5")) << findings_text(mini);
    // A smaller budget and a stack limit the reads pass.
    VerifyOptions tight;
    tight.footprint_limit = 900;
    tight.stack_limit = 8;
    const VerifyReport clean = verify_file(fixture_path("verify_clean.o"), {read_of("abc")}, tight);
    EXPECT_TRUE(has_finding(clean, Severity::Error, "footprint", "exceeds the device's 900-byte budget")) << findings_text(clean);
    EXPECT_TRUE(has_finding(clean, Severity::Warning, "stack", "over the limit of 8 bytes")) << findings_text(clean);
}

TEST(Verify, MalformedObjectsAreFindings) {
    std::vector<uint8_t> clean = fixture_bytes("verify_clean.o");
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *finding;
    } cases[] = {
        {"empty", {}, "not an ELF file"},
        {"header only", std::vector<uint8_t>(clean.begin(), clean.begin() + 52), "truncated object"},
        {"truncated", std::vector<uint8_t>(clean.begin(), clean.begin() + long(clean.size() / 2)), "truncated object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const VerifyReport r = verify_object(c.bytes, {}, {});
        EXPECT_EQ(r.status(), 2);
        EXPECT_TRUE(has_finding(r, Severity::Error, "header", c.finding)) << findings_text(r);
        EXPECT_FALSE(r.ran);
    }
    // EABI version 3 and a descriptor with a wrong header word, on copies of the clean fixture.
    std::vector<uint8_t> eabi3 = clean;
    put32(eabi3, 36, (get32(eabi3, 36) & 0x00FFFFFF) | 0x03000000);
    EXPECT_TRUE(has_finding(verify_object(eabi3, {}, {}), Severity::Error, "eabi", "EABI version 3"));
    std::vector<uint8_t> header_word = clean;
    put32(header_word, get32(header_word, section_header(header_word, ".this_plugin") + 16) + 64, 2);
    const VerifyReport desc = verify_object(header_word, {}, {});
    EXPECT_EQ(desc.status(), 1) << findings_text(desc);
    EXPECT_TRUE(has_finding(desc, Severity::Warning, "descriptor", "header_word is 2, not 1")) << findings_text(desc);
}

// The command: one line per finding, a verdict line, and the exit status.
TEST(Verify, CommandLine) {
    REQUIRE_BUILT("Orvinda");
    const std::string reads = temp_file("verify_reads.txt", "0104912345678904\n");
    const struct {
        std::string args;
        int status;
        const char *line;
    } cases[] = {
        {"verify " + plugin("Orvinda") + " '" + reads + "'", 0, ": runs on the device (0 errors, 0 warnings)\n"},
        {"verify " + quoted(fixture_path("mini.plugin")), 1,
         ": warning: EABI version 5: the firmware is made for version 4 objects (scanhost loads both) [eabi]\n"},
        {"verify " + quoted(fixture_path("verify_undefined.o")), 2,
         ": error: undefined symbol 'helper_elsewhere': only quarlo_syscall may be left undefined [symbols]\n"},
        {"verify --engine unicorn " + quoted(fixture_path("verify_clean.o")), 0, ": note: deepest stack use"},
    };
    for (const auto &c : cases) {
        CliRun r = run_cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(r.err, "") << c.args;
    }
    CliRun missing = run_cli("verify /nonexistent.plugin");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent.plugin: cannot open"), std::string::npos) << missing.err;
}

}  // namespace
