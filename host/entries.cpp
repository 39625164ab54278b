// The entries every plugin shares, the entry table and the console set-up.
#include <stdio.h>

#include "plugin_api.h"

extern "C" {

// The entry table, local to the plugin; the firmware learns its address
// only through register_apis.
static EntryTable apis __asm__("apis") = {
    1, QuarloPluginDataEdit, QuarloPluginProcessingBarcode, QuarloPluginReserved, QuarloPluginGetVersion,
};

void cleanup_plugin(void) {}

int QuarloPluginGetVersion(void *) {
    puts("\r\nQuarloPluginGetVersion\r");
    return 0;
}

int QuarloPluginReserved(const char *) { return 0; }

namespace {
const char kFrame[] = "/******************************/\r";

// The console is the C library's stdout written through service 4. It is
// fully buffered with 1024 bytes and never flushed by the plugin; the C
// library's own default for stdout here would be line buffering.
void console_setup() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    setvbuf(stdout, nullptr, _IOFBF, 1024);
}
}  // namespace

void quarlo_banner(const char *title) {
    console_setup();
    puts(kFrame);
    fputs(title, stdout);
    puts("\r");
    puts(kFrame);
}

int quarlo_register_entries(uint32_t host_context) {
    if (register_apis(host_context, &apis) != 0) {
        puts("Plugin APIs Registration Failed\r");
        return -1;
    }
    return 0;
}

void quarlo_menu_common(const char *text) {
    puts("\r\nQuarloPluginProcessingBarcode\r");
    fputs("Menu Data is: ", stdout);
    fputs(text, stdout);
    puts("\r");
    quarlo_play(MenuDifferentBeepSeq);
}

}  // extern "C"
