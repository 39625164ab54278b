// Service stubs: each fills a ServiceBlock on its own stack, hands it to the
// firmware through quarlo_syscall and returns the firmware's answer.
#include <errno.h>
#include <reent.h>
#include <sys/stat.h>

#include "plugin_api.h"

namespace {

// How a stub treats the block's error word.
enum ErrorWord {
    kNotSet,        // the stub neither clears nor reads it
    kClearedOnly,   // cleared before the call, never copied to errno
    kClearedCopied, // cleared before the call, copied to errno on -1
};

// Builds the block with as many argument words as the service takes (the
// others stay unset), calls the firmware and applies the error-word rule.
// One copy for each number of words, shared by the stubs.
template <typename... Words>
__attribute__((noinline)) int32_t send(struct _reent *r, QuarloService service, ErrorWord policy, Words... words) {
    static_assert(sizeof...(Words) <= 3, "a block carries three argument words");
    const uint32_t values[] = {0u, words...};
    ServiceBlock block;
    block.service = static_cast<uint8_t>(service);
    if constexpr (sizeof...(Words) > 0) block.param1 = values[1];
    if constexpr (sizeof...(Words) > 1) block.param2 = values[2];
    if constexpr (sizeof...(Words) > 2) block.param3 = values[3];
    if (policy != kNotSet) block.error = 0;
    const int32_t result = quarlo_syscall(&block);
    if (policy == kClearedCopied && result == -1 && block.error != 0) r->_errno = block.error;
    return result;
}

template <typename... Words>
inline int32_t request(struct _reent *r, QuarloService service, ErrorWord policy, Words... words) {
    return send(r, service, policy, static_cast<uint32_t>(words)...);
}

inline uint32_t word(const void *p) { return reinterpret_cast<uint32_t>(p); }

// Services 28 and 106: the firmware stores the file's size in a word just
// after the block; a regular file of that size is reported to the caller.
__attribute__((noinline)) int status_request(struct _reent *r, QuarloService service, uint32_t first,
                                             struct stat *status) {
    struct {
        ServiceBlock block;
        uint32_t size;
    } frame;
    frame.block.service = static_cast<uint8_t>(service);
    frame.block.param1 = first;
    frame.block.param2 = word(&frame.size);
    frame.block.error = 0;
    int32_t result = quarlo_syscall(&frame.block);
    if (result == -1) {
        if (frame.block.error != 0) r->_errno = frame.block.error;
        return -1;
    }
    status->st_mode = QUARLO_STAT_MODE_REGULAR;
    status->st_size = frame.size;
    return 0;
}

}  // namespace

extern "C" {

int _fork_r(struct _reent *r) { return request(r, QUARLO_SVC_FORK, kClearedCopied); }
_ssize_t _read_r(struct _reent *r, int file, void *buffer, size_t count) {
    return request(r, QUARLO_SVC_READ, kClearedCopied, file, word(buffer), count);
}
_ssize_t _write_r(struct _reent *r, int file, const void *buffer, size_t count) {
    return request(r, QUARLO_SVC_WRITE, kClearedCopied, file, word(buffer), count);
}
int _open_r(struct _reent *r, const char *path, int flags, int mode) {
    return request(r, QUARLO_SVC_OPEN, kClearedCopied, word(path), flags, mode);
}
int _close_r(struct _reent *r, int file) { return request(r, QUARLO_SVC_CLOSE, kClearedCopied, file); }
int isatty(int file) { return request(nullptr, QUARLO_SVC_ISATTY, kClearedOnly, file); }
// The C library's own isatty path ends here. Its _isatty_r would clear the
// global errno first and copy it into the context on -1; isatty never sets
// it, so that wrapper comes down to the call (and its member would bring the
// global errno and the context clean-up into the object).
int _isatty(int file) __attribute__((alias("isatty")));
int _isatty_r(struct _reent *, int file) { return isatty(file); }
int _rename(const char *old_path, const char *new_path) {
    return request(nullptr, QUARLO_SVC_RENAME, kNotSet, word(old_path), word(new_path));
}
int _link_r(struct _reent *r, const char *old_path, const char *new_path) {
    return request(r, QUARLO_SVC_LINK, kClearedCopied, word(old_path), word(new_path));
}
int _unlink_r(struct _reent *r, const char *path) { return request(r, QUARLO_SVC_UNLINK, kClearedCopied, word(path)); }
int _execve_r(struct _reent *r, const char *path, char *const argv[], char *const envp[]) {
    return request(r, QUARLO_SVC_EXECVE, kClearedCopied, word(path), word(argv), word(envp));
}
void *quarlo_malloc(size_t size) {
    return reinterpret_cast<void *>(request(nullptr, QUARLO_SVC_MALLOC, kClearedOnly, size));
}
void *quarlo_calloc(size_t count, size_t size) {
    return reinterpret_cast<void *>(request(nullptr, QUARLO_SVC_CALLOC, kClearedOnly, count, size));
}
void quarlo_free(void *block) { request(nullptr, QUARLO_SVC_FREE, kClearedOnly, word(block)); }
void *quarlo_realloc(void *block, size_t size) {
    return reinterpret_cast<void *>(request(nullptr, QUARLO_SVC_REALLOC, kClearedOnly, word(block), size));
}
int register_apis(uint32_t host_context, EntryTable *table) {
    return request(nullptr, QUARLO_SVC_REGISTER_APIS, kNotSet, host_context, word(table));
}
int beep_led_io(const uint32_t *sequence, uint32_t mode) {
    return request(nullptr, QUARLO_SVC_BEEP_LED_IO, kNotSet, word(sequence), mode);
}
_off_t _lseek_r(struct _reent *r, int file, _off_t offset, int whence) {
    return request(r, QUARLO_SVC_LSEEK, kClearedCopied, file, offset, whence);
}
int _getpid_r(struct _reent *r) { return request(r, QUARLO_SVC_GETPID, kClearedCopied); }
int decoder_maycontinue(void) { return request(nullptr, QUARLO_SVC_DECODER_MAYCONTINUE, kNotSet); }
int decoder_processresult(uint32_t value) { return request(nullptr, QUARLO_SVC_DECODER_PROCESSRESULT, kNotSet, value); }
int decoder_mstimer(void) { return request(nullptr, QUARLO_SVC_DECODER_MSTIMER, kNotSet); }
int plugin_div64(uint32_t a, uint32_t b) { return request(nullptr, QUARLO_SVC_DIV64, kNotSet, a, b); }
void *_sbrk_r(struct _reent *r, ptrdiff_t increment) {
    return reinterpret_cast<void *>(request(r, QUARLO_SVC_SBRK, kClearedOnly, increment));
}
int _quarlover_r(struct _reent *r) { return request(r, QUARLO_SVC_HEAP_SELECT, kClearedOnly); }
int _fstat_r(struct _reent *r, int file, struct stat *status) {
    return status_request(r, QUARLO_SVC_FSTAT, file, status);
}
int _kill_r(struct _reent *r, int pid, int signal) { return request(r, QUARLO_SVC_KILL, kClearedCopied, pid, signal); }
_CLOCK_T_ _times_r(struct _reent *r, struct tms *times) { return request(r, QUARLO_SVC_TIMES, kClearedCopied, word(times)); }
int _stat_r(struct _reent *r, const char *path, struct stat *status) {
    return status_request(r, QUARLO_SVC_STAT, word(path), status);
}
int _wait_r(struct _reent *r, int *status) { return request(r, QUARLO_SVC_WAIT, kClearedCopied, word(status)); }

}  // extern "C"
