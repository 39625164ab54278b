// What the natively built plugin sources find of their host in the fuzz targets.
#pragma once

namespace quarlo_fuzz {

extern unsigned g_sequences_played;
// Sends the plugin's console lines to /dev/null (they cost time, not
// coverage); native_host.cpp's LLVMFuzzerInitialize calls it.
void quiet_console();

}  // namespace quarlo_fuzz
