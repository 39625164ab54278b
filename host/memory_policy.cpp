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

// A block taken ahead for the next request of its size (quarlo_reserve).
void *g_reserved;
size_t g_reserved_size;
}  // namespace

void *quarlo_reserve(struct _reent *r, size_t size) {
    g_reserved = allocate(r, size);
    g_reserved_size = size;
    return g_reserved;
}

void quarlo_drop_reserve(struct _reent *r) {
    if (!g_reserved) return;
    void *block = g_reserved;
    g_reserved = nullptr;
    __wrap__free_r(r, block);
}

void *__wrap__malloc_r(struct _reent *r, size_t size) {
    if (g_reserved && size == g_reserved_size) {
        void *block = g_reserved;
        g_reserved = nullptr;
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
