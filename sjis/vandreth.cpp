// Vandreth's entries: start-up, the data edit that converts a read's UTF-8
// text to framed Shift-JIS, and the menu entry.
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "decimal.h"
#include "plugin_api.h"
#include "record_length.h"
#include "vandreth.h"

extern "C" {
const uint32_t OverFlowBeepSeq[6] = {4, 1200, 800, 1200, 0, 0};
}

namespace {

constexpr int32_t kGrowthLimit = 1000;
constexpr size_t kStartupTestBytes = 921600;

using quarlo::ConsoleLine;
using vandreth::CharForm;

void append_sjis(unsigned char *sjis, int32_t *length, unsigned char byte, CharForm form) {
    sjis[(*length)++] = byte;
    vandreth::append_division(sjis, length, form);
}

// Decodes the UTF-8 text data[0 .. n) (one character every form.size bytes)
// into Shift-JIS bytes; returns their count. Continuation bytes count by
// their low six bits only, so overlong forms and surrogates decode like any
// other value; stray continuation bytes and lead bytes 0xF0..0xFF are
// dropped. A character cut off by the end of the data becomes the fallback.
int32_t decode(const unsigned char *data, int32_t n, CharForm form, unsigned char *sjis) {
    const int32_t stride = form.size;
    int32_t s = 0;
    for (int32_t p = 0; p < n; p += stride) {
        const unsigned b = data[p];
        int more;
        uint32_t c;
        if (b < 0x80) {
            more = 0;
            c = b;
        } else if (b < 0xC0 || b >= 0xF0) {
            continue;
        } else if (b < 0xE0) {
            more = 1;
            c = b & 0x1F;
        } else {
            more = 2;
            c = b & 0x0F;
        }
        bool cut_off = false;
        for (; more > 0; --more) {
            if (p + stride >= n) {
                cut_off = true;
                break;
            }
            p += stride;
            c = c << 6 | (data[p] & 0x3F);
        }
        unsigned char code[2];
        int len;
        if (cut_off) {
            code[0] = Vandreth_Nothing_Char_1;
            code[1] = Vandreth_Nothing_Char_2;
            len = 2;
        } else {
            len = SearchChangeSet(c, code);
        }
        for (int i = 0; i < len; ++i) append_sjis(sjis, &s, code[i], form);
    }
    return s;
}

// The text of a literal at `at`, a byte store each; returns its end.
template <size_t N>
__attribute__((always_inline)) inline char *put_text(char *at, const char (&text)[N]) {
#pragma GCC unroll 16
    for (size_t i = 0; i + 1 < N; ++i) at[i] = text[i];
    return at + N - 1;
}

// "Shift-JIS is[k]: [0xhh]" and CR LF at `at`; returns its end.
char *shift_jis_text(char *at, int32_t k, unsigned char byte) {
    at = put_text(at, "Shift-JIS is[");
    at = quarlo::decimal_text(at, k);
    at = put_text(at, "]: [0x");
    *at++ = quarlo::kHexDigits[byte >> 4];
    *at++ = quarlo::kHexDigits[byte & 0x0F];
    return put_text(at, "]\r\n");
}
constexpr size_t kLongestShiftJisLine = 13 + 11 + 6 + 2 + 3;

// One Shift-JIS line, written straight into the console's room when there is
// enough of it.
void shift_jis_line(int32_t k, unsigned char byte) {
    ConsoleLine line;
    if (char *at = line.room(kLongestShiftJisLine)) {
        line.wrote(shift_jis_text(at, k, byte));
    } else {
        char text[kLongestShiftJisLine];
        line.text(text, static_cast<size_t>(shift_jis_text(text, k, byte) - text));
    }
    line.close();
}

}  // namespace

extern "C" {

int QuarloPluginDataEdit(ScanDataRecord *record) {
    quarlo::console_line("\r\nQuarloPluginDataEdit");
    // A record of no known form is passed on untouched. An empty record has
    // nothing to convert (and no division byte): no blocks are taken.
    const int32_t n = quarlo_data_length(record, 0);
    if (n < 0) return 0;
    g_Charctor_Size = record->char_size;
    if (n == 0) return 0;
    if (g_Charctor_Size == 2) g_Division_Char = record->data[1];
    const CharForm form = {g_Charctor_Size, g_Division_Char};

    const size_t size = static_cast<size_t>(n) * QUARLO_BUFFER_FACTOR;
    unsigned char *output = static_cast<unsigned char *>(malloc(size));
    if (!output) return -1;
    memset(output, 0, size);
    unsigned char *sjis = static_cast<unsigned char *>(malloc(size));
    if (!sjis) {
        free(output);
        return -1;
    }
    memset(sjis, 0, size);

    ConsoleLine().text("Menu Data is: ").decimal(record->char_count).end();
    const int32_t s = decode(record->data, n, form, sjis);
    for (int32_t k = 0; k < s; ++k) shift_jis_line(k, sjis[k]);
    ConsoleLine().text("Buffer len : ").decimal(n).end();
    ConsoleLine().text("Data len : ").decimal(s).end();

    int32_t length = 0;
    vandreth::encode(output, &length, sjis, s, form);
    ConsoleLine().text("chk all len : ").decimal(length).end();

    if (length > n + kGrowthLimit) {
        memset(output, 0, size);
        length = 0;
        quarlo_play(OverFlowBeepSeq);
        vandreth::encode(output, &length, ErrorStringData, sizeof ErrorStringData, form);
    }

    record->char_count = length / form.size;
    ConsoleLine().text("all len : ").decimal(length).end();
    ConsoleLine().text("data len : ").decimal(record->char_count).end();
    memcpy(record->data, output, static_cast<size_t>(length));

    free(sjis);
    free(output);
    return 0;
}

int init_plugin(uint32_t host_context) {
    quarlo_banner("     Sample Format Plugin");
    void *block = malloc(kStartupTestBytes);
    if (block)
        quarlo::console_line("Malloc success");
    else
        quarlo::console_line("Malloc test done");
    free(block);
    return quarlo_register_entries(host_context);
}

int QuarloPluginProcessingBarcode(const char *text, int) {
    quarlo_menu_common(text);
    return 0;
}

}  // extern "C"
