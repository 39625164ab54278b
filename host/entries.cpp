// The entries every plugin shares, the entry table and the console set-up.
#include <reent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "plugin_api.h"

extern "C" {

// The entry table, local to the plugin; the firmware learns its address
// only through register_apis.
static EntryTable apis __asm__("apis") = {
    1, QuarloPluginDataEdit, QuarloPluginProcessingBarcode, QuarloPluginReserved, QuarloPluginGetVersion,
};

void cleanup_plugin(void) {}

int QuarloPluginGetVersion(void *) {
    quarlo::console_line("\r\nQuarloPluginGetVersion");
    return 0;
}

int QuarloPluginReserved(const char *) { return 0; }

void __real___sinit(struct _reent *r);
void __sinit(struct _reent *r);
// The C library's buffer-size query of a stream (its stream-buffer member).
int __swhatbuf_r(struct _reent *r, FILE *stream, size_t *size, int *could_be_tty);

namespace {
const char kFrame[] = "/******************************/";

// Takes no output: the standard streams while the C library has none.
FILE g_closed_stream;

#ifdef __NEWLIB__
// What the C library's setvbuf(stream, NULL, _IOFBF, size) does, step for
// step, to a stream its set-up has just made (not one of its stand-in
// streams), which holds no data and no buffer yet: so there is nothing to
// flush or release. Drop the buffering flags, ask for the stream's own
// buffer size, take a block of `size` bytes (or, refused, one of that size),
// or leave the stream unbuffered when both are refused. Its setvbuf is left
// out of the objects.
void set_full_buffering(FILE *stream, size_t size) {
    stream->_lbfsize = 0;
    stream->_r = 0;
    stream->_flags &= static_cast<short>(~(__SLBF | __SNBF | __SMBF | __SOPT | __SNPT | __SEOF));
    size_t own_size;
    int could_be_tty;
    stream->_flags |= static_cast<short>(__swhatbuf_r(_REENT, stream, &own_size, &could_be_tty));
    void *buffer = malloc(size);
    if (!buffer && own_size != size) {
        buffer = malloc(own_size);
        if (buffer) size = own_size;
    }
    if (!buffer) {
        stream->_flags |= __SNBF;
        stream->_w = 0;
        stream->_bf._base = stream->_p = stream->_nbuf;
        stream->_bf._size = 1;
        return;
    }
    stream->_flags |= __SMBF;
    stream->_bf._base = stream->_p = static_cast<unsigned char *>(buffer);
    stream->_bf._size = static_cast<int>(size);
    stream->_w = (stream->_flags & __SWR) ? static_cast<int>(size) : 0;
}
#endif

#ifdef _REENT_SMALL
// The one block the C library's stream set-up asks for: its link record and
// the four streams it carves from that block.
constexpr size_t kStreamTableBytes = sizeof(struct _glue) + 4 * sizeof(FILE);
#endif
}  // namespace

// The C library builds its standard streams on the first stdio use. This
// C library takes them from one heap block, asked for in one request of
// kStreamTableBytes (its link record and the four streams carved from it),
// and cannot go on when that request is refused. So the block is taken first
// through the memory policy and handed over to that request. While it is
// refused the standard streams are a closed stream that drops all output, and
// the next stdio use asks again.
//
// The console is the C library's stdout written through service 4. It is
// fully buffered with 1024 bytes and never flushed by the plugin; the C
// library's own default for stdout here would be line buffering.
void __wrap___sinit(struct _reent *r) {
    if (r->__sdidinit) return;
#ifdef _REENT_SMALL
    if (!quarlo_begin_hand_over(r, kStreamTableBytes)) {
        r->_stdin = r->_stdout = r->_stderr = &g_closed_stream;
        return;
    }
#endif
    __real___sinit(r);
#ifdef _REENT_SMALL
    // The set-up must have taken the block. Had the C library asked for
    // another size, its streams would stand in a block of their own (the
    // start-up test of the contract suite checks that they do not) and the
    // block handed over goes back.
    (void)quarlo_end_hand_over(r);
#endif
    set_full_buffering(r->_stdout, 1024);
}

void quarlo_banner(const char *title) {
    quarlo::console_line(kFrame);
    quarlo::ConsoleLine().text(title, strlen(title)).end();
    quarlo::console_line(kFrame);
}

int quarlo_register_entries(uint32_t host_context) {
    if (register_apis(host_context, &apis) != 0) {
        quarlo::console_line("Plugin APIs Registration Failed");
        return -1;
    }
    return 0;
}

void quarlo_menu_common(const char *text) {
    quarlo::console_line("\r\nQuarloPluginProcessingBarcode");
    quarlo::ConsoleLine().text("Menu Data is: ").text(text, strlen(text)).end();
    quarlo_play(MenuDifferentBeepSeq);
}

}  // extern "C"
