// Console lines. Every diagnostic line a plugin writes is put together here
// from text pieces and numbers and handed to the C library's stdout, which
// holds it in its 1024-byte buffer and writes the buffer out through service 4
// when it is full. Texts are copied as they stand; nothing is a format.
#ifndef HOST_CONSOLE_H
#define HOST_CONSOLE_H

#include <stddef.h>
#include <stdint.h>

namespace quarlo {

// One console line, built piece by piece and ended by end(), in one
// expression: ConsoleLine().text("len : ").decimal(n).end(). While stdout is
// set up and its buffer has room, the bytes go straight into that buffer, as
// the C library's own putc stores them; otherwise into a small buffer of the
// line's own that is handed to putc, which sets the stream up on first use
// and writes the full buffer out. Either way stdout receives the same bytes
// in the same order. No other console output may come between a line's
// first piece and its end().
class ConsoleLine {
public:
    ConsoleLine() { start(); }
    ConsoleLine(const ConsoleLine &) = delete;
    ConsoleLine &operator=(const ConsoleLine &) = delete;

    // A text piece of known length.
    ConsoleLine &text(const char *piece, size_t length);
    // The literal forms are always inlined: an out-of-line copy of a
    // template would put a section group into the object.
    template <size_t N>
    __attribute__((always_inline)) ConsoleLine &text(const char (&piece)[N]) {
        return text(piece, N - 1);
    }
    // Signed decimal, no padding.
    ConsoleLine &decimal(int32_t value);
    // Two lower-case hexadecimal digits.
    ConsoleLine &hex2(uint8_t byte);
    // Where the next `count` bytes of the line can be written straight, or
    // null when the room there is smaller; wrote() then takes the end of
    // what was written.
    char *room(size_t count) { return static_cast<size_t>(end_ - at_) >= count ? at_ : nullptr; }
    void wrote(char *end) { at_ = end; }
    // Adds CR LF and hands the line to stdout.
    void end();
    // Hands the line to stdout as it stands: its last piece ended it.
    void close();

private:
    static constexpr size_t kOwnCapacity = 64;
    void start();
    void make_room();
    void hand_over();
    char *at_;   // where the next byte goes
    char *end_;  // end of the room there
    bool in_stream_;
    char own_[kOwnCapacity];
};

// A line of fixed text: the text, then CR LF.
void console_line(const char *text, size_t length);
template <size_t N>
__attribute__((always_inline)) inline void console_line(const char (&text)[N]) {
    console_line(text, N - 1);
}

}  // namespace quarlo

#endif
