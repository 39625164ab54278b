// The library behind the CLI's readable output: Shift-JIS decoding, the
// English error texts, Vandreth's framed codes, what scanhost reads out of
// a GS1 object (settings, keywords, explanations) and batches of reads.
#include <gtest/gtest.h>

#include "plugin_harness.h"
#include "session/batch.h"
#include "plugins/decode.h"
#include "session/explain.h"
#include "session/introspect.h"

using namespace scanhost;
using quarlo_test::bytes;

namespace {

TEST(Decode, ShiftJisToUtf8) {
    struct Case {
        std::vector<uint8_t> sjis;
        const char *utf8;
    } cases[] = {
        {{0x93, 0xFA}, "日"},          {{0x82, 0xA0}, "あ"}, {{0xB1}, "ｱ"},
        {{0x41, 0x5C, 0x7E}, "A\\~"},  // CP932 keeps ASCII as it is
        {{0x81, 0x45}, "・"},          {{0x82}, "\xEF\xBF\xBD"},  // a lead byte alone
        {{0xA0, 0x41}, "\xEF\xBF\xBD" "A"},
        {{}, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(sjis_to_utf8(c.sjis), c.utf8);
}

TEST(Decode, Utf8Check) {
    for (const char *good : {"", "abc", "é", "日本", "\xF0\x9F\x98\x80"}) EXPECT_TRUE(is_utf8(bytes(good))) << good;
    for (const char *bad : {"\x80", "\xC3", "\xC0\x80", "\xE3\x81", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "a\xFF"})
        EXPECT_FALSE(is_utf8(bytes(bad))) << bad;
}

TEST(Decode, EveryErrorNumberHasAnEnglishText) {
    for (unsigned e = 0; e < kGs1ErrorCodes; ++e) {
        ASSERT_NE(gs1_error_gloss(e), nullptr) << e;
        EXPECT_GT(std::string(gs1_error_gloss(e)).size(), 5u) << e;
    }
    EXPECT_EQ(kGs1ErrorCodes, 36u);
    EXPECT_EQ(gs1_error_gloss(36), nullptr);
    EXPECT_STREQ(gs1_error_gloss(12), "a character other than a digit is used");
}

TEST(Decode, FramedCodesReadBack) {
    auto pieces = read_framed_codes(bytes("A\x03" "049\x04\x03" "37882\x04\x03" "177\x04"));
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_FALSE(pieces[0].framed);
    EXPECT_EQ(pieces[0].text, "A");
    EXPECT_EQ(pieces[1].sjis, (std::vector<uint8_t>{0x31}));
    EXPECT_EQ(pieces[2].sjis, (std::vector<uint8_t>{0x93, 0xFA}));
    EXPECT_EQ(pieces[2].text, "日");
    EXPECT_EQ(pieces[3].text, "ｱ");
    EXPECT_EQ(framed_codes_text(pieces), "A1日ｱ");
    // An unclosed frame and a frame of four digits are plain bytes.
    EXPECT_EQ(read_framed_codes(bytes("\x03" "12")).size(), 3u);
    EXPECT_EQ(read_framed_codes(bytes("\x03" "1234\x04")).size(), 6u);
}

TEST(Decode, BytesVandrethDrops) {
    EXPECT_EQ(vandreth_dropped_bytes(bytes("\xF0\x9F\x98\x80x")), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(vandreth_dropped_bytes(bytes("a\x80" "b")), (std::vector<size_t>{1}));
    EXPECT_TRUE(vandreth_dropped_bytes(bytes("日é\xC0\x80")).empty());  // overlong forms decode
    EXPECT_TRUE(vandreth_dropped_bytes(bytes("\xE6\x97")).empty());  // cut off: the fallback, not dropped
}

TEST(Introspect, SettingsAndKeywordsOfAGs1Object) {
    SKIP_UNLESS_BUILT("Umbrisa", "Vandreth");
    Machine m(quarlo_test::plugin_image("Umbrisa"));
    m.init();
    EXPECT_EQ(read_settings(m), (Settings{0, 0, 1, 8, 15, 0}));
    m.processing_barcode("AIDATADIVCR");
    EXPECT_EQ((*read_settings(m))[4], 18);

    const std::vector<MenuKeyword> k = menu_keywords(quarlo_test::plugin_image("Umbrisa"));
    ASSERT_EQ(k.size(), 24u);
    EXPECT_EQ(k[0].text, "MEDICON");
    EXPECT_EQ(k[0].setting, -1);
    EXPECT_EQ(k[14].text, "AINUMDIVCAMMA");
    EXPECT_EQ(k[14].setting, 3);
    EXPECT_EQ(k[14].value, 14);
    EXPECT_EQ(k[7].text, "AIERROFF");  // sets its setting's default value, still seen
    EXPECT_EQ(k[7].setting, 2);
    EXPECT_EQ(k[7].value, 0);

    Machine v(quarlo_test::plugin_image("Vandreth"));
    v.init();
    EXPECT_FALSE(read_settings(v));
    EXPECT_TRUE(menu_keywords(quarlo_test::plugin_image("Vandreth")).empty());
}

TEST(Explain, TablesAndElementsFromTheObject) {
    SKIP_UNLESS_BUILT("Umbrisa");
    auto g = Gs1Object::find(quarlo_test::plugin_image("Umbrisa"));
    ASSERT_TRUE(g && g->can_explain());
    EXPECT_EQ(g->error_text(12), "数字以外が使用されています");
    EXPECT_EQ(g->error_text(0), "エラーなし");
    EXPECT_EQ(g->title(1), "ｸﾞﾛｰﾊﾞﾙ･ﾄﾚｰﾄﾞ･ｱｲﾃﾑ･ﾅﾝﾊﾞｰ(GTIN)");

    Machine m(quarlo_test::plugin_image("Umbrisa"));
    m.init();
    ExplainArea area;
    Explanation x = g->explain(m, area, bytes("10ABC\x1d" "17250101" "30AB"), 0);
    EXPECT_EQ(x.error, 12u);
    ASSERT_EQ(x.elements.size(), 2u);
    EXPECT_EQ(x.elements[1].ai, "17");
    EXPECT_EQ(x.elements[1].offset, 6u);
    EXPECT_EQ(x.stage, ExplainStage::Data);
    EXPECT_EQ(x.failing->ai, "30");
    EXPECT_EQ(x.offset, 16u);
    Explanation ok = g->explain(m, area, bytes("0104912345678904" "10ABC"), 0);
    EXPECT_EQ(ok.error, 0u);
    EXPECT_EQ(ok.stage, ExplainStage::Passed);
    EXPECT_EQ(ok.elements.size(), 2u);

    // The parse state tells a parsed read from one passed by untouched.
    g->mark(m);
    m.data_edit(bytes("10A"), 1, 'A');
    EXPECT_FALSE(g->outcome(m));
    m.data_edit(bytes("30A"), 1, 'I');
    ASSERT_TRUE(g->outcome(m));
    EXPECT_EQ(g->outcome(m)->error, 12);

    EXPECT_FALSE(Gs1Object::find(quarlo_test::plugin_image("Vandreth")));
}

TEST(Batch, ResultsInInputOrderWhateverTheWorkers) {
    SKIP_UNLESS_BUILT("Umbrisa");
    std::vector<ReadSpec> reads;
    for (int i = 0; i < 30; ++i) {
        ReadSpec r;
        r.label = std::to_string(i);
        r.data = bytes(i % 3 ? "10A" + std::to_string(i) : "30A");
        if (i % 5 == 0) r.menus = {bytes("AIERROFF")};
        reads.push_back(r);
    }
    reads[7].bad = "broken";
    BatchOptions o;
    o.plugin = quarlo_test::plugin_path("Umbrisa");
    o.session.flush_each_call = true;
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
        EXPECT_EQ(one[i].report->instructions, three[i].report->instructions) << i;
    }
    EXPECT_EQ(one[7].outcome, Outcome::BadInput);
    EXPECT_EQ(one[3].outcome, Outcome::Failed);
    EXPECT_EQ(one[1].outcome, Outcome::Passed);
    // Read 5 carries AIERROFF: its report is off; read 6 is checked from the defaults again.
    EXPECT_EQ(std::string(one[15].report->data.begin(), one[15].report->data.end()), "30A,");
    EXPECT_EQ(std::string(one[6].report->data.begin(), one[6].report->data.end()), "30A,ERROR 012");
}

}  // namespace
