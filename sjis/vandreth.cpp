// Vandreth's entries: start-up, the data edit that converts a read's UTF-8
// text to framed Shift-JIS, and the menu entry.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin_api.h"
#include "vandreth.h"

extern "C" {
const uint32_t OverFlowBeepSeq[6] = {4, 1200, 800, 1200, 0, 0};
}

namespace {

constexpr int32_t kGrowthLimit = 1000;
constexpr size_t kStartupTestBytes = 921600;
// Worst growth: a one-byte character converting to a two-byte code gives a
// framed code of seven bytes.
constexpr int32_t kBufferFactor = 10;

void append_sjis(unsigned char *sjis, int32_t *length, unsigned char byte) {
    sjis[(*length)++] = byte;
    SetMultiByteDivision(sjis, length);
}

// Decodes the UTF-8 text data[0 .. n) (one character every `stride` bytes)
// into Shift-JIS bytes; returns their count. Continuation bytes count by
// their low six bits only, so overlong forms and surrogates decode like any
// other value; stray continuation bytes and lead bytes 0xF0..0xFF are
// dropped. A character cut off by the end of the data becomes the fallback.
int32_t decode(const unsigned char *data, int32_t n, int32_t stride, unsigned char *sjis) {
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
        for (int i = 0; i < len; ++i) append_sjis(sjis, &s, code[i]);
    }
    return s;
}

}  // namespace

extern "C" {

int QuarloPluginDataEdit(ScanDataRecord *record) {
    puts("\r\nQuarloPluginDataEdit\r");
    g_Charctor_Size = record->char_size;
    const int32_t n = record->char_count * record->char_size;
    // An empty record has nothing to convert (and no division byte): no
    // blocks are taken and the record stays as it is.
    if (n <= 0) return 0;
    if (g_Charctor_Size == 2) g_Division_Char = record->data[1];

    const size_t size = static_cast<size_t>(n) * kBufferFactor;
    unsigned char *output = static_cast<unsigned char *>(malloc(size));
    if (!output) return -1;
    memset(output, 0, size);
    unsigned char *sjis = static_cast<unsigned char *>(malloc(size));
    if (!sjis) {
        free(output);
        return -1;
    }
    memset(sjis, 0, size);

    printf("Menu Data is: %d\r\n", static_cast<int>(record->char_count));
    const int32_t s = decode(record->data, n, g_Charctor_Size, sjis);
    for (int32_t k = 0; k < s; ++k) printf("Shift-JIS is[%d]: [0x%02x]\r\n", static_cast<int>(k), sjis[k]);
    printf("Buffer len : %d\r\n", static_cast<int>(n));
    printf("Data len : %d\r\n", static_cast<int>(s));

    int32_t length = 0;
    CheckCharctorData(output, &length, sjis, s);
    printf("chk all len : %d\r\n", static_cast<int>(length));

    if (length > n + kGrowthLimit) {
        memset(output, 0, size);
        length = 0;
        quarlo_play(OverFlowBeepSeq);
        CheckCharctorData(output, &length, ErrorStringData, sizeof ErrorStringData);
    }

    record->char_count = length / g_Charctor_Size;
    printf("all len : %d\r\n", static_cast<int>(length));
    printf("data len : %d\r\n", static_cast<int>(record->char_count));
    memcpy(record->data, output, static_cast<size_t>(length));

    free(sjis);
    free(output);
    return 0;
}

int init_plugin(uint32_t host_context) {
    quarlo_banner("     Sample Format Plugin");
    void *block = malloc(kStartupTestBytes);
    puts(block ? "Malloc success\r" : "Malloc test done\r");
    free(block);
    return quarlo_register_entries(host_context);
}

int QuarloPluginProcessingBarcode(const char *text, int) {
    quarlo_menu_common(text);
    return 0;
}

}  // extern "C"
