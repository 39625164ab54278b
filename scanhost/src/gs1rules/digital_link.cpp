// GS1 Digital Link URIs into elements and back, by the dictionary's
// primary keys, qualifier sequences and data attributes.
#include "gs1rules/digital_link.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "gs1rules/dictionary.h"

namespace scanhost::gs1rules {

namespace {

// Every rejection of a URI being read comes through here, so a caller catches one exception type
// with one prefix. It never returns, which lets the code after a failed check go on without a
// second branch.
[[noreturn]] void refuse(const std::string &why) { throw std::invalid_argument("not a GS1 Digital Link URI: " + why); }

std::string ai_name(const std::string &ai) { return "(" + ai + ")"; }

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A value of the path or the query, %XX resolved; `where` names it in a reason.
std::string percent_decoded(std::string_view text, const std::string &where) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text, so "%4" at the end is refused and not read past.
        // "%2F" gives 2 * 16 + 15 = 47, the character '/'.
        const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) refuse(where + ": '%' without two hex digits");
        const char c = char(high * 16 + low);
        // Tested on the decoded byte, since the scan of the whole URI sees only the printable
        // characters of the escape. %20 passes although a bare space is refused there; %1D and %C3
        // do not.
        if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7f)
            refuse(where + ": %" + std::string(text.substr(i + 1, 2)) + " is a character no element string carries");
        out += c;
        i += 2;
    }
    return out;
}

// Empty pieces are kept, or the pairs of AI and value in the path would shift. The pieces are
// views into `text` and live no longer than it does.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> out;
    for (size_t from = 0;;) {
        const size_t to = text.find(at, from);
        out.push_back(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
        if (to == std::string_view::npos) return out;
        from = to + 1;
    }
}

// A GTIN of 8, 12 or 13 digits as the 14 of AI (01).
std::string padded_gtin(const std::string &ai, std::string value) {
    // A 13-digit value gets 14 - 13 = 1 zero in front, an 8-digit one 6. A value of another
    // length, or with a non-digit in it, goes back unchanged.
    if (ai == "01" && all_digits(value) && (value.size() == 8 || value.size() == 12 || value.size() == 13))
        value.insert(0, 14 - value.size(), '0');
    return value;
}

std::string sequence_text(const std::vector<std::string> &sequence) {
    std::string s;
    for (const std::string &ai : sequence) s += (s.empty() ? "" : ", ") + ai;
    return s;
}

// Where the qualifiers given stand in one of the key's sequences, in order;
// the reason they do not otherwise.
void check_qualifiers(const AiEntry &key, const std::vector<AiValue> &qualifiers) {
    if (qualifiers.empty()) return;
    for (const std::vector<std::string> &sequence : key.dlpkey_qualifiers) {
        // Each qualifier is searched only behind the place of the one before, so gaps are allowed
        // but no steps back. In the sequence 22, 10, 21 the qualifiers 22, 21 are found at 0 and
        // 2, while 21, 10 fail because the search for 10 starts at the end.
        size_t next = 0;
        bool in_order = true;
        for (const AiValue &q : qualifiers) {
            const auto at = std::find(sequence.begin() + long(next), sequence.end(), q.ai);
            if (at == sequence.end()) {
                in_order = false;
                break;
            }
            next = size_t(at - sequence.begin()) + 1;
        }
        if (in_order) return;
    }
    // Not in any one sequence in order: out of order within one, or not all of one.
    for (const std::vector<std::string> &sequence : key.dlpkey_qualifiers) {
        // From here on the call ends in a refusal, and only the reason is open. When one sequence
        // holds all the qualifiers, their order is wrong and some neighbouring pair runs backwards
        // or repeats; a repeated AI has equal places, hence the `<=`.
        const auto in = [&](const AiValue &q) { return std::find(sequence.begin(), sequence.end(), q.ai) != sequence.end(); };
        if (!std::all_of(qualifiers.begin(), qualifiers.end(), in)) continue;
        for (size_t k = 1; k < qualifiers.size(); ++k) {
            const auto index = [&](const std::string &ai) { return std::find(sequence.begin(), sequence.end(), ai); };
            if (index(qualifiers[k].ai) <= index(qualifiers[k - 1].ai))
                refuse("key qualifiers out of order: " + ai_name(qualifiers[k - 1].ai) + " before " +
                       ai_name(qualifiers[k].ai) + "; " + ai_name(key.ai) + " takes them in the order " +
                       sequence_text(sequence));
        }
    }
    std::string alternatives;
    for (const std::vector<std::string> &sequence : key.dlpkey_qualifiers)
        alternatives += (alternatives.empty() ? "" : " or ") + sequence_text(sequence);
    std::string given;
    for (const AiValue &q : qualifiers) given += (given.empty() ? "" : ", ") + ai_name(q.ai);
    refuse(given + " cannot qualify " + ai_name(key.ai) + " together: it takes " + alternatives);
}

}  // namespace

std::vector<AiValue> digital_link_elements(std::string_view uri) {
    const Dictionary &dictionary = Dictionary::today();
    // The fragment goes first, so a '/', '?' or '&' in it is not taken for part of the path or the
    // query.
    uri = uri.substr(0, uri.find('#'));
    for (size_t i = 0; i < uri.size(); ++i)
        if (uint8_t(uri[i]) <= 0x20 || uint8_t(uri[i]) >= 0x7f)
            refuse("a space, control or non-ASCII character at offset " + std::to_string(i) +
                   " (a URI holds it percent-encoded)");
    std::string lower(uri.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    const size_t scheme = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
    if (!scheme) refuse("it does not start with http:// or https://");
    const std::string_view rest = uri.substr(scheme);
    // A '?' may follow the domain directly, so the domain ends at whichever comes first. With
    // neither present the size stands in for npos, which keeps the later substr calls in range.
    const size_t path_at = std::min(rest.find_first_of("/?"), rest.size());
    if (path_at == 0) refuse("no domain after the scheme");
    const size_t query_at = std::min(rest.find('?'), rest.size());
    const std::string_view path = rest.substr(path_at, query_at - path_at);
    const std::string_view query = query_at < rest.size() ? rest.substr(query_at + 1) : std::string_view();
    if (path.size() <= 1) refuse("no path after the domain: a primary key such as /01/ and a GTIN must follow it");
    const std::vector<std::string_view> segments = split(path.substr(1), '/');
    if (segments.back().empty()) refuse("the path ends in '/'");

    // The primary key: the last AI of the path's pairs, walking back from its
    // end while they are pairs of an AI and a value; what lies before is the
    // path's own prefix.
    const AiEntry *key = nullptr;
    size_t key_at = 0;
    // For /shop/01/09520123456788/10/ABC, i = 5 meets 10, an AI but no primary key, then i = 3
    // meets 01, so key_at becomes 1. Counting from the end makes the pairing independent of the
    // prefix and leaves an even number of segments behind the key, so segments[i + 1] exists in
    // the loop over the qualifiers.
    for (size_t i = segments.size(); i >= 2; i -= 2) {
        const std::string_view ai = segments[i - 2];
        const AiEntry *entry = all_digits(ai) ? dictionary.find(ai) : nullptr;
        if (!entry) break;
        if (entry->dlpkey) {
            key = entry, key_at = i - 2;
            break;
        }
    }
    if (!key) refuse("no primary key in the path (such as /01/ and a GTIN, /00/ and an SSCC, /414/ and a GLN)");

    std::vector<AiValue> elements, qualifiers;
    const auto value = [&](std::string_view text, const std::string &ai, const char *where) {
        const std::string name = ai_name(ai) + " in the " + where;
        if (text.empty()) refuse(name + " has no value");
        return padded_gtin(ai, percent_decoded(text, name));
    };
    elements.push_back({key->ai, value(segments[key_at + 1], key->ai, "path")});
    // An AI found in at least one sequence is let in here. Whether the whole set fits a single
    // sequence is known only once all are read, so check_qualifiers decides that afterwards.
    for (size_t i = key_at + 2; i < segments.size(); i += 2) {
        const std::string ai(segments[i]);
        const bool qualifier =
            std::any_of(key->dlpkey_qualifiers.begin(), key->dlpkey_qualifiers.end(), [&](const auto &sequence) {
                return std::find(sequence.begin(), sequence.end(), ai) != sequence.end();
            });
        if (!qualifier) refuse(ai_name(ai) + " stands in the path but is no key qualifier of " + ai_name(key->ai));
        qualifiers.push_back({ai, value(segments[i + 1], ai, "path")});
    }
    check_qualifiers(*key, qualifiers);
    elements.insert(elements.end(), qualifiers.begin(), qualifiers.end());

    if (!query.empty())
        for (std::string_view parameter : split(query, '&')) {
            // Without '=' the whole parameter is the name and its value is empty: a foreign word
            // is skipped, a data attribute is refused as having no value. An empty parameter, as
            // in "a=1&&b=2", is skipped too.
            const size_t equals = parameter.find('=');
            const std::string_view name = parameter.substr(0, equals);
            if (!all_digits(name)) continue;  // not an AI: other parameters of the URI
            const std::string ai(name);
            const AiEntry *entry = dictionary.find(ai);
            if (!entry) refuse("query parameter " + ai + " is not an AI of today's dictionary");
            if (!entry->data_attribute)
                refuse(ai_name(ai) + " cannot stand in the query: it is not a GS1 Digital Link data attribute");
            const std::string_view text = equals == std::string_view::npos ? "" : parameter.substr(equals + 1);
            elements.push_back({ai, value(text, ai, "query")});
        }
    // Runs over key, qualifiers and query together, so an AI of the path may not come back in the
    // query, even with the same data.
    for (size_t k = 1; k < elements.size(); ++k)
        for (size_t j = 0; j < k; ++j)
            if (elements[j].ai == elements[k].ai) refuse(ai_name(elements[k].ai) + " is given twice");
    return elements;
}

std::string hri_text(const std::vector<AiValue> &elements) {
    std::string out;
    for (const AiValue &e : elements) {
        out += "(" + e.ai + ")";
        for (char c : e.data) {
            if (c == '(' || c == '\\') out += '\\';
            out += c;
        }
    }
    return out;
}

std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // The characters that digital_link_elements cuts at, and '%' itself, all get encoded, so
        // data holding them survives the way into a URI and back. '/' is 0x2F: high half 2, low
        // half 15, giving %2F.
        const bool unreserved = std::isalnum(uint8_t(c)) || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[uint8_t(c) >> 4];
            out += kHex[uint8_t(c) & 15];
        }
    }
    return out;
}

std::string digital_link_uri(const std::vector<AiValue> &elements, std::string_view base) {
    const Dictionary &dictionary = Dictionary::today();
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    for (size_t k = 1; k < elements.size(); ++k)
        for (size_t j = 0; j < k; ++j)
            if (elements[j].ai == elements[k].ai)
                throw std::invalid_argument(ai_name(elements[k].ai) + " stands twice; a URI holds each AI once");
    // Runs parallel to `elements` and holds no null after the loop; one index serves both below.
    std::vector<const AiEntry *> entries;
    for (const AiValue &e : elements) {
        entries.push_back(dictionary.find(e.ai));
        if (!entries.back()) throw std::invalid_argument(ai_name(e.ai) + " is not in today's dictionary");
    }
    const auto key_at = std::find_if(entries.begin(), entries.end(), [](const AiEntry *e) { return e->dlpkey; });
    if (key_at == entries.end())
        throw std::invalid_argument("no GS1 Digital Link primary key among the elements (such as (01), (00), (414))");
    const size_t key = size_t(key_at - entries.begin());
    const auto present = [&](const std::string &ai) {
        return std::find_if(elements.begin(), elements.end(), [&](const AiValue &e) { return e.ai == ai; });
    };
    // The qualifier sequence that puts in the path most of the elements that
    // cannot stand in the query, then most of the others.
    const std::vector<std::string> *best = nullptr;
    size_t most = 0;
    for (const std::vector<std::string> &sequence : entries[key]->dlpkey_qualifiers) {
        // An element the query cannot take counts 100, one it can take counts 1, so 100 beats 1 +
        // 1 + 1. The first kind weighs more because leaving it out of the path makes the whole
        // call fail further down. On a tie the earlier sequence stays.
        size_t score = 0;
        for (const std::string &ai : sequence) {
            const auto at = present(ai);
            if (at != elements.end()) score += entries[size_t(at - elements.begin())]->data_attribute ? 1 : 100;
        }
        if (!best || score > most) best = &sequence, most = score;
    }
    std::vector<bool> used(elements.size(), false);
    used[key] = true;
    std::string uri = std::string(base) + "/" + elements[key].ai + "/" + percent_encoded(elements[key].data);
    // Walks the sequence and not the elements, so the qualifiers come out in the order
    // check_qualifiers demands, however they were given. `best` is null for a key without
    // sequences, and the path then holds the key alone.
    if (best)
        for (const std::string &ai : *best) {
            const auto at = present(ai);
            if (at == elements.end()) continue;
            used[size_t(at - elements.begin())] = true;
            uri += "/" + ai + "/" + percent_encoded(at->data);
        }
    char separator = '?';
    for (size_t k = 0; k < elements.size(); ++k) {
        if (used[k]) continue;
        if (!entries[k]->data_attribute)
            throw std::invalid_argument(ai_name(elements[k].ai) + " can stand neither in the path of " +
                                        ai_name(elements[key].ai) + " nor in the query (no data attribute)");
        uri += separator + elements[k].ai + "=" + percent_encoded(elements[k].data);
        separator = '&';
    }
    return uri;
}

}  // namespace scanhost::gs1rules
