// GS1 Digital Link: element strings into URIs and back on a table of cases
// after the standard's examples, the URIs that arrive in other shapes, and
// each way a URI or an element string cannot be one.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/text.h"
#include "gs1rules/digital_link.h"

using namespace scanhost::gs1rules;

namespace {

// Turns bracketed text into the AI and value pairs that digital_link_uri takes, in the order
// written and without merging repeats. A backslash before a bracket makes it data:
// `(10)A%B&C+\\(1)` in the source gives the value `A%B&C+(1)`, which the URI carries as
// `A%25B%26C%2B%281%29`.
std::vector<AiValue> elements_of(const std::string &hri) {
    std::vector<AiValue> out;
    for (const scanhost::HriElement &e : scanhost::hri_elements(hri))
        out.push_back({e.ai, std::string(e.data.begin(), e.data.end())});
    return out;
}

// Gives the text of the refusal, or a marker when the URI is accepted. The marker lacks the prefix
// each expected reason starts with, so a URI wrongly accepted shows up as a mismatch. An exception
// of another type passes through and fails the calling test.
std::string reason_of(const std::string &uri) {
    try {
        digital_link_elements(uri);
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "(taken)";
}

// Each row goes from text to elements, to a URI, and back through digital_link_elements to text,
// so writer and reader are checked against a fixed URI as well as against each other.
TEST(DigitalLink, RoundTrip) {
    // The rows cover where each AI lands. With (17), (21), (10) after the key, the qualifiers move
    // into the path as 10 then 21 and (17) goes to the query, hence a different text on return.
    // With (235) and (10), which cannot share the path, (235) keeps it and (10) becomes `?10=L`.
    struct Case {
        const char *hri, *uri;
        const char *back = nullptr;  // the element string from the URI, when the order changes
    } const cases[] = {
        {"(01)09520123456788", "https://id.gs1.org/01/09520123456788"},
        {"(01)09520123456788(10)ABC1(21)12345", "https://id.gs1.org/01/09520123456788/10/ABC1/21/12345"},
        {"(01)09520123456788(10)ABC1(21)12345(17)180426",
         "https://id.gs1.org/01/09520123456788/10/ABC1/21/12345?17=180426"},
        {"(01)09520123456788(22)2A(10)ABC(21)XYZ", "https://id.gs1.org/01/09520123456788/22/2A/10/ABC/21/XYZ"},
        {"(01)09520123456788(235)TPX123", "https://id.gs1.org/01/09520123456788/235/TPX123"},
        {"(00)106141412345678908", "https://id.gs1.org/00/106141412345678908"},
        {"(414)9520123456788(254)32a/b", "https://id.gs1.org/414/9520123456788/254/32a%2Fb"},
        {"(01)00000095201238", "https://id.gs1.org/01/00000095201238"},  // a GTIN-8, as 14 digits
        {"(01)09520123456788(10)A%B&C+\\(1)", "https://id.gs1.org/01/09520123456788/10/A%25B%26C%2B%281%29"},
        {"(01)09520123456788(3103)001250(17)271231", "https://id.gs1.org/01/09520123456788?3103=001250&17=271231"},
        {"(01)09520123456788(17)271231(21)S1(10)L1", "https://id.gs1.org/01/09520123456788/10/L1/21/S1?17=271231",
         "(01)09520123456788(10)L1(21)S1(17)271231"},
        {"(01)09520123456788(235)T(10)L", "https://id.gs1.org/01/09520123456788/235/T?10=L"},  // (235) needs the path
        {"(8004)0952123456789ABC", "https://id.gs1.org/8004/0952123456789ABC"},
        {"(8013)1987654Ad4X4bL5ttr2310c2K", "https://id.gs1.org/8013/1987654Ad4X4bL5ttr2310c2K"},
        {"(8006)095201234567880102(22)X(10)L", "https://id.gs1.org/8006/095201234567880102/22/X/10/L"},
        {"(00)106141412345678908(4307)DE(4321)1", "https://id.gs1.org/00/106141412345678908?4307=DE&4321=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hri);
        const std::string uri = digital_link_uri(elements_of(c.hri), kDigitalLinkBase);
        EXPECT_EQ(uri, c.uri);
        // A null `back` means the URI must return the very text it was built from.
        EXPECT_EQ(hri_text(digital_link_elements(uri)), c.back ? c.back : c.hri);
    }
    // A base ending in '/' must not lead to a double slash before the key.
    EXPECT_EQ(digital_link_uri(elements_of("(01)09520123456788(10)A"), "https://example.com/shop/"),
              "https://example.com/shop/01/09520123456788/10/A");
}

// URIs as they come: other domains with a path before the key, shorter
// GTINs, other query parameters, fragments, upper-case schemes.
TEST(DigitalLink, UrisInOtherShapes) {
    // These are read in one direction only, since several spellings lead to the same elements. A
    // GTIN of 8, 12 or 13 digits is padded with zeros to 14: 95201238 gets six. Empty query parts,
    // a parameter without a name and a word such as linktype are skipped, whereas an unknown
    // numeric one is refused in MalformedUrisSayWhy.
    struct Case {
        const char *uri, *hri;
    } const cases[] = {
        {"https://example.com/01/09520123456788/10/ABC?17=271231", "(01)09520123456788(10)ABC(17)271231"},
        {"https://example.com/some/prefix/01/09520123456788/21/X", "(01)09520123456788(21)X"},
        {"https://id.gs1.org/01/95201238", "(01)00000095201238"},
        {"https://id.gs1.org/01/614141123452", "(01)00614141123452"},
        {"https://id.gs1.org/01/9520123456788", "(01)09520123456788"},
        {"HTTP://EXAMPLE.COM/01/09520123456788?linktype=all&17=271231#section", "(01)09520123456788(17)271231"},
        {"https://x.org/01/09520123456788/10/AB%2f1", "(01)09520123456788(10)AB/1"},
        {"https://x.org/01/09520123456788?10=ABC", "(01)09520123456788(10)ABC"},
        {"https://x.org/01/09520123456788?", "(01)09520123456788"},
        {"https://x.org/01/09520123456788?&&17=271231&=x", "(01)09520123456788(17)271231"},
        {"https://x.org/01/12345/01/09520123456788", "(01)09520123456788"},  // the last key is the key
        {"https://x.org/414/9520123456788/254/A%28B", "(414)9520123456788(254)A\\(B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        // Catching here records a refused URI as a failure of its own row and lets the loop go on;
        // uncaught, it would end the test and leave the later rows unchecked.
        try {
            EXPECT_EQ(hri_text(digital_link_elements(c.uri)), c.hri);
        } catch (const std::invalid_argument &e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(DigitalLink, MalformedUrisSayWhy) {
    // The reasons are compared whole, so rewording a message means changing its row. Offsets count
    // from 0 over the entire URI: in the row with a space, scheme and domain take 13 characters,
    // `/01/` 4, the GTIN 14, `/10/` 4 and `A` 1, which puts the space at 36.
    struct Case {
        const char *uri, *reason;
    } const cases[] = {
        {"ftp://x.org/01/09520123456788", "it does not start with http:// or https://"},
        {"09520123456788", "it does not start with http:// or https://"},
        {"https:///01/09520123456788", "no domain after the scheme"},
        {"https://x.org", "no path after the domain: a primary key such as /01/ and a GTIN must follow it"},
        {"https://x.org/?17=271231", "no path after the domain: a primary key such as /01/ and a GTIN must follow it"},
        {"https://x.org/01/09520123456788/", "the path ends in '/'"},
        {"https://x.org/gtin/09520123456788", "no primary key in the path (such as /01/ and a GTIN, /00/ and an SSCC, /414/ and a GLN)"},
        {"https://x.org/17/271231", "no primary key in the path (such as /01/ and a GTIN, /00/ and an SSCC, /414/ and a GLN)"},
        {"https://x.org/01//10/A", "(01) in the path has no value"},
        {"https://x.org/01/09520123456788/21/S/10/L",
         "key qualifiers out of order: (21) before (10); (01) takes them in the order 22, 10, 21"},
        {"https://x.org/01/09520123456788/10/L/235/T", "(10), (235) cannot qualify (01) together: it takes 22, 10, 21 or 235"},
        {"https://x.org/01/09520123456788/17/271231", "(17) stands in the path but is no key qualifier of (01)"},
        {"https://x.org/01/09520123456788?21=S", "(21) cannot stand in the query: it is not a GS1 Digital Link data attribute"},
        {"https://x.org/01/09520123456788?9999=1", "query parameter 9999 is not an AI of today's dictionary"},
        {"https://x.org/01/09520123456788?17=", "(17) in the query has no value"},
        {"https://x.org/01/09520123456788?17", "(17) in the query has no value"},
        {"https://x.org/01/09520123456788/10/A%2", "(10) in the path: '%' without two hex digits"},
        {"https://x.org/01/09520123456788/10/A%zz", "(10) in the path: '%' without two hex digits"},
        {"https://x.org/01/09520123456788/10/A%1D", "(10) in the path: %1D is a character no element string carries"},
        {"https://x.org/01/09520123456788/10/A B", "a space, control or non-ASCII character at offset 36 (a URI holds it percent-encoded)"},
        {"https://x.org/01/09520123456788?17=271231&17=281231", "(17) is given twice"},
        {"https://x.org/01/09520123456788/10/A?10=B", "(10) is given twice"},
    };
    // The common prefix is added here to keep the table short.
    for (const Case &c : cases) EXPECT_EQ(reason_of(c.uri), std::string("not a GS1 Digital Link URI: ") + c.reason) << c.uri;
}

// The opposite direction: elements that cannot be written as a URI. (21) beside (235) fails where
// (10) did not in RoundTrip, because (10) may move to the query and (21) may not.
TEST(DigitalLink, ElementStringsWithoutAUri) {
    struct Case {
        const char *hri, *reason;
    } const cases[] = {
        {"(10)ABC(17)271231", "no GS1 Digital Link primary key among the elements (such as (01), (00), (414))"},
        {"(01)09520123456788(21)S(235)T", "(235) can stand neither in the path of (01) nor in the query (no data attribute)"},
        {"(01)09520123456788(8100)123456", "(8100) is not in today's dictionary"},
        {"(01)09520123456788(10)A(10)B", "(10) stands twice; a URI holds each AI once"},
    };
    for (const Case &c : cases) {
        try {
            // The throw is the expected outcome and happens while the message is still being
            // built, so no failure is recorded. If a URI does come back, the failure shows it.
            ADD_FAILURE() << digital_link_uri(elements_of(c.hri));
        } catch (const std::invalid_argument &e) {
            // Both sides are C strings, so EXPECT_EQ would compare addresses. Reasons from this
            // direction carry no prefix.
            EXPECT_STREQ(e.what(), c.reason) << c.hri;
        }
    }
}

// Letters, digits and `-._~` stay as they are; the rest becomes '%' and two upper-case hex digits,
// though the reader takes `%2f` too. Encoding '/' keeps a value such as `32a/b` from splitting
// into two path segments, and encoding '%' keeps `A%B` from being read as an escape.
TEST(DigitalLink, PercentEncoding) {
    EXPECT_EQ(percent_encoded("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percent_encoded("!\"%&'()*+,/:;<=>?"), "%21%22%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3C%3D%3E%3F");
}

}  // namespace
