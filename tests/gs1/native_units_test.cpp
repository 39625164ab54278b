// Properties of the dictionary and the character tests, and the rule
// operations called on their own.
#include <iconv.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gs1.h"
#include "rule_cases.h"

namespace {

std::string sjis_to_utf8(const char *text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
    std::string in(text), out(4 * in.size() + 4, '\0');
    char *src = in.data(), *dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<invalid Shift-JIS>";
    out.resize(out.size() - dst_left);
    return out;
}

int first_two(const char *ai) { return (ai[0] - '0') * 10 + (ai[1] - '0'); }

TEST(Dictionary, RowsByLengthAscendAndArePrefixFree) {
    for (int i = 0; i < GS1_DICTIONARY_ROWS; ++i) {
        const size_t want = i < 24 ? 2 : i < 112 ? 3 : 4;
        EXPECT_EQ(std::strlen(ai_detail[i].ai), want) << "row " << i;
        for (const char *p = ai_detail[i].ai; *p; ++p) EXPECT_TRUE(*p >= '0' && *p <= '9') << "row " << i;
        if (i > 0 && i != 24 && i != 112) {
            EXPECT_LT(std::strcmp(ai_detail[i - 1].ai, ai_detail[i].ai), 0) << i;
        }
        for (int j = 0; j < GS1_DICTIONARY_ROWS; ++j) {
            if (i == j) continue;
            EXPECT_NE(std::strncmp(ai_detail[i].ai, ai_detail[j].ai, std::strlen(ai_detail[i].ai)), 0)
                << ai_detail[i].ai << " begins " << ai_detail[j].ai;
        }
    }
}

TEST(Dictionary, FixedRowsAreExactlyThePredefinedLengthAis) {
    for (int i = 0; i < GS1_DICTIONARY_ROWS; ++i) {
        const DetailChkRow &r = detail_chk[i];
        const int two = first_two(ai_detail[i].ai);
        const bool predefined = two <= 2 || (two >= 11 && two <= 20) || (two >= 31 && two <= 36) || two == 41;
        SCOPED_TRACE(ai_detail[i].ai);
        EXPECT_EQ(r.variable != 1, predefined);
        if (r.variable != 1) {
            EXPECT_EQ(r.prefix_len, 0);
            EXPECT_EQ(r.min_len, r.max_len);
            EXPECT_EQ(r.numeric, 1);
        } else {
            EXPECT_GE(r.min_len, 1);
        }
        EXPECT_LE(r.prefix_len + r.max_len, GS1_DATA_TEXT - 1);
    }
}

TEST(Dictionary, IndicatorRowsAndUnitRows) {
    for (int i = 0; i < GS1_DICTIONARY_ROWS; ++i) {
        const std::string ai = ai_detail[i].ai;
        const bool indicator = ai.size() == 3 && ((ai >= "310" && ai <= "369") || (ai >= "390" && ai <= "393") || ai == "703");
        EXPECT_EQ(detail_chk[i].indicator == 1, indicator) << ai;
        EXPECT_EQ(ai_detail[i].unit[0] != '\0', i >= 33 && i <= 89) << ai;
        EXPECT_NE(ai_detail[i].title[0], '\0') << ai;
        EXPECT_LE(std::strlen(ai_detail[i].title), 34u) << ai;
        EXPECT_EQ(sjis_to_utf8(ai_detail[i].title).find('<'), std::string::npos) << ai;
        EXPECT_EQ(sjis_to_utf8(ai_detail[i].unit).find('<'), std::string::npos) << ai;
    }
}

TEST(Dictionary, NamedRowsAndBillPaymentField) {
    const std::pair<int, const char *> named[] = {{1, "01"},   {15, "91"},   {4, "11"},    {8, "17"},   {12, "30"},
                                                  {26, "242"}, {114, "7003"}, {123, "8008"}, {131, "8200"}};
    for (auto [row, ai] : named) EXPECT_STREQ(ai_detail[row].ai, ai);
    EXPECT_EQ(detail_charge.variable, 0);
    EXPECT_EQ(detail_charge.prefix_len + detail_charge.max_len, 42);
    EXPECT_EQ(detail_charge.numeric, 1);
}

TEST(Dictionary, TextsAreShiftJis) {
    EXPECT_EQ(sjis_to_utf8(Ai_Err_Code[0]), "エラーなし");
    EXPECT_EQ(sjis_to_utf8(Ai_Err_Code[31]), "ﾁｪｯｸﾃﾞｨｼﾞｯﾄが異なります");
    EXPECT_EQ(sjis_to_utf8(ai_detail[33].unit), "ｷﾛｸﾞﾗﾑ");
    EXPECT_EQ(sjis_to_utf8(ai_detail[37].unit), "平方ﾒｰﾄﾙ");
    EXPECT_EQ(sjis_to_utf8(ai_detail[87].unit), "ISO通貨ｺｰﾄﾞ");
    EXPECT_EQ(sjis_to_utf8(ai_detail[131].title), "商品関連情報URL");
    for (int k = 0; k < GS1_ERROR_CODES; ++k) {
        ASSERT_NE(Ai_Err_Code[k], nullptr) << k;
        EXPECT_EQ(sjis_to_utf8(Ai_Err_Code[k]).find('<'), std::string::npos) << k;
    }
    EXPECT_EQ(Ai_Err_Code[GS1_ERROR_CODES], nullptr);
}

// One row of every format that the dictionary uses (kind, indicator, prefix,
// least and greatest length, characters): a changed column of any of them
// shows here, and the property tests above cover the rows that share it.
struct FormatRow {
    int row;
    const char *ai;
    DetailChkRow chk;
};
constexpr int32_t F = 0, V = 1, I = 1, N = 1, X = 0;
const FormatRow kFormats[] = {
    {0, "00", {F, 0, 0, 18, 18, N}},     {1, "01", {F, 0, 0, 14, 14, N}},     {3, "10", {V, 0, 0, 1, 20, X}},
    {4, "11", {F, 0, 0, 6, 6, N}},       {9, "20", {F, 0, 0, 2, 2, N}},       {11, "22", {V, 0, 0, 1, 29, X}},
    {12, "30", {V, 0, 0, 1, 8, N}},      {14, "90", {V, 0, 0, 1, 30, X}},     {26, "242", {V, 0, 0, 1, 6, N}},
    {30, "253", {V, 0, 13, 1, 17, N}},   {32, "255", {V, 0, 13, 1, 12, N}},   {33, "310", {F, I, 0, 6, 6, N}},
    {86, "390", {V, I, 0, 1, 15, N}},    {87, "391", {V, I, 3, 1, 15, N}},    {92, "402", {V, 0, 0, 17, 17, N}},
    {94, "410", {F, 0, 0, 13, 13, N}},   {101, "421", {V, 0, 3, 1, 9, X}},    {102, "422", {V, 0, 0, 3, 3, N}},
    {103, "423", {V, 0, 3, 1, 12, N}},   {107, "427", {V, 0, 0, 1, 3, X}},    {108, "703", {V, I, 3, 1, 27, X}},
    {112, "7001", {V, 0, 0, 13, 13, N}}, {114, "7003", {V, 0, 0, 10, 10, N}}, {115, "7004", {V, 0, 0, 1, 4, N}},
    {116, "8001", {V, 0, 0, 14, 14, N}}, {118, "8003", {V, 0, 14, 1, 16, X}}, {120, "8005", {V, 0, 0, 6, 6, N}},
    {121, "8006", {V, 0, 0, 18, 18, N}}, {123, "8008", {V, 0, 8, 1, 4, N}},   {126, "8020", {V, 0, 0, 1, 25, X}},
    {129, "8102", {V, 0, 0, 2, 2, N}},   {131, "8200", {V, 0, 0, 1, 70, X}},
};

// Every row, in order: AI, kind (F predefined length, V variable), I for an
// indicator character, the digit prefix, the length range and the characters
// (N digits, X set 82).
TEST(Dictionary, EveryRowInOrder) {
    const char *const kRows[GS1_DICTIONARY_ROWS] = {
        "00:F/18-18N", "01:F/14-14N", "02:F/14-14N", "10:V/1-20X", "11:F/6-6N", "12:F/6-6N", "13:F/6-6N", "15:F/6-6N",
        "17:F/6-6N", "20:F/2-2N", "21:V/1-20X", "22:V/1-29X", "30:V/1-8N", "37:V/1-8N", "90:V/1-30X", "91:V/1-30X",
        "92:V/1-30X", "93:V/1-30X", "94:V/1-30X", "95:V/1-30X", "96:V/1-30X", "97:V/1-30X", "98:V/1-30X", "99:V/1-30X",
        "240:V/1-30X", "241:V/1-30X", "242:V/1-6N", "243:V/1-20X", "250:V/1-30X", "251:V/1-30X", "253:V13/1-17N", "254:V/1-20X",
        "255:V13/1-12N", "310:FI/6-6N", "311:FI/6-6N", "312:FI/6-6N", "313:FI/6-6N", "314:FI/6-6N", "315:FI/6-6N", "316:FI/6-6N",
        "320:FI/6-6N", "321:FI/6-6N", "322:FI/6-6N", "323:FI/6-6N", "324:FI/6-6N", "325:FI/6-6N", "326:FI/6-6N", "327:FI/6-6N",
        "328:FI/6-6N", "329:FI/6-6N", "330:FI/6-6N", "331:FI/6-6N", "332:FI/6-6N", "333:FI/6-6N", "334:FI/6-6N", "335:FI/6-6N",
        "336:FI/6-6N", "337:FI/6-6N", "340:FI/6-6N", "341:FI/6-6N", "342:FI/6-6N", "343:FI/6-6N", "344:FI/6-6N", "345:FI/6-6N",
        "346:FI/6-6N", "347:FI/6-6N", "348:FI/6-6N", "349:FI/6-6N", "350:FI/6-6N", "351:FI/6-6N", "352:FI/6-6N", "353:FI/6-6N",
        "354:FI/6-6N", "355:FI/6-6N", "356:FI/6-6N", "357:FI/6-6N", "360:FI/6-6N", "361:FI/6-6N", "362:FI/6-6N", "363:FI/6-6N",
        "364:FI/6-6N", "365:FI/6-6N", "366:FI/6-6N", "367:FI/6-6N", "368:FI/6-6N", "369:FI/6-6N", "390:VI/1-15N", "391:VI3/1-15N",
        "392:VI/1-15N", "393:VI3/1-15N", "400:V/1-30X", "401:V/1-30X", "402:V/17-17N", "403:V/1-30X", "410:F/13-13N", "411:F/13-13N",
        "412:F/13-13N", "413:F/13-13N", "414:F/13-13N", "415:F/13-13N", "420:V/1-20X", "421:V3/1-9X", "422:V/3-3N", "423:V3/1-12N",
        "424:V/3-3N", "425:V/3-3N", "426:V/3-3N", "427:V/1-3X", "703:VI3/1-27X", "710:V/1-20X", "711:V/1-20X", "712:V/1-20X",
        "7001:V/13-13N", "7002:V/1-30X", "7003:V/10-10N", "7004:V/1-4N", "8001:V/14-14N", "8002:V/1-20X", "8003:V14/1-16X", "8004:V/1-30X",
        "8005:V/6-6N", "8006:V/18-18N", "8007:V/1-30X", "8008:V8/1-4N", "8017:V/18-18N", "8018:V/18-18N", "8020:V/1-25X", "8100:V/6-6N",
        "8101:V/10-10N", "8102:V/2-2N", "8110:V/1-30X", "8200:V/1-70X",
    };
    for (int row = 0; row < GS1_DICTIONARY_ROWS; ++row) {
        const DetailChkRow &r = detail_chk[row];
        std::string got = std::string(ai_detail[row].ai) + ":" + (r.variable == 1 ? "V" : "F") +
                          (r.indicator == 1 ? "I" : "") + (r.prefix_len ? std::to_string(r.prefix_len) : "") + "/" +
                          std::to_string(r.min_len) + "-" + std::to_string(r.max_len) + (r.numeric == 1 ? "N" : "X");
        EXPECT_EQ(got, kRows[row]) << "row " << row;
    }
}

TEST(Dictionary, EveryFormatOnce) {
    std::set<std::vector<int32_t>> formats;
    for (const DetailChkRow &r : detail_chk)
        formats.insert({r.variable, r.indicator, r.prefix_len, r.min_len, r.max_len, r.numeric});
    EXPECT_EQ(formats.size(), std::size(kFormats)) << "a format was added or lost";
    for (const FormatRow &f : kFormats) {
        SCOPED_TRACE(f.ai);
        EXPECT_STREQ(ai_detail[f.row].ai, f.ai);
        const DetailChkRow &r = detail_chk[f.row];
        EXPECT_EQ(r.variable, f.chk.variable);
        EXPECT_EQ(r.indicator, f.chk.indicator);
        EXPECT_EQ(r.prefix_len, f.chk.prefix_len);
        EXPECT_EQ(r.min_len, f.chk.min_len);
        EXPECT_EQ(r.max_len, f.chk.max_len);
        EXPECT_EQ(r.numeric, f.chk.numeric);
    }
}

// Texts whose half-width katakana, middle dots, commas and mixed ASCII are
// easy to get wrong in Shift-JIS.
TEST(Dictionary, TitlesUnitsAndErrorTextsDecode) {
    const std::pair<int, const char *> titles[] = {
        {0, "ｼﾘｱﾙ･ｼｯﾋﾟﾝｸﾞ･ｺﾝﾃﾅ･ｺｰﾄﾞ(SSCC)"},
        {3, "ﾊﾞｯﾁ･ﾛｯﾄ番号"},
        {14, "FACTﾃﾞｰﾀ識別子"},
        {31, "GLN拡張ﾌｨｰﾙﾄﾞ"},
        {36, "深さ､厚さ､高さ､または3次元寸法ﾃﾞｰﾀ"},
        {57, "面積あたり重量ｷﾛｸﾞﾗﾑ平方ﾒｰﾄﾙ"},
        {115, "力価(ｱｸﾃｨﾌﾞ･ﾎﾟﾃﾝｼｰ)"},
        {124, "ｻｰﾋﾞｽ提供者識別番号(提供者GSRN)"},
    };
    for (auto [row, text] : titles) EXPECT_EQ(sjis_to_utf8(ai_detail[row].title), text) << row;
    EXPECT_EQ(sjis_to_utf8(ai_detail[40].unit), "ﾎﾟﾝﾄﾞ");
    EXPECT_EQ(sjis_to_utf8(ai_detail[86].unit), "各国通貨");
    const std::pair<int, const char *> errors[] = {
        {4, "AI(242)と併用時にはﾊﾟｯｹｰｼﾞｲﾝｼﾞｹｰﾀ:9以外は使用できません"},
        {9, "AI(415)の併用が必要です"},
        {22, "AI(10)/AI(21)はAI(17)/AI(7003)とAI(30)より後ろへの表記が必須です"},
        {23, "医療用機器/材料では先頭AI(01)が必須です"},
        {32, "請求書発行企業ｺｰﾄﾞの1byte目は、5か9以外は使用できません"},
        {33, "AIﾃﾞｰﾀ部に使用出来ない文字が使用されています"},
        {34, "GS1 DataBar/GS1-128以外の読取が行われました"},
        {35, "ｽﾀｰﾄｷｬﾗｸﾀの次にFNC1が見つかりません"},
    };
    for (auto [code, text] : errors) EXPECT_EQ(sjis_to_utf8(Ai_Err_Code[code]), text) << code;
}

TEST(CharacterTests, Set82HoldsExactly82Bytes) {
    std::string accepted;
    for (int b = 0; b < 256; ++b) {
        const unsigned char c = static_cast<unsigned char>(b);
        if (check_data_str(&c, 1) == 0) accepted += static_cast<char>(c);
    }
    EXPECT_EQ(accepted,
              "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(accepted.size(), 82u);
}

TEST(CharacterTests, DigitsOnlyAndEmptyTexts) {
    std::string digits;
    for (int b = 0; b < 256; ++b) {
        const unsigned char c = static_cast<unsigned char>(b);
        if (check_data_num(&c, 1) == 0) digits += static_cast<char>(c);
    }
    EXPECT_EQ(digits, "0123456789");
    const unsigned char text[] = "12A#";
    EXPECT_EQ(check_data_num(text, 0), 0);
    EXPECT_EQ(check_data_str(text, 0), 0);
    EXPECT_EQ(check_data_num(text, 2), 0);
    EXPECT_EQ(check_data_num(text, 3), 4);
    EXPECT_EQ(check_data_str(text, 3), 0);
    EXPECT_EQ(check_data_str(text, 4), 4);
}

// A state over hand-filled slots, for the rule operations on their own.
struct Slots {
    ElementSlot slots[GS1_SLOT_COUNT] = {};
    CheckFormatState state = {};
    Slots(std::initializer_list<std::pair<const char *, const char *>> elements, uint8_t error = 0) {
        for (auto [ai, data] : elements) {
            std::strcpy(slots[state.count].ai, ai);
            std::strcpy(slots[state.count].data, data);
            ++state.count;
        }
        state.slots = slots;
        state.error = error;
    }
};

TEST(GeneralRules, Ai242RuleLeavesAnEarlierCodeAlone) {
    Slots s({{"242", "1"}, {"17", "250101"}}, 6);
    check_comb_ai0242_data(&s.state, s.state.count, 2, 1);
    EXPECT_EQ(s.state.error, 6);  // no AI 02, but a code is already set
    Slots t({{"242", "1"}, {"02", "14912345678904"}});
    check_comb_ai0242_data(&t.state, t.state.count, 2, 1);
    EXPECT_EQ(t.state.error, 4);
    Slots u({{"01", "94912345678904"}, {"02", "14912345678904"}});
    check_comb_ai0242_data(&u.state, 0, 2, 0);
    EXPECT_EQ(u.state.error, 0);  // AI 01 present: AI 02 is not looked at
}

TEST(GeneralRules, CombinationClearsAStaleCode) {
    Slots s({{"01", "04912345678904"}}, 9);
    check_ai_comb(&s.state);
    EXPECT_EQ(s.state.error, 0);
}

TEST(RuleSets, AllowedAiNumbers) {
    Slots s({{"01", "2"}, {"7003", "1"}, {"30", "1"}, {"21", "1"}, {"11", "1"}});
    const int pharma[] = {0, 2, 3, 5, 6};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(check_medic_data(&s.state, k), pharma[k]) << k;
    EXPECT_EQ(check_medic_data(&s.state, 5), 6);  // beyond the count: none
    const int medical[] = {0, 5, 2, 4, 5};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(check_mdc_apparatus_data(&s.state, k), medical[k]) << k;
    EXPECT_EQ(check_mdc_apparatus_data(&s.state, -1), 5);
}

// The rule operations alone, natively (the same table runs in the objects).
TEST(RuleSets, OperationsAloneClearOrKeepTheCode) {
    using One = void (*)(CheckFormatState *);
    using WithSlot = void (*)(CheckFormatState *, int32_t);
    static const std::map<std::string, One> one = {
        {"check_medic_set", check_medic_set},
        {"check_medic_one_set", check_medic_one_set},
        {"check_medic_two_set", check_medic_two_set},
        {"check_medic_three_set", check_medic_three_set},
        {"check_medic_comb_three_set", check_medic_comb_three_set},
        {"check_medic_comb_four_set", check_medic_comb_four_set},
        {"check_mdc_apparatus_set", check_mdc_apparatus_set},
        {"check_mdc_apparatus_one_set", check_mdc_apparatus_one_set},
        {"check_mdc_apparatus_two_set", check_mdc_apparatus_two_set},
        {"check_mdc_apparatus_three_set", check_mdc_apparatus_three_set},
        {"check_mdc_apparatus_comb_two_set", check_mdc_apparatus_comb_two_set},
        {"check_mdc_apparatus_comb_three_set", check_mdc_apparatus_comb_three_set},
        {"check_mdc_apparatus_comb_four_set", check_mdc_apparatus_comb_four_set},
    };
    static const std::map<std::string, WithSlot> with_slot = {
        {"check_medic_four_set", check_medic_four_set},
        {"check_mdc_apparatus_four_set", check_mdc_apparatus_four_set},
    };
    for (const gs1_cases::RuleCase &c : gs1_cases::rule_cases()) {
        Slots s({}, gs1_cases::kStaleCode);
        for (auto [ai, data] : c.elements) {
            std::strcpy(s.slots[s.state.count].ai, ai);
            std::strcpy(s.slots[s.state.count].data, data);
            ++s.state.count;
        }
        if (c.slot < 0)
            one.at(c.operation)(&s.state);
        else
            with_slot.at(c.operation)(&s.state, c.slot);
        EXPECT_EQ(s.state.error, c.expected) << c.name;
    }
}

TEST(RuleSets, IndicatorAiTextsMatchTheirRow) {
    // "3103" is AI 310 (row 33); an element is AI X when its text begins with X.
    Slots s({{"3103", "001234"}});
    EXPECT_TRUE(gs1::slot_is_ai(s.slots[0], 33));
    EXPECT_FALSE(gs1::slot_is_ai(s.slots[0], 34));
}

TEST(BillPayment, CheckDigitAlone) {
    // 91 + 41 zeros: T = 3*9 + 1 = 28, so the check digit is 2.
    std::string data(41, '0');
    Slots s({{"91", (data + "2").c_str()}}, 7);
    check_charge_chk_digit(&s.state);
    EXPECT_EQ(s.state.error, 0);
    std::strcpy(s.slots[0].data, (data + "8").c_str());
    check_charge_chk_digit(&s.state);
    EXPECT_EQ(s.state.error, 31);
}

TEST(BillPayment, SecondStageNeedsOneElementOfAi91) {
    Slots two({{"91", "1"}, {"91", "1"}});
    check_ai_charge(&two.state);
    EXPECT_EQ(two.state.error, 30);
    Slots other({{"92", "5"}});
    check_charge_set(&other.state);
    EXPECT_EQ(other.state.error, 30);
}

}  // namespace
