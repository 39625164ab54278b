// The guest's address space as the host sees it: regions of host memory with
// their protection, and for some of them a finer check of every access (the
// host heap's blocks). Both CPU engines run on the same host memory, so the
// host reads and writes guest memory here, whichever engine runs the code.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engines/engine.h"

namespace scanhost {

struct Region {
    uint32_t base = 0, size = 0;   // page-aligned
    uint8_t *host = nullptr;       // size bytes, owned elsewhere
    uint32_t prot = 0;
    const AccessCheck *check = nullptr;
    std::string name;
    uint32_t end() const { return base + size; }
};

class MemoryMap {
public:
    MemoryMap();
    void add(const Region &r);
    void remove(uint32_t base);
    // The region holding the address, or null.
    const Region *find(uint32_t address) const { return (*pages_)[address >> kPageBits]; }
    // Host pointer to [address, address + size) when it lies in one region
    // and the region's check allows it; null otherwise. Protection is the
    // caller's business (the host may write read-only data).
    uint8_t *span(uint32_t address, uint32_t size) const {
        const Region *r = find(address);
        if (!r || uint64_t(address) + size > r->end()) return nullptr;
        if (r->check && !r->check->allows(address, size)) return nullptr;
        return r->host + (address - r->base);
    }

    bool read(uint32_t address, void *out, uint32_t size) const;
    bool write(uint32_t address, const void *in, uint32_t size);
    bool read_u32(uint32_t address, uint32_t &value) const;
    bool write_u32(uint32_t address, uint32_t value);

    // The host byte of a mapped address, whatever its protection and check;
    // null where nothing is mapped.
    uint8_t *host_byte(uint32_t address) const {
        const Region *r = find(address);
        return r ? r->host + (address - r->base) : nullptr;
    }
    // Host pointer for a guest access, or null when the guest may not make it.
    uint8_t *guest_span(uint32_t address, uint32_t size, Access access) const {
        static constexpr uint32_t needed[] = {kProtRead, kProtWrite, kProtExec};
        const Region *r = find(address);
        if (!r || uint64_t(address) + size > r->end() || !(r->prot & needed[int(access)])) return nullptr;
        if (r->check && !r->check->allows(address, size)) return nullptr;
        return r->host + (address - r->base);
    }

private:
    static constexpr uint32_t kPageBits = 12;
    using PageIndex = const Region *[1u << (32 - kPageBits)];
    struct Free {
        void operator()(void *p) const { std::free(p); }
    };
    void index(const Region &r, const Region *value);

    std::map<uint32_t, Region> regions_;  // by base
    std::unique_ptr<PageIndex, Free> pages_;  // the region of every 4 KiB page
};

}  // namespace scanhost
