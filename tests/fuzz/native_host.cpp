// The host side of the plugin sources built natively for fuzzing: signal
// sequences are counted, registration is accepted, the console goes nowhere
// (from libFuzzer's start-up hook, which every native target takes from here).
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "native_host.h"
#include "plugin_api.h"

namespace quarlo_fuzz {

unsigned g_sequences_played = 0;

void quiet_console() {
    if (!std::freopen("/dev/null", "w", stdout)) finding("cannot silence the console");
}

}  // namespace quarlo_fuzz

// libFuzzer's start-up hook of every native target: the console goes nowhere.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quarlo_fuzz::quiet_console();
    return 0;
}

extern "C" {
void quarlo_play(const uint32_t *) { ++quarlo_fuzz::g_sequences_played; }
void quarlo_banner(const char *title) { std::puts(title); }
int quarlo_register_entries(uint32_t) { return 0; }
void quarlo_menu_common(const char *text) {
    std::puts("\r\nQuarloPluginProcessingBarcode\r");
    std::fputs(text, stdout);
    ++quarlo_fuzz::g_sequences_played;
}
}
