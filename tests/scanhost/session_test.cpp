// The session room: what scanhost reads out of a GS1 object (settings,
// keywords, explanations), the English error texts and batches of reads.
#include <gtest/gtest.h>

#include <atomic>

#include "plugin_harness.h"
#include "session/batch.h"
#include "session/explain.h"
#include "session/introspect.h"
#include "common/text.h"

using namespace scanhost;
using quarlo_test::bytes;

namespace {

// Checks what can be learned from a plugin object around a read: its settings and keyword table,
// the reason its checker refuses a read, and the repairs a Session proposes. The batch tests then
// push many reads through run_batch, where a source hands out pieces, make() turns them into
// reads, a sink turns results into text and one writer receives that text in input order. Settings
// and explanations are taken from a Machine after init(), and an object without the GS1 tables
// yields empty answers instead of faults.
TEST(Introspect, SettingsAndKeywordsOfAGs1Object) {
    REQUIRE_BUILT("Umbrisa", "Vandreth");
    Machine m(quarlo_test::plugin_object("Umbrisa"));
    m.init();
    EXPECT_EQ(read_settings(m), (Settings{0, 0, 1, 8, 15, 0}));
    m.processing_barcode("AIDATADIVCR");
    EXPECT_EQ((*read_settings(m))[4], 18);

    const std::vector<MenuKeyword> k = menu_keywords(quarlo_test::plugin_object("Umbrisa"));
    ASSERT_EQ(k.size(), 24u);
    EXPECT_EQ(k[0].text, "MEDICON");
    // MEDICON is in the table but has setting -1, so a keyword's setting must be checked before it
    // is used as an index into Settings.
    EXPECT_EQ(k[0].setting, -1);
    EXPECT_EQ(k[14].text, "AINUMDIVCAMMA");
    EXPECT_EQ(k[14].setting, 3);
    EXPECT_EQ(k[14].value, 14);
    EXPECT_EQ(k[7].text, "AIERROFF");  // sets its setting's default value, still seen
    EXPECT_EQ(k[7].setting, 2);
    EXPECT_EQ(k[7].value, 0);

    Machine v(quarlo_test::plugin_object("Vandreth"));
    v.init();
    EXPECT_FALSE(read_settings(v));
    EXPECT_TRUE(menu_keywords(quarlo_test::plugin_object("Vandreth")).empty());
}

// A menu text that is no keyword is answered with the keyword fewest edits
// away, in any case; the first in table order among equals (AIDATEOF is one
// edit from AIDATEON and from AIDATEOFF).
TEST(Introspect, NearestKeyword) {
    REQUIRE_BUILT("Umbrisa");
    const std::vector<MenuKeyword> k = menu_keywords(quarlo_test::plugin_object("Umbrisa"));
    // Case costs nothing, so ainumon is at distance 0 from AINUMON. AIDATAOM is one substitution
    // from AIDATAON but two from AIDATEON, so the first one wins.
    const struct {
        const char *text, *nearest;
    } cases[] = {{"AIDATAOM", "AIDATAON"},     {"ainumon", "AINUMON"},      {"AINUMONX", "AINUMON"},
                 {"AIDATEOF", "AIDATEON"},     {"MEDIC0N", "MEDICON"},      {"AIERRROFF", "AIERROFF"},
                 {"AINUMDIVCOMMA", "AINUMDIVCAMMA"}, {"AIDATADIVCRLFF", "AIDATADIVCRLF"}, {"", "MEDICON"}};
    for (const auto &c : cases) {
        const MenuKeyword *n = nearest_keyword(k, c.text);
        ASSERT_NE(n, nullptr) << c.text;
        EXPECT_EQ(n->text, c.nearest) << c.text;
    }
    // With no keywords there is nothing to point at, so the result is null and a caller has to
    // test it before use.
    EXPECT_EQ(nearest_keyword({}, "AINUMON"), nullptr);
}

// Settings read by what they mean; a value no keyword sets shows its number.
TEST(Introspect, SettingsByTheirMeaning) {
    REQUIRE_BUILT("Quenlith");
    // Takes the object itself, unlike read_settings, so no Machine has to be made or initialised
    // here.
    const std::optional<Settings> s = start_up_settings(quarlo_test::plugin_object("Quenlith"));
    ASSERT_TRUE(s);
    std::vector<std::string> shown;
    for (size_t i = 0; i < s->size(); ++i) shown.push_back(setting_text(i, (*s)[i]));
    EXPECT_EQ(shown, (std::vector<std::string>{"AI numbers shown: yes", "element data shown: yes",
                                               "error report appended: no", "separator around AI numbers: parentheses",
                                               "separator around element data: none", "date format: as read"}));
    EXPECT_EQ(setting_text(0, 5), "AI numbers shown: no (value 5)");
    EXPECT_EQ(setting_text(3, 15), "separator around AI numbers: none (code 15)");
    // Comma is 21 for element data, while AINUMDIVCAMMA sets 14 for the separator around AI
    // numbers. A separator code therefore has a meaning only together with the index of its
    // setting.
    EXPECT_EQ(setting_text(4, 21), "separator around element data: comma");
    EXPECT_EQ(setting_text(5, 1), "date format: YY/MM/DD");
}

TEST(Explain, EveryErrorNumberHasAnEnglishText) {
    for (unsigned e = 0; e < kGs1ErrorCodes; ++e) {
        ASSERT_NE(gs1_error_gloss(e), nullptr) << e;
        EXPECT_GT(std::string(gs1_error_gloss(e)).size(), 5u) << e;
    }
    // The loop above runs to kGs1ErrorCodes and would still pass if that constant shrank, so the
    // count is pinned as well. Valid numbers are 0 to 35; 36 is the first past the end and gives
    // null.
    EXPECT_EQ(kGs1ErrorCodes, 36u);
    EXPECT_EQ(gs1_error_gloss(36), nullptr);
    EXPECT_STREQ(gs1_error_gloss(12), "a character other than a digit is used");
}

TEST(Explain, TablesAndElementsFromTheObject) {
    REQUIRE_BUILT("Umbrisa");
    auto g = Gs1Object::find(quarlo_test::plugin_object("Umbrisa"));
    // can_explain() is asked separately because finding the object does not by itself promise that
    // explain() can be used.
    ASSERT_TRUE(g && g->can_explain());
    EXPECT_EQ(g->error_text(12), "数字以外が使用されています");
    EXPECT_EQ(g->error_text(0), "エラーなし");
    EXPECT_EQ(g->title(1), "ｸﾞﾛｰﾊﾞﾙ･ﾄﾚｰﾄﾞ･ｱｲﾃﾑ･ﾅﾝﾊﾞｰ(GTIN)");

    Machine m(quarlo_test::plugin_object("Umbrisa"));
    m.init();
    ExplainArea area;
    // The literal is split after \x1d because a hex escape takes every hex digit that follows and
    // would swallow the 17. The elements start at 0, 6 and 14, and the first A after AI 30 is at
    // 16, which is the offset reported.
    Explanation x = g->explain(m, area, bytes("10ABC\x1d" "17250101" "30AB"), 0);
    EXPECT_EQ(x.error, 12u);
    // Only the elements completed before the failure are listed; the one that broke, AI 30, is
    // held apart in failing.
    ASSERT_EQ(x.elements.size(), 2u);
    EXPECT_EQ(x.elements[1].ai, "17");
    EXPECT_EQ(x.elements[1].offset, 6u);
    EXPECT_EQ(x.stage, ExplainStage::Data);
    EXPECT_EQ(x.failing->ai, "30");
    EXPECT_EQ(x.offset, 16u);
    // Uses the same machine and area as the failed explanation, so an error or element left over
    // from that one would show here.
    Explanation ok = g->explain(m, area, bytes("0104912345678904" "10ABC"), 0);
    EXPECT_EQ(ok.error, 0u);
    EXPECT_EQ(ok.stage, ExplainStage::Passed);
    EXPECT_EQ(ok.elements.size(), 2u);

    // The parse state tells a parsed read from one passed by untouched.
    g->mark(m);
    // Code id 'A' leaves the outcome empty although this machine has already run two explanations,
    // while code id 'I' below gets its read parsed and yields error 12.
    m.data_edit(bytes("10A"), 1, 'A');
    EXPECT_FALSE(g->outcome(m));
    m.data_edit(bytes("30A"), 1, 'I');
    ASSERT_TRUE(g->outcome(m));
    EXPECT_EQ(g->outcome(m)->error, 12);

    EXPECT_FALSE(Gs1Object::find(quarlo_test::plugin_object("Vandreth")));
}

// A read that broke a rule over its elements names the rule of its mode and
// element count; a read that stopped earlier names none.
TEST(Explain, CombinationFailuresNameTheirRule) {
    REQUIRE_BUILT("Umbrisa");
    auto g = Gs1Object::find(quarlo_test::plugin_object("Umbrisa"));
    ASSERT_TRUE(g && g->can_explain());
    Machine m(quarlo_test::plugin_object("Umbrisa"));
    m.init();
    ExplainArea area;
    // 1 + 40 + 1 digits follow AI 91, which is the 42 the rule asks for, so the length is right
    // and the check digit is what fails.
    const std::string bill = "91" "5" + std::string(40, '0') + "1";  // check digit 1, not 7
    const struct {
        uint8_t mode;
        std::string text;
        unsigned error;
        const char *rule;  // its beginning; "" for none
    } cases[] = {
        {0, "0204912345678904", 1, "general: AI (02) goes with AI (37)"},
        {0, "0104912345678904" "2421", 4, "general: with AI (242), AI (01), or AI (02)"},
        {0, "8020AB", 9, "general: AI (8020) goes with AI (415)"},
        {2, "0114912345678901" "10LOT1\x1d" "17251231", 22, "pharmaceutical, three elements: "},
        {2, "0104912345678904" "17251231" "305\x1d" "10A", 20,
         "pharmaceutical, four elements: AI (01) with package indicator 2"},
        {2, "0124912345678901", 19, "pharmaceutical, one element: "},
        {2, "0114912345678901" "17251231", 18, "pharmaceutical: a read has one, three or four elements"},
        {3, "0194912345678904" "17251231", 26, "medical device, two elements: "},
        {3, "0104912345678904" "17251231" "305\x1d" "10A", 25,
         "medical device, four elements: AI (01) with package indicator 9"},
        {4, bill, 31, "bill payment: the last of the 42 digits of AI (91) is the check digit"},
        {0, "30AB", 12, ""},
        {2, "10ABC", 17, ""},
        {0, "0104912345678904", 0, ""},
    };
    for (const auto &c : cases) {
        // The mode decides which rules apply: the same four elements give error 20 in mode 2 and
        // error 25 in mode 3.
        const Explanation x = g->explain(m, area, bytes(c.text), c.mode);
        EXPECT_EQ(x.error, c.error) << c.text;
        // Only the beginning is compared, and an empty expectation matches any rule text. The
        // cases that must name no rule are really held by the next check, which ties an empty rule
        // to every stage other than Combination.
        EXPECT_EQ(x.rule.substr(0, std::string(c.rule).size()), c.rule) << c.text << ": " << x.rule;
        EXPECT_EQ(x.rule.empty(), x.stage != ExplainStage::Combination) << c.text;
    }
}

// A failing read names the repair that would pass, checked by the object's
// own checker; the verdict stays the plugin's.
TEST(ProbableCauses, TheLikelyRepairOfEachBrokenRead) {
    REQUIRE_BUILT("Orvinda");
    SessionOptions o;
    o.probable_causes = true;
    Session s(quarlo_test::plugin_path("Orvinda"), o);
    ASSERT_EQ(s.start().ret, 0);
    const struct {
        const char *read;
        const char *first_repair;  // "" when nothing passes
        // Offsets in the repair texts count bytes after any removed prefix: in
        // ]e00104912345678904\x1d10AB the GS stands at 19, but at 16 once ]e0 is gone. An inserted
        // GS goes where a value reaches its 20 character limit, as in 16 bytes for AI 01, 2 for AI
        // 21 and 20 digits, which gives 38.
        const char *repaired;
    } cases[] = {
        {"]C10104912345678904", "]C1 removed from the start", "0104912345678904"},
        {"]Q3010491234567890410AB", "]Q3 removed from the start", "010491234567890410AB"},
        {"]e00104912345678904\\x1d10AB", "]e0 removed from the start and GS removed at 16, before AI 10",
         "010491234567890410AB"},
        {"0104912345678904\\x1d10ABC", "GS removed at 16, before AI 10", "010491234567890410ABC"},
        {"0104912345678904211234567890123456789017251231", "GS inserted at 38, before AI 17",
         "01049123456789042112345678901234567890\\x1d17251231"},
        {"10ABCDEFGHIJKLMNOPQRST17251231", "GS inserted at 22, before AI 17", "10ABCDEFGHIJKLMNOPQRST\\x1d17251231"},
        {"0104912345ABC", "", ""},  // letters in a GTIN: no separator mends them
        {"]C1", "", ""},
    };
    for (const auto &c : cases) {
        ReadSpec read;
        // The table spells GS as the four characters \x1d; unescape turns them into one byte, and
        // escape_bytes below turns the repaired read back for comparison.
        read.data = unescape(c.read);
        const ReadResult r = s.read(read);
        ASSERT_EQ(r.outcome, Outcome::Failed) << c.read;
        if (!*c.first_repair) {
            // The message reads repairs[0] only when the assertion fails, which is when the list
            // has an element.
            EXPECT_TRUE(r.repairs.empty()) << c.read << ": " << r.repairs[0].text;
            continue;
        }
        ASSERT_FALSE(r.repairs.empty()) << c.read;
        EXPECT_EQ(r.repairs[0].text, c.first_repair) << c.read;
        EXPECT_EQ(escape_bytes(r.repairs[0].repaired), c.repaired) << c.read;
        // The proposed bytes go back through the same session as an ordinary read, so a repair
        // counts only if the plugin itself accepts it.
        ReadSpec again;
        again.data = r.repairs[0].repaired;
        EXPECT_EQ(s.read(again).outcome, Outcome::Passed) << c.read;
    }
    ReadSpec good;
    good.data = bytes("0104912345678904");
    EXPECT_TRUE(s.read(good).repairs.empty());
}

TEST(Batch, ResultsInInputOrderWhateverTheWorkers) {
    REQUIRE_BUILT("Umbrisa");
    std::vector<ReadSpec> reads;
    for (int i = 0; i < 30; ++i) {
        ReadSpec r;
        r.label = std::to_string(i);
        // Multiples of 3 are failing reads and multiples of 5 carry a menu text, so read 15 is
        // both: it fails, but with its error report switched off.
        r.data = bytes(i % 3 ? "10A" + std::to_string(i) : "30A");
        if (i % 5 == 0) r.menus = {bytes("AIERROFF")};
        reads.push_back(r);
    }
    // Read 7 would otherwise pass, as 10A7; the mark alone turns it into BadInput, and it comes
    // back without a report.
    reads[7].bad = "broken";
    BatchOptions o;
    o.plugin = quarlo_test::plugin_path("Umbrisa");
    o.session.flush_each_call = true;
    o.chunk_reads = 2;  // so that the reads spread over the workers
    o.jobs = 1;
    const auto one = run_batch(o, reads);
    o.jobs = 3;
    const auto three = run_batch(o, reads);
    ASSERT_EQ(one.size(), reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(one[i].outcome, three[i].outcome) << i;
        ASSERT_EQ(bool(one[i].report), bool(three[i].report)) << i;
        if (!one[i].report) continue;
        EXPECT_EQ(one[i].report->data, three[i].report->data) << i;
        // Equal instruction counts ask for more than equal data: a read must cost the same
        // whichever worker serves it and whatever that worker read before.
        EXPECT_EQ(one[i].report->instructions, three[i].report->instructions) << i;
    }
    EXPECT_EQ(one[7].outcome, Outcome::BadInput);
    EXPECT_EQ(one[3].outcome, Outcome::Failed);
    EXPECT_EQ(one[1].outcome, Outcome::Passed);
    // Read 5 carries AIERROFF: its report is off; read 6 is checked from the defaults again.
    EXPECT_EQ(std::string(one[15].report->data.begin(), one[15].report->data.end()), "30A,");
    EXPECT_EQ(std::string(one[6].report->data.begin(), one[6].report->data.end()), "30A,ERROR 012");
}

// A streaming batch: the writer gets every chunk's text in input order,
// while no more chunks are out than the workers' windows hold, and the
// workers' sinks together saw every read once.
TEST(Batch, StreamsChunksInOrderWithinTheWindow) {
    REQUIRE_BUILT("Umbrisa");
    constexpr size_t kReads = 1000;
    struct Counter final : BatchSource {
        struct Range final : Piece {
            size_t first = 0, count = 0;
        };
        // written is atomic because the writer raises it while a worker may be inside take(). The
        // other counters are plain, so they are right only as long as calls to take() do not
        // overlap.
        size_t next = 0, taken = 0;
        std::atomic<size_t> written{0};
        size_t most_out = 0;
        std::unique_ptr<Piece> new_piece() override { return std::make_unique<Range>(); }
        std::optional<size_t> take(Piece &piece, size_t max, BatchText &said) override {
            // Only nullopt ends the input. A count of 0 is an ordinary chunk whose text must still
            // reach the writer in its place.
            if (next == kReads) return std::nullopt;
            // Chunks taken, this one included, less chunks written is the number out at this
            // moment, and its peak is compared with the window at the end.
            most_out = std::max(most_out, ++taken - written);
            // Chunk sizes vary: with max at 16, chunks 1, 2 and 3 get 15, 14 and 16 reads and
            // chunk 5 gets none, so a read's index cannot be worked out from its chunk's number.
            auto &r = static_cast<Range &>(piece);
            r.first = next;
            // Every fifth chunk is only something said, without reads.
            r.count = taken % 5 == 0 ? 0 : std::min(max - taken % 3, kReads - next);
            next += r.count;
            said.err() += "chunk " + std::to_string(taken) + "\n";
            return r.count;
        }
        // Works from the piece alone and leaves next and taken untouched, so it does not depend on
        // how many chunks have been taken since.
        void make(Piece &piece, std::vector<ReadSpec> &reads) override {
            auto &r = static_cast<Range &>(piece);
            for (size_t i = r.first; i < r.first + r.count; ++i) {
                ReadSpec s;
                s.data = bytes(i % 7 == 3 ? "30A" : "10A" + std::to_string(i));
                reads.push_back(s);
            }
        }
    } source;
    struct Rows final : BatchSink {
        size_t seen = 0;
        // index is the read's place in the whole input, not in its chunk; the expected rows run
        // from 0 to 999.
        void take(size_t index, const ReadSpec &, ReadResult &&r, BatchText &text) override {
            ++seen;
            text.out() += std::to_string(index) + " " + outcome_name(r.outcome) + "\n";
        }
    };
    BatchOptions o;
    o.plugin = quarlo_test::plugin_path("Umbrisa");
    o.jobs = 4;
    o.chunk_reads = 16;
    o.chunks_per_worker = 2;
    std::string out, err;
    const BatchRun run = run_batch(
        o, source, [](Session &) { return std::make_unique<Rows>(); },
        [&](const BatchText &text) {
            text.each([&](bool to_err, const std::string &bytes) { (to_err ? err : out) += bytes; });
            ++source.written;
        });
    EXPECT_EQ(run.reads, kReads);
    std::string expected;
    for (size_t i = 0; i < kReads; ++i) expected += std::to_string(i) + (i % 7 == 3 ? " failed\n" : " passed\n");
    EXPECT_TRUE(out == expected);
    std::string chunks;
    for (size_t i = 1; i <= source.taken; ++i) chunks += "chunk " + std::to_string(i) + "\n";
    EXPECT_EQ(err, chunks);
    // 4 workers with 2 chunks each allow at most 8 chunks between take() and the writer.
    EXPECT_LE(source.most_out, o.jobs * o.chunks_per_worker);
    size_t seen = 0, workers = 0;
    // An entry in sinks can be null, so it is tested before the cast, and only sinks that exist
    // count as workers.
    for (const auto &s : run.sinks)
        if (s) seen += static_cast<const Rows &>(*s).seen, ++workers;
    EXPECT_EQ(seen, kReads);
    EXPECT_GT(workers, 1u);
}

// A worker that fails ends the batch with its error, whatever the others do.
TEST(Batch, AWriterThatFailsEndsTheBatch) {
    REQUIRE_BUILT("Umbrisa");
    std::vector<ReadSpec> reads(2000);
    for (ReadSpec &r : reads) r.data = bytes("10A");
    BatchOptions o;
    o.plugin = quarlo_test::plugin_path("Umbrisa");
    o.jobs = 3;
    o.chunk_reads = 8;
    struct Source final : BatchSource {
        // Held by reference, so the vector has to outlive the source and stay unchanged while
        // make() copies ranges out of it.
        const std::vector<ReadSpec> &reads;
        size_t next = 0;
        explicit Source(const std::vector<ReadSpec> &r) : reads(r) {}
        struct Range final : Piece {
            size_t first = 0, count = 0;
        };
        std::unique_ptr<Piece> new_piece() override { return std::make_unique<Range>(); }
        std::optional<size_t> take(Piece &piece, size_t max, BatchText &) override {
            if (next == reads.size()) return std::nullopt;
            auto &r = static_cast<Range &>(piece);
            r.first = next, r.count = std::min(max, reads.size() - next), next += r.count;
            return r.count;
        }
        void make(Piece &piece, std::vector<ReadSpec> &out) override {
            auto &r = static_cast<Range &>(piece);
            out.insert(out.end(), reads.begin() + long(r.first), reads.begin() + long(r.first + r.count));
        }
    } source(reads);
    struct Nothing final : BatchSink {
        void take(size_t, const ReadSpec &, ReadResult &&, BatchText &text) override { text.out() += "x"; }
    };
    size_t writes = 0;
    // EXPECT_THROW sees only what leaves run_batch on this thread, so the writer's exception has
    // to be carried out to the caller, whichever thread it was thrown on.
    EXPECT_THROW(run_batch(
                     o, source, [](Session &) { return std::make_unique<Nothing>(); },
                     [&](const BatchText &) {
                         if (++writes == 5) throw std::runtime_error("disk full");
                     }),
                 std::runtime_error);
    // The fifth call throws, and the count staying at 5 shows that the writer is not called again
    // for chunks already finished.
    EXPECT_EQ(writes, 5u);
    // 2000 reads in chunks of 8 make 250 chunks, so stopping at the fifth write leaves input
    // untaken.
    EXPECT_LT(source.next, reads.size());  // the input was not read to its end
}

}  // namespace
