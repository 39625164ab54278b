// The loader: every relocation it applies (run on a fixture object) and every
// refusal, once each, on crafted bad objects.
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "fixtures.h"
#include "plugin_objects.h"
#include "machine/machine.h"

using namespace scanhost;
using namespace scanhost_test;

namespace {

// Shared by the tests that only read the object. Tests that need a damaged one edit a byte vector
// from fixture_bytes and load that instead.
const PluginObject &relocs() { return quarlo_test::object_at(fixture_path("relocs.o")); }

// Expected addresses come from the loaded object, so no test depends on where the loader places a
// section. A name the object lacks makes value() throw instead of yielding an address to compare
// with.
uint32_t addr(const std::string &name) { return relocs().symbol(name).value().guest_address; }

TEST(Relocations, EachAppliedTypeIsCountedAndDebugRelocationsAreSkipped) {
    const auto &counts = relocs().relocation_counts();
    // Looks a type up with count before at, because at would throw on a missing type and end the
    // test; this way the missing type is reported by name and the loop goes on.
    for (const char *type : {"R_ARM_ABS32", "R_ARM_REL32", "R_ARM_CALL", "R_ARM_JUMP24", "R_ARM_V4BX",
                             "R_ARM_PREL31", "R_ARM_NONE"})
        EXPECT_GT(counts.count(type) ? counts.at(type) : 0u, 0u) << type;
    EXPECT_EQ(counts.at("R_ARM_JUMP24"), 2u);
    EXPECT_EQ(relocs().skipped_relocations(), 2u);  // the two words in .debug_info
}

// Each function returns what its relocation must have produced.
TEST(Relocations, RelocatedCodeComputesTheRightAddresses) {
    Machine m(relocs());
    struct Case {
        const char *function;
        std::vector<uint32_t> args;
        uint32_t expected;
    } cases[] = {
        {"call_local", {}, 42},          // CALL via section symbol + addend in the instruction
        {"tail_global", {}, 12},         // JUMP24 tail branch
        {"cond_branch", {0}, 7},         // conditional JUMP24, taken
        {"cond_branch", {1}, 99},        // not taken
        {"call_weak", {}, 17},           // CALL to a weak undefined symbol is a no-op
        {"get_abs", {}, addr("table") + 8},
        {"get_weak_addr", {}, 0},        // ABS32 of a weak undefined symbol
        {"get_rel", {}, addr("table") + 4},
        {"v4bx_ret", {}, 3},
    };
    // A fault ends the test before ret is compared. The message is streamed only when the
    // assertion fails, so r.fault is dereferenced only when it holds a fault.
    for (const auto &c : cases) {
        CallReport r = m.call(c.function, c.args);
        ASSERT_FALSE(r.fault) << c.function << ": " << r.fault->message;
        EXPECT_EQ(uint32_t(r.ret), c.expected) << c.function;
    }
    // These three check data words rather than code: the value in memory must already be patched
    // once the object is loaded, with no guest function run to compute it.
    EXPECT_EQ(m.read_word(addr("table_ptr")), addr("table") + 12);           // ABS32 in .data
    EXPECT_EQ(m.read_word(addr("none_place")), 0x12345678u);                 // R_ARM_NONE patches nothing
    EXPECT_EQ(relocs().descriptor().init, addr("init_fn"));                  // ABS32 in .this_plugin

    // PREL31: the low 31 bits hold target - place; the top bit is kept.
    uint32_t p = addr("prel_words");
    uint32_t w0 = m.read_word(p), w1 = m.read_word(p + 4);
    // The left shift drops the flag in bit 31 and the arithmetic right shift copies bit 30 into
    // its place, giving a signed offset. For 0x7FFFFFFC the shifted word is 0xFFFFFFF8, or -8, and
    // the result is -4; read without this step it would be a huge forward offset.
    auto decode = [](uint32_t w) { return int32_t(w << 1) >> 1; };
    EXPECT_EQ(w0 & 0x80000000u, 0x80000000u);
    // The place is the address of the word itself, so the first word counts from p and the second
    // from p + 4. A negative offset works because the sum wraps modulo 2^32. The + 4 on add_seven
    // is the addend, which must survive relocation.
    EXPECT_EQ(p + decode(w0), addr("add_seven") + 4);
    EXPECT_EQ(w1 & 0x80000000u, 0u);
    EXPECT_EQ(p + 4 + decode(w1), addr("call_local"));
}

TEST(Relocations, CallToQuarloSyscallReachesTheHost) {
    Machine m(relocs());
    uint32_t block = m.scratch(28);
    // The four bytes form one little-endian word, the first of the block.
    m.write(block, {26, 0, 0, 0});  // service 26: heap selection
    m.set_heap_selection(5);
    CallReport r = m.call("call_host", {block});
    ASSERT_FALSE(r.fault);
    // The 5 set on the host must come back through the guest function. The count below shows that
    // exactly one request made the trip, and at throws if there was none.
    EXPECT_EQ(r.ret, 5);
    EXPECT_EQ(r.service_counts.at(26), 1u);
}

TEST(Placement, SectionsKeepTheirAlignmentAndNobitsIsZeroed) {
    Machine m(relocs());
    const SectionInfo *bss = nullptr, *debug = nullptr;
    // The loop variable has to be a reference: the addresses of two elements are kept and used
    // after the loop, and a copy would be gone by then.
    for (const auto &s : relocs().sections()) {
        if (s.name == ".bss.aligned") bss = &s;
        if (s.name == ".debug_info") debug = &s;
        // An alignment of 0 or 1 means no constraint in ELF, and 0 would also divide by zero in
        // the modulo below.
        if (s.loaded && s.align > 1) {
            EXPECT_EQ(s.guest_address % s.align, 0u) << s.name;
        }
    }
    ASSERT_TRUE(bss && debug);
    EXPECT_TRUE(bss->loaded && bss->nobits && bss->writable);
    EXPECT_EQ(bss->align, 64u);
    EXPECT_FALSE(debug->loaded);
    EXPECT_EQ(m.read(bss->guest_address, 100), std::vector<uint8_t>(100, 0));
    EXPECT_EQ(m.read(addr("table"), 8), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}));  // PROGBITS copied
}

TEST(Placement, NearestSymbolNamesFunctionsAndOffsets) {
    const PluginObject &object = relocs();
    // An exact hit gives the bare name, an address further in gives the name plus a hexadecimal
    // offset, and an address that belongs to nothing gives an empty string. The host's syscall
    // address has a name too.
    EXPECT_EQ(object.nearest_symbol(addr("add_seven")), "add_seven");
    EXPECT_EQ(object.nearest_symbol(addr("call_local") + 4), "call_local+0x4");
    EXPECT_EQ(object.nearest_symbol(object.syscall_address()), "quarlo_syscall");
    EXPECT_EQ(object.nearest_symbol(0x0BADF00C), "");
}

// ---- refusals --------------------------------------------------------------------

using Edit = std::function<void(std::vector<uint8_t> &)>;

// Gives a section another name: a copy of the section name table with the new
// name at its end goes to the end of the file.
void rename_section(std::vector<uint8_t> &b, const std::string &from, const std::string &to) {
    // h is the file offset of the section's header, whose first word is the name's offset in the
    // name table. It is looked up by the old name, so this must come before the header changes.
    const size_t h = section_header(b, from);
    // Byte 50 of an ELF32 header holds the 16-bit index of the name table's section, and byte 32
    // the offset of the section headers, 40 bytes each. In such a header the data offset is at 16
    // and the size at 20.
    uint16_t shstrndx;
    std::memcpy(&shstrndx, b.data() + 50, 2);
    const size_t names = get32(b, 32) + shstrndx * 40;
    std::vector<uint8_t> table(b.begin() + get32(b, names + 16), b.begin() + get32(b, names + 16) + get32(b, names + 20));
    // The new name starts where the old table ended, so the size is taken before the name is
    // appended: with a table of 300 bytes the name offset becomes 300. Names already in the table
    // keep their offsets.
    put32(b, h, uint32_t(table.size()));
    table.insert(table.end(), to.begin(), to.end());
    table.push_back(0);
    // The copy's position is the file size before the insertion below. Appending moves no existing
    // byte, so every other offset in the file stays valid and the old table is merely no longer
    // referred to.
    put32(b, names + 16, uint32_t(b.size()));
    put32(b, names + 20, uint32_t(table.size()));
    b.insert(b.end(), table.begin(), table.end());
}

// An inactive (SHT_NULL) header on an allocated section, its size past the file.
Edit inactive_section_of(uint32_t size) {
    // Captures the size by value, since the edit runs after this function has returned. Only the
    // type at +4 and the size at +20 change; the name stays, so the second lookup still finds the
    // header.
    return [size](auto &b) {
        put32(b, section_header(b, ".text.b") + 4, SHT_NULL);
        put32(b, section_header(b, ".text.b") + 20, size);
    };
}

// Changes the name and leaves the section type as it was, so a refusal can only come from the
// name. The 29 bytes in the expected messages are the size of .debug_line.
Edit renamed(const std::string &name) {
    return [name](auto &b) { rename_section(b, ".debug_line", name); };
}

// One bad object and what its refusal must say. A null edit means the fixture is bad as it stands;
// each message part must occur somewhere in the message, in no fixed order.
struct Refusal {
    const char *what;
    const char *fixture;
    Edit edit;
    std::vector<std::string> message_parts;
};

// Edits write at raw ELF32 offsets: 4 class, 5 byte order, 16 file type, 18 machine, 36 flags with
// the EABI version in the top byte. The word at +4 of a relocation entry holds the symbol index
// above the low 8 bits and the type in them, so (9999 << 8) | 2 is type 2 on symbol 9999, and
// masking with ~0xff swaps the type while keeping the symbol.
std::vector<Refusal> refusals() {
    return {
        {"bad magic", "relocs.o", [](auto &b) { b[1] = 'X'; }, {"not an ELF file"}},
        {"ELF64", "relocs.o", [](auto &b) { b[4] = 2; }, {"ELF32", "ELF64"}},
        {"big-endian", "relocs.o", [](auto &b) { b[5] = 2; }, {"big-endian"}},
        {"executable", "relocs.o", [](auto &b) { put16(b, 16, 2); }, {"not a relocatable object", "ET_EXEC"}},
        {"foreign machine", "relocs.o", [](auto &b) { put16(b, 18, 62); }, {"not an ARM object", "62"}},
        {"EABI version 3", "relocs.o", [](auto &b) { put32(b, 36, 0x03000000); }, {"EABI version 3"}},
        {"hard float", "relocs.o", [](auto &b) { put32(b, 36, 0x05000400); }, {"hard-float"}},
        {"truncated header", "relocs.o", [](auto &b) { b.resize(40); }, {"truncated", "40 bytes"}},
        {"truncated section table", "relocs.o", [](auto &b) { b.resize(get32(b, 32) + 20); },
         {"truncated", "section header table"}},
        {"section data past the end", "relocs.o",
         [](auto &b) { put32(b, section_header(b, ".text.a") + 16, uint32_t(b.size())); },
         {"truncated", "past the end of the file"}},
        {"inactive section 4 KiB past the end", "relocs.o", inactive_section_of(4096),
         {"truncated", "section #", "past the end of the file"}},
        {"inactive section 1 MiB past the end", "relocs.o", inactive_section_of(0x100000),
         {"truncated", "section #", "past the end of the file"}},
        {"relocation names a missing symbol", "relocs.o",
         [](auto &b) { put32(b, rel_entry(b, ".rel.text.a", 8) + 4, (9999u << 8) | 2); },
         {"corrupt", "R_ARM_ABS32", ".text.a", "#9999"}},
        {"relocation outside its section", "relocs.o",
         [](auto &b) { put32(b, rel_entry(b, ".rel.text.a", 8), 0x100000); },
         {"R_ARM_ABS32", "'table'", ".text.a", "outside the section"}},
        {"unknown relocation type", "bad_type.o", nullptr,
         {"unsupported relocation", "R_ARM_MOVW_ABS_NC", "'init_fn'", ".text"}},
        {"unnumbered relocation type", "relocs.o",
         [](auto &b) { put32(b, rel_entry(b, ".rel.text.a", 8) + 4, (get32(b, rel_entry(b, ".rel.text.a", 8) + 4) & ~0xffu) | 250); },
         {"unsupported relocation", "type 250", "'table'", ".text.a"}},
        {"TLS relocation", "relocs.o",
         [](auto &b) { put32(b, rel_entry(b, ".rel.text.a", 8) + 4, (get32(b, rel_entry(b, ".rel.text.a", 8) + 4) & ~0xffu) | R_ARM_TLS_LE32); },
         {"unsupported relocation", "R_ARM_TLS_LE32", "'table'"}},
        {"branch out of range", "bad_far.o", nullptr, {"branch out of range", "R_ARM_CALL", "0x40000000", ".text"}},
        {"undefined symbol", "bad_undefined.o", nullptr,
         {"undefined symbol 'missing_function'", "R_ARM_CALL", ".text", "quarlo_syscall"}},
        {"constructor section", "bad_ctor.o", nullptr, {"constructor section .init_array", "no constructors"}},
        {".init_array by name", "relocs.o", renamed(".init_array.5"),
         {"constructor section .init_array.5 (29 bytes): the host runs no constructors"}},
        {".fini_array", "relocs.o", renamed(".fini_array"),
         {"destructor section .fini_array (29 bytes): the host runs no destructors"}},
        {".tdata", "relocs.o", renamed(".tdata"),
         {"thread-local section .tdata (29 bytes): the host keeps no thread-local storage"}},
        {"destructor array by its type", "relocs.o",
         [](auto &b) { put32(b, section_header(b, ".debug_line") + 4, SHT_FINI_ARRAY); },
         {"destructor section .debug_line (29 bytes)"}},
        {"no descriptor", "bad_nodesc.o", nullptr, {"no descriptor", "_this_plugin", ".this_plugin"}},
        {"short descriptor", "bad_short_desc.o", nullptr, {"descriptor", "72 bytes", "788 expected"}},
        {"descriptor symbol past its section", "relocs.o",
         [](auto &b) { put32(b, symbol_entry(b, "_this_plugin") + 4, 0xFFFFFF00u); },
         {"descriptor _this_plugin is 0 bytes", "788 expected"}},
        {"descriptor's init outside the code", "relocs.o",
         [](auto &b) { put32(b, rel_entry(b, ".rel.this_plugin", 0) + 4, (get32(b, rel_entry(b, ".rel.data", 0) + 4))); },
         {"descriptor's init", "does not point into the object's code"}},
    };
}

TEST(Refusals, EachBadObjectIsRefusedWithAClearMessage) {
    for (const auto &r : refusals()) {
        // Fresh bytes for each row, so one row's damage never reaches the next.
        std::vector<uint8_t> b = fixture_bytes(r.fixture);
        // Calling an empty std::function would throw, so rows without an edit skip it.
        if (r.edit) r.edit(b);
        try {
            PluginObject::load_bytes(b);
            // Records the failure without leaving the test, so the remaining rows still run. An
            // exception other than LoadError is not caught here and fails the test.
            ADD_FAILURE() << r.what << ": loaded";
        } catch (const LoadError &e) {
            std::string msg = e.what();
            EXPECT_EQ(msg.find('\n'), std::string::npos) << r.what;
            for (const auto &part : r.message_parts)
                EXPECT_NE(msg.find(part), std::string::npos) << r.what << ": '" << part << "' not in: " << msg;
        }
    }
}

TEST(Refusals, LoadFileNamesThePath) {
    try {
        PluginObject::load_file(fixture_path("bad_nodesc.o"));
        FAIL();
    } catch (const LoadError &e) {
        // The path must stand directly before the loader's own message, so the reason has to
        // survive the added prefix.
        EXPECT_NE(std::string(e.what()).find("bad_nodesc.o: no descriptor"), std::string::npos) << e.what();
    }
    // A file that cannot be read is reported with the same exception type as a bad object, so
    // callers need one handler.
    EXPECT_THROW(PluginObject::load_file(fixture_path("does-not-exist.o")), LoadError);
}

TEST(Descriptor, WithoutItsSymbolItIsFoundByItsSection) {
    std::vector<uint8_t> b = fixture_bytes("relocs.o");
    // The first word of a symbol entry is its name's offset in the symbol name table. Overwriting
    // one character keeps the length, so nothing else in the file moves.
    b[symbol_names(b) + get32(b, symbol_entry(b, "_this_plugin"))] = 'X';  // now "Xthis_plugin"
    PluginObject object = PluginObject::load_bytes(b);
    // Proves the edit took effect; otherwise the descriptor could still be found by its symbol and
    // the test would show nothing.
    EXPECT_FALSE(object.symbol("_this_plugin"));
    EXPECT_EQ(object.descriptor().title, "Fixture");
    EXPECT_EQ(object.descriptor().init, object.symbol("init_fn").value().guest_address);
}

// The list the post-link check reads: the loader refuses every row too, by
// its name (with an ending where the row is a prefix).
TEST(Refusals, EverySectionOfTheSharedListIsRefused) {
    std::ifstream list(SCANHOST_FORBIDDEN_LIST);
    ASSERT_TRUE(list) << SCANHOST_FORBIDDEN_LIST;
    unsigned rows = 0;
    for (std::string line; std::getline(list, line);) {
        std::istringstream row(line);
        std::string pattern, type, kind, reason;
        // Blank lines fail the extraction and are skipped along with comment lines; the order of
        // the two tests ensures pattern[0] is looked at only when a word was read.
        if (!(row >> pattern) || pattern[0] == '#') continue;
        // The spaces before the reason are consumed here. Left in, they would become part of it
        // and break the exact comparison below.
        row >> type >> kind >> std::ws;
        std::getline(row, reason);
        const bool prefix = pattern.back() == '*';
        // A row .abc* is tried as .abc.1, while a row without the star is tried exactly as
        // written.
        const std::string name = prefix ? pattern.substr(0, pattern.size() - 1) + ".1" : pattern;
        std::vector<uint8_t> b = fixture_bytes("relocs.o");
        rename_section(b, ".debug_line", name);
        try {
            PluginObject::load_bytes(b);
            ADD_FAILURE() << name << ": loaded";
        } catch (const LoadError &e) {
            // Compares the whole message, so the list and the loader must agree on the kind and
            // the reason word for word.
            EXPECT_EQ(std::string(e.what()), kind + " section " + name + " (29 bytes): " + reason);
        }
        ++rows;
    }
    // An empty list would otherwise pass without a single check.
    EXPECT_GT(rows, 0u);
}

// A listed section with nothing in it asks nothing of the host.
TEST(Refusals, AnEmptyListedSectionLoads) {
    std::vector<uint8_t> b = fixture_bytes("relocs.o");
    // The same renaming that gets a section of 29 bytes refused must be harmless here, so the
    // refusal has to depend on size as well as name.
    rename_section(b, ".text", ".tbss");  // .text is empty in the fixture
    PluginObject object = PluginObject::load_bytes(b);
    EXPECT_EQ(object.descriptor().title, "Fixture");
}

TEST(Header, EabiVersionsFourAndFiveAreAccepted) {
    for (uint32_t v : {4u, 5u}) {
        std::vector<uint8_t> b = fixture_bytes("relocs.o");
        // The version sits in the top byte: 4 gives flags of 0x04000200 and 5 gives 0x05000200.
        put32(b, 36, (v << 24) | 0x200);  // soft-float flag as newer tools write it
        EXPECT_EQ(PluginObject::load_bytes(b).eabi_version(), v);
    }
}

// Robustness: no prefix of an object and no single corrupted byte may crash
// the loader; it loads or refuses with a LoadError.
TEST(Robustness, EveryPrefixIsRefused) {
    std::vector<uint8_t> full = fixture_bytes("relocs.o");
    // Runs from the empty file to the one lacking only its last byte. That last case needs a
    // fixture whose final byte belongs to something the loader checks; unused bytes at the end
    // would let it load.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> b(full.begin(), full.begin() + n);
        EXPECT_THROW(PluginObject::load_bytes(b), LoadError) << n;
    }
}

TEST(Robustness, CorruptedBytesLoadOrAreRefused) {
    std::vector<uint8_t> full = fixture_bytes("relocs.o");
    uint32_t state = 12345;
    // A linear congruential generator with a fixed start, wrapping modulo 2^32, so a failing round
    // can be repeated. Its low bits have short periods, which is why callers shift them away.
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> b = full;
        // Rounds corrupt 1, 2, 3 and 4 bytes in turn. Positions may repeat and a new value may
        // equal the old one, so a round can change fewer bytes than that.
        for (int k = 0; k < 1 + i % 4; ++k) b[(next() >> 8) % b.size()] = uint8_t(next() >> 16);
        // Both outcomes are accepted without an assertion. What fails the test is a crash or an
        // exception of another type, which passes this handler.
        try {
            PluginObject object = PluginObject::load_bytes(b);
            (void)object;
        } catch (const LoadError &) {
        }
    }
}

}  // namespace
