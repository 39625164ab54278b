// The console line builder and its hand-over to stdout.
#include "console.h"

#include <stdio.h>
#include <string.h>

#include "decimal.h"

namespace quarlo {

namespace {
constexpr size_t kShortPiece = 12;
constexpr ptrdiff_t kLongestDecimal = 11;
}  // namespace

// stdout's free room is the bytes from _p on, _w of them, while the stream is
// set up and fully buffered (a line-buffered, unbuffered or not yet set up
// stream shows none); putc stores there and counts _w down the same way.
void ConsoleLine::start() {
#ifdef __NEWLIB__
    FILE *out = stdout;
    if (out->_w > 0) {
        at_ = reinterpret_cast<char *>(out->_p);
        end_ = at_ + out->_w;
        in_stream_ = true;
        return;
    }
#endif
    at_ = own_;
    end_ = own_ + kOwnCapacity;
    in_stream_ = false;
}

void ConsoleLine::hand_over() {
#ifdef __NEWLIB__
    if (in_stream_) {
        FILE *out = stdout;
        out->_w -= static_cast<int>(at_ - reinterpret_cast<char *>(out->_p));
        out->_p = reinterpret_cast<unsigned char *>(at_);
        return;
    }
    // Set the streams up first (as puts does), so that stdout is the stream
    // the set-up makes, not the stand-in it replaces; then the C library's
    // putc, which sets the stream's buffer up on first use and writes it out
    // when full. A stream that takes nothing (EOF) gets no more of the line.
    // While the stream has room, putc only stores each byte and counts it:
    // those bytes are stored as one copy.
    _REENT_SMALL_CHECK_INIT(_REENT);
    FILE *out = stdout;
    for (const char *p = own_; p != at_;) {
        if (out->_w > 0) {
            const size_t room = static_cast<size_t>(out->_w), left = static_cast<size_t>(at_ - p);
            const size_t n = left < room ? left : room;
            memcpy(out->_p, p, n);
            out->_p += n;
            out->_w -= static_cast<int>(n);
            p += n;
            continue;
        }
        if (__sputc_r(_REENT, static_cast<unsigned char>(*p), out) == EOF) break;
        ++p;
    }
#else
    fwrite(own_, 1, static_cast<size_t>(at_ - own_), stdout);
#endif
}

void ConsoleLine::make_room() {
    hand_over();
    start();
}

ConsoleLine &ConsoleLine::text(const char *piece, size_t length) {
    if (static_cast<size_t>(end_ - at_) >= length) {
        // A few bytes cost less copied here than through memcpy's set-up.
        if (length < kShortPiece) {
            char *at = at_;
            for (const char *stop = piece + length; piece != stop;) *at++ = *piece++;
            at_ = at;
        } else {
            memcpy(at_, piece, length);
            at_ += length;
        }
        return *this;
    }
    while (length > 0) {
        if (at_ == end_) make_room();
        const size_t room = static_cast<size_t>(end_ - at_), n = length < room ? length : room;
        memcpy(at_, piece, n);
        at_ += n;
        piece += n;
        length -= n;
    }
    return *this;
}

ConsoleLine &ConsoleLine::decimal(int32_t value) {
    if (end_ - at_ >= kLongestDecimal) {
        at_ = decimal_text(at_, value);
        return *this;
    }
    char digits[kLongestDecimal];
    return text(digits, static_cast<size_t>(decimal_text(digits, value) - digits));
}

ConsoleLine &ConsoleLine::hex2(uint8_t byte) {
    const char digits[] = {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
    return text(digits, 2);
}

void ConsoleLine::end() {
    text("\r\n");
    hand_over();
}

void ConsoleLine::close() { hand_over(); }

void console_line(const char *text, size_t length) { ConsoleLine().text(text, length).end(); }

}  // namespace quarlo
