// Shift-JIS through glibc's CP932 converter, UTF-8 checks and Vandreth's
// framed codes.
#include "plugins/decode.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace scanhost {

namespace {

// One converter per thread: iconv_t keeps shift state and is not shareable.
class Cp932 {
public:
    // If the open fails, the constructor throws, so the destructor never closes an invalid handle.
    Cp932() : cd_(iconv_open("UTF-8", "CP932")) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter in the C library");
    }
    ~Cp932() { iconv_close(cd_); }
    // A copy would close the same handle twice.
    Cp932(const Cp932 &) = delete;
    Cp932 &operator=(const Cp932 &) = delete;

    std::string convert(const std::vector<uint8_t> &in) {
        std::string out;
        char buf[256];
        char *src = const_cast<char *>(reinterpret_cast<const char *>(in.data()));
        size_t left = in.size();
        // The converter outlives each call, so it returns to its initial state before new input.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (left) {
            char *dst = buf;
            size_t room = sizeof buf;
            // iconv itself advances src and left past what it converted, so a full buffer (E2BIG)
            // just means another round with buf emptied.
            size_t rc = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, size_t(dst - buf));
            if (rc == size_t(-1) && errno != E2BIG) {  // EILSEQ, EINVAL: one byte becomes U+FFFD
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped, so the byte after a bad lead byte is still tried as a
                // character of its own.
                ++src, --left;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

constexpr uint8_t kFrameOpen = 0x03, kFrameClose = 0x04;

}  // namespace

std::string sjis_to_utf8(const std::vector<uint8_t> &sjis) {
    // Built on a thread's first call and reused after that; if construction throws, the next call
    // tries again.
    thread_local Cp932 converter;
    return converter.convert(sjis);
}

bool is_utf8(const std::vector<uint8_t> &b) {
    static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < b.size();) {
        const uint8_t c = b[i];
        // Continuation bytes needed after lead byte c; 4 marks a byte that can't lead, such as
        // 0x80 to 0xBF or 0xF8 and up.
        const size_t more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        // Rejects a sequence cut off by the end, which also keeps b[i + k] below in range.
        if (more == 4 || i + more >= b.size() + (more == 0)) return false;
        uint32_t cp = c & (0x7F >> more);
        for (size_t k = 1; k <= more; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b[i + k] & 0x3F);
        }
        // Refuses overlong forms (C0 80 gives 0, below 0x80), values past Unicode's end and
        // surrogates.
        if (cp < kSmallest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

std::vector<uint8_t> characters(const std::vector<uint8_t> &data, int char_size) {
    // Also keeps a zero or negative size from becoming the loop's step.
    if (char_size <= 1) return data;
    const size_t step = size_t(char_size);
    std::vector<uint8_t> out;
    out.reserve((data.size() + step - 1) / step);
    for (size_t i = 0; i < data.size(); i += step) out.push_back(data[i]);
    return out;
}

std::vector<FramedPiece> read_framed_codes(const std::vector<uint8_t> &out) {
    std::vector<FramedPiece> pieces;
    for (size_t i = 0; i < out.size();) {
        FramedPiece p;
        size_t close = i + 1;
        while (close < out.size() && out[close] >= '0' && out[close] <= '9') ++close;
        const size_t digits = close - i - 1;
        // An incomplete frame falls to the else branch: its 0x03 becomes a plain piece and its
        // digits follow one by one.
        if (out[i] == kFrameOpen && close < out.size() && out[close] == kFrameClose && (digits == 3 || digits == 5)) {
            unsigned v = 0;
            for (size_t k = i + 1; k < close; ++k) v = v * 10 + unsigned(out[k] - '0');
            p.framed = true;
            p.raw.assign(out.begin() + long(i), out.begin() + long(close) + 1);
            // 33440 is 0x82A0 and gives the bytes 82 A0; 00065 fits one byte, so sjis stays empty
            // and marks the piece malformed.
            if (digits == 5 && v <= 0xFFFF && v > 0xFF)
                p.sjis = {uint8_t(v >> 8), uint8_t(v)};
            else if (digits == 3 && v <= 0xFF)
                p.sjis = {uint8_t(v)};
            i = close + 1;
        } else {
            p.raw = {out[i]};
            p.sjis = {out[i]};
            ++i;
        }
        if (!p.sjis.empty()) p.text = sjis_to_utf8(p.sjis);
        pieces.push_back(std::move(p));
    }
    return pieces;
}

std::string framed_codes_text(const std::vector<FramedPiece> &pieces) {
    std::string s;
    for (const FramedPiece &p : pieces) s += p.sjis.empty() ? "\xEF\xBF\xBD" : p.text;
    return s;
}

}  // namespace scanhost
