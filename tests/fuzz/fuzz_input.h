// Reads a fuzz input from its front: a few choice bytes, little-endian words
// and byte strings, then the rest. Past the end every read gives zeros, so
// that any input decodes to something and the regression inputs under
// tests/fuzz/ can be written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarlo_fuzz {

class Input {
public:
    Input(const uint8_t *data, size_t size) : p_(data), n_(size) {}

    bool empty() const { return n_ == 0; }
    uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    // One of `count` choices (count > 0).
    unsigned choice(unsigned count) { return byte() % count; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t(byte()) << (8 * i);
        return w;
    }
    // A string of up to `limit` bytes: its length (one byte, or two when the
    // limit needs them), then the bytes.
    std::vector<uint8_t> bytes(size_t limit) {
        size_t want = byte();
        if (limit >= 256) want |= size_t(byte()) << 8;
        return take(want % (limit + 1));
    }
    std::vector<uint8_t> take(size_t count) {
        if (count > n_) count = n_;
        std::vector<uint8_t> out(p_, p_ + count);
        p_ += count;
        n_ -= count;
        return out;
    }
    std::vector<uint8_t> rest() { return take(n_); }

private:
    const uint8_t *p_;
    size_t n_;
};

// A menu text: mostly one of the keywords, as it stands, with its NUL
// counted, or cut short; otherwise any bytes.
inline std::vector<uint8_t> menu_text(Input &in, const std::vector<std::string> &keywords) {
    const unsigned kind = in.choice(5);
    if (kind == 4 || keywords.empty()) return in.bytes(40);
    const std::string &k = keywords[in.choice(static_cast<unsigned>(keywords.size()))];
    std::vector<uint8_t> text(k.begin(), k.end());
    if (kind == 2) text.push_back('\0');
    if (kind == 3) text.resize(in.choice(static_cast<unsigned>(text.size()) + 1));
    return text;
}

// A finding: what went wrong, on stderr, then an abort that libFuzzer keeps.
[[noreturn]] inline void finding(const char *what, const char *detail = "") {
    std::fprintf(stderr, "FINDING: %s %s\n", what, detail);
    std::abort();
}

}  // namespace quarlo_fuzz
