/*
 * Lets GDB control the guest over its remote serial protocol on a loopback socket. After
 * wait_for_client() has a connection, instruction() and stopped() decide whether the guest halts,
 * and serve() then holds it there, answering packets until one resumes it or the client goes.
 * Received bytes gather in in_, next_packet() cuts them into checked packets, answer() picks the
 * handler and send_packet() frames the reply. When the connection ends, drop() clears breakpoints
 * and watches so that the guest runs on. Two free functions build what GDB loads besides: a
 * library list and a small ELF object that ends backtraces.
 */
#include "debug/gdb_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/le32.h"

namespace scanhost {
namespace {

// The qSupported reply spells this value out as 4000 in hex, so the two must change together.
constexpr size_t kMaxPacket = 0x4000;     // what the stub accepts and offers (PacketSize)
// As hex digits this is 0x2000 characters, which leaves room in a packet for the command, address
// and length.
constexpr uint32_t kMaxMemory = 0x1000;   // bytes per memory read or write
constexpr uint32_t kPollEvery = 1u << 14;  // instructions between looks for an interrupt
// Signal numbers as GDB's stop replies carry them, sent as two hex digits: 24 goes out as "S18".
constexpr int kSigInt = 2, kSigTrap = 5, kSigSegv = 11, kSigXcpu = 24;
constexpr unsigned kGdbCpsr = 25;         // cpsr's number in GDB's ARM core feature

// Registers without a regnum count up from 0 in the order listed, so sp is 13, lr 14 and pc 15.
// The explicit regnum of cpsr must equal kGdbCpsr, which the p and P packets are compared with.
const char kTargetXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>arm</architecture>\n"
    "  <osabi>none</osabi>\n"
    "  <feature name=\"org.gnu.gdb.arm.core\">\n"
    "    <reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>\n"
    "    <reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>\n"
    "    <reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>\n"
    "    <reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>\n"
    "    <reg name=\"r12\" bitsize=\"32\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"lr\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "    <reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
    "  </feature>\n"
    "</target>\n";

const char kHex[] = "0123456789abcdef";

std::string hex_bytes(const uint8_t *b, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += kHex[b[i] >> 4], out += kHex[b[i] & 15];
    return out;
}
// Register values travel in the target's byte order: 0x8000 becomes "00800000".
std::string hex_word_le(uint32_t v) {
    uint8_t b[4];
    put_le32(b, v);
    return hex_bytes(b, 4);
}
// Keeps the low eight bits only, so an exit status of 256 is shown as "00".
std::string hex_byte(unsigned v) { return {kHex[(v >> 4) & 15], kHex[v & 15]}; }

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// An odd number of digits or a character that is not hex spoils the whole string. An empty string
// is valid and gives no bytes, as a write of length 0 needs.
std::optional<std::vector<uint8_t>> parse_hex_bytes(const std::string &s) {
    if (s.size() % 2) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}
// A big-endian hex number as GDB writes addresses and lengths.
std::optional<uint32_t> parse_number(const std::string &s) {
    // Eight digits fill 32 bits, so the shift below cannot lose any. Refusing the empty string
    // lets resume_action() tell a plain "c" from one with an address.
    if (s.empty() || s.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int n = nibble(c);
        if (n < 0) return std::nullopt;
        v = v << 4 | uint32_t(n);
    }
    return v;
}
std::optional<uint32_t> parse_word_le(const std::string &s) {
    auto b = parse_hex_bytes(s);
    if (!b || b->size() != 4) return std::nullopt;
    return le32(b->data());
}
// "ADDR,LEN" and what follows a ':' if any.
bool parse_range(const std::string &s, uint32_t &addr, uint32_t &len, std::string *rest = nullptr) {
    // "8000,4:deadbeef" gives addr 0x8000, len 4 and rest "deadbeef". The outputs are written only
    // once both numbers have parsed.
    size_t comma = s.find(','), colon = s.find(':');
    if (comma == std::string::npos) return false;
    std::string len_text = s.substr(comma + 1, colon == std::string::npos ? std::string::npos : colon - comma - 1);
    auto a = parse_number(s.substr(0, comma)), l = parse_number(len_text);
    if (!a || !l) return false;
    addr = *a, len = *l;
    if (rest) *rest = colon == std::string::npos ? "" : s.substr(colon + 1);
    return true;
}

// The number goes out in hex: 14 becomes "E0e" and 22 becomes "E16".
std::string error_reply(int n) { return "E" + hex_byte(unsigned(n)); }

// The sum of the bytes modulo 256. "OK" is 0x4f + 0x4b = 0x9a, so its frame reads "$OK#9a".
uint8_t checksum(const std::string &data) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    return uint8_t(sum);
}

// Works on one source character at a time, so the '&' of an entity it has just written is not
// escaped again.
std::string xml_escaped(const std::string &s) {
    static const struct {
        char c;
        const char *entity;
    } entities[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};
    std::string out;
    for (char c : s) {
        const auto *e = std::find_if(std::begin(entities), std::end(entities), [c](const auto &x) { return x.c == c; });
        out += e == std::end(entities) ? std::string(1, c) : e->entity;
    }
    return out;
}

// Little-endian fields of an ELF file, in order.
struct ElfBytes {
    std::vector<uint8_t> b;
    void u8(unsigned v) { b.push_back(uint8_t(v)); }
    void u16(unsigned v) { u8(v & 0xff), u8(v >> 8); }
    void u32(uint32_t v) {
        b.resize(b.size() + 4);
        put_le32(&b[b.size() - 4], v);
    }
    void text(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
    void pad4() {
        while (b.size() % 4) u8(0);  // 0 is also DW_CFA_nop
    }
};

// A CIE whose rules leave lr, the return address, undefined (the CFA is sp)
// and one FDE over the whole section.
std::string outermost_frame_cfi(uint32_t address, uint32_t size) {
    constexpr unsigned kCfaDefCfa = 0x0c, kCfaUndefined = 0x07, kSp = 13, kLr = 14;
    ElfBytes cie;
    // In .debug_frame this id marks the entry as a CIE; an FDE has the offset of its CIE in the
    // same place.
    cie.u32(0xffffffff);  // CIE id
    cie.u8(1);            // version
    cie.u8(0);            // no augmentation
    cie.u8(2);            // code alignment
    cie.u8(0x7c);         // data alignment -4
    cie.u8(kLr);
    // An undefined return address tells the debugger that this frame has no caller, which is where
    // a backtrace ends.
    for (unsigned v : {kCfaDefCfa, kSp, 0u, kCfaUndefined, kLr}) cie.u8(v);
    while ((cie.b.size() + 4) % 4) cie.u8(0);
    // The CIE's 14 bytes were padded to 16, so that with its length word it takes 20 and the FDE
    // starts on a multiple of 4. The length written here does not count itself.
    ElfBytes out;
    out.u32(uint32_t(cie.b.size()));
    out.b.insert(out.b.end(), cie.b.begin(), cie.b.end());
    for (uint32_t v : {12u, 0u, address, size}) out.u32(v);  // length, CIE offset, start, range
    return std::string(out.b.begin(), out.b.end());
}

}  // namespace

// With no libraries the result is empty, and transfer() then answers as if the list were not
// supported.
std::string library_list_xml(const std::vector<GdbLibrary> &libraries) {
    if (libraries.empty()) return "";
    std::string xml = "<library-list version=\"1.0\">\n";
    for (const auto &l : libraries) {
        xml += "  <library name=\"" + xml_escaped(l.path) + "\">";
        char address[32];
        for (uint32_t a : l.sections) {
            // With an eight-digit address the tag has 31 characters, which with the closing NUL
            // fills the buffer exactly. A longer tag needs a larger buffer.
            std::snprintf(address, sizeof address, "<section address=\"0x%x\"/>", a);
            xml += address;
        }
        xml += "</library>\n";
    }
    return xml + "</library-list>\n";
}

// Returns the bytes of a 32-bit ARM ELF file: the header, each section's data on a multiple of 4,
// then the section headers. Its one function symbol spans `size` bytes from `address`, and its
// frame data covers the same range.
std::vector<uint8_t> outermost_frame_object(const std::string &function, uint32_t address, uint32_t size) {
    constexpr unsigned kProgbits = 1, kSymtab = 2, kStrtab = 3, kAlloc = 2, kExec = 4, kGlobalFunc = 0x12;
    constexpr unsigned kEhSize = 52, kShSize = 40, kSymSize = 16, kArm = 40;
    constexpr uint32_t kEabi5 = 0x05000000;
    // The order is the section index. sections[] below must follow it, kText and kStrtabIndex
    // point into it, and .shstrtab must stay last because the ELF header names kCount - 1 as the
    // name table.
    const char *const names[] = {"", ".text", ".debug_frame", ".symtab", ".strtab", ".shstrtab"};
    constexpr unsigned kCount = sizeof names / sizeof names[0], kText = 1, kStrtabIndex = 4;
    std::string shstrtab;
    std::vector<uint32_t> name_at;
    // Each offset is taken before its name is appended: "" is at 0, ".text" at 1 and
    // ".debug_frame" at 7.
    for (const char *n : names) name_at.push_back(uint32_t(shstrtab.size())), shstrtab += n + std::string(1, '\0');
    ElfBytes symtab;  // the null symbol, then the function over the whole section
    // Four zero words make up the 16-byte null symbol. The 1 is the function name's offset in
    // .strtab, which opens with a NUL.
    for (uint32_t v : {0u, 0u, 0u, 0u, 1u, address, size}) symtab.u32(v);
    symtab.u8(kGlobalFunc), symtab.u8(0), symtab.u16(kText);
    // For .symtab, link is the index of its string table and info the index of the first symbol
    // that is not local, here 1.
    const struct {
        std::string data;
        unsigned type, flags, link, info, entsize;
    } sections[kCount] = {
        {"", 0, 0, 0, 0, 0},
        {std::string(size, '\0'), kProgbits, kAlloc | kExec, 0, 0, 0},
        {outermost_frame_cfi(address, size), kProgbits, 0, 0, 0, 0},
        {std::string(symtab.b.begin(), symtab.b.end()), kSymtab, 0, kStrtabIndex, 1, kSymSize},
        {'\0' + function + '\0', kStrtab, 0, 0, 0, 0},
        {shstrtab, kStrtab, 0, 0, 0, 0},
    };

    ElfBytes elf;
    elf.text("\x7f" "ELF");
    for (unsigned v : {1u, 1u, 1u}) elf.u8(v);  // 32-bit, little-endian, version 1
    while (elf.b.size() < 16) elf.u8(0);
    elf.u16(2), elf.u16(kArm), elf.u32(1);  // executable, ARM, version 1
    elf.u32(address), elf.u32(0);           // entry, no program headers
    // An offset is kept and not a pointer, since the vector may move as it grows. The field is
    // filled in once all section data is in place.
    const size_t headers_at = elf.b.size();
    elf.u32(0);  // where the section headers are, set below
    elf.u32(kEabi5);
    elf.u16(kEhSize), elf.u16(0), elf.u16(0), elf.u16(kShSize), elf.u16(kCount), elf.u16(kCount - 1);
    uint32_t offsets[kCount];
    for (unsigned i = 0; i < kCount; ++i) {
        // Matches the alignment of 4 that the section headers declare.
        elf.pad4();
        offsets[i] = uint32_t(elf.b.size());
        elf.text(sections[i].data);
    }
    elf.pad4();
    put_le32(&elf.b[headers_at], uint32_t(elf.b.size()));
    for (unsigned i = 0; i < kCount; ++i) {
        const auto &s = sections[i];
        // The fields stand in ELF order: name, type, flags, address, offset, size, link, info,
        // alignment, entry size. Section 0 must be all zero, hence the tests on i; .text alone has
        // an address.
        for (uint32_t v : {name_at[i], uint32_t(s.type), uint32_t(s.flags), i == kText ? address : 0u,
                           i ? offsets[i] : 0u, uint32_t(s.data.size()),
                           uint32_t(s.link), uint32_t(s.info), i ? 4u : 0u, uint32_t(s.entsize)})
            elf.u32(v);
    }
    return elf.b;
}

GdbStub::GdbStub(uint16_t port, DebugEvents events) : events_(std::move(events)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("gdb: cannot open a socket");
    int one = 1;
    // Allows the port to be bound again while a connection of an earlier run is still in
    // TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        // The destructor does not run when the constructor throws, so the socket is closed here.
        close(listener_);
        throw std::runtime_error("gdb: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    }
    // For port 0 the system picked the port, and getsockname has put it into `a`.
    port_ = ntohs(a.sin_port);
}

GdbStub::~GdbStub() {
    drop();
    if (listener_ >= 0) close(listener_);
}

void GdbStub::wait_for_client() {
    // Blocks without a time limit; a signal only makes it accept again.
    while (client_ < 0 && listener_ >= 0) {
        client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_ < 0 && errno != EINTR) throw std::runtime_error("gdb: accept failed");
    }
    // The protocol is made of short requests and replies, which the kernel would otherwise hold
    // back to merge them.
    int one = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // One debugger at a time: a second one is refused at the door.
    close(listener_);
    // Keeps the destructor from closing a descriptor number that may belong to something else by
    // then.
    listener_ = -1;
}

// Clears all that would stop the guest on the debugger's behalf. A second call changes nothing.
void GdbStub::drop() {
    if (client_ >= 0) close(client_);
    client_ = -1;
    breakpoints_.clear();
    watches_.clear();
    stepping_ = false;
}

void GdbStub::finish(int status) {
    if (!connected()) return;
    send_packet("W" + hex_byte(unsigned(status)));
    drop();
}

// ---- wire ------------------------------------------------------------------------------

bool GdbStub::fill(int timeout_ms) {
    // True means the connection still stands, even if nothing arrived; false means the client is
    // gone. A timeout of 0 only looks, -1 waits for input.
    if (client_ < 0) return false;
    pollfd p{client_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r == 0) return true;
    char buf[4096];
    // A failed poll is handled like a failed recv, so EINTR from either keeps the connection. A
    // recv of 0 is the peer closing it.
    ssize_t n = r > 0 ? recv(client_, buf, sizeof buf, 0) : -1;
    if (n <= 0) {
        if (n < 0 && errno == EINTR) return true;
        events_.tell("gdb: the debugger left; the scan runs on");
        drop();
        return false;
    }
    in_.append(buf, size_t(n));
    // Past 0x10000 bytes only the last 0x4000 stay. Input can pile up while the guest runs,
    // because poll_interrupt() takes nothing but the interrupt byte.
    if (in_.size() > 4 * kMaxPacket) in_.erase(0, in_.size() - kMaxPacket);  // runaway input
    return true;
}

void GdbStub::send_packet(const std::string &data) {
    if (client_ < 0) return;
    std::string frame = "$" + data + "#" + hex_byte(checksum(data));
    // Kept with its framing, so that a '-' can be met by sending the same bytes again.
    last_sent_ = frame;
    // send may take only part of the frame. MSG_NOSIGNAL turns a broken connection into an error
    // here, where SIGPIPE would end the process.
    for (size_t done = 0; done < frame.size();) {
        ssize_t n = send(client_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            drop();
            return;
        }
        done += size_t(n);
    }
}

// Acks are taken as they come; a '-' asks for the last packet again, a
// packet with a wrong checksum is answered with '-'. Until QStartNoAckMode
// every packet is acknowledged before it is served.
std::optional<std::string> GdbStub::next_packet() {
    for (;;) {
        // Bytes before a '$' are acknowledgements, interrupts or noise. From "+$g#67" the '+' is
        // passed over, the frame is "$g#67" and the body "g".
        size_t i = 0;
        while (i < in_.size() && in_[i] != '$') {
            if (in_[i] == '-' && !last_sent_.empty() && !no_ack_)
                send(client_, last_sent_.data(), last_sent_.size(), MSG_NOSIGNAL);
            if (in_[i] == 0x03) interrupted_ = true;
            ++i;
        }
        in_.erase(0, i);
        size_t hash = in_.find('#');
        // A frame is complete only when both checksum digits after the '#' have arrived.
        if (!in_.empty() && hash != std::string::npos && hash + 2 < in_.size()) {
            const std::string frame = in_.substr(0, hash + 3), body = in_.substr(1, hash - 1);
            in_.erase(0, frame.size());
            auto sum = parse_hex_bytes(frame.substr(hash + 1, 2));
            const bool good = sum && (*sum)[0] == checksum(body);
            if (!no_ack_) {
                if (good) drop_resent(frame);
                send(client_, good ? "+" : "-", 1, MSG_NOSIGNAL);
            }
            // A '$' inside packet data has to be escaped, so a body that holds a bare one is
            // skipped even if its checksum fits.
            if (good && body.find('$') == std::string::npos) return body;
            continue;
        }
        if (in_.size() > kMaxPacket) in_.clear();  // a packet that never ends
        // Waits for more input, then scans what is left in in_ from its start.
        if (!fill(-1)) return std::nullopt;
    }
}

// GDB sends a packet again when its acknowledgement is late. Copies that
// are here before the acknowledgement went out are such resends: they are
// dropped, or the answers would fall out of step with the packets.
void GdbStub::drop_resent(const std::string &frame) {
    if (!fill(0)) return;
    while (in_.compare(0, frame.size(), frame) == 0) in_.erase(0, frame.size());
}

void GdbStub::poll_interrupt() {
    if (!fill(0)) return;
    // Looks past whole packets too and leaves them for next_packet(). The byte is removed so that
    // it does not count as a second interrupt.
    size_t at = in_.find('\x03');
    if (at != std::string::npos) in_.erase(at, 1), interrupted_ = true;
}

// ---- stops ------------------------------------------------------------------------------

bool GdbStub::watch_hit(DebugAccess &access, uint32_t &address) {
    // Compares the bytes with those seen last, so a write of the same value goes unnoticed, and so
    // does a range that cannot be read. It returns at the first change; serve() then refreshes
    // every watch, so another one changed at the same time is not reported separately.
    for (auto &w : watches_) {
        std::vector<uint8_t> now(w.size);
        if (!access.read_memory(w.address, now.data(), w.size) || now == w.last) continue;
        w.last = now;
        address = w.address;
        return true;
    }
    return false;
}

void GdbStub::instruction(uint32_t pc, DebugAccess &access) {
    if (!connected()) return;
    // Looking at the socket costs a system call, so it is done once in 16384 instructions. An
    // interrupt is noticed with that much delay.
    if (++since_poll_ >= kPollEvery) since_poll_ = 0, poll_interrupt();
    uint32_t watched = 0;
    if (!watches_.empty() && watch_hit(access, watched)) {
        // Names the changed address: a watch at 0x20000000 is reported as "T05watch:20000000;".
        char reply[40];
        std::snprintf(reply, sizeof reply, "T%02xwatch:%x;", kSigTrap, watched);
        serve(access, reply);
    } else if (stepping_ || breakpoints_.count(pc)) {
        serve(access, "S" + hex_byte(kSigTrap));
    } else if (interrupted_) {
        serve(access, "S" + hex_byte(kSigInt));
    }
}

void GdbStub::stopped(const Fault &fault, DebugAccess &access) {
    if (!connected()) return;
    // While the guest is stopped here, reads of the pc give the place of the fault, whatever the
    // machine's register holds. The override ends with the stop.
    pc_override_ = fault.pc;
    events_.tell("gdb: stopped: " + fault.message);
    serve(access, "S" + hex_byte(fault.kind == Fault::Kind::Budget ? kSigXcpu : kSigSegv));
    pc_override_.reset();
}

void GdbStub::serve(DebugAccess &access, const std::string &stop_reply) {
    // The guest is stopped now, so an earlier interrupt is settled. One that arrives during the
    // loop stays set and stops the guest at the next instruction.
    interrupted_ = false;
    last_stop_ = stop_reply;
    // The first stop is asked for with '?'; every later one is reported.
    if (!first_stop_) send_packet(stop_reply);
    first_stop_ = false;
    std::optional<Resume> resume;
    while (connected() && !resume) {
        auto packet = next_packet();
        // No packet means the client is gone, and drop() has already cleared the stepping and the
        // watches.
        if (!packet) return;
        std::string reply = answer(*packet, access, resume);
        // A continue or step gets no reply of its own: the next stop is its answer. A detach is
        // confirmed before the connection closes.
        if (!resume || *resume == Resume::Detach) send_packet(reply);
        // Set after the reply, because the switch itself still runs under acknowledgements.
        if (*packet == "QStartNoAckMode") no_ack_ = true;
    }
    if (resume == Resume::Detach) drop();
    stepping_ = resume == Resume::Step;
    // Takes new snapshots just before the guest runs. Memory the debugger wrote during the stop
    // then counts as no hit, and a new watch gets its real bytes in place of zeros.
    for (auto &w : watches_) access.read_memory(w.address, w.last.data(), w.size);
}

// ---- packets ---------------------------------------------------------------------------

uint32_t GdbStub::reg(unsigned n, DebugAccess &access) {
    if (n == kRegPc && pc_override_) return *pc_override_;
    return access.reg(n);
}

std::string GdbStub::read_registers(DebugAccess &access) {
    std::string out;
    for (unsigned n = 0; n < kRegCount; ++n) out += hex_word_le(reg(n, access));
    return out;
}

std::string GdbStub::write_registers(const std::string &hex, DebugAccess &access) {
    // All values are parsed before the first is set, so a malformed packet changes no register.
    // Digits beyond the last register are ignored.
    if (hex.size() < 8 * kRegCount) return error_reply(1);
    std::vector<uint32_t> values;
    for (unsigned n = 0; n < kRegCount; ++n) {
        auto v = parse_word_le(hex.substr(8 * n, 8));
        if (!v) return error_reply(1);
        values.push_back(*v);
    }
    for (unsigned n = 0; n < kRegCount; ++n) access.set_reg(n, values[n]);
    return "OK";
}

std::string GdbStub::read_memory(const std::string &args, DebugAccess &access) {
    uint32_t addr = 0, len = 0;
    if (!parse_range(args, addr, len)) return error_reply(1);
    // A longer request is answered with its first 0x1000 bytes.
    len = std::min(len, kMaxMemory);
    std::vector<uint8_t> bytes(len);
    // The whole range is tried first; the byte by byte loop runs only if that fails. Of 16 bytes
    // asked for at 0xff8, with memory ending at 0x1000, it returns 8.
    if (access.read_memory(addr, bytes.data(), len)) return hex_bytes(bytes.data(), len);
    // A read that runs into unmapped memory gives what comes before it.
    uint32_t good = 0;
    while (good < len && access.read_memory(addr + good, &bytes[good], 1)) ++good;
    return good ? hex_bytes(bytes.data(), good) : error_reply(14);
}

std::string GdbStub::write_memory(const std::string &args, DebugAccess &access) {
    uint32_t addr = 0, len = 0;
    std::string data;
    if (!parse_range(args, addr, len, &data)) return error_reply(1);
    auto bytes = parse_hex_bytes(data);
    // The length stated in the packet must match the data, so a truncated write is refused before
    // it touches memory.
    if (!bytes || bytes->size() != len || len > kMaxMemory) return error_reply(1);
    return len == 0 || access.write_memory(addr, bytes->data(), len) ? "OK" : error_reply(14);
}

// Z0/Z1 stop at a pc (the code itself is left alone); Z2 stops after a
// write that changed the watched bytes. Read and access watchpoints need
// memory hooks that not every engine has: not offered.
std::string GdbStub::breakpoint(const std::string &packet) {
    bool insert = packet[0] == 'Z';
    char type = packet.size() > 1 ? packet[1] : '?';
    uint32_t addr = 0, len = 0;
    // In "Z0,8000,2" the type is '0' and the range "8000,2". For Z0 and Z1 the length is parsed
    // but not used.
    if (packet.size() < 3 || packet[2] != ',' || !parse_range(packet.substr(3), addr, len)) return error_reply(1);
    if (type == '0' || type == '1') {
        if (insert)
            breakpoints_.insert(addr);
        else
            breakpoints_.erase(addr);
        return "OK";
    }
    if (type == '2') {
        // Watched bytes are read again at every instruction, so the size is bounded.
        if (len == 0 || len > 64) return error_reply(22);
        auto same = [&](const Watch &w) { return w.address == addr && w.size == len; };
        // Done for insertion as well, so setting the same watch twice keeps one entry; removing
        // one that is not there still succeeds.
        watches_.erase(std::remove_if(watches_.begin(), watches_.end(), same), watches_.end());
        if (insert) watches_.push_back({addr, len, std::vector<uint8_t>(len)});
        return "OK";
    }
    // An empty reply is the protocol's way to say that a request is not supported.
    return "";
}

// "OBJECT:read:ANNEX:OFFSET,LENGTH": the target description and the library list.
std::string GdbStub::transfer(const std::string &args) const {
    const std::string target_xml = kTargetXml;
    const struct {
        const char *object, *annex;  // annex nullptr: any (the process of exec-file)
        const std::string *text;
    } documents[] = {
        {"features:read:", "target.xml", &target_xml},
        {"libraries:read:", "", &libraries_xml_},
        {"exec-file:read:", nullptr, &executable_},
    };
    for (const auto &d : documents) {
        const std::string object = d.object;
        // A document with no text counts as not offered and ends in the empty reply.
        if (args.rfind(object, 0) != 0 || d.text->empty()) continue;
        const std::string &text = *d.text;
        // In "features:read:target.xml:0,fff" the object's prefix ends at its second colon; this
        // one closes the annex, and the range follows.
        const size_t colon = args.find(':', object.size());
        uint32_t off = 0, len = 0;
        if (colon == std::string::npos || (d.annex && args.compare(object.size(), colon - object.size(), d.annex) != 0))
            return error_reply(0);
        if (!parse_range(args.substr(colon + 1), off, len)) return error_reply(1);
        if (off >= text.size()) return "l";
        std::string part = text.substr(off, std::min<size_t>(len, kMaxPacket / 2));
        // 'm' says that more follows, 'l' that this is the last part. A text of 5000 bytes read in
        // steps of 0xfff comes as 'm' with 4095 bytes, then 'l' with 905.
        return (off + part.size() >= text.size() ? "l" : "m") + part;
    }
    return "";
}

// c, s, C, S (an address after them moves the pc) and vCont's first action.
std::optional<GdbStub::Resume> GdbStub::resume_action(const std::string &packet, DebugAccess &access) {
    // The packet must not be empty, which answer() checks first.
    char op = packet[0];
    std::string rest = packet.substr(1);
    if (packet.rfind("vCont;", 0) == 0) {
        op = packet.size() > 6 ? packet[6] : '?';
        rest.clear();
    } else if (op == 'C' || op == 'S') {
        // C and S carry a signal before the address: "C05;8000" leaves "8000". The signal is not
        // passed on to the guest.
        size_t semi = rest.find(';');
        rest = semi == std::string::npos ? "" : rest.substr(semi + 1);
    }
    if (op != 'c' && op != 's' && op != 'C' && op != 'S') return std::nullopt;
    // With no address parse_number() fails and the pc stays. vCont has cleared `rest`, so it never
    // moves the pc.
    if (auto a = parse_number(rest)) access.set_reg(kRegPc, *a);
    return op == 's' || op == 'S' ? Resume::Step : Resume::Continue;
}

// Returns the reply and sets `resume` if the packet lets the guest go. Exact names are tried
// first, then the first letter, then qXfer, and what remains may be a resume packet.
std::string GdbStub::answer(const std::string &p, DebugAccess &access, std::optional<Resume> &resume) {
    if (p.empty()) return "";
    static const struct {
        const char *packet, *reply;
    } fixed[] = {
        {"?", nullptr},
        {"qSupported", "PacketSize=4000;qXfer:features:read+;qXfer:libraries:read+;qXfer:exec-file:read+;QStartNoAckMode+"},
        {"QStartNoAckMode", "OK"},
        {"vCont?", "vCont;c;C;s;S"},
        {"qAttached", "1"},
        {"qC", "QC1"},
        {"qfThreadInfo", "m1"},
        {"qsThreadInfo", "l"},
        {"qSymbol", "OK"},
        {"vMustReplyEmpty", ""},
    };
    for (const auto &f : fixed) {
        size_t n = std::strlen(f.packet);
        // A name matches whole or up to a ':', so "qSupported:..." is found while "qC" does not
        // catch longer names that begin with it. The null reply of "?" stands for the last stop.
        if (p.compare(0, n, f.packet) == 0 && (p.size() == n || p[n] == ':')) return f.reply ? f.reply : last_stop_;
    }
    switch (p[0]) {
    case 'g': return read_registers(access);
    case 'G': return write_registers(p.substr(1), access);
    case 'p': {
        auto n = parse_number(p.substr(1));
        if (!n) return error_reply(1);
        // "p19" is register 25, the cpsr, which has another index in the machine. Below kRegCpsr
        // the two numberings agree.
        if (*n == kGdbCpsr) return hex_word_le(reg(kRegCpsr, access));
        return *n < kRegCpsr ? hex_word_le(reg(*n, access)) : error_reply(0);
    }
    case 'P': {
        size_t eq = p.find('=');
        // "Pf=00800000" sets register 15, the pc, to 0x8000: the number is written big-endian, the
        // value in target byte order. Without a '=' both stay empty and the packet is refused.
        auto n = parse_number(p.substr(1, eq == std::string::npos ? 0 : eq - 1));
        auto v = eq == std::string::npos ? std::nullopt : parse_word_le(p.substr(eq + 1));
        if (!n || !v || (*n >= kRegCpsr && *n != kGdbCpsr)) return error_reply(1);
        access.set_reg(*n == kGdbCpsr ? kRegCpsr : *n, *v);
        return "OK";
    }
    case 'm': return read_memory(p.substr(1), access);
    case 'M': return write_memory(p.substr(1), access);
    case 'Z':
    case 'z': return breakpoint(p);
    // The stub reports a single thread, so selecting one and asking whether it lives both succeed.
    case 'H':
    case 'T': return "OK";
    case 'D':
        resume = Resume::Detach;
        return "OK";
    case 'k':
        events_.tell("gdb: killed by the debugger");
        // The connection closes before the callback runs, and the empty reply returned below is
        // then not sent.
        drop();
        if (events_.killed) events_.killed();
        return "";
    default: break;
    }
    if (p.rfind("qXfer:", 0) == 0) return transfer(p.substr(6));
    // For an unknown packet this stays empty, so serve() sends the empty reply and keeps the guest
    // stopped.
    resume = resume_action(p, access);
    return "";
}

}  // namespace scanhost
