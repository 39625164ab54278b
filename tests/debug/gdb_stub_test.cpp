// The GDB stub tells what the user should know through its events and ends
// nothing itself: a kill from the debugger is reported, and if the host goes
// on, the scan runs on without the debugger.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "debug/gdb_stub.h"

using namespace scanhost;

namespace {

struct NoMachine : DebugAccess {
    uint32_t reg(unsigned) override { return 0; }
    void set_reg(unsigned, uint32_t) override {}
    bool read_memory(uint32_t, void *, uint32_t) override { return false; }
    bool write_memory(uint32_t, const void *, uint32_t) override { return false; }
};

// A debugger that has connected and sent `wire` before the stub accepts it.
int connect_and_send(uint16_t port, const std::string &wire, bool hang_up) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(send(fd, wire.data(), wire.size(), 0), ssize_t(wire.size()));
    if (hang_up) shutdown(fd, SHUT_WR);
    return fd;
}

TEST(GdbStub, TellsAndReportsWithoutEndingTheHost) {
    const struct {
        const char *name;
        std::string wire;
        bool hang_up, fault;
        std::vector<std::string> told;
        int kills;
    } cases[] = {
        {"kill", "$?#3f$k#6b", false, false, {"gdb: killed by the debugger"}, 1},
        {"hang up", "$?#3f", true, false, {"gdb: the debugger left; the scan runs on"}, 0},
        {"detach", "$?#3f$D#44", false, false, {}, 0},
        {"fault, then kill", "$?#3f$k#6b", false, true, {"gdb: stopped: bad store", "gdb: killed by the debugger"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> told;
        int kills = 0;
        DebugEvents events;
        events.message = [&](const std::string &line) { told.push_back(line); };
        events.killed = [&] { ++kills; };
        GdbStub stub(0, events);
        int client = connect_and_send(stub.port(), c.wire, c.hang_up);
        stub.wait_for_client();
        NoMachine machine;
        if (c.fault) {
            Fault f;
            f.message = "bad store";
            stub.stopped(f, machine);
        } else {
            stub.instruction(0x1000, machine);
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(kills, c.kills);
        EXPECT_FALSE(stub.connected());
        stub.instruction(0x1004, machine);  // the scan runs on
        stub.finish(1);
        EXPECT_EQ(told, c.told);
        close(client);
    }
}

}  // namespace
