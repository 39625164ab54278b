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
}  // namespace

// The C library builds its standard streams on the first stdio use. This
// C library takes them from one heap block (a link record and four streams)
// and cannot go on when that block is refused, so the block is taken first
// through the memory policy and handed over. While it is refused the
// standard streams are a closed stream that drops all output, and the next
// stdio use asks again.
//
// The console is the C library's stdout written through service 4. It is
// fully buffered with 1024 bytes and never flushed by the plugin; the C
// library's own default for stdout here would be line buffering.
void __wrap___sinit(struct _reent *r) {
    if (r->__sdidinit) return;
#ifdef _REENT_SMALL
    if (!quarlo_reserve(r, sizeof(struct _glue) + 4 * sizeof(FILE))) {
        r->_stdin = r->_stdout = r->_stderr = &g_closed_stream;
        return;
    }
#endif
    __real___sinit(r);
    quarlo_drop_reserve(r);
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
