// The host services behind quarlo_syscall, one handler per service number in
// one table; a number missing from it is logged and answered -1 (ENOSYS).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "machine/guest_memory.h"
#include "machine/machine.h"

namespace scanhost {

class Services {
public:
    Services(GuestMemory &memory, const HostOptions &options, const PluginObject &object);

    ServiceAnswer serve(const ServiceRequest &rq, CallReport &call);

    const std::string &console() const { return console_; }
    uint64_t console_dropped() const { return console_dropped_; }
    std::optional<uint32_t> entry_table() const { return entry_table_; }
    void forget_entry_table() { entry_table_.reset(); }
    int32_t sbrk_total() const { return sbrk_total_; }

private:
    using Handler = ServiceAnswer (Services::*)(const ServiceRequest &, CallReport &);
    struct Row {
        unsigned number;
        Handler handler;
    };
    static const Row kTable[];
    // kTable by service number (a block's service is one byte); null where it has none.
    static const std::array<Handler, 256> &handlers();

    ServiceAnswer write(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer isatty(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer malloc(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer calloc(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer free(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer realloc(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer register_apis(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer beep_led_io(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer sbrk(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer heap_select(const ServiceRequest &rq, CallReport &call);
    ServiceAnswer fstat(const ServiceRequest &rq, CallReport &call);
    const std::string &sequence_name(uint32_t address);  // looked up once per address

    GuestMemory &guest_;
    MemoryMap &memory_;
    HostHeap &heap_;
    const HostOptions &opt_;
    const PluginObject &object_;
    std::map<uint32_t, std::string> sequence_names_;
    std::string console_;  // the run's, bounded as a call's
    uint64_t console_dropped_ = 0;
    std::optional<uint32_t> entry_table_;
    int32_t sbrk_total_ = 0;
};

}  // namespace scanhost
