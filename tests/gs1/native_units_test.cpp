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
#include "native_parse.h"
#include "rule_cases.h"

namespace {

// Failures come back as marker texts that begin with '<', so a caller can compare the result with
// an expected text or simply look for that character to learn that the decoding failed.
std::string sjis_to_utf8(const char *text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
    // Half-width katakana grow from one byte to three in UTF-8, so four output bytes per input
    // byte, plus a few for an empty text, leave enough room for the whole conversion in one call.
    std::string in(text), out(4 * in.size() + 4, '\0');
    char *src = in.data(), *dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    // iconv returns -1 for an invalid sequence and also for a text that ends in the middle of a
    // two-byte character, so a truncated title is caught here too.
    if (r == static_cast<size_t>(-1)) return "<invalid Shift-JIS>";
    // iconv lowers dst_left by what it wrote; cutting off the rest removes the NUL padding, which
    // would otherwise make comparisons with the expected texts fail.
    out.resize(out.size() - dst_left);
    return out;
}

// Needs at least two digits in the text: "3103" and "310" both give 31, which is how longer AIs
// fall into the ranges below.
int first_two(const char *ai) { return (ai[0] - '0') * 10 + (ai[1] - '0'); }

// The AIs of predefined length, by their first two digits, and the length of
// their data: the GS1 table of predefined lengths, which says without the
// dictionary which AIs need no separator after their data.
struct Predefined {
    int first, last, length;
};
// Both ends of a range are inclusive and the ranges do not overlap, so the first match is the sole
// one. For example {31, 36, 6} covers each AI that starts with 31 to 36 and gives it six digits of
// data.
constexpr Predefined kPredefined[] = {{0, 0, 18}, {1, 2, 14}, {11, 19, 6}, {20, 20, 2}, {31, 36, 6}, {41, 41, 13}};

// The data length of an AI of predefined length, or -1 for any other AI.
int predefined_length(const char *ai) {
    for (const Predefined &p : kPredefined)
        if (first_two(ai) >= p.first && first_two(ai) <= p.last) return p.length;
    return -1;
}

TEST(Dictionary, RowsByLengthAscendAndArePrefixFree) {
    for (int i = 0; i < GS1_DICTIONARY_ROWS; ++i) {
        // The rows are grouped by AI length: 0 to 23 have two digits, 24 to 111 three, and the
        // rest four. Adding or removing a row moves these bounds and the row numbers used by the
        // tests below.
        const size_t want = i < 24 ? 2 : i < 112 ? 3 : 4;
        EXPECT_EQ(std::strlen(ai_detail[i].ai), want) << "row " << i;
        for (const char *p = ai_detail[i].ai; *p; ++p) EXPECT_TRUE(*p >= '0' && *p <= '9') << "row " << i;
        // Text order holds within one length group, so the first row of the second and third
        // groups is not compared with the row before it. The strict comparison also rules out
        // duplicates.
        if (i > 0 && i != 24 && i != 112) {
            EXPECT_LT(std::strcmp(ai_detail[i - 1].ai, ai_detail[i].ai), 0) << i;
        }
        for (int j = 0; j < GS1_DICTIONARY_ROWS; ++j) {
            if (i == j) continue;
            // No AI may begin another one, so a read can match at most one row whatever the order
            // of the search. Two equal texts in different rows would fail here as well.
            EXPECT_NE(std::strncmp(ai_detail[i].ai, ai_detail[j].ai, std::strlen(ai_detail[i].ai)), 0)
                << ai_detail[i].ai << " begins " << ai_detail[j].ai;
        }
    }
}

TEST(Dictionary, FixedRowsAreExactlyThePredefinedLengthAis) {
    for (int i = 0; i < GS1_DICTIONARY_ROWS; ++i) {
        const DetailChkRow &r = detail_chk[i];
        const int length = predefined_length(ai_detail[i].ai);
        SCOPED_TRACE(ai_detail[i].ai);
        // This works in both directions: a fixed row outside the predefined ranges fails, and so
        // does a variable row inside them. A wrong setting would make the parser expect a
        // separator where none comes, or the reverse.
        EXPECT_EQ(r.variable != 1, length >= 0);
        if (r.variable != 1) {
            EXPECT_EQ(r.prefix_len, 0);
            EXPECT_EQ(r.min_len, length);
            EXPECT_EQ(r.max_len, length);
            EXPECT_EQ(r.numeric, 1);
        } else {
            EXPECT_GE(r.min_len, 1);
        }
        // The digit prefix and the longest data share one slot text, and one byte must remain for
        // the NUL.
        EXPECT_LE(r.prefix_len + r.max_len, GS1_DATA_TEXT - 1);
    }
}

TEST(Dictionary, IndicatorRowsAndUnitRows) {
    for (int i = 0; i < GS1_DICTIONARY_ROWS; ++i) {
        const std::string ai = ai_detail[i].ai;
        // Comparing texts gives numeric order here because the size test comes first and the
        // bounds have three digits too; without it, a four-digit AI such as "3100" would also fall
        // between "310" and "369".
        const bool indicator = ai.size() == 3 && ((ai >= "310" && ai <= "369") || (ai >= "390" && ai <= "393") || ai == "703");
        EXPECT_EQ(detail_chk[i].indicator == 1, indicator) << ai;
        EXPECT_EQ(ai_detail[i].unit[0] != '\0', i >= 33 && i <= 89) << ai;
        EXPECT_NE(ai_detail[i].title[0], '\0') << ai;
        EXPECT_LE(std::strlen(ai_detail[i].title), 34u) << ai;
        // Both failure markers of sjis_to_utf8 contain '<', so its absence shows that the text
        // decoded. A title that really held '<' would fail here too.
        EXPECT_EQ(sjis_to_utf8(ai_detail[i].title).find('<'), std::string::npos) << ai;
        EXPECT_EQ(sjis_to_utf8(ai_detail[i].unit).find('<'), std::string::npos) << ai;
    }
}

TEST(Dictionary, NamedRowsAndBillPaymentField) {
    // Rows are also addressed by number, as in slot_is_ai(slot, 33), so these pairs pin the
    // positions: a row inserted in front of them shows up here.
    const std::pair<int, const char *> named[] = {{1, "01"},   {15, "91"},   {4, "11"},    {8, "17"},   {12, "30"},
                                                  {26, "242"}, {114, "7003"}, {123, "8008"}, {131, "8200"}};
    for (auto [row, ai] : named) EXPECT_STREQ(ai_detail[row].ai, ai);
    EXPECT_EQ(detail_charge.variable, 0);
    // The 42 characters are the 41 digits that the check digit is computed from and the check
    // digit itself, as in the bill payment test at the end.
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
        // This must stop the test on failure, because the next line builds a std::string from the
        // pointer, which is undefined for null.
        ASSERT_NE(Ai_Err_Code[k], nullptr) << k;
        EXPECT_EQ(sjis_to_utf8(Ai_Err_Code[k]).find('<'), std::string::npos) << k;
    }
    // The table has one more entry than there are codes, and that entry is a null pointer.
    EXPECT_EQ(Ai_Err_Code[GS1_ERROR_CODES], nullptr);
}

// Reads made of one dictionary row: its AI, the indicator character where it
// has one, its digit prefix and `n` characters of its kind.
struct RowReads {
    int row;
    const DetailChkRow &chk() const { return detail_chk[row]; }
    // The parser stores the indicator character as part of the AI text, so row 33 (AI 310) is
    // expected in the slot as "3107" and not as "310".
    std::string ai() const { return std::string(ai_detail[row].ai) + (chk().indicator == 1 ? "7" : ""); }
    // With a prefix length of 4 and n = 2, a non-numeric row gives "1234aa"; n = 0 gives the
    // prefix alone. n must not be negative, since the cast would turn it into a huge length. The
    // digit source covers prefixes of up to 20 digits.
    std::string data(int n) const {
        return std::string("12345678901234567890").substr(0, static_cast<size_t>(chk().prefix_len)) +
               std::string(static_cast<size_t>(n), chk().numeric == 1 ? '5' : 'a');
    }
    std::string element(int n) const { return ai() + data(n); }
};

// The read's elements are stored whole, the first as (ai, data), a second one
// as AI 10 with "a"; the combination rules (codes up to 9) may still refuse it.
void expect_stored(const std::string &read, const std::string &ai, const std::string &data, int count = 1) {
    const gs1_cases::Outcome o = gs1_cases::parse_natively(read, GS1_MODE_GENERAL);
    SCOPED_TRACE(read);
    // A single element often breaks a rule about which AIs belong together. Such a code comes
    // after the elements were stored, so it is tolerated here, while a higher code means that the
    // element itself was refused.
    EXPECT_LE(o.error, GS1_ERR_NEEDS_415);
    ASSERT_EQ(o.count, count);
    EXPECT_EQ(o.slots[0], std::make_pair(ai, data));
    if (count == 2) {
        EXPECT_EQ(o.slots[1], std::make_pair(std::string("10"), std::string("a")));
    }
}

// The read stops in its first element with `error`.
void expect_fault(const std::string &read, int error) {
    const gs1_cases::Outcome o = gs1_cases::parse_natively(read, GS1_MODE_GENERAL);
    EXPECT_EQ(o.error, error) << read;
    // The element in which the read stops is included in the count, hence 1 and not 0.
    EXPECT_EQ(o.count, 1) << read;
}

// Every row of the dictionary is checked as it reads: the AI with its
// indicator character, the digit prefix, the least and greatest length, the
// characters, and whether a separator ends the data.
TEST(Dictionary, EveryRowIsCheckedAsItReads) {
    for (int row = 0; row < GS1_DICTIONARY_ROWS; ++row) {
        const RowReads r{row};
        const DetailChkRow &c = r.chk();
        SCOPED_TRACE("row " + std::to_string(row) + ", AI " + ai_detail[row].ai);
        // No separator follows here, so for a variable row this also shows that the end of the
        // text ends the data, even at the least length.
        for (int n : {c.min_len, c.max_len}) expect_stored(r.element(n), r.ai(), r.data(n));
        if (c.variable == 1) {
            expect_stored(r.element(c.max_len) + GS "10a", r.ai(), r.data(c.max_len), 2);
            expect_fault(r.element(c.max_len + 1), GS1_ERR_VARIABLE_LENGTH);
            // With a least length of 1, one character fewer means that the separator comes where
            // the first character should be, and this is reported as too short. With a greater
            // least length, some data was read and its length is what is wrong.
            expect_fault(r.element(c.min_len - 1) + GS "10a", c.min_len == 1 ? GS1_ERR_TOO_SHORT : GS1_ERR_VARIABLE_LENGTH);
        } else {
            // A fixed row ends by its length, so the next AI follows directly. A separator in that
            // place is taken as part of the next AI, and the following check expects the code for
            // that, still with a count of 1.
            expect_stored(r.element(c.max_len) + "10a", r.ai(), r.data(c.max_len), 2);
            expect_fault(r.element(c.max_len) + GS "10a", GS1_ERR_SEPARATOR_IN_AI);
            expect_fault(r.element(c.min_len - 1), GS1_ERR_TOO_SHORT);
        }
        // Only the last character is spoiled, so the check has to reach the end of the longest
        // data to find it. 'a' belongs to the 82-character set but is no digit; '#' is outside the
        // set.
        std::string wrong = r.element(c.max_len);
        wrong.back() = c.numeric == 1 ? 'a' : '#';
        expect_fault(wrong, c.numeric == 1 ? GS1_ERR_NOT_DIGIT : GS1_ERR_NOT_IN_SET82);
        if (c.prefix_len > 0) {
            const size_t first = r.ai().size();
            // The second string is copied before the first is changed, so each read has exactly
            // one wrong character, at the first digit of the prefix.
            std::string letter = r.element(c.max_len), separator = letter;
            letter[first] = 'a';
            separator[first] = '\x1d';
            expect_fault(letter, GS1_ERR_NOT_DIGIT);
            expect_fault(separator, GS1_ERR_SEPARATOR_IN_PREFIX);
            // The prefix lacks its last digit and the text ends there, which counts as too short
            // and not as a wrong character.
            expect_fault(r.ai() + r.data(0).substr(0, static_cast<size_t>(c.prefix_len) - 1), GS1_ERR_TOO_SHORT);
        }
    }
}

// Texts whose half-width katakana, middle dots, commas and mixed ASCII are
// easy to get wrong in Shift-JIS.
TEST(Dictionary, TitlesUnitsAndErrorTextsDecode) {
    // The expected texts use half-width katakana, where a voiced sound is two characters. A title
    // retyped in full-width letters decodes without error but fails this comparison.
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

// Each byte value is tried alone in ascending order, so the accepted ones line up with the
// literal. NUL, the space, '#', '$' and the bytes above 127 must be refused.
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
    // The wrong byte is at index 2 here and at index 3 in the last call, yet both return 4, so the
    // result should not be read as an index. A length of 0 passes in both functions.
    EXPECT_EQ(check_data_num(text, 3), 4);
    EXPECT_EQ(check_data_str(text, 3), 0);
    EXPECT_EQ(check_data_str(text, 4), 4);
}

// A state over hand-filled slots, for the rule operations on their own.
struct Slots {
    // state.slots points into this same object, so a copy would still refer to the slots of the
    // original; use it as a local variable and do not copy it. The strcpy calls in the constructor
    // do not check sizes: the texts must fit their fields, and there may be at most GS1_SLOT_COUNT
    // elements.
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

// Code 4 stands for an AI 02 whose data does not begin with 9 next to AI 242. The AI 02 data in
// the second and third cases begins with 1, so the third stays at 0 just because AI 01 is there.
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

// The state starts with code 9, so the test passes only if the operation writes 0 itself. This
// differs from the AI 242 rule above, which keeps a code that was set before.
TEST(GeneralRules, CombinationClearsAStaleCode) {
    Slots s({{"01", "04912345678904"}}, 9);
    check_ai_comb(&s.state);
    EXPECT_EQ(s.state.error, 0);
}

// Each rule set numbers its AIs in its own way, and its highest number here means "not allowed": 6
// for check_medic_data, 5 for check_mdc_apparatus_data. AI 30 is 3 in one and 2 in the other, and
// AI 7003 is allowed in the first set alone.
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
    // The rule cases name their operation as text, so a new operation needs an entry here as well;
    // at() throws for an unknown name, which fails the test instead of skipping the case.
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
        // Starting from a stale code separates an operation that clears the code from one that
        // leaves it untouched; from 0, both would look the same.
        Slots s({}, gs1_cases::kStaleCode);
        for (auto [ai, data] : c.elements) {
            std::strcpy(s.slots[s.state.count].ai, ai);
            std::strcpy(s.slots[s.state.count].data, data);
            ++s.state.count;
        }
        // A negative slot marks an operation that takes the state alone; otherwise the number is
        // passed on as the slot to check.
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
    // The slot holds the indicator character too, so comparing whole texts would miss the row.
    // Matching by beginning is unambiguous because no AI in the dictionary begins another.
    EXPECT_TRUE(gs1::slot_is_ai(s.slots[0], 33));
    EXPECT_FALSE(gs1::slot_is_ai(s.slots[0], 34));
}

TEST(BillPayment, CheckDigitAlone) {
    // 91 + 41 zeros: T = 3*9 + 1 = 28, so the check digit is 2.
    std::string data(41, '0');
    // The temporary string lives until the end of this declaration, and the constructor copies its
    // text into the slot, so no pointer to it remains.
    Slots s({{"91", (data + "2").c_str()}}, 7);
    check_charge_chk_digit(&s.state);
    EXPECT_EQ(s.state.error, 0);
    // 8 is the last digit of the sum 28 itself, so a check that forgot to take the complement to
    // 10 would accept this text.
    std::strcpy(s.slots[0].data, (data + "8").c_str());
    check_charge_chk_digit(&s.state);
    EXPECT_EQ(s.state.error, 31);
}

// Code 30 covers both ways of not having exactly one AI 91: two elements of it, and a single
// element of another AI. The data is far shorter than a bill payment field, yet the code expected
// is the one for the elements and not 31 for the check digit.
TEST(BillPayment, SecondStageNeedsOneElementOfAi91) {
    Slots two({{"91", "1"}, {"91", "1"}});
    check_ai_charge(&two.state);
    EXPECT_EQ(two.state.error, 30);
    Slots other({{"92", "5"}});
    check_charge_set(&other.state);
    EXPECT_EQ(other.state.error, 30);
}

}  // namespace
