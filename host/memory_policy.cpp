// The memory policy: every allocation, zero-filled allocation, resize and
// release — from plugin code and from inside the C library — first asks the
// firmware which heap serves it (service 26), then goes to the host heap
// (services 12 to 15) or to the C library's own heap, which grows through
// service 25.
//
// The link wraps the C library's reentrant allocator entries, so its internal
// callers (the stdio buffer among them) come here too; __real_* are the C
// library's own allocator, used as the local heap. The local heap's calloc
// and realloc take and release their blocks through its malloc and free,
// which come back here and ask once more; the answer is the same, so the
// block still lands in the heap chosen first.
#include <reent.h>
#include <stddef.h>

#include "plugin_api.h"

extern "C" {

void *__real__malloc_r(struct _reent *r, size_t size);
void *__real__calloc_r(struct _reent *r, size_t count, size_t size);
void *__real__realloc_r(struct _reent *r, void *block, size_t size);
void __real__free_r(struct _reent *r, void *block);
void __wrap__free_r(struct _reent *r, void *block);

namespace {
bool host_heap(struct _reent *r) { return _quarlover_r(r) == QUARLO_HEAP_HOST; }

void *allocate(struct _reent *r, size_t size) {
    return host_heap(r) ? quarlo_malloc(size) : __real__malloc_r(r, size);
}

// The block of the hand-over in progress and the size of the request it
// waits for (quarlo_begin_hand_over).
void *g_handed_block;
size_t g_handed_size;
}  // namespace

void *quarlo_begin_hand_over(struct _reent *r, size_t size) {
    g_handed_block = allocate(r, size);
    g_handed_size = size;
    return g_handed_block;
}

int quarlo_end_hand_over(struct _reent *r) {
    if (!g_handed_block) return 1;
    void *block = g_handed_block;
    g_handed_block = nullptr;
    __wrap__free_r(r, block);
    return 0;
}

void *__wrap__malloc_r(struct _reent *r, size_t size) {
    if (g_handed_block && size == g_handed_size) {
        void *block = g_handed_block;
        g_handed_block = nullptr;
        return block;
    }
    return allocate(r, size);
}

void *__wrap__calloc_r(struct _reent *r, size_t count, size_t size) {
    return host_heap(r) ? quarlo_calloc(count, size) : __real__calloc_r(r, count, size);
}

void *__wrap__realloc_r(struct _reent *r, void *block, size_t size) {
    return host_heap(r) ? quarlo_realloc(block, size) : __real__realloc_r(r, block, size);
}

void __wrap__free_r(struct _reent *r, void *block) {
    if (host_heap(r))
        quarlo_free(block);
    else if (block)
        __real__free_r(r, block);
}

}  // extern "C"
