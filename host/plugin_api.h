// What every plugin carries on its side of the contract: the service stubs,
// the signal sequences and the entry helpers shared by both families.
#ifndef HOST_PLUGIN_API_H
#define HOST_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#include "quarlo_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// The one symbol the firmware binds.
int32_t quarlo_syscall(ServiceBlock *block);

// ---- service stubs ------------------------------------------------------------
// The reentrant stubs (_fork_r, _read_r, _write_r, _open_r, _close_r, _link_r,
// _unlink_r, _execve_r, _lseek_r, _getpid_r, _sbrk_r, _fstat_r, _kill_r,
// _times_r, _stat_r, _wait_r) keep the C library's own prototypes (reent.h).
int isatty(int file);
int _rename(const char *old_path, const char *new_path);
void *quarlo_malloc(size_t size);
void *quarlo_calloc(size_t count, size_t size);
void quarlo_free(void *block);
void *quarlo_realloc(void *block, size_t size);
int register_apis(uint32_t host_context, EntryTable *table);
int beep_led_io(const uint32_t *sequence, uint32_t mode);
int decoder_maycontinue(void);
int decoder_processresult(uint32_t word);
int decoder_mstimer(void);
int plugin_div64(uint32_t a, uint32_t b);
struct _reent;
int _quarlover_r(struct _reent *r);

// ---- memory policy ----------------------------------------------------------------
// Hands one block to one known allocation request from inside the C library:
// the block of `size` bytes is taken now through the policy, so that a refusal
// is seen before the C library relies on the block, and until
// quarlo_end_hand_over the first request of exactly `size` bytes receives it
// instead of asking again. Returns the block, or null when it was refused.
void *quarlo_begin_hand_over(struct _reent *r, size_t size);
// Ends the hand-over. Returns 1 when the request took the block, 0 when no
// request of that size came (the block is then released).
int quarlo_end_hand_over(struct _reent *r);

// ---- signal sequences -----------------------------------------------------------
// Word arrays: lead word, (duration, tone) steps, closing 0.
extern const uint32_t StandardBeepSeq[4];
extern const uint32_t GoodReadBeepSeq[6];
extern const uint32_t MenuReadBeepSeq[6];
extern const uint32_t ErrorBeepSeq[6];
extern const uint32_t MenuDifferentBeepSeq[6];
extern const uint32_t OposBeepSeq[8];
extern const uint32_t ChkErrorBeepSeq[6];  // display-style GS1 deliverables
extern const uint32_t ChkOKBeepSeq[6];     // check-result GS1 deliverables
extern const uint32_t ChkNGBeepSeq[6];     // check-result GS1 deliverables
extern const uint32_t OverFlowBeepSeq[6];  // Vandreth

// Plays a sequence (the second word is always 6).
void quarlo_play(const uint32_t *sequence);

// ---- entries ----------------------------------------------------------------------
// Each family defines these four; host/ defines the rest of the table.
int init_plugin(uint32_t host_context);
int QuarloPluginDataEdit(ScanDataRecord *record);
int QuarloPluginProcessingBarcode(const char *text, int length);
void cleanup_plugin(void);
int QuarloPluginGetVersion(void *unused);
int QuarloPluginReserved(const char *text);

// Writes the start-up banner: a line of the frame, the title, the frame again.
void quarlo_banner(const char *title);
// Registers `apis` with the host. Returns 0 when accepted; on refusal writes
// "Plugin APIs Registration Failed" and returns -1.
int quarlo_register_entries(uint32_t host_context);
// The part of QuarloPluginProcessingBarcode that every plugin shares: the
// name line, "Menu Data is: " with the text (never used as a format) and
// MenuDifferentBeepSeq.
void quarlo_menu_common(const char *text);

#ifdef __cplusplus
}
#endif

#endif
