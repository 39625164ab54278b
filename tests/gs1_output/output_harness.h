// Helpers for the output tests: a started deliverable in scanhost, menu
// keywords applied, reads in both character forms, and the console of a call.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "common/text.h"

namespace gs1_output {

#define GS "\x1d"

// A NUL byte: a character of the read like any other.
inline const std::string kNul(1, '\0');

// A GTIN-14 whose package indicator is `pi`.
inline std::string gtin(char pi = '0') { return std::string(1, pi) + "4912345678904"; }

// AI 91 of a bill-payment read: 41 digits from `first`, then the check digit
// (weights 3 and 1 from the right, over the AI and the 41 digits).
inline std::string charge_element(char first = '5') {
    std::string field = std::string(1, first) + "1234567890123456789012345678901234567890";
    const std::string seq = "91" + field;
    int total = 0;
    for (size_t k = 0; k < seq.size(); ++k) total += (seq[k] - '0') * ((seq.size() - 1 - k) % 2 == 0 ? 3 : 1);
    return seq + static_cast<char>('0' + (10 - total % 10) % 10);
}

// The two-byte form of a text: every character followed by `second`; the
// first character's second byte may be given apart (the division byte).
inline std::vector<uint8_t> wide(const std::string &text, uint8_t division, uint8_t second = 0) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(static_cast<uint8_t>(text[i]));
        out.push_back(i == 0 ? division : second);
    }
    return out;
}

// What the composer emits in the two-byte form: every byte followed by the
// division byte.
inline std::vector<uint8_t> emitted(const std::string &text, uint8_t division) {
    std::vector<uint8_t> out;
    for (char c : text) out.insert(out.end(), {static_cast<uint8_t>(c), division});
    return out;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A started deliverable with keywords applied; the start-up banner is flushed
// so that each call's console can be read on its own.
class Plugin {
public:
    explicit Plugin(const std::string &name, const std::vector<std::string> &keywords = {},
                    scanhost::HostOptions options = {})
        : machine_(quarlo_test::plugin_object(name), options) {
        const scanhost::CallReport r = machine_.init();
        EXPECT_EQ(r.ret, 0) << name << " init";
        for (const std::string &k : keywords) menu(k);
        machine_.flush_console();
    }

    scanhost::Machine &machine() { return machine_; }

    scanhost::CallReport menu(const std::string &keyword) {
        scanhost::CallReport r = machine_.processing_barcode(keyword);
        EXPECT_EQ(r.ret, 0) << keyword;
        EXPECT_FALSE(r.fault) << r.fault->message;
        return r;
    }

    // One read; the report's console holds everything the call wrote.
    scanhost::ReadReport read(const std::vector<uint8_t> &data, int32_t char_size = 1, uint8_t code_id = 'I') {
        scanhost::ReadReport r = machine_.data_edit(data, char_size, code_id);
        EXPECT_FALSE(r.fault) << r.fault->message;
        quarlo_test::expect_sound_heap(r);
        r.console += flush();
        return r;
    }
    scanhost::ReadReport read(const std::string &text) { return read(quarlo_test::bytes(text)); }

    std::string flush() {
        const auto f = machine_.flush_console();
        return f ? f->console : std::string();
    }

    int32_t setting(const std::string &global) { return static_cast<int32_t>(machine_.read_word(machine_.symbol_address(global))); }

private:
    scanhost::Machine machine_;
};

inline std::vector<std::string> sequence_names(const scanhost::CallReport &r) {
    std::vector<std::string> names;
    for (const auto &s : r.sequences) names.push_back(s.name);
    return names;
}

inline std::string text_of(const std::vector<uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// Prints a text with its control bytes escaped.
inline std::string shown(const std::string &text) { return scanhost::escape_bytes(quarlo_test::bytes(text)); }

// What the case tables share: a deliverable, the menu keywords applied after
// start-up, and the read; printed in that order when a case fails.
struct PluginRead {
    std::string plugin;
    std::vector<std::string> keywords;
    std::string read;
};

inline std::ostream &operator<<(std::ostream &os, const PluginRead &c) {
    os << c.plugin;
    for (const auto &k : c.keywords) os << " " << k;
    return os << " " << shown(c.read);
}

// The console of a two-byte read: the entry's line, then each division byte
// announced with the position it is stored at.
inline std::string division_console(std::initializer_list<int> positions) {
    const std::string stars = std::string(41, '*') + "\r\n";
    std::string console = "\r\nQuarloPluginDataEdit\r\n";
    for (int position : positions)
        console += stars + "division string Start[" + std::to_string(position) + "]\r\n" + stars;
    return console;
}

// A read that stays as it came with `appended` after it, gives back every
// block it took and plays one sequence: `sequence`, of `words`.
inline void expect_kept_with_sequence(const scanhost::ReadReport &r, const std::string &read,
                                      const std::string &appended, const std::string &sequence,
                                      const std::vector<uint32_t> &words) {
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(shown(text_of(r.data)), shown(read + appended));
    EXPECT_EQ(r.char_count, static_cast<int32_t>(read.size() + appended.size()));
    EXPECT_TRUE(r.heap.unreleased.empty());
    EXPECT_EQ(sequence_names(r), std::vector<std::string>{sequence});
    ASSERT_EQ(r.sequences.size(), 1u);
    EXPECT_EQ(r.sequences[0].words, words);
    EXPECT_EQ(r.sequences[0].mode, 6u);
}

}  // namespace gs1_output
