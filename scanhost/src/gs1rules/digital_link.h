// GS1 Digital Link URIs and element strings, each into the other by the
// dictionary's Digital Link attributes: the primary key (dlpkey) and its
// key qualifiers stand in the path, in the order of one of the key's
// qualifier sequences; data attributes ('?') stand in the query.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scanhost::gs1rules {

// One element: its AI and its data, escapes resolved.
struct AiValue {
    std::string ai;
    std::string data;
    bool operator==(const AiValue &o) const { return ai == o.ai && data == o.data; }
};

constexpr const char *kDigitalLinkBase = "https://id.gs1.org";

// The elements of a GS1 Digital Link URI: the primary key, its
// qualifiers, then the query's data attributes in their order. Any domain
// and path before the primary key is taken; a GTIN of 8, 12 or 13 digits
// is padded to 14; query parameters whose key is not all digits are left
// out, and so is a fragment. Throws std::invalid_argument with a one-line
// reason for a URI that is not one.
std::vector<AiValue> digital_link_elements(std::string_view uri);

// The elements in the bracketed form, "(01)09520123456788(10)ABC", with
// '(' and '\' of the data escaped.
std::string hri_text(const std::vector<AiValue> &elements);

// The URI of an element string's elements on a base ("https://id.gs1.org",
// with or without a path, no trailing '/'): the first element that is a
// primary key, the qualifiers of the sequence that takes most of those
// present in the path in its order, every other element in the query in
// the order given. Throws std::invalid_argument when the elements have no
// primary key, or hold one that can stand neither in the path nor in the
// query.
std::string digital_link_uri(const std::vector<AiValue> &elements, std::string_view base = kDigitalLinkBase);

// Percent-encoding: every character but the unreserved ones of URIs
// (letters, digits, "-._~") as %XX.
std::string percent_encoded(std::string_view text);

}  // namespace scanhost::gs1rules
