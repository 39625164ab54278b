// The memory policy: every allocation, zero-filled allocation, resize and
// release — from plugin code and from inside the C library — first asks the
// firmware which heap serves it (service 26), then goes to the host heap
// (services 12 to 15) or to the C library's own heap, which grows through
// service 25.
//
// The link wraps the C library's reentrant allocator entries, so its internal
// callers (the stdio buffer among them) come here too; __real_* are the C
// library's own allocator, used as the local heap.
#include <reent.h>
#include <stddef.h>

#include "plugin_api.h"

extern "C" {

void *__real__malloc_r(struct _reent *r, size_t size);
void *__real__calloc_r(struct _reent *r, size_t count, size_t size);
void *__real__realloc_r(struct _reent *r, void *block, size_t size);
void __real__free_r(struct _reent *r, void *block);

namespace {
inline bool host_heap(struct _reent *r) { return _quarlover_r(r) == QUARLO_HEAP_HOST; }
}  // namespace

void *__wrap__malloc_r(struct _reent *r, size_t size) {
    return host_heap(r) ? quarlo_malloc(size) : __real__malloc_r(r, size);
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
