// The CLI for daily use, through the real plugin objects: reads from files
// and standard input, check with its summary and workers, verdicts,
// explanations, menu feedback, readable text and the option handling.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "plugin_harness.h"

using namespace scanhost_test;

namespace {

// A file of reads: a comment, two passing reads, a failing one, a blank
// line, a line that makes no read (line 6) and a read that fails differently.
const std::string kMixed =
    "# label data\n"
    "010491234567890410ABC\n"
    "\n"
    "30AB\n"
    "10ABC\r\n"
    "\\x\n"
    "9\n";

// One row is one run of the program, and StatusAndLines is the only test that reads it. A new case
// needs no code beyond a new row in kCases. The members are filled by position, so a row that sets
// env must also write out the lists before it, even when empty, as utf8_text does.
struct Case {
    // This becomes the test's name and the stem of its two temporary files. googletest accepts
    // only letters, digits and underscores here and refuses duplicates, so "check_file" works
    // while "check-file" would stop the test program at start.
    std::string name;
    // Quoting follows the shell: single quotes keep parentheses, spaces and backslashes together
    // as one argument. An escape meant for the program is doubled here, so '\\x1d' in the row
    // arrives as \x1d and is decoded by the program itself.
    std::string args;       // after the program; {in} is the mixed file
    std::string input;      // standard input's content
    // The table holds these to one scheme: 2 for a usage error, a plugin that does not load or
    // start, or an input that cannot be read; 1 for a failed, stopped or bad read; otherwise 0.
    // scan is the exception: a failing verdict leaves it at 0 unless --check is given, although a
    // stopped read makes it 1 even then.
    int status;
    // Parts are looked up as plain substrings, in no order, and an empty list checks nothing: it
    // does not demand that the stream be empty. A part that ends in \n pins the end of its line,
    // so "reads            5\n" cannot match a count of 50.
    std::vector<std::string> out = {}, err = {};  // lines (or parts of lines) that must show
    // A fixed locale keeps the expected text independent of the machine the tests run on.
    // vandreth_not_carried and utf8_text set LC_ALL=C.UTF-8 instead, as they expect non-ASCII
    // characters of the input to be shown as they are.
    std::string env = "LC_ALL=C";
};

// Puts the path of the mixed file, in single quotes, wherever a row says {in}. The row can't hold
// the path itself, because the file is written only when its test runs.
std::string expand(std::string s, const std::string &file) {
    // Each round searches from the start again, so the loop ends only because the inserted path
    // holds no "{in}" of its own. The 4 is the length of that mark. Text without the mark comes
    // back unchanged.
    for (size_t at; (at = s.find("{in}")) != std::string::npos;) s.replace(at, 4, "'" + file + "'");
    return s;
}

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it a failing case would be printed as a dump of the struct's bytes instead of its
// name.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// TEST_P needs a fixture type that carries the parameter; the cases share no state and no set-up,
// so it stays empty.
class CliCases : public ::testing::TestWithParam<Case> {};

// Runs one row of kCases. The checks are EXPECTs, not ASSERTs, so a case with a wrong status still
// reports which lines are missing from either stream.
TEST_P(CliCases, StatusAndLines) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    const Case &c = GetParam();
    // Written for each case, also for those without {in}. The case's name in the file name keeps
    // one case from overwriting the file of another.
    const std::string file = temp_file(c.name + ".txt", kMixed);
    // Standard input is always a file made for the case. With an empty input the program sees an
    // immediate end of file and can't wait on the terminal of whoever runs the tests.
    const std::string in = temp_file(c.name + ".stdin", c.input);
    CliRun r = run_cli(expand(c.args, file), in, c.env);
    // The message carries the arguments and both streams, because a wrong status alone does not
    // tell a usage error from a plugin that failed to load.
    EXPECT_EQ(r.status, c.status) << c.args << "\nstdout:\n" << r.out << "\nstderr:\n" << r.err;
    for (const std::string &part : c.out) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    for (const std::string &part : c.err) EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    // Holds for every row, whatever it expects: a message that already starts with the program's
    // name must not get the name a second time on its way to stderr.
    EXPECT_EQ(r.err.find("scanhost: scanhost:"), std::string::npos) << r.err;
}

// The plugin most rows use. Its result text shows the verdict directly: 10ABC gives "10ABC,OK" and
// 30AB gives "30AB,ERROR 012".
std::string umbrisa() { return plugin("Umbrisa"); }

const Case kCases[] = {
    // Reads from a file and from standard input; the bad line is named and the run goes on.
    {"check_file", "check " + umbrisa() + " {in}", "", 1,
     {"reads            5\n", "  passed         2\n", "  error 012      1   a character other than a digit is used\n",
      "  error 016      1   no such AI\n", "  bad input      1\n", "sequences        ChkNGBeepSeq 2, ChkOKBeepSeq 2\n",
      "heap peak        ", "instructions     mean ", ":4 (read 2): ERROR 012"},
     {".txt:6: \\x without hex digits"}},
    {"check_stdin", "check " + umbrisa() + " -", kMixed, 1,
     {"stdin:4 (read 2): ERROR 012", "stdin:7 (read 5): ERROR 016", "  bad input      1\n"}, {"stdin:6: "}},
    {"scan_stdin", "scan " + umbrisa() + " -", kMixed, 1,
     {"read 3 (stdin:5): \"10ABC\"", "read 4 (stdin:6)", "BAD INPUT", "read 5 (stdin:7): \"9\""}, {"stdin:6: "}},
    {"scan_input_file", "scan " + umbrisa() + " --input {in}", "", 1, {"read 1 (", ".txt:2): \"010491234567890410ABC\""}},
    {"check_passing", "check " + umbrisa() + " -", "10ABC\n010491234567890410ABC\n", 0, {"  passed         2\n"}},
    // A failing read's likely repair, and what Shift-JIS could not carry, in the summary.
    {"check_likely_cause", "check " + plugin("Orvinda") + " -", "]C10104912345678904\n0104912345678904\n", 1,
     {"    likely cause  ]C1 removed from the start would pass: \"0104912345678904\"\n",
      "likely causes    1 failed reads would pass repaired\n"}},
    {"check_not_carried", "check " + plugin("Vandreth") + " - --format jsonl", "A\xe3\x80\x9c\nabc\n", 0,
     {"\"not_carried\":[{\"kind\":\"replaced\",\"offset\":1,", "\"likely_causes\":0,\"not_carried\":1,"}},
    {"check_hri", "check --hri " + umbrisa() + " -", "(01)04912345678904(10)ABC\n(01\n", 1,
     {"stdin:2 (read 2): bad input: unclosed '('"}},
    {"check_jsonl_input", "check --jsonl " + umbrisa() + " - --format jsonl",
     "{\"data\":\"30AB\",\"menus\":[\"AIERROFF\"],\"label\":\"no report\"}\n{\"hex\":\"3130414243\"}\n{\"data\":1}\n", 1,
     {"\"label\":\"stdin:1 no report\"", "\"result_text\":\"30AB,\"", "\"result_text\":\"10ABC,OK\"",
      "\"outcome\":\"bad input\"", "{\"summary\":{\"reads\":3,"}},
    {"check_menu", "check --menu AIERROFF --format csv " + umbrisa() + " -", "30AB\n", 1, {",\"30AB,\","}},
    {"check_not_started", "check --refuse-registration " + umbrisa() + " -", "10A\n", 2, {},
     {"scanhost: the plugin registered no entry table\n"}},
    {"check_jsonl_syntax", "check --jsonl " + umbrisa() + " -", "{\"data\":\"10A\"}\n{x\n[1\n", 1,
     {"stdin:2 (read 2): bad input: not JSON: invalid literal at column 2 (expected string literal)\n",
      "stdin:3 (read 3): bad input: not JSON: unexpected end of input at column 3 (expected ']')\n"},
     {"scanhost: stdin:2: not JSON: invalid literal at column 2 (expected string literal)\n"}},
    {"check_csv", "check " + umbrisa() + " {in} --format csv", "", 1,
     {"read,label,outcome,verdict,error,gloss,result,instructions,reason,hint\n",
      ",failed,ERROR,12,a character other than a digit is used,\"30AB,ERROR 012\","},
     {"  bad input      1\n"}},

    // Verdicts: shown always, the exit status only with --check.
    {"verdict_text", "scan " + umbrisa() + " 30AB", "", 0,
     {"verdict       ERROR 012  (a character other than a digit is used)"}},
    {"verdict_check", "scan --check " + umbrisa() + " 30AB", "", 1, {}},
    {"verdict_json", "scan --json " + umbrisa() + " 30AB 10A", "", 0,
     {"\"verdict\":\"ERROR\",\"error\":12,", "\"verdict\":\"OK\",\"error\":0,", "\"style\":\"check result\""}},
    {"verdict_display", "scan --menu AIERRON " + plugin("Orvinda") + " 30AB 10A", "", 0,
     {"verdict       ERROR 012  (a character other than a digit is used); left unchanged, error report appended",
      "verdict       OK; rewritten"}},
    {"unchecked_code_id", "scan --check --code-id A " + umbrisa() + " 10A", "", 1,
     {"verdict       not checked: the deliverable does not take this code id"}},

    // Explanations for a failing read of each rule mode.
    {"explain_general", "explain " + umbrisa() + " 30AB", "", 1,
     {"rule mode 0 (general)", "stopped at offset 2, in the data of element 1: AI (30) 数量",
      "error 12: 数字以外が使用されています", "a character other than a digit is used"}},
    {"explain_pharma", "explain --hri " + plugin("Tirzello") + " '(01)14912345678901(10)LOT1(17)251231'", "", 1,
     {"rule mode 2 (pharmaceutical)", "element 2 at offset 16: AI (10) ﾊﾞｯﾁ･ﾛｯﾄ番号: \"LOT1\"",
      "stopped after the last element (offset 31)", "error 22: AI(10)/AI(21)はAI(17)/AI(7003)とAI(30)より後ろへの表記が必須です",
      "AI (10) or AI (21) must come after AI (17) or AI (7003) and after AI (30)"}},
    {"explain_pharma_four", "explain --hri " + plugin("Tirzello") + " '(01)04912345678904(17)251231(30)5(10)A'", "", 1,
     {"stopped after the last element (offset 31): a rule over the elements failed\n"
      "    broken rule: pharmaceutical, four elements: AI (01) with package indicator 2, AI (17) or (7003), AI (30), "
      "AI (10) or (21)\n    error 20: "}},
    {"explain_pharma_four_json", "explain --json --hri " + plugin("Tirzello") + " '(01)04912345678904(17)251231(30)5(10)A'",
     "", 1, {"\"stage\":\"combination\",", "\"rule\":\"pharmaceutical, four elements: AI (01) with package indicator 2"}},
    {"explain_general_rule", "explain " + umbrisa() + " 0204912345678904", "", 1,
     {"broken rule: general: AI (02) goes with AI (37)\n"}},
    {"explain_pharma_first", "explain " + plugin("Tirzello") + " 10ABC", "", 1,
     {"stopped at offset 0, where element 1 should begin: AI (10) ﾊﾞｯﾁ･ﾛｯﾄ番号", "error 17: 医療用医薬品では先頭AI(01)が必須です",
      "prescription pharmaceuticals: the first AI must be (01)"}},
    {"explain_medical", "explain --hri " + plugin("Selvane") + " '(01)94912345678904(17)251231'", "", 1,
     {"rule mode 3 (medical device)", "error 26: AI(01)のﾊﾟｯｹｰｼﾞｲﾝｼﾞｹｰﾀ:9はAI(30)が必須です",
      "package indicator 9 in AI (01) requires AI (30)"}},
    {"explain_bill", "explain " + plugin("Rostiva") + " 91500000000000000000000000000000000000000001", "", 1,
     {"rule mode 4 (bill payment)", "element 1 at offset 0: AI (91)", "error 31: ﾁｪｯｸﾃﾞｨｼﾞｯﾄが異なります",
      "the check digit differs"}},
    {"explain_separator", "explain " + plugin("Quenlith") + " '0104912345678904\\x1d10ABC'", "", 1,
     {"stopped at offset 16, where element 2 should begin: no AI of the dictionary", "error 15: "}},
    {"explain_nul", "explain " + umbrisa() + " '0104912345678904\\0garbage!!'", "", 1,
     {"verdict       ERROR 016", "stopped at offset 16, where element 2 should begin: no AI of the dictionary",
      "error 16: "}},
    {"explain_json", "explain --json " + umbrisa() + " 30AB", "", 1,
     {"\"explanation\":{\"mode\":0,\"mode_name\":\"general\",\"error\":12,\"error_text\":\"数字以外が使用されています\"",
      "\"stage\":\"data\",\"offset\":2,", "\"failing\":{\"ai\":\"30\",\"title\":\"数量\""}},
    {"explain_scan", "scan --explain " + umbrisa() + " 30AB 10A", "", 0, {"  explanation\n    rule mode 0"}},
    {"explain_unavailable", "explain " + plugin("Vandreth") + " x", "", 0, {"no explanation available"}},

    // Menu feedback: a keyword, a prefix, an unknown text, a table keyword that sets nothing.
    {"menu_keyword", "scan --menu AIERROFF " + umbrisa() + " 30AB", "", 0,
     {"keyword   AIERROFF: error report appended: no\n",
      "before    AI numbers shown: no; element data shown: no; error report appended: yes; separator around AI numbers: "
      "none; separator around element data: none; date format: as read\n",
      "after     AI numbers shown: no; element data shown: no; error report appended: no; separator around AI numbers: "
      "none; separator around element data: none; date format: as read\n",
      "result        \"30AB,\""}},
    {"menu_prefix", "scan --menu=AIDATADIVCRL " + plugin("Orvinda") + " 10A", "", 0,
     {"keyword   AIDATADIVCRLF (the text is a beginning of it): separator around element data: CR LF\n"}},
    {"menu_date", "scan --menu AIDATEON " + plugin("Orvinda") + " 10A", "", 0,
     {"keyword   AIDATEON: date format: YY/MM/DD\n"}},
    {"menu_unknown", "scan --menu ainumon --menu AINUMONX --menu MEDICON " + umbrisa() + " 10A", "", 0,
     {"menu \"ainumon\"", "keyword   ainumon: no keyword matches; nearest: AINUMON\n",
      "keyword   AINUMONX: no keyword matches; nearest: AINUMON\n",
      "keyword   none matched: no setting changed (the text is in the keyword table, but no setting takes it)\n"}},
    {"menu_typo", "scan --menu AIDATAOM " + plugin("Orvinda") + " 10A", "", 0,
     {"keyword   AIDATAOM: no keyword matches; nearest: AIDATAON\n"}},
    {"menu_typo_json", "scan --json --menu AIDATAOM --menu AIDATEON " + plugin("Orvinda") + " 10A", "", 0,
     {"\"keyword\":null,\"keyword_sets\":null,\"nearest_keyword\":\"AIDATAON\"",
      "\"keyword\":\"AIDATEON\",\"keyword_sets\":\"date format: YY/MM/DD\",\"nearest_keyword\":null"}},
    {"keywords", "keywords " + umbrisa(), "", 0,
     {"24 menu keywords", "   0  MEDICON          changes nothing\n",
      "  14  AINUMDIVCAMMA    separator around AI numbers: comma  (g_AI_Num_Div_Str = 14)\n",
      "  23  AIDATEOFF        date format: as read  (g_Date_Format = 0)\n"}},
    {"keywords_json", "keywords --json " + umbrisa(), "", 0,
     {"{\"position\":6,\"keyword\":\"AIERRON\",\"setting\":\"g_AI_Err_Disp\",\"value\":1,"
      "\"meaning\":\"error report appended: yes\"}"}},

    // Readable text: Vandreth's framed codes decoded, dropped bytes warned about, UTF-8 shown.
    {"vandreth_decoded", "scan " + plugin("Vandreth") + " 'A1\\xe6\\x97\\xa5\\xef\\xbd\\xb1'", "", 0,
     {"decoded       A  31 1  93FA 日  B1 ｱ", "as text       A1日ｱ"}},
    {"vandreth_dropped", "scan " + plugin("Vandreth") + " '\\xf0\\x9f\\x98\\x80x' y", "", 0, {},
     {"read 1 (argument 1): Vandreth dropped 4 bytes of the input (offsets 0, 1, 2, 3)\n"}},
    {"vandreth_not_carried", "scan " + plugin("Vandreth") + " 'A\\xe3\\x80\\x9c\\xf0\\x9f\\x98\\x80'", "", 0,
     {"  not carried   U+301C \u301C at 1 replaced by 0x81 0x45 (U+FF5E \uFF5E has a code)\n"
      "                U+1F600 \U0001F600 at 4 dropped (four-byte UTF-8)\n"},
     {}, "LC_ALL=C.UTF-8"},
    {"vandreth_not_carried_json", "scan --json " + plugin("Vandreth") + " '\\xe2\\x88\\x92'", "", 0,
     {"\"not_carried\":[{\"kind\":\"replaced\",\"offset\":0,\"length\":1,\"code_point\":8722,"
      "\"look_alike\":65293,"}},
    {"vandreth_json", "scan --json " + plugin("Vandreth") + " '\\xe6\\x97\\xa5'", "", 0,
     {"\"decoded\":[{\"raw_hex\":\"03333738383204\",\"framed\":true,\"sjis\":\"93FA\",\"text\":\"日\"}]",
      "\"decoded_text\":\"日\"", "\"dropped\":[]"}},
    {"utf8_text", "scan " + plugin("Vandreth") + " 'é'", "", 0, {"read 1 (argument 1): \"é\""}, {}, "LC_ALL=C.UTF-8"},
    {"bytes_json", "scan --json --flush --menu '\\xff' " + umbrisa() + " 10A", "", 0,
     {"\"menu_hex\":\"ff\",\"menu_text\":null", "{\"flush\":true,\"console_hex\":"}},
    {"utf8_json", "scan --json " + umbrisa() + " 'é'", "", 0, {"\"input_text\":\"é\"", "\"result_text\":\"é,ERROR 016\""}},

    // Honest outcomes: a host limit names the option that lifts it.
    {"capacity", "scan --capacity 4 " + umbrisa() + " 10ABCDEF", "", 1,
     {"stopped       read of 8 bytes exceeds the record capacity of 4", "hint          raise --capacity"}},
    {"capacity_json", "scan --json --capacity 4 " + umbrisa() + " 10ABCDEF", "", 1,
     {"\"outcome\":\"stopped\"", "\"hint\":\"--capacity\""}},

    // Console: each call's own lines, flushed after the call.
    {"console_each_call", "scan --console " + umbrisa() + " 30AB 10A", "", 0,
     {"read 2 (argument 2)", "  console\n    | \\r\n    | QuarloPluginDataEdit\\r\n"}},

    // Option handling.
    {"dash_dash", "scan " + umbrisa() + " -- -h", "", 0, {"read 1 (argument 1): \"-h\""}},
    {"version", "--version", "", 0, {"scanhost "}},
    {"unknown_option", "scan " + umbrisa() + " -json x", "", 2, {}, {"-json"}},
    {"no_reads", "scan " + umbrisa(), "", 2, {}, {"no reads"}},
    {"division_alone", "scan --division-byte 20 " + umbrisa() + " x", "", 2, {}, {"--division-byte needs --char-size 2"}},
    {"engine", "scan --engine unicorn " + umbrisa() + " 10A", "", 0, {"verdict       OK"}},
    {"capacity_decimal", "scan --capacity 010 " + umbrisa() + " 12345678901", "", 1,
     {"stopped       read of 11 bytes exceeds the record capacity of 10\n"}},
    {"budget_most", "scan --budget 1000000000000000000 " + umbrisa() + " 10A", "", 0, {"verdict       OK"}},
    {"budget_most_unicorn", "scan --engine unicorn --budget 1000000000000000000 " + umbrisa() + " 10A", "", 0,
     {"verdict       OK"}},
    {"engine_bad", "scan --engine qemu " + umbrisa() + " 10A", "", 2, {}, {"--engine"}},
    {"info_json", "info --json " + umbrisa(), "", 0, {"{\"file\":", "\"short_name\":\"Umbrisa\"", "\"relocations\":{"}},
    {"load_json", "scan --json /nonexistent.plugin x", "", 2, {"{\"error\":\"load\",\"message\":\"/nonexistent.plugin: "},
     {"scanhost: /nonexistent.plugin: "}},
    {"check_load", "check /nonexistent.plugin -", "x\n", 2, {}, {"scanhost: /nonexistent.plugin: "}},

    // An input that cannot be read is named, counted and makes the status 2,
    // over 1; the other inputs are still read and checked.
    {"missing_file", "check " + umbrisa() + " {in} /nonexistent/reads.txt", "", 2,
     {"reads            5\n", "  passed         2\n", "inputs not read  1\n", ":4 (read 2): ERROR 012"},
     {"scanhost: /nonexistent/reads.txt: No such file or directory\n"}},
    {"directory_file", "check " + umbrisa() + " - '" + ::testing::TempDir() + "'", "10ABC\n", 2,
     {"reads            1\n", "  passed         1\n", "inputs not read  1\n"}, {": Is a directory\n"}},
    {"every_input_unread", "check " + umbrisa() + " /nonexistent/a.txt /nonexistent/b.txt", "", 2,
     {"reads            0\n", "inputs not read  2\n"}, {"a.txt: No such file or directory\n", "b.txt: "}},
    {"unread_jsonl", "check --format jsonl " + umbrisa() + " - /nonexistent/reads.txt", "10ABC\n", 2,
     {"{\"summary\":{\"reads\":1,\"inputs_not_read\":1,\"outcomes\":{\"passed\":1,"}},
    {"unread_csv", "check --format csv " + umbrisa() + " /nonexistent/reads.txt", "", 2, {},
     {"/nonexistent/reads.txt: No such file or directory\n", "inputs not read  1\n"}},
    {"read_jsonl_summary", "check --format jsonl " + umbrisa() + " -", "10ABC\n", 0,
     {"{\"summary\":{\"reads\":1,\"inputs_not_read\":0,"}},
    {"scan_unread_input", "scan " + umbrisa() + " --input /nonexistent/reads.txt 10A", "", 2,
     {"read 1 (argument 1): \"10A\"", "verdict       OK"}, {"scanhost: /nonexistent/reads.txt: No such file or directory\n"}},
    {"scan_every_input_unread", "scan " + umbrisa() + " --input /nonexistent/reads.txt", "", 2, {"cleanup_plugin"},
     {"scanhost: /nonexistent/reads.txt: No such file or directory\n"}},
    {"explain_unread_input", "explain " + umbrisa() + " --input /nonexistent/reads.txt 30AB", "", 2,
     {"rule mode 0 (general)"}, {"/nonexistent/reads.txt: No such file or directory\n"}},

    // A UTF-8 byte order mark at the very start is no part of the first read; anywhere else it is data.
    {"bom_lines", "check " + umbrisa() + " -", "\xEF\xBB\xBF" "10ABC\n", 0, {"  passed         1\n"}},
    {"bom_comment", "check " + umbrisa() + " -", "\xEF\xBB\xBF# reads\n10ABC\n", 0, {"reads            1\n"}},
    {"bom_jsonl", "check --jsonl " + umbrisa() + " -", "\xEF\xBB\xBF{\"data\":\"10ABC\"}\n", 0, {"  passed         1\n"}},
    {"bom_later", "check " + umbrisa() + " -", "10ABC\n\xEF\xBB\xBF" "10ABC\n", 1, {"stdin:2 (read 2): ERROR 016"}},
};

// Without this line the suite would have no cases to run. The generator names each test after its
// row, so a filter such as Cli/CliCases.StatusAndLines/check_file picks one case; by default the
// names would be positions, which shift whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Cli, CliCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return info.param.name; });

// Each line of a usage error is one line on stderr, and nothing on stdout.
TEST(CliReads, UsageErrorsAreOneLine) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    // Three kinds of mistake: an option that does not exist, a number out of range and a value
    // outside the allowed set. In the last one the option stands after the plugin, so options
    // there are still parsed and checked.
    for (const std::string &args : {"scan " + umbrisa() + " -json x", "check -j 0 " + umbrisa() + " -",
                                    "check " + umbrisa() + " --format xml -"}) {
        CliRun r = run_cli(args);
        EXPECT_EQ(r.status, 2) << args;
        // One line also means that no general help text follows the message.
        EXPECT_EQ(lines(r.err), 1u) << args << "\n" << r.err;
        // A script that pipes the output onwards must not receive an error as if it were data.
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

// Standard input that cannot be read is an input not read.
TEST(CliReads, StandardInputThatIsADirectory) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    // The second argument is the path that becomes standard input. On Linux a directory can be
    // opened for reading and only the read itself fails, so the program starts normally and meets
    // the error while it reads.
    CliRun r = run_cli("check " + umbrisa() + " -", ::testing::TempDir());
    EXPECT_EQ(r.status, 2) << r.err;
    // Compared whole, not searched: the input is called stdin, as in the messages about single
    // reads, and no second message may follow.
    EXPECT_EQ(r.err, "scanhost: stdin: Is a directory\n");
    // The summary still comes although there was nothing to check, so the unread input shows up in
    // the counts as well as in the status.
    EXPECT_NE(r.out.find("inputs not read  1\n"), std::string::npos) << r.out;
}

// Every field of a JSON line is read strictly: a value out of range, of the
// wrong type or not a whole number is bad input naming its line and field,
// never wrapped or rounded into another read.
TEST(CliReads, MalformedJsonFieldsAreBadInput) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    // The same text answers each bad code_id, whether it is the wrong type, out of range or badly
    // written, so the rows below differ only in the value that must be caught.
    const std::string code_id = "code_id: must be a character, 0xHH or a whole number 0 to 255";
    const std::string division = "division_byte: must be one byte in two hex digits";
    // The values are chosen so that a lax reader would accept them. 4294967297 is 2^32 + 1 and
    // would be cut to a valid char_size of 1, and so would 1.9. " 1+2" has an even length, and its
    // pairs " 1" and "+2" pass a number parser that allows spaces and signs. "0x4g" passes one
    // that stops at the first wrong character.
    const struct {
        // A row's position is also its line number in the input: row 0 is stdin:1. A line must
        // therefore hold no line break, and nothing may be put into the input between the rows.
        std::string line, reason;
    } cases[] = {
        {R"({"data":"10A","code_id":4294967369})", code_id},  // 'I' + 2^32
        {R"({"data":"10A","code_id":256})", code_id},
        {R"({"data":"10A","code_id":-1})", code_id},
        {R"({"data":"10A","code_id":73.0})", code_id},
        {R"({"data":"10A","code_id":"0x-1"})", code_id},
        {R"({"data":"10A","code_id":"0x4g"})", code_id},
        {R"({"data":"10A","code_id":"II"})", code_id},
        {R"({"data":"10A","code_id":""})", code_id},
        {R"({"data":"10A","code_id":true})", code_id},
        {R"({"data":"10A","char_size":1.9})", "char_size: must be 1 or 2"},
        {R"({"data":"10A","char_size":4294967297})", "char_size: must be 1 or 2"},
        {R"({"data":"10A","char_size":"1"})", "char_size: must be 1 or 2"},
        {R"({"data":"10A","char_size":3})", "char_size: must be 1 or 2"},
        {R"({"hex":"-1"})", "hex: must be pairs of hex digits"},
        {R"({"hex":" 1+2"})", "hex: must be pairs of hex digits"},
        {R"({"hex":"313"})", "hex: must be pairs of hex digits"},
        {R"({"hex":"0x31"})", "hex: must be pairs of hex digits"},
        {R"({"hex":3130})", "hex: must be a string"},
        {R"({"data":1})", "data: must be a string"},
        {R"({"hri":["(10)A"]})", "hri: must be a string"},
        {R"({"hri":"(10"})", "hri: unclosed '('"},
        {R"({"data":"10A","menus":"AIERROFF"})", "menus: must be a list of strings"},
        {R"({"data":"10A","menus":["AIERROFF",1]})", "menus: must be a list of strings"},
        {R"({"data":"10A","label":3})", "label: must be a string"},
        {R"({"data":"10A","char_size":2,"division_byte":"2"})", division},
        {R"({"data":"10A","char_size":2,"division_byte":"zz"})", division},
        {R"({"data":"10A","char_size":2,"division_byte":"-1"})", division},
        {R"({"data":"10A","char_size":2,"division_byte":"2020"})", division},
        {R"({"data":"10A","char_size":2,"division_byte":32})", "division_byte: must be a string"},
        {R"({"data":"10A","division_byte":"20"})", "division_byte: needs char_size 2"},
    };
    std::string jsonl;
    for (const auto &c : cases) jsonl += c.line + "\n";
    // A last line with valid values for several of the fields refused above. It shows that reading
    // goes on after the refusals and that the field names themselves are accepted.
    jsonl += R"({"hex":"3130414243","code_id":73,"char_size":1,"menus":[],"label":"good"})" "\n";
    CliRun r = run_cli("check --jsonl " + umbrisa() + " -", temp_file("malformed.jsonl", jsonl));
    // A line that makes no read counts as a failed read, not as an input that could not be read,
    // so the status is 1 and not 2.
    EXPECT_EQ(r.status, 1) << r.err;
    // i counts from 0 and lines from 1, hence the i + 1. The reason is searched directly after the
    // line number, so a right reason on the wrong line fails.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(r.err.find("scanhost: stdin:" + std::to_string(i + 1) + ": " + cases[i].reason), std::string::npos)
            << cases[i].line << "\n" << r.err;
    // With the search above this makes it exactly one message for each bad line: the good line
    // adds none, and no refusal brings a second complaint.
    EXPECT_EQ(lines(r.err), std::size(cases)) << r.err;
    EXPECT_NE(r.out.find("  passed         1\n"), std::string::npos) << r.out;
    // The expected count comes from the table, so it follows when a row is added. Together with
    // the one passed read it accounts for all lines of the input.
    EXPECT_NE(r.out.find("  bad input      " + std::to_string(std::size(cases)) + "\n"), std::string::npos) << r.out;
}

// Workers give the output of one worker, whatever menu texts the reads carry.
TEST(CliReads, FourWorkersGiveTheOutputOfOne) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    std::string jsonl;
    // Each round adds four reads, so this makes 640.
    constexpr int kRounds = 160;  // reads enough for several chunks, and so several workers
    // Each round holds a 30AB that fails with 012, a 10ABC with the round's number that passes, a
    // read with code id A that the plugin does not take and leaves unchanged, and a 9 that fails
    // with 016. Only the first carries a menu text: if AIERROFF stayed in force for later reads of
    // the same worker, their results would lose the error report and depend on how the reads were
    // shared out.
    for (int i = 0; i < kRounds; ++i)
        jsonl += "{\"data\":\"30AB\",\"menus\":[\"AIERROFF\"]}\n{\"data\":\"10ABC" + std::to_string(i) +
                 "\"}\n{\"hri\":\"(01)04912345678904(10)X\",\"code_id\":\"A\"}\n{\"data\":\"9\"}\n";
    const std::string file = temp_file("workers.jsonl", jsonl);
    for (const char *format : {"jsonl", "text", "csv"}) {
        const std::string args = std::string(" --jsonl --format ") + format + " " + umbrisa() + " '" + file + "'";
        // The arguments are the same but for -j, so a difference can only come from the number of
        // workers.
        CliRun one = run_cli("check -j 1" + args), four = run_cli("check -j 4" + args);
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(four.status, one.status);
        // Compared as a whole, so the order of the rows counts too: results must come out in input
        // order, whichever worker finishes first.
        EXPECT_EQ(four.out, one.out) << format;
        EXPECT_EQ(four.err, one.err) << format;
    }
    // The comparison above would also hold if both runs were wrong in the same way, so the counts
    // are now checked against the input.
    CliRun r = run_cli("check -j 4 --format jsonl --jsonl " + umbrisa() + " '" + file + "'");
    // Takes the last line. The search starts one character before the final line break, which
    // would otherwise be the one found. With "a\nb\n" it starts at position 2, finds the break at
    // 1 and cuts from 2, giving "b\n". If there is only one line, rfind gives npos, npos + 1 is 0
    // and the whole text is taken.
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    // at() throws when the key is missing, and googletest reports that as a failure, so a summary
    // of another shape can't pass unnoticed.
    const nlohmann::json summary = nlohmann::json::parse(last).at("summary");
    EXPECT_EQ(summary.at("reads"), 4 * kRounds);
    EXPECT_EQ(summary.at("outcomes").at("passed"), kRounds);
    EXPECT_EQ(summary.at("outcomes").at("unchanged"), kRounds);
    // The read with code id A adds no entry here: an unchecked read is not an error.
    EXPECT_EQ(summary.at("errors").size(), 2u);  // 12 and 16, kRounds each
    EXPECT_EQ(summary.at("errors")[0].at("reads"), kRounds);
    EXPECT_EQ(summary.at("errors")[1].at("error"), 16);
}

// Long inputs run in chunks over the workers: every format gives the bytes
// of one worker, and what is said of an input comes in its place, between
// the rows of the inputs before and after it.
TEST(CliReads, ChunksOverWorkersGiveTheBytesOfOneWorker) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    std::string text;
    // Gives 1500 reads and, at each multiple of 97 from 0 to 1455, a comment and a blank line: 16
    // times 2, so 1532 lines in all. These extra lines make line numbers and read numbers drift
    // apart, which a chunk that starts in the middle of a file has to get right.
    for (int i = 0; i < 1500; ++i) {
        if (i % 97 == 0) text += "# comment " + std::to_string(i) + "\n\n";
        if (i % 301 == 5)
            text += "10\\q" + std::to_string(i) + "\n";  // no read: an unknown escape
        else if (i % 4 == 3)
            text += "30AB" + std::to_string(i) + "\n";
        else
            text += "0104912345678904" "10LOT" + std::to_string(i) + "\n";
    }
    text += "10\\qlast\n";  // line 1533: the file's last read, right before the input not read
    // Both files have the same content, so only the file name in a message tells whether it stands
    // in the right place.
    const std::string first = temp_file("chunks.a.txt", text), second = temp_file("chunks.b.txt", text);
    // The order matters to the checks below: the missing file lies between the two good ones and
    // the directory comes last, so each message about an input has a known neighbour.
    const std::string inputs = " '" + first + "' /nonexistent/middle.txt '" + second + "' '" + ::testing::TempDir() + "'";
    for (const char *format : {"text", "csv", "jsonl"}) {
        const std::string args = std::string(" --format ") + format + " " + umbrisa() + inputs;
        const CliRun one = run_cli("check -j 1" + args);
        EXPECT_EQ(one.status, 2) << one.err;
        // How reads are spread and which chunk ends first differs with the number of workers;
        // neither may show in the output.
        for (unsigned jobs : {3u, 14u}) {
            const CliRun many = run_cli("check -j " + std::to_string(jobs) + args);
            EXPECT_EQ(many.status, one.status) << format << " -j " << jobs;
            // EXPECT_TRUE on a comparison, because EXPECT_EQ would print both outputs, of some
            // 3000 rows each, when they differ.
            EXPECT_TRUE(many.out == one.out) << format << " -j " << jobs;
            EXPECT_TRUE(many.err == one.err) << format << " -j " << jobs << "\n" << many.err;
        }
        // The last bad line of the first file and the first bad line of the second enclose the
        // missing file as closely as the data allows, so a message printed too early or too late
        // changes the order of these positions.
        const size_t bad_first = one.err.find("chunks.a.txt:1533: unknown escape"),
                     unread = one.err.find("/nonexistent/middle.txt: No such file or directory\n"),
                     bad_second = one.err.find("chunks.b.txt:8: unknown escape"),
                     directory = one.err.find(": Is a directory\n");
        EXPECT_LT(bad_first, unread) << one.err;
        EXPECT_LT(unread, bad_second) << one.err;
        EXPECT_LT(bad_second, directory) << one.err;
        // A text that is not found has the position npos, the largest value. In the chain above
        // this fails for the first three, but a missing last message would pass as the greatest,
        // so it needs this check of its own.
        EXPECT_NE(directory, std::string::npos) << one.err;
        const bool jsonl = std::string(format) == "jsonl";
        // Each file has 1501 reads, the 1500 of the loop and the bad last line, so two files make
        // 3002. Both streams are searched because csv sends its summary to stderr and keeps stdout
        // for the rows, while text and jsonl print it on stdout.
        for (const char *summary : {jsonl ? "\"reads\":3002," : "reads            3002\n",
                                    jsonl ? "\"inputs_not_read\":2," : "inputs not read  2\n"})
            EXPECT_NE((one.out + one.err).find(summary), std::string::npos) << format << ": " << summary;
    }
}

// The engines run the same guest instructions: scan --json prints the same
// bytes on either (it holds no timing).
TEST(CliReads, BothEnginesPrintTheSameJson) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    // Three different paths through the guest: menu feedback with one whole and one cut-off label,
    // text with multi-byte characters through another plugin, and a run with --heap-refuse.
    for (const std::string &args :
         {"--console --menu AINUMON --hri " + plugin("Orvinda") + " '(01)04912345678904(10)ABC' '(01)0491'",
          "--console " + plugin("Vandreth") + " 'ab\\xe6\\x97\\xa5' x", "--heap-refuse 2 " + umbrisa() + " 10A 30AB"}) {
        CliRun fast = run_cli("scan --json --engine dynarmic " + args), reference = run_cli("scan --json --engine unicorn " + args);
        EXPECT_EQ(fast.status, reference.status) << args;
        // Two runs that both failed early would print nothing and compare as equal; this rules
        // that out.
        EXPECT_FALSE(fast.out.empty()) << args;
        EXPECT_EQ(fast.out, reference.out) << args;
    }
}

// The progress line runs on a terminal only.
TEST(CliReads, ProgressLineOnlyOnATerminal) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    // An ASSERT, since without the tool no terminal exists and the search below would fail with a
    // misleading message.
    ASSERT_EQ(std::system("command -v script >/dev/null"), 0) << "script(1), of bsdutils, makes the terminal";
    const std::string file = temp_file("progress.txt", "10A\n10B\n");
    // The program is called by its path here and not through run_cli, because run_cli collects
    // stderr and so gives the program no terminal.
    const std::string check = std::string("'") + SCANHOST_CLI + "' check " + umbrisa() + " '" + file + "'";
    const std::string out = temp_path("tty");
    // script runs the command on a terminal of its own and copies what appears there to its
    // stdout, which goes to the file. The program's stdout is sent to /dev/null first, so only its
    // stderr reaches the terminal. The command sits in double quotes that hold the single quotes
    // around the paths. The exit status is not used: the text is the evidence.
    std::system(("script -qec \"" + check + " >/dev/null\" /dev/null >'" + out + "' </dev/null").c_str());
    const std::string tty = slurp(out);
    // The count must reach the end: both lines of the file are reads, so the last state of the
    // line is 2 of 2.
    EXPECT_NE(tty.find("checking: 2 of 2 reads"), std::string::npos) << tty;
    CliRun plain = run_cli("check " + umbrisa() + " '" + file + "'");
    EXPECT_EQ(plain.status, 0);
    // Both reads pass and no input is missing, so there is nothing else to say on stderr and even
    // one leftover of the progress line would show.
    EXPECT_TRUE(plain.err.empty()) << plain.err;
}

// A read far beyond an argument's length comes through a file.
TEST(CliReads, LongReadFromAFile) {
    REQUIRE_BUILT(quarlo_test::all_plugins());
    // Linux limits a single argument to 128 KiB, its closing zero byte included. The As alone fill
    // that, and with the "10" before them the read is 131074 characters long, so it could not be
    // given on the command line.
    const std::string file = temp_file("long.txt", "10" + std::string(128 * 1024, 'A') + "\n");
    // The capacity has to exceed those 131074 bytes. Otherwise the read would be stopped at the
    // host's limit, as in the capacity case, and the plugin would never judge it.
    CliRun r = run_cli("check --capacity 2000000 --format jsonl " + umbrisa() + " '" + file + "'");
    EXPECT_EQ(r.status, 1) << r.err;  // AI 10 holds at most 20 characters
    // The output can repeat the long read, so a failure shows only its first 400 characters.
    EXPECT_NE(r.out.find("\"error\":10"), std::string::npos) << r.out.substr(0, 400);
}

}  // namespace
