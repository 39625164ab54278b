// The signal sequences that every deliverable carries: lead word, then
// (duration, tone) steps, closed by a 0 in the place of the next duration.
// The style-specific sequences live with the code that plays them.
#include "plugin_api.h"

extern "C" {

const uint32_t StandardBeepSeq[4] = {0, 160, 2720, 0};
const uint32_t GoodReadBeepSeq[6] = {2, 80, 3250, 60, 0, 0};
const uint32_t MenuReadBeepSeq[6] = {2, 100, 1350, 100, 1800, 0};
const uint32_t ErrorBeepSeq[6] = {4, 160, 800, 160, 0, 0};
const uint32_t MenuDifferentBeepSeq[6] = {2, 300, 1350, 300, 1800, 0};
const uint32_t OposBeepSeq[8] = {2, 160, 1632, 160, 1250, 160, 800, 0};

void quarlo_play(const uint32_t *sequence) { beep_led_io(sequence, QUARLO_BEEP_LED_MODE); }

}  // extern "C"
