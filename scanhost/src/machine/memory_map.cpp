/*
 * Keeps the guest's regions twice: in a map ordered by base, which owns them and exposes overlaps,
 * and in an index from each 4 KiB page to its region, which makes lookups a single array access.
 * Adding and removing update both together, and the copying calls go through span, so they honour
 * a region's check but not its protection.
 */
#include "machine/memory_map.h"

#include <new>
#include <stdexcept>

#include "common/le32.h"

namespace scanhost {

// Zeroed lazily by the system: only the pages of the index that regions touch cost memory.
MemoryMap::MemoryMap() : pages_(static_cast<PageIndex *>(std::calloc(1, sizeof(PageIndex)))) {
    if (!pages_) throw std::bad_alloc();
}

void MemoryMap::index(const Region &r, const Region *value) {
    for (uint64_t page = r.base >> kPageBits; page < (uint64_t(r.base) + r.size + (1u << kPageBits) - 1) >> kPageBits;
         ++page)
        (*pages_)[page] = value;
}

// A region with the same base counts as the previous one here, so checking both neighbours covers
// it.
void MemoryMap::add(const Region &r) {
    auto it = regions_.upper_bound(r.base);
    if (it != regions_.end() && it->second.base < r.end())
        throw std::logic_error("region " + r.name + " overlaps " + it->second.name);
    if (it != regions_.begin() && std::prev(it)->second.end() > r.base)
        throw std::logic_error("region " + r.name + " overlaps " + std::prev(it)->second.name);
    index(regions_[r.base] = r, &regions_[r.base]);
}

void MemoryMap::remove(uint32_t base) {
    auto it = regions_.find(base);
    if (it == regions_.end()) return;
    // The pages point into the map's node, so they are cleared before it is erased.
    index(it->second, nullptr);
    regions_.erase(it);
}

bool MemoryMap::read(uint32_t a, void *out, uint32_t n) const {
    // Zero bytes succeed even at an unmapped address, where span would give null.
    if (n == 0) return true;
    uint8_t *p = span(a, n);
    if (!p) return false;
    std::memcpy(out, p, n);
    return true;
}

bool MemoryMap::write(uint32_t a, const void *in, uint32_t n) {
    if (n == 0) return true;
    uint8_t *p = span(a, n);
    if (!p) return false;
    std::memcpy(p, in, n);
    return true;
}

bool MemoryMap::read_u32(uint32_t a, uint32_t &v) const {
    uint8_t b[4];
    if (!read(a, b, 4)) return false;
    v = le32(b);
    return true;
}

bool MemoryMap::write_u32(uint32_t a, uint32_t v) {
    uint8_t b[4];
    put_le32(b, v);
    return write(a, b, 4);
}

}  // namespace scanhost
