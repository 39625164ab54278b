// GS1 explanations through the object's exported symbols: the parse state,
// the checker entry, the dictionary tables and the error texts.
#include "session/explain.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "common/le32.h"
#include "plugins/decode.h"

namespace scanhost {

namespace {

// Guest layouts of the 32-bit object.
constexpr uint32_t kStateSize = 20, kOffSource = 0, kOffSeparator = 4, kOffMode = 5, kOffSlots = 8, kOffCount = 12,
                   kOffError = 16;
// A slot is five bytes of AI text followed by 71 bytes of data, 5 + 71 = 76, so slot k has its
// data at 76 * k + 5.
constexpr uint32_t kSlotCount = 30, kSlotSize = 76, kSlotAi = 5, kSlotData = 71;
constexpr uint32_t kRows = 132, kRowSize = 63, kRowTitle = 5, kTitleSize = 41;  // ai_detail
constexpr uint32_t kCheckRowSize = 24;                                          // detail_chk; `variable` first
constexpr uint8_t kSeparator = 0x1d;
constexpr uint8_t kNotParsed = 0xFF;  // no error number; the driver writes 0 before it parses

// Stops at a NUL, at the field's width or at the end of the buffer, so a field filled to its last
// byte does not run on into its neighbour.
std::string text_in(const std::vector<uint8_t> &b, size_t at, size_t width) {
    std::string s;
    for (size_t i = at; i < at + width && i < b.size() && b[i]; ++i) s += char(b[i]);
    return s;
}

// Sets no limit on the length: the text ends at its NUL, or the read leaves the object and find()
// catches the std::out_of_range.
std::vector<uint8_t> cstring_at(const PluginObject &object, uint32_t address) {
    std::vector<uint8_t> s;
    for (;; ++address) {
        uint8_t c = object.bytes(address, 1)[0];
        if (!c) return s;
        s.push_back(c);
    }
}

// The exact size is what ties a symbol to the layout constants above. A table of another size
// counts as absent, because its rows would be cut at the wrong places.
std::optional<SymbolInfo> table(const PluginObject &object, const char *name, uint32_t size) {
    auto s = object.symbol(name);
    if (!s || !s->defined || s->size != size) return std::nullopt;
    return s;
}

}  // namespace

const char *stage_name(ExplainStage stage) {
    static constexpr const char *kNames[] = {"", "AI", "data", "combination"};  // by ExplainStage
    static_assert(std::size(kNames) == size_t(ExplainStage::Combination) + 1);
    return kNames[size_t(stage)];
}

// There are two lesser outcomes. Without a parse state there is no Gs1Object at all; with one but
// without usable tables the object returned still serves mark() and outcome(), while can_explain()
// stays false.
std::optional<Gs1Object> Gs1Object::find(const PluginObject &object) {
    auto state = table(object, kParseStateSymbol, kStateSize);
    if (!state) return std::nullopt;
    Gs1Object g;
    g.state_ = state->guest_address;
    auto entry = object.symbol(kCheckerEntrySymbol);
    auto dictionary = table(object, kDictionarySymbol, kRows * kRowSize);
    auto checks = table(object, kDictionaryChecksSymbol, kRows * kCheckRowSize);
    auto errors = table(object, kErrorTextsSymbol, (kGs1ErrorCodes + 1) * 4);
    if (!entry || !entry->function || !dictionary || !checks || !errors) return g;
    try {
        const std::vector<uint8_t> rows = object.bytes(dictionary->guest_address, dictionary->size);
        const std::vector<uint8_t> flags = object.bytes(checks->guest_address, checks->size);
        for (uint32_t r = 0; r < kRows; ++r) {
            g.ais_.push_back(text_in(rows, r * kRowSize, kSlotAi));
            const std::string title = text_in(rows, r * kRowSize + kRowTitle, kTitleSize);
            g.titles_.push_back(sjis_to_utf8({title.begin(), title.end()}));
            g.variable_.push_back(le32(&flags[r * kCheckRowSize]) != 0);
        }
        // emplace() leaves an existing key alone, so an AI listed in several rows keeps the lowest
        // row number.
        for (uint32_t r = 0; r < kRows; ++r) g.rows_.emplace(g.ais_[r], r);
        const std::vector<uint8_t> pointers = object.bytes(errors->guest_address, errors->size);
        // The symbol must hold kGs1ErrorCodes + 1 pointers, but the last one is not followed.
        for (unsigned e = 0; e < kGs1ErrorCodes; ++e)
            g.error_texts_.push_back(sjis_to_utf8(cstring_at(object, le32(&pointers[4 * e]))));
    } catch (const std::out_of_range &) {
        // A bad address can turn up halfway through, so the partly filled tables are emptied
        // together.
        g.ais_.clear(), g.titles_.clear(), g.variable_.clear(), g.error_texts_.clear(), g.rows_.clear();
        return g;
    }
    g.explainable_ = true;
    return g;
}

// Must run before the read: a parse overwrites the mark with its own error number, and outcome()
// takes a mark still standing to mean that nothing was parsed.
void Gs1Object::mark(Machine &m) const { m.write_byte(state_ + kOffError, kNotParsed); }

std::optional<ParseOutcome> Gs1Object::outcome(const Machine &m) const {
    static_assert(kStateSize % 4 == 0);
    uint8_t s[kStateSize];  // read a word at a time, into no memory of its own
    for (uint32_t at = 0; at < kStateSize; at += 4) put_le32(s + at, m.read_word(state_ + at));
    if (s[kOffError] == kNotParsed) return std::nullopt;
    return ParseOutcome{s[kOffMode], s[kOffError], int32_t(le32(&s[kOffCount]))};
}

// Tries two, three, then four characters, so the shortest AI in the dictionary wins. Near the end
// of the text only the lengths that still fit are tried, and an `at` past the end finds nothing.
std::optional<unsigned> Gs1Object::dictionary_row(const std::vector<uint8_t> &text, size_t at) const {
    for (size_t len = 2; len <= 4 && at + len <= text.size(); ++len) {
        auto row = rows_.find(std::string_view(reinterpret_cast<const char *>(text.data()) + at, len));
        if (row != rows_.end()) return row->second;
    }
    return std::nullopt;
}

std::optional<Gs1Object::DictionaryAi> Gs1Object::ai_at(const std::vector<uint8_t> &text, size_t at) const {
    const auto row = dictionary_row(text, at);
    if (!row) return std::nullopt;
    return DictionaryAi{ais_[*row], bool(variable_[*row])};
}

Gs1Element Gs1Object::element_at(const std::vector<uint8_t> &text, size_t at) const {
    Gs1Element e;
    e.offset = unsigned(at);
    if (auto row = dictionary_row(text, at)) e.ai = ais_[*row], e.title = titles_[*row];
    return e;
}

Explanation Gs1Object::explain(Machine &m, ExplainArea &area, const std::vector<uint8_t> &characters,
                               uint8_t mode) const {
    if (!explainable_) throw std::runtime_error("no explanation available: the object lacks the checker's tables");
    const std::vector<uint8_t> &text = characters;
    // A zero address means not yet allocated. The addresses belong to one machine, so an area must
    // not be passed on to another.
    if (!area.state) area.state = m.scratch(kStateSize), area.slots = m.scratch(kSlotCount * kSlotSize);
    if (area.source_size < text.size() + 1) {
        // At least doubles, to keep requests few as texts grow: with 20 bytes held, a text of 24
        // needs 25 and gets 40.
        area.source_size = uint32_t(std::max<size_t>(text.size() + 1, 2 * area.source_size));
        area.source = m.scratch(area.source_size);
    }
    std::vector<uint8_t> source = text;
    source.push_back(0);
    m.write(area.source, source);
    // Clears what the previous call left in the slots. The walk below takes empty data in the last
    // slot as a sign of failure, which stale text would hide.
    m.write(area.slots, std::vector<uint8_t>(kSlotCount * kSlotSize, 0));
    std::vector<uint8_t> state(kStateSize, 0);
    m.write(area.state, state);
    m.write_word(area.state + kOffSource, area.source);
    // One write fills two neighbouring fields, the separator at offset 4 and the mode at 5.
    m.write(area.state + kOffSeparator, {kSeparator, mode});
    m.write_word(area.state + kOffSlots, area.slots);
    // This field goes in as the text's length and is read back after the call as the number of
    // slots filled.
    m.write_word(area.state + kOffCount, uint32_t(text.size()));  // the text's length, NULs included
    CallReport r = m.call(kCheckerEntrySymbol, {area.state});
    if (r.fault) throw std::runtime_error("no explanation available: the checker stopped: " + r.fault->message);

    state = m.read(area.state, kStateSize);
    Explanation x;
    x.mode = mode;
    x.error = state[kOffError];
    if (x.error < error_texts_.size()) x.error_text = error_texts_[x.error];
    if (const char *g = gs1_error_gloss(x.error)) x.gloss = g;
    // Capped so that the walk stays within the 30 slots read back.
    const uint32_t count = std::min<uint32_t>(le32(&state[kOffCount]), kSlotCount);
    const std::vector<uint8_t> slots = m.read(area.slots, kSlotCount * kSlotSize);

    // The elements lie in the text one after the other: AI, data, and after
    // variable-length data a separator, when one follows.
    size_t pos = 0;
    // Example, if the dictionary marks 10 as variable: 01 with 14 digits takes offsets 0 to 15, 10
    // with ABC takes 16 to 20, the separator at 21 is skipped and the next element starts at 22.
    for (uint32_t k = 0; k < count; ++k) {
        Gs1Element e = element_at(text, pos);
        // The slot's AI replaces the one looked up in the text; the title still comes from the
        // dictionary.
        e.ai = text_in(slots, k * kSlotSize, kSlotAi);
        e.data = text_in(slots, k * kSlotSize + kSlotAi, kSlotData);
        auto row = dictionary_row(text, pos);
        // Only the last slot can be the failing one. The offset reported is that of its data: an
        // AI 10 at 16 gives 18.
        if (e.data.empty() && x.error != 0 && k + 1 == count) {  // its data failed validation
            x.stage = ExplainStage::Data;
            x.offset = unsigned(pos + e.ai.size());
            x.failing = e;
            return x;
        }
        x.elements.push_back(e);
        pos += e.ai.size() + e.data.size();
        // After fixed-length data a separator is not stepped over, so the walk stays on it and an
        // error is reported at that place.
        if (pos < text.size() && text[pos] == kSeparator && row && variable_[*row]) ++pos;
    }
    x.offset = unsigned(pos);
    if (x.error == 0) return x;
    // With an error set and the whole text used up, no single element is to blame, so it must be a
    // rule over them all. Text left over means that the next element could not start at pos.
    if (pos >= text.size()) {
        x.stage = ExplainStage::Combination;
        if (const char *rule = gs1_combination_rule(mode, x.error, x.elements.size())) x.rule = rule;
    } else {
        x.stage = ExplainStage::Ai;
        x.failing = element_at(text, pos);
    }
    return x;
}

}  // namespace scanhost
