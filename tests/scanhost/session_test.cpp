// The session room: what scanhost reads out of a GS1 object (settings,
// keywords, explanations), the English error texts and batches of reads.
#include <gtest/gtest.h>

#include "plugin_harness.h"
#include "session/batch.h"
#include "session/explain.h"
#include "session/introspect.h"

using namespace scanhost;
using quarlo_test::bytes;

namespace {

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

TEST(Explain, EveryErrorNumberHasAnEnglishText) {
    for (unsigned e = 0; e < kGs1ErrorCodes; ++e) {
        ASSERT_NE(gs1_error_gloss(e), nullptr) << e;
        EXPECT_GT(std::string(gs1_error_gloss(e)).size(), 5u) << e;
    }
    EXPECT_EQ(kGs1ErrorCodes, 36u);
    EXPECT_EQ(gs1_error_gloss(36), nullptr);
    EXPECT_STREQ(gs1_error_gloss(12), "a character other than a digit is used");
}

TEST(Explain, TablesAndElementsFromTheObject) {
    REQUIRE_BUILT("Umbrisa");
    auto g = Gs1Object::find(quarlo_test::plugin_object("Umbrisa"));
    ASSERT_TRUE(g && g->can_explain());
    EXPECT_EQ(g->error_text(12), "数字以外が使用されています");
    EXPECT_EQ(g->error_text(0), "エラーなし");
    EXPECT_EQ(g->title(1), "ｸﾞﾛｰﾊﾞﾙ･ﾄﾚｰﾄﾞ･ｱｲﾃﾑ･ﾅﾝﾊﾞｰ(GTIN)");

    Machine m(quarlo_test::plugin_object("Umbrisa"));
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

    EXPECT_FALSE(Gs1Object::find(quarlo_test::plugin_object("Vandreth")));
}

TEST(Batch, ResultsInInputOrderWhateverTheWorkers) {
    REQUIRE_BUILT("Umbrisa");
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
