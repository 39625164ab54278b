// The pieces under check --expect, scanhost diff and the test reports, on
// their own: XML text of any bytes, the JUnit document, the file of expected
// results read and written, and unified-diff hunks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "cli/test_report.h"
#include "session/expectations.h"

using namespace scanhost;
using namespace scanhost::cli;

namespace {

// Each row holds the input, its form as element text and its form inside an attribute. Bytes that
// XML 1.0 cannot carry, or that are not valid UTF-8, become the visible text \xNN byte by byte, so
// a report stays readable whatever a read returned. The literals are split, as in "01\x1d" "10",
// because a C++ hex escape would otherwise take the digits after it. The NUL row needs an explicit
// length, or the string would end at "a".
TEST(TestReport, XmlTextOfAnyBytes) {
    const struct {
        std::string in, text, attribute;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a<b>&\"c'", "a&lt;b&gt;&amp;\"c'", "a&lt;b&gt;&amp;&quot;c'"},
        {"01\x1d" "10", "01\\x1d10", "01\\x1d10"},                 // GS: no XML 1.0 character
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},            // NUL
        {"\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
        {"t\tn\nr\r", "t\tn\nr&#13;", "t&#9;n&#10;r&#13;"},         // kept, but not folded in attributes
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // UTF-8 as it is
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // beyond the BMP
        {"\xff" "a\x80", "\\xffa\\x80", "\\xffa\\x80"},              // not UTF-8
        {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                    // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},      // a surrogate
        {"\xef\xbf\xbe\xef\xbf\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf"},  // U+FFFE, U+FFFF
        {"\xe6\x97", "\\xe6\\x97", "\\xe6\\x97"},                    // cut short
        {"\x7f\xc2\x85", "\x7f\xc2\x85", "\x7f\xc2\x85"},            // DEL and NEL are XML characters
    };
    for (const auto &c : cases) {
        EXPECT_EQ(xml_escaped(c.in, false), c.text) << c.in;
        EXPECT_EQ(xml_escaped(c.in, true), c.attribute) << c.in;
    }
}

// The document, read back by xmllint against the schema in tests/.
TEST(TestReport, JUnitDocumentKeepsTheSchema) {
    // One passed, two failed and one skipped case, so the totals checked below are tests 4,
    // failures 2 and skipped 1.
    std::vector<TestCase> cases(4);
    cases[0].name = "reads.txt:2 (read 1)", cases[0].classname = "reads.txt";
    cases[1].name = "reads.txt:3 (read 2)", cases[1].classname = "reads.txt", cases[1].failed = true;
    cases[1].message = "ERROR 016 (no such AI)";
    // The details hold both an already escaped \x1d and a raw GS byte. In the document the two
    // look alike: the first is plain text left as it is, the second is escaped by junit_xml.
    cases[1].details = "read \"01\\x1d\"\n  result \"\x1d<&>\"\n";
    // The raw GS in this name would make the whole document ill-formed if names were not escaped
    // too. The classname stays empty here, which the schema must also accept.
    cases[2].name = "r\x1d:4", cases[2].skipped = true, cases[2].message = "not run";
    cases[3].name = "no details", cases[3].failed = true, cases[3].message = "a\tb";
    const std::string xml = junit_xml("scanhost check \"Umbrisa\"", cases);
    EXPECT_NE(xml.find("<testsuites name=\"scanhost check &quot;Umbrisa&quot;\" tests=\"4\" failures=\"2\" errors=\"0\" "
                       "skipped=\"1\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<failure message=\"ERROR 016 (no such AI)\" type=\"failure\">read \"01\\x1d\"\n"
                       "  result \"\\x1d&lt;&amp;&gt;\"\n</failure>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<skipped message=\"not run\"/>"), std::string::npos) << xml;
    // Without details the element closes itself, and the tab in the message becomes a reference
    // because it stands in an attribute.
    EXPECT_NE(xml.find("<failure message=\"a&#9;b\" type=\"failure\"/>"), std::string::npos) << xml;
    const std::string path = ::testing::TempDir() + "/junit_unit.xml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(path) << xml;
    const std::string cmd = "xmllint --noout --schema '" + std::string(SCANHOST_REPORTS_DIR) + "/junit.xsd' '" + path +
                            "' 2>/dev/null";
    // A missing xmllint also gives a nonzero status, so this test needs the tool on the path.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << xml;
}

// Copies the text byte for byte, so raw control bytes such as GS reach the key unchanged.
ReadSpec read_of(const std::string &data, uint8_t code_id = 'I', std::vector<Bytes> menus = {}) {
    ReadSpec s;
    s.label = "reads.txt:1";
    s.data.assign(data.begin(), data.end());
    s.code_id = code_id;
    s.menus = std::move(menus);
    return s;
}

// The key joins the escaped data, the code id, the char size and the menus, so reads that differ
// in one of them get different blocks. A code id of 'I' is shown as the letter, while 0x1D and
// even the space are written in hex, where they can be seen.
TEST(Expectations, KeysNameTheWholeInput) {
    EXPECT_EQ(*read_key(read_of("01\x1d" "10")), "read \"01\\x1d10\" code-id I char-size 1");
    EXPECT_EQ(*read_key(read_of("a\"b", 0x1d)), "read \"a\\\"b\" code-id 0x1D char-size 1");
    EXPECT_EQ(*read_key(read_of("x", ' ', {{'A', 'B'}})), "read \"x\" code-id 0x20 char-size 1 menu \"AB\"");
    // A read whose line could not be understood has no input to name, hence no key.
    ReadSpec bad = read_of("x");
    bad.bad = "unclosed '('";
    EXPECT_FALSE(read_key(bad));
}

TEST(Expectations, WrittenFileReadsBack) {
    Behaviour a{"read \"3012\" code-id I char-size 1", {"  outcome passed", "  result \"3012,OK\""}};
    Behaviour b{"read \"30AB\" code-id I char-size 1", {"  outcome failed"}};
    // The menu text ends in a GS byte, so the context must go through the escape form and back to
    // compare equal.
    RunContext context{{{'A', 'I', '\x1d'}}, "3"};
    const std::string text = format_expectations("Umbrisa", context, {a, b, a});
    const Expectations e = parse_expectations(text, "x.expect");
    EXPECT_EQ(e.object, "Umbrisa");
    EXPECT_TRUE(e.context == context);
    ASSERT_EQ(e.blocks.size(), 2u);  // the repeated read once
    EXPECT_EQ(e.blocks[0].behaviour.lines, a.lines);
    // Block line numbers count from 1, as in messages, while the vector counts from 0.
    EXPECT_EQ(e.lines[e.blocks[1].line - 1], b.key);
    // Formatting what was parsed gives the same text, so rewriting an unchanged file leaves no
    // diff.
    EXPECT_EQ(format_expectations(e.object, e.context, {e.blocks[0].behaviour, e.blocks[1].behaviour}), text);
    // Saved with CR LF, it reads the same.
    std::string crlf;
    // If the parser kept the CR, keys and behaviour lines would end in it and match nothing.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Expectations w = parse_expectations(crlf, "x.expect");
    ASSERT_EQ(w.blocks.size(), 2u);
    EXPECT_EQ(w.blocks[1].behaviour.key, b.key);
    EXPECT_EQ(w.blocks[0].behaviour.lines, a.lines);
}

// Covers one hunk alone, then a whole diff gathered by ExpectationCheck from reads added one after
// another.
TEST(Expectations, HunksAreThoseOfDiffU) {
    // A block whose two middle lines changed, with all of it as context.
    EXPECT_EQ(unified_hunk({"k", "a", "b", "c"}, {"k", "a", "B", "c", "d"}, 10, 12, "r.txt:3 (read 2)"),
              "@@ -10,4 +12,5 @@ r.txt:3 (read 2)\n k\n a\n-b\n+B\n c\n+d\n");
    // Nothing on one side: the range names the line before.
    EXPECT_EQ(unified_hunk({}, {"x"}, 5, 5, ""), "@@ -4,0 +5 @@\n+x\n");
    // The file's diff: the differing block in place, a new read at the end, and patch's view of it.
    const std::string file =
        "scanhost-expect 1\nobject U\n\nread \"1\" code-id I char-size 1\n  outcome passed\n\n"
        "read \"2\" code-id I char-size 1\n  outcome passed\n  result \"2\"\n  verdict OK\n";
    const Expectations e = parse_expectations(file, "f");
    // Reads are matched to blocks by key, and the labels "a" to "d" only serve to name them in
    // hunk headers.
    ExpectationCheck check(e);
    EXPECT_EQ(check.add({"read \"1\" code-id I char-size 1", {"  outcome passed"}}, "a"), Expectation::Same);
    EXPECT_EQ(check.add({"read \"2\" code-id I char-size 1", {"  outcome failed", "  result \"2\"", "  verdict OK"}}, "b"),
              Expectation::Differs);
    EXPECT_EQ(check.last_fields(), std::vector<std::string>{"outcome"});
    EXPECT_EQ(check.add({"read \"3\" code-id I char-size 1", {"  outcome passed"}}, "c"), Expectation::New);
    // The same input again: the answer it had.
    EXPECT_EQ(check.add({"read \"2\" code-id I char-size 1", {"  outcome passed"}}, "d"), Expectation::Differs);
    // The hunk still shows the failed outcome from the first time this input was added, not the
    // passed one just given.
    EXPECT_NE(check.last_hunk().find("+  outcome failed"), std::string::npos);
    EXPECT_EQ(check.diff("f", "g"),
              "--- f\n+++ g\n"
              "@@ -5,6 +5,9 @@ b, c\n"
              "   outcome passed\n \n read \"2\" code-id I char-size 1\n-  outcome passed\n+  outcome failed\n"
              "   result \"2\"\n   verdict OK\n+\n+read \"3\" code-id I char-size 1\n+  outcome passed\n");
    EXPECT_TRUE(check.not_run().empty());
}

// Errors about the format line concern the whole file and carry no line number; the others give
// the line counted from 1.
TEST(Expectations, BadFilesNameTheirLine) {
    const struct {
        std::string text, error;
    } cases[] = {
        {"", "f: not a file of expected results (its first line is not \"scanhost-expect N\")"},
        {"scanhost-expect 12\n", "f: format scanhost-expect 12, but this scanhost reads version 1"},
        {"scanhost-expect 1\nmenu AI\n", "f:2: a menu text is one quoted string in the escape form"},
        {"scanhost-expect 1\nmenu \"\\q\"\n", "f:2: a menu text is one quoted string in the escape form"},
        {"scanhost-expect 1\nread 3012 code-id I\n", "f:2: a \"read\" line whose bytes are not one quoted string"},
        {"scanhost-expect 1\nread \"1\" code-id I char-size 1\n  \n", "f:3: an indented line with nothing on it"},
        {"scanhost-expect 1\n read \"1\" code-id I char-size 1\n", "f:2: a line indented otherwise than by two spaces"},
        {"scanhost-expect 1\n\tobject U\n", "f:2: a line indented otherwise than by two spaces"},
    };
    for (const auto &c : cases) {
        try {
            parse_expectations(c.text, "f");
            // Reached only when the parser accepts a text it should refuse.
            ADD_FAILURE() << c.text;
        } catch (const ExpectationsError &e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.text;
        }
    }
}

}  // namespace
