// Tables of reads for the GS1 checker: (mode, text) -> (error, count, slots).
// The same tables run against the native build and, through scanhost, against
// the ARM objects.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace gs1_cases {

// A macro and not a constant, because the tables join it to its neighbours as adjacent string
// literals. Its being a literal of its own also matters: a hex escape takes every hex digit that
// follows, so "\x1d17" in one piece would be a single oversized escape, while GS "17" is the
// separator and then two digits.
#define GS "\x1d"

// A NUL byte: a character of the read like any other.
inline const std::string kNul(1, '\0');

// One row of a table. The rows are brace-initialised by position, so a field that is added or
// moved changes the meaning of every row below; slots comes last with a default so that the rule
// tables can leave it out.
struct Case {
    std::string name;
    // The tables use 0 for the general rules, 2 for pharma, 3 for medical and 4 for bill payment.
    // One row uses 7, a mode without rules of its own, and expects what mode 0 would give.
    int mode;
    // A std::string since the read may hold NUL characters. Join them in by kNul or as a char: a
    // "\0" written inside a literal would end the text there when the literal is converted.
    std::string text;
    // 0 means the read passes. The data-edit test turns the same number into the tail it expects
    // on the data, so 0 becomes ",OK" and 16 becomes ",ERROR 016".
    int error;
    // An element counts as soon as its AI is recognised, even if its data then faults: "171234"
    // expects error 14 with count 1, and its slot holds "17" with empty data. An AI that is not
    // recognised adds nothing, so a good 01 followed by "0599" expects 16, also with count 1.
    int count;
    // Expected (ai, data) of slots 0..count-1; empty: slots not compared.
    std::vector<std::pair<std::string, std::string>> slots = {};
};

// Zero or a negative n gives an empty string. With n = 31 and "2012" the result is 31 elements of
// AI 20, each with the data "12".
inline std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A GTIN whose first digit (the package indicator) is `pi`.
inline std::string gtin(char pi) { return std::string(1, pi) + "4912345678904"; }

// A bill-payment field: 41 digits starting with `first`, then the check digit
// by the usual GS1 rule (from the right, weights 3 and 1), computed over the
// AI "91" and the 41 digits; `skew` is added to it (mod 10) to make it wrong.
inline std::string charge_field(const std::string &body41, int skew = 0) {
    // The AI's two digits are part of the sum. With 41 digits behind them the 9 has weight 3 and
    // the 1 has weight 1, so they add 28 to the total; a digit computed over the body alone would
    // be wrong.
    const std::string seq = "91" + body41;
    int total = 0;
    for (size_t k = 0; k < seq.size(); ++k) {
        // Counted from the last body digit, which is 0 and so has weight 3. The check digit itself
        // is not in seq yet, which is why the weights start with 3 and not 1.
        const int from_right = static_cast<int>(seq.size() - 1 - k);
        total += (seq[k] - '0') * (from_right % 2 == 0 ? 3 : 1);
    }
    // The inner % 10 turns a 10 into 0 when the total is a multiple of ten. For body('5') the
    // total is 28 + 15 + 4 * 85 = 383, so the digit is 7. A skew of 1 to 9 is certain to give a
    // wrong digit: skew 1 makes it 8.
    const int cd = ((10 - total % 10) % 10 + skew) % 10;
    return body41 + static_cast<char>('0' + cd);
}

// The literal is exactly 40 digits long, so the result has the 41 that charge_field expects. Since
// the first digit is the sole difference between two bodies, a case can change the leading digit
// and nothing else.
inline std::string body(char first) { return first + std::string("1234567890123456789012345678901234567890").substr(0, 40); }

// A 41-digit body starting with 5 whose weighted total is a multiple of 10,
// so that its check digit is 0.
inline std::string body_with_check_digit_zero() {
    // The last digit has weight 3, and 3 shares no factor with 10, so the ten candidates give ten
    // different remainders and exactly one of them fits. Here it is the last one tried: with '0'
    // the total is 383, and '9' adds 27 to make 410.
    for (char d = '0'; d <= '9'; ++d) {
        std::string b = body('5');
        b[40] = d;
        if (charge_field(b).back() == '0') return b;
    }
    // Not reached, as one of the ten digits is bound to fit; it gives the function a value on
    // every path.
    return {};
}

// How a text is cut into AIs and data, before any rule between elements applies. A separator is
// consumed after variable-length data, even at the end of the text, but after a fixed-length
// element it stands where an AI should begin and gives 15. A text that is empty, stops inside an
// AI or holds an unknown one gives 16.
inline std::vector<Case> parser_cases() {
    const std::string g = gtin('0');
    // Literals written side by side, as in "3103001234" "10A", are one text; the gap just marks
    // where an element ends for the reader. In modes 2, 3 and 4 a wrong first AI is reported
    // before its data is looked at (17, 23 and 30), so "17" GS in mode 2 expects 17. An unknown
    // first AI still gives 16 in modes 2 and 3.
    return {
        {"empty text", 0, "", 16, 0, {}},
        {"leading separator", 0, GS "0104912345678904", 15, 0, {}},
        {"one fixed element", 0, "01" + g, 0, 1, {{"01", g}}},
        {"separator after fixed element", 0, "01" + g + GS "10ABC", 15, 1, {{"01", g}}},
        {"variable then fixed", 0, "10ABC" GS "17250101", 0, 2, {{"10", "ABC"}, {"17", "250101"}}},
        {"separator after last variable element", 0, "17250101" "10ABC" GS, 0, 2, {{"17", "250101"}, {"10", "ABC"}}},
        {"indicator AI", 0, "3103001234", 0, 1, {{"3103", "001234"}}},
        {"indicator AI then next", 0, "3103001234" "10A", 0, 2, {{"3103", "001234"}, {"10", "A"}}},
        {"separator in 3-character candidate", 0, "24" GS, 15, 0, {}},
        {"separator in 2-character candidate at the end", 0, "8" GS, 15, 0, {}},
        {"separator after fixed indicator element", 0, "3103001234" GS "10A", 15, 1, {{"3103", "001234"}}},
        {"indicator character taken as it stands", 0, "392A12", 0, 1, {{"392A", "12"}}},
        {"text ends inside AI (1)", 0, "9", 16, 0, {}},
        {"text ends inside AI (2)", 0, "80", 16, 0, {}},
        {"unknown AI", 0, "0512345", 16, 0, {}},
        {"unknown second AI", 0, "01" + g + "0599", 16, 1, {{"01", g}}},
        {"NUL where the second AI is expected", 0, "01" + g + kNul + "garbage!!", 16, 1, {{"01", g}}},
        {"NUL first", 0, kNul + "01" + g, 16, 0, {}},
        {"NUL alone", 0, kNul, 16, 0, {}},
        {"NUL inside an AI", 0, "1" + kNul + "0ABC", 16, 0, {}},
        {"NUL in place of the indicator", 0, "310" + kNul + "001234", 16, 0, {}},
        {"NUL after the last separator", 0, "10ABC" GS + kNul, 16, 1, {{"10", "ABC"}}},
        {"4-digit AI", 0, "7004" "123", 0, 1, {{"7004", "123"}}},
        {"pharma first AI not 01", 2, "10ABC", 17, 0, {}},
        {"medical first AI not 01", 3, "10ABC", 23, 0, {}},
        {"pharma first AI 17", 2, "17250101", 17, 0, {}},
        {"medical first AI 17", 3, "17250101", 23, 0, {}},
        {"pharma unknown first AI", 2, "0512", 16, 0, {}},
        {"medical unknown first AI", 3, "0512", 16, 0, {}},
        {"pharma first-AI rule before separator in data", 2, "17" GS, 17, 0, {}},
        {"bill payment first AI not 91", 4, "01" + g, 30, 0, {}},
        {"bill payment second element", 4, "91" + charge_field(body('5')) + "10ABC", 30, 1,
         {{"91", charge_field(body('5'))}}},
        {"bill payment separator after field", 4, "91" + charge_field(body('5')) + GS, 15, 1,
         {{"91", charge_field(body('5'))}}},
        {"bill payment unknown second AI", 4, "91" + charge_field(body('5')) + "0599", 16, 1, {}},
        {"unknown mode parses as general", 7, "02" + g, 1, 1, {{"02", g}}},
    };
}

// Faults inside the data of one element, and which of them wins when there are several. In a fixed
// field a separator outranks a letter even if the letter comes first: "17A2" GS "456" expects 11,
// not 12. In variable data a bad character outranks excess length, but a prefix that is too short
// outranks a letter in it.
inline std::vector<Case> validation_cases() {
    // The 8200 rows need an AI 01 in front: without it, data that is itself good would end in
    // error 8 of the general rules, and the row would no longer test the length limit.
    const std::string g = gtin('0');
    // Ten characters taken seven times make 70, the longest data accepted for 8200; the next row
    // adds one "A" and expects 10. The punctuation makes the same text show that 8200 takes more
    // than letters and digits.
    const std::string x70 = repeat("Ab1%/_z:?!", 7);
    // A forgotten separator shows up as a length fault: after AI 10, fifteen "A" and the eight
    // characters of "17250101" are read as 23 characters of data, over the limit of 20, so the row
    // expects 10 and a single element.
    return {
        {"variable, separator at once", 0, "10" GS "17250101", 14, 1, {{"10", ""}}},
        {"variable, text ends after AI", 0, "10", 14, 1, {{"10", ""}}},
        {"variable, 20 characters", 0, "10" + repeat("A", 20), 0, 1, {{"10", repeat("A", 20)}}},
        {"variable, 21 characters", 0, "10" + repeat("A", 21), 10, 1, {{"10", ""}}},
        {"variable, missing separator swallows next AI", 0, "10" + repeat("A", 15) + "17250101", 10, 1, {}},
        {"variable, number sign", 0, "10AB#C", 33, 1, {{"10", ""}}},
        {"numeric variable, letter", 0, "301A", 12, 1, {{"30", ""}}},
        {"numeric variable, 8 digits", 0, "3012345678", 0, 1, {{"30", "12345678"}}},
        {"numeric variable, NUL", 0, "3012" + kNul + "34", 12, 1, {{"30", ""}}},
        {"variable, NUL before the next AI", 0, "10ABC" + kNul + "17250101", 33, 1, {{"10", ""}}},
        {"fixed, too short", 0, "171234", 14, 1, {{"17", ""}}},
        {"fixed, separator inside", 0, "1712" GS "345", 11, 1, {{"17", ""}}},
        {"fixed, letter", 0, "1712A456", 12, 1, {{"17", ""}}},
        {"fixed, NUL", 0, "1725" + kNul + "101", 12, 1, {{"17", ""}}},
        {"fixed, NUL and separator", 0, "17" + kNul + "2" GS "456", 11, 1, {{"17", ""}}},
        {"fixed, letter and separator", 0, "17A2" GS "456", 11, 1, {{"17", ""}}},
        {"prefix holds separator", 0, "8003" "1234567" GS "123456X", 13, 1, {{"8003", ""}}},
        {"prefix then separator", 0, "8003" "12345678901234" GS, 14, 1, {{"8003", ""}}},
        {"prefix then 16 of set 82", 0, "8003" "12345678901234" "ABCDEFGHIJ-./_:?", 0, 1,
         {{"8003", "12345678901234" "ABCDEFGHIJ-./_:?"}}},
        {"prefix then 1 character", 0, "8003" "12345678901234" "Z", 0, 1, {{"8003", "12345678901234" "Z"}}},
        {"prefix ends the text", 0, "8003" "12345678901234", 14, 1, {{"8003", ""}}},
        {"prefix separator beats its letter", 0, "8003" "12A" GS "1234567890", 13, 1, {}},
        {"prefix then 17", 0, "8003" "12345678901234" "ABCDEFGHIJ-./_:?Z", 10, 1, {}},
        {"prefix too short beats its letter", 0, "8003" "12A", 14, 1, {}},
        {"prefix with letter", 0, "8003" "1234567890123A" "X", 12, 1, {}},
        {"prefix with NUL", 0, "8003" "1234567" + kNul + "890123" "X", 12, 1, {{"8003", ""}}},
        {"prefix 3, two digits left", 0, "3911" "12", 14, 1, {{"3911", ""}}},
        {"indicator AI ends the text", 0, "392", 14, 1, {{"392", ""}}},
        {"indicator AI, indicator ends the text", 0, "3921", 14, 1, {{"3921", ""}}},
        {"fixed indicator AI, 5 digits", 0, "31031234", 14, 1, {}},
        {"indicator AI with prefix and amount", 0, "3932" "392" "12345", 0, 1, {{"3932", "39212345"}}},
        {"7003 then separator and next", 0, "7003" "2501011230" GS "10ABC", 0, 2,
         {{"7003", "2501011230"}, {"10", "ABC"}}},
        {"8200 with 70 characters", 0, "01" + g + "8200" + x70, 0, 2, {{"01", g}, {"8200", x70}}},
        {"8200 with 71 characters", 0, "01" + g + "8200" + x70 + "A", 10, 2, {{"01", g}, {"8200", ""}}},
        {"8200 with 500 characters", 0, "01" + g + "8200" + repeat("A", 500), 10, 2, {}},
        {"character fault beats length", 0, "10" + repeat("A", 25) + "#", 33, 1, {}},
        {"digit fault beats length", 0, "30" "123456789A", 12, 1, {}},
        {"402 with 17 digits", 0, "402" "12345678901234567" GS "10A", 0, 2, {{"402", "12345678901234567"}, {"10", "A"}}},
        {"402 with 16 digits", 0, "402" "1234567890123456" GS "10A", 10, 1, {}},
        {"402 with 18 digits", 0, "402" "123456789012345678" GS "10A", 10, 1, {}},
        {"253 prefix and digits", 0, "253" "1234567890123" "12345678901234567", 0, 1, {}},
        {"253 with 18 digits after prefix", 0, "253" "1234567890123" "123456789012345678", 10, 1, {}},
        {"253 letter in variable part", 0, "253" "1234567890123" "12A", 12, 1, {}},
        {"421 prefix then set 82", 0, "421" "392" "AB-12", 0, 1, {{"421", "392AB-12"}}},
        {"421 letter in prefix", 0, "421" "39A" "12", 12, 1, {}},
        {"7004 with 4 digits", 0, "7004" "1234", 0, 1, {}},
        {"7004 with 5 digits", 0, "7004" "12345", 10, 1, {}},
        {"8008 prefix short", 0, "8008" "2501011", 14, 1, {}},
        {"91 is variable outside bill payment", 0, "91" + charge_field(body('5')), 10, 1, {}},
        {"91 short text outside bill payment", 0, "91ABC", 0, 1, {{"91", "ABC"}}},
        {"byte above 0x7F", 0, "10AB\xc3\xa9", 33, 1, {}},
        {"second element faults", 0, "01" + g + "17" "2501", 14, 2, {{"01", g}, {"17", ""}}},
    };
}

// Excluded and included bytes of set 82 as the data of AI 10.
inline std::vector<Case> charset_cases() {
    std::vector<Case> out;
    // Holds the neighbours just outside the letter ranges ('@' and '[', '`' and '{'), where a
    // range check that is off by one would show. The separator 0x1D is left out on purpose, as it
    // would end the element and the read would pass. The elements are unsigned because 0x80 and
    // 0xFF need not fit a plain char.
    const unsigned char outside[] = {0x00, 0x01, 0x1F, ' ', '#', '$', '@', '[', '\\', ']', '^', '`', '{', '|', '}', '~', 0x7F, 0x80, 0xFF};
    // Appending the byte as a char keeps 0x00 as a real fourth character; in a literal it would
    // end the text and the case would pass with the data "A".
    for (unsigned char c : outside) out.push_back({"outside 0x" + std::to_string(c), 0, std::string("10A") + char(c), 33, 1, {}});
    // All 20 punctuation characters of the set, and of the digits and letters just the two ends of
    // each range, which gives 26 cases in place of 82.
    const std::string inside = "!\"%&'()*+,-./09:;<=>?AZ_az";
    // The slot is compared here too, so the character must be stored unchanged and not merely
    // accepted.
    for (char c : inside) out.push_back({std::string("inside ") + c, 0, std::string("10A") + c, 0, 1, {{"10", std::string("A") + c}}});
    return out;
}

// Reads of more elements than the 30 slots.
inline std::vector<Case> capacity_cases() {
    // AI 20 takes two digits and needs no separator, so "2012" is the shortest way to fill slots.
    // The 31st element gives 16, the code of an unknown AI, and the count stays at 30. In modes 2
    // and 3 the 01 plus 30 more make 31 elements, and 16 must come before the 18 or 24 that their
    // rules give for too many elements.
    return {
        {"30 fixed elements", 0, repeat("2012", 30), 0, 30, {}},
        {"31 fixed elements", 0, repeat("2012", 31), 16, 30, {}},
        {"100 fixed elements", 0, repeat("2012", 100), 16, 30, {}},
        {"31 variable elements", 0, repeat("10A" GS, 31), 16, 30, {}},
        {"30 elements then separator", 0, repeat("2012", 30) + GS, 15, 30, {}},
        {"30 elements then unknown AI", 0, repeat("2012", 30) + "05", 16, 30, {}},
        {"31 elements in pharma mode", 2, "01" + gtin('1') + repeat("2012", 30), 16, 30, {}},
        {"31 elements in medical mode", 3, "01" + gtin('0') + repeat("2012", 30), 16, 30, {}},
    };
}

// Rules between elements, judged once all of them have been read without a fault. The rows leave
// slots out, so just the error and the count are compared.
inline std::vector<Case> general_cases() {
    // gtin changes the first digit and keeps the final 4, though an indicator of 1 would call for
    // a different check digit by the GS1 rule. Rows with such a GTIN still expect 0, so these
    // tables take the check digit of 01 and 02 as no part of the verdict.
    const auto A01 = [](char pi) { return "01" + gtin(pi); };
    const auto A02 = [](char pi) { return "02" + gtin(pi); };
    // Each variable-length element brings its own separator and the fixed ones have none, so the
    // pieces can be joined in any order. A separator left at the end of the text does no harm.
    const std::string A17 = "17250101", A10 = "10ABC" GS, A21 = "21S123" GS, A37 = "3712" GS, A242 = "242123" GS;
    const std::string A250 = "250P1" GS, A254 = "254X" GS, A414 = "4141234567890123", A415 = "4151234567890123";
    const std::string A422 = "422392" GS, A427 = "427AB" GS, A8020 = "8020R1" GS;
    // The order of the rules decides, not the order of the read: 8020 comes first and lacks its
    // 415, yet the 254 behind it without a 414 gives 6 and not 9. For 242 the first 01 is the one
    // that counts, and it is judged before 02: with 01 (1) and 02 (9) the result is 4.
    return {
        {"no rule AIs", 0, A01('0') + A17 + A10, 0, 3},
        {"02 without 37", 0, A02('0') + A17, 1, 2},
        {"37 without 02", 0, A37 + A17, 2, 2},
        {"02 with 37", 0, A02('0') + A37, 0, 2},
        {"242 alone", 0, A242 + A17, 3, 2},
        {"242 with 01 (9)", 0, A242 + A01('9'), 0, 2},
        {"242 with 01 (0)", 0, A242 + A01('0'), 4, 2},
        {"242 with 02 (9) and 37", 0, A242 + A02('9') + A37, 0, 3},
        {"242 with 02 (1) and 37", 0, A242 + A02('1') + A37, 4, 3},
        {"242 with 01 (1), 02 (9), 37", 0, A242 + A01('1') + A02('9') + A37, 4, 4},
        {"242 first 01 (9) counts, second 01 (0) ignored", 0, A01('9') + A242 + A01('0'), 0, 3},
        {"242 with 01 (0), 250 and 21", 0, A01('0') + A242 + A250 + A21, 4, 4},
        {"250 with 01 without 21", 0, A250 + A01('0'), 5, 2},
        {"250 with 21 without 01", 0, A250 + A21, 5, 2},
        {"250 with 01 and 21", 0, A250 + A01('0') + A21, 0, 3},
        {"427 with 01 and 422", 0, A01('0') + A427 + A422, 0, 3},
        {"427 without 422", 0, A01('0') + A427, 7, 2},
        {"427 without 01", 0, A427 + A422, 7, 2},
        {"254 without 414 before 8020 without 415", 0, A8020 + A254, 6, 2},
        {"254 with 414", 0, A254 + A414, 0, 2},
        {"8020 without 415", 0, A8020 + A414, 9, 2},
        {"8020 with 415", 0, A8020 + A415, 0, 2},
        {"710 without 01", 0, "710X", 8, 1},
        {"711 without 01", 0, "711X", 8, 1},
        {"712 without 01", 0, "712X", 8, 1},
        {"8200 without 01", 0, "8200http://x", 8, 1},
        {"710 with 01", 0, A01('0') + "710X", 0, 2},
        {"row order: 02 without 37 before 242 fault", 0, A242 + A02('1'), 1, 2},
        // Modes 2 and 3 judge AI 02 by their own rule sets, not by code 1.
        {"02 without 37 in pharma mode", 2, A01('1') + A02('1') + A10, 18, 3},
        {"02 without 37 in medical mode", 3, A01('0') + A02('0'), 24, 2},
    };
}

// Pharma reads start with 01 and pass with one, three or four elements. The make-up of the set is
// judged first (18), so 01 (9) 11 10 expects 18 although its indicator would be wrong as well.
inline std::vector<Case> pharma_cases() {
    const auto A01 = [](char pi) { return "01" + gtin(pi); };
    const std::string A17 = "17250101", A7003 = "7003" "2501011230" GS, A30 = "3012" GS, A10 = "10L1" GS, A21 = "21S1" GS;
    // AI 11 and AI 90 are known to the parser but have no place in a pharma read, so they reach
    // the rules and fail there with 18. A90 has no separator and therefore has to stay last in a
    // text.
    const std::string A11 = "11250101", A90 = "90X";
    // The indicator and the quantity AI 30 go together. With indicator 2, 01 17 10 expects 19, and
    // the same read with 30 before the 10 passes; with indicator 0 that longer read expects 20. A
    // wrong second element gives 21 if it is 30 and 22 if it is 10.
    return {
        {"01 (0) alone", 2, A01('0'), 0, 1},
        {"01 (1) alone", 2, A01('1'), 0, 1},
        {"01 (2) alone", 2, A01('2'), 19, 1},
        {"01 (9) alone", 2, A01('9'), 19, 1},
        {"two elements", 2, A01('1') + A17, 18, 2},
        {"five elements", 2, A01('2') + A17 + A30 + A10 + A21, 18, 5},
        {"01 17 10", 2, A01('1') + A17 + A10, 0, 3},
        {"01 7003 21", 2, A01('0') + A7003 + A21, 0, 3},
        {"01 (2) 17 10: indicator before positions", 2, A01('2') + A17 + A10, 19, 3},
        {"01 11 10: whole set", 2, A01('1') + A11 + A10, 18, 3},
        {"01 (9) 11 10: whole set before indicator", 2, A01('9') + A11 + A10, 18, 3},
        {"01 30 10", 2, A01('1') + A30 + A10, 21, 3},
        {"01 10 17", 2, A01('1') + A10 + A17, 22, 3},
        {"01 01 10", 2, A01('1') + A01('1') + A10, 18, 3},
        {"01 17 30: last must be 10 or 21", 2, A01('1') + A17 + A30, 18, 3},
        {"01 (2) 17 30 10", 2, A01('2') + A17 + A30 + A10, 0, 4},
        {"01 (2) 7003 30 21", 2, A01('2') + A7003 + A30 + A21, 0, 4},
        {"01 (0) 17 30 10", 2, A01('0') + A17 + A30 + A10, 20, 4},
        {"01 (2) 17 7003 10", 2, A01('2') + A17 + A7003 + A10, 22, 4},
        {"01 17 7003: last must be 10 or 21", 2, A01('1') + A17 + A7003, 18, 3},
        {"01 (2) 17 10 30", 2, A01('2') + A17 + A10 + A30, 22, 4},
        {"01 (2) 17 17 10", 2, A01('2') + A17 + A17 + A10, 22, 4},
        {"01 (2) 01 30 10", 2, A01('2') + A01('2') + A30 + A10, 18, 4},
        {"01 (2) 17 30 30", 2, A01('2') + A17 + A30 + A30, 18, 4},
        {"01 (2) 17 30 90", 2, A01('2') + A17 + A30 + A90, 18, 4},
        {"01 (2) 30 17 10", 2, A01('2') + A30 + A17 + A10, 21, 4},
        {"01 (2) 17 01 10", 2, A01('2') + A17 + A01('2') + A10, 18, 4},
        {"field fault before rules", 2, A01('1') + "1725", 14, 2},
        {"NUL after 01", 2, A01('1') + kNul + A17 + A10, 16, 1},
    };
}

// Close to the pharma table, but the codes differ and two elements may pass: 01 17 expects 0 here
// and 18 there. Copy a row from one table to the other only after working out its result anew.
inline std::vector<Case> medical_cases() {
    const auto A01 = [](char pi) { return "01" + gtin(pi); };
    const std::string A17 = "17250101", A30 = "3012" GS, A10 = "10L1" GS, A21 = "21S1" GS, A11 = "11250101", A90 = "90X";
    // A misplaced 30 is reported before a wrong indicator: 01 (9) 30 expects 27, while 01 (9) 17
    // expects 26. In the fourth place a known rule AI such as 17, 30 or 01 gives 27, but 90, which
    // is foreign to the set, gives 24.
    return {
        {"01 (0) alone", 3, A01('0'), 0, 1},
        {"01 (9) alone", 3, A01('9'), 26, 1},
        {"01 17", 3, A01('0') + A17, 0, 2},
        {"01 10", 3, A01('0') + A10, 0, 2},
        {"01 21", 3, A01('0') + A21, 0, 2},
        {"01 30", 3, A01('0') + A30, 27, 2},
        {"01 01", 3, A01('0') + A01('0'), 24, 2},
        {"01 11", 3, A01('0') + A11, 24, 2},
        {"01 (9) 17", 3, A01('9') + A17, 26, 2},
        {"01 (9) 30: position before indicator", 3, A01('9') + A30, 27, 2},
        {"01 17 10", 3, A01('0') + A17 + A10, 0, 3},
        {"01 (9) 17 10", 3, A01('9') + A17 + A10, 26, 3},
        {"01 30 10", 3, A01('0') + A30 + A10, 28, 3},
        {"01 10 17", 3, A01('0') + A10 + A17, 29, 3},
        {"01 17 30", 3, A01('0') + A17 + A30, 27, 3},
        {"01 17 17", 3, A01('0') + A17 + A17, 24, 3},
        {"01 01 10", 3, A01('0') + A01('0') + A10, 24, 3},
        {"01 17 01", 3, A01('0') + A17 + A01('0'), 24, 3},
        {"01 (9) 01 30 10", 3, A01('9') + A01('9') + A30 + A10, 24, 4},
        {"01 (9) 17 01 10", 3, A01('9') + A17 + A01('9') + A10, 24, 4},
        {"01 (9) 30 10: position before indicator", 3, A01('9') + A30 + A10, 28, 3},
        {"01 (9) 17 30 10", 3, A01('9') + A17 + A30 + A10, 0, 4},
        {"01 (9) 17 30 21", 3, A01('9') + A17 + A30 + A21, 0, 4},
        {"01 (0) 17 30 10", 3, A01('0') + A17 + A30 + A10, 25, 4},
        {"01 (9) 17 10 30", 3, A01('9') + A17 + A10 + A30, 29, 4},
        {"01 (9) 17 17 10", 3, A01('9') + A17 + A17 + A10, 24, 4},
        {"01 (9) 30 17 10", 3, A01('9') + A30 + A17 + A10, 28, 4},
        {"01 (9) 17 30 90", 3, A01('9') + A17 + A30 + A90, 24, 4},
        {"01 (9) 17 30 30: fourth not 10 or 21", 3, A01('9') + A17 + A30 + A30, 27, 4},
        {"01 (9) 17 30 17: fourth not 10 or 21", 3, A01('9') + A17 + A30 + A17, 27, 4},
        {"01 (9) 17 30 01: fourth not 10 or 21", 3, A01('9') + A17 + A30 + A01('9'), 27, 4},
        {"five elements", 3, A01('9') + A17 + A30 + A10 + A21, 24, 5},
        {"field fault before rules", 3, A01('0') + "30" GS, 14, 2},
        {"NUL inside 17", 3, A01('0') + "1725" + kNul + "101", 12, 2},
    };
}

// In mode 4 the data of 91 is a fixed field of 42 digits. The same text in mode 0 is variable data
// that is too long, and the validation table expects 10 for it.
inline std::vector<Case> charge_cases() {
    const std::string f5 = charge_field(body('5')), f9 = charge_field(body('9'));
    // Its total of 410 is a multiple of ten, the one case where a checker that forgets the last %
    // 10 would look for 10 and refuse a good field.
    const std::string zero = charge_field(body_with_check_digit_zero());
    std::string letter = f5, sep = f5, nul = f5;
    // Index 20 counts within the field, before "91" is put in front. Replacing a character, not
    // inserting one, keeps the length at 42, so the length fault 14 cannot hide the fault under
    // test.
    letter[20] = 'A';
    sep[20] = '\x1d';
    nul[20] = '\0';
    // A wrong check digit (31) outranks a wrong first digit (32), so the row with both faults
    // expects 31. The last row has 41 digits and a separator: that fills the 42 places, so it
    // expects 11, while 41 digits at the end of the text expect 14.
    return {
        {"first digit 5", 4, "91" + f5, 0, 1, {{"91", f5}}},
        {"first digit 9", 4, "91" + f9, 0, 1, {{"91", f9}}},
        {"check digit 0", 4, "91" + zero, 0, 1, {{"91", zero}}},
        {"first digit 1", 4, "91" + charge_field(body('1')), 32, 1},
        {"first digit 1, wrong check digit", 4, "91" + charge_field(body('1'), 3), 31, 1},
        {"first digit 9, wrong check digit", 4, "91" + charge_field(body('9'), 1), 31, 1},
        {"check digit 0 replaced by 1", 4, "91" + zero.substr(0, 41) + "1", 31, 1},
        {"41 digits", 4, "91" + f5.substr(0, 41), 14, 1, {{"91", ""}}},
        {"AI only", 4, "91", 14, 1, {{"91", ""}}},
        {"letter among 42", 4, "91" + letter, 12, 1, {{"91", ""}}},
        {"separator among 42", 4, "91" + sep, 11, 1, {{"91", ""}}},
        {"NUL among 42", 4, "91" + nul, 12, 1, {{"91", ""}}},
        {"NUL after the field", 4, "91" + f5 + kNul, 16, 1, {{"91", f5}}},
        {"separator at the end of 42", 4, "91" + f5.substr(0, 41) + GS, 11, 1},
    };
}

// One list for callers that want every case at once. GS1_ALL_CASE_SUITES does not use it but names
// the tables itself, so a new table has to be added in both places.
inline std::vector<Case> all_cases() {
    std::vector<Case> out;
    for (auto set : {parser_cases(), validation_cases(), charset_cases(), capacity_cases(), general_cases(),
                     pharma_cases(), medical_cases(), charge_cases()})
        out.insert(out.end(), set.begin(), set.end());
    return out;
}

}  // namespace gs1_cases

// Runs a parameterised fixture over every case table, one suite per table.
#define GS1_CASE_SUITE(fixture, name, table)                                                        \
    INSTANTIATE_TEST_SUITE_P(name, fixture, testing::ValuesIn(gs1_cases::table()),                  \
                             [](const testing::TestParamInfo<gs1_cases::Case> &i) {                 \
                                 return std::to_string(i.index) + "_" + gs1_cases::case_label(i.param); \
                             })
// Each table becomes a suite of its own, so a failure names the group it belongs to. The index in
// front of the label keeps test names unique within a suite, which GoogleTest requires, even if
// two labels come out alike. The last line has no semicolon, as the user of the macro writes it.
#define GS1_ALL_CASE_SUITES(fixture)                              \
    GS1_CASE_SUITE(fixture, Parser, parser_cases);                \
    GS1_CASE_SUITE(fixture, Validation, validation_cases);        \
    GS1_CASE_SUITE(fixture, CharacterSet, charset_cases);         \
    GS1_CASE_SUITE(fixture, Capacity, capacity_cases);            \
    GS1_CASE_SUITE(fixture, GeneralRules, general_cases);         \
    GS1_CASE_SUITE(fixture, PharmaRules, pharma_cases);           \
    GS1_CASE_SUITE(fixture, MedicalRules, medical_cases);         \
    GS1_CASE_SUITE(fixture, BillPayment, charge_cases)
