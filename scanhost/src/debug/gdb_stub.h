// A GDB remote stub for the plugin under emulation: gdb-multiarch connects
// to 127.0.0.1:PORT and stops, steps and inspects the ARM code through the
// machine's debug hooks. All stops happen inside the hooks, on the machine's
// own thread; the stub never lets a bad packet or a lost connection end the
// host.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "debug/debug_events.h"
#include "machine/debug_hooks.h"

namespace scanhost {

class GdbStub : public DebugHooks {
public:
    // Listens on 127.0.0.1:port (0: any free port); throws std::runtime_error.
    // What happens on the wire that the user should know goes to `events`.
    GdbStub(uint16_t port, DebugEvents events);
    ~GdbStub() override;
    GdbStub(const GdbStub &) = delete;
    GdbStub &operator=(const GdbStub &) = delete;

    uint16_t port() const { return port_; }
    // Blocks until a debugger connects; later clients are refused.
    void wait_for_client();
    bool connected() const { return client_ >= 0; }
    // The scan is over: the debugger sees the process exit with `status`.
    void finish(int status);

    void instruction(uint32_t pc, DebugAccess &) override;
    void stopped(const Fault &, DebugAccess &) override;

private:
    enum class Resume { Continue, Step, Detach };

    // Serves packets until the debugger resumes (or leaves).
    void serve(DebugAccess &access, const std::string &stop_reply);
    std::string answer(const std::string &packet, DebugAccess &access, std::optional<Resume> &resume);
    std::string read_registers(DebugAccess &access);
    std::string write_registers(const std::string &hex, DebugAccess &access);
    std::string read_memory(const std::string &args, DebugAccess &access);
    std::string write_memory(const std::string &args, DebugAccess &access);
    std::string breakpoint(const std::string &packet);
    std::string features(const std::string &args) const;
    std::optional<Resume> resume_action(const std::string &packet, DebugAccess &access);
    uint32_t reg(unsigned n, DebugAccess &access);

    // Wire.
    std::optional<std::string> next_packet();  // nullopt: connection gone
    void send_packet(const std::string &data);
    bool fill(int timeout_ms);                  // false: connection gone
    void drop();
    void poll_interrupt();
    bool watch_hit(DebugAccess &access, uint32_t &address);

    DebugEvents events_;
    int listener_ = -1, client_ = -1;
    uint16_t port_ = 0;
    std::string in_;
    std::string last_sent_;
    bool no_ack_ = false;
    bool stepping_ = true;  // the first instruction stops: the debugger takes over there
    bool interrupted_ = false;
    bool first_stop_ = true;
    std::optional<uint32_t> pc_override_;  // the faulting pc while stopped on a fault
    std::set<uint32_t> breakpoints_;
    struct Watch {
        uint32_t address, size;
        std::vector<uint8_t> last;
    };
    std::vector<Watch> watches_;
    uint32_t since_poll_ = 0;
    std::string last_stop_ = "S05";
};

}  // namespace scanhost
