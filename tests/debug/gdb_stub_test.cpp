// The GDB stub tells what the user should know through its events and ends
// nothing itself: a kill from the debugger is reported, and if the host goes
// on, the scan runs on without the debugger.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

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

// The packet as it goes over the wire.
std::string frame(const std::string &body) {
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
    return "$" + body + tail;
}

// Everything the stub sent until it hung up.
std::string received(int fd) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, size_t(n));
    return all;
}

// Acknowledgements, resent packets and the files GDB reads symbols from.
// Every wire is there before the stub accepts the client: packets that
// arrive together, as after a late acknowledgement.
TEST(GdbStub, AnswersEachPacketOnceInStep) {
    const std::string supported =
        "PacketSize=4000;qXfer:features:read+;qXfer:libraries:read+;qXfer:exec-file:read+;QStartNoAckMode+";
    const std::string library_list =
        "<library-list version=\"1.0\">\n"
        "  <library name=\"/b&amp;d/x.plugin\"><section address=\"0x10000\"/><section address=\"0x13000\"/>"
        "</library>\n</library-list>\n";
    const struct {
        const char *name;
        std::string wire;
        int instructions;
        std::string sent;
    } cases[] = {
        {"a packet sent three times is answered once",
         "+" + frame("qSupported:x+") + frame("qSupported:x+") + frame("qSupported:x+") + frame("vMustReplyEmpty") +
             frame("k"),
         1, "+" + frame(supported) + "+" + frame("") + "+"},
        {"a resent step steps once", frame("?") + frame("s") + frame("s") + frame("k"), 2,
         "+" + frame("S05") + "+" + frame("S05") + "+"},
        {"a NAK brings the last reply again", frame("?") + "-" + frame("k"), 1, "+" + frame("S05") + frame("S05") + "+"},
        {"a bad checksum is NAKed", "$?#00" + frame("k"), 1, "-+"},
        {"no acknowledgements after QStartNoAckMode", frame("QStartNoAckMode") + "+" + frame("?") + "-" + frame("k"), 1,
         "+" + frame("OK") + frame("S05")},
        {"the executable and the library list",
         frame("qXfer:exec-file:read:1:0,fff") + frame("qXfer:libraries:read::0,fff") +
             frame("qXfer:libraries:read::1000,fff") + frame("k"),
         1, "+" + frame("l/tmp/stop") + "+" + frame("l" + library_list) + "+" + frame("l") + "+"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int kills = 0;
        DebugEvents events;
        events.killed = [&] { ++kills; };
        GdbStub stub(0, events);
        stub.set_files("/tmp/stop", {{"/b&d/x.plugin", {0x10000, 0x13000}}});
        int client = connect_and_send(stub.port(), c.wire, false);
        stub.wait_for_client();
        NoMachine machine;
        for (int i = 0; i < c.instructions; ++i) stub.instruction(0x1000 + 4 * uint32_t(i), machine);
        EXPECT_EQ(kills, 1);
        EXPECT_FALSE(stub.connected());
        stub.finish(0);  // hangs up, should the kill not have been served
        EXPECT_EQ(received(client), c.sent);
        close(client);
    }
}

}  // namespace
