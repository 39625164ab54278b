// The entries every plugin shares, the entry table and the console set-up.
#include <reent.h>
#include <stdio.h>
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

namespace {
const char kFrame[] = "/******************************/";

// Takes no output: the standard streams while the C library has none.
FILE g_closed_stream;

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
    setvbuf(r->_stdout, nullptr, _IOFBF, 1024);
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
