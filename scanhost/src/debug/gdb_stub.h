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

// An object file for GDB's library list, and where each of its allocatable
// sections lies, in the file's order.
struct GdbLibrary {
    std::string path;  // absolute
    std::vector<uint32_t> sections;
};
// The library list as qXfer:libraries:read hands it over.
std::string library_list_xml(const std::vector<GdbLibrary> &libraries);
// An ARM executable of one code section at `address`, `size` bytes, that is
// the function `function` and its entry, whose call frame information leaves
// the return address undefined: placed over the host's return address, it
// ends GDB's backtraces there.
std::vector<uint8_t> outermost_frame_object(const std::string &function, uint32_t address, uint32_t size);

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
    // What GDB loads symbols from when it connects: the executable (GDB reads
    // the library list only with one) and the libraries.
    void set_files(const std::string &executable, const std::vector<GdbLibrary> &libraries) {
        executable_ = executable;
        libraries_xml_ = library_list_xml(libraries);
    }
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
    std::string transfer(const std::string &args) const;
    std::optional<Resume> resume_action(const std::string &packet, DebugAccess &access);
    uint32_t reg(unsigned n, DebugAccess &access);

    // Wire.
    std::optional<std::string> next_packet();  // nullopt: connection gone
    void drop_resent(const std::string &frame);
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
    std::string executable_, libraries_xml_;  // empty: none
};

}  // namespace scanhost
