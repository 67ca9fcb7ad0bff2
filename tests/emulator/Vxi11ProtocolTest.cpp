// The emulator's VXI-11 side at the byte level: records written here by
// hand (not with the emulator's encoder) over loopback sockets, malformed,
// truncated and oversized ones included, and the replies read back word by
// word. Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Instrument.h"
#include "Server.h"
#include "Vxi11Server.h"

namespace varnel::emulator::test {
namespace {

using Clock = std::chrono::steady_clock;
using Words = std::vector<std::uint32_t>;

// RPC program numbers of the core and abort channels and of the portmapper, written by hand into
// the call headers below.
constexpr std::uint32_t kCore = 0x0607AF, kAbortProg = 0x0607B0, kPortmap = 100000;

// Four bytes, most significant first, which is the XDR form of an unsigned int: Be(0x0607AF) gives
// 00 06 07 AF.
std::string Be(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Xdr(const Words& words) {
    std::string s;
    for (std::uint32_t w : words) s += Be(w);
    return s;
}

// A variable-length opaque or string: count, bytes, padding.
std::string Opaque(const std::string& bytes) {
    // Pads to a multiple of four. "inst0" (5 bytes) gets 3 zero bytes, for 4 + 5 + 3 = 12 bytes in
    // all; a length already divisible by 4 gets none.
    return Be(static_cast<std::uint32_t>(bytes.size())) + bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
}

std::string CallHeader(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc) {
    // Ten words: xid, message type 0 (call), RPC version 2, program, version and procedure, then
    // empty credentials and verifier (flavor 0, length 0 for each).
    return Xdr({xid, 0, 2, prog, vers, proc, 0, 0, 0, 0});
}

// A single last fragment: the high bit of the mark says last and the low 31 bits give the length,
// so a 40-byte record gets 0x80000028.
std::string Marked(const std::string& record) { return Be(0x80000000u | static_cast<std::uint32_t>(record.size())) + record; }

// The emulator's socket server and VXI-11 server on threads of the test,
// with the portmapper on a free port.
class Vxi11Emulator {
public:
    // Both servers get port 0 so the kernel chooses their ports. instrument_ is declared first, so
    // it is built before the server that is given it.
    explicit Vxi11Emulator(ServerOptions so = {}) : instrument_(InstrumentOptions{}) {
        so.port = 0;
        server_ = std::make_unique<Server>(so, instrument_);
        Vxi11Options vo;
        vo.portmapperPort = 0;
        vxi11_ = std::make_unique<Vxi11Server>(vo, *server_);
        serverThread_ = std::thread([this] { server_->Run(); });
        vxi11Thread_ = std::thread([this] { vxi11_->Run(); });
    }
    // Stops the VXI-11 server before the socket server it was built on. Both threads are joined
    // before the members are destroyed in reverse order: vxi11_, then server_, then instrument_.
    ~Vxi11Emulator() {
        vxi11_->RequestStop();
        server_->RequestStop();
        vxi11Thread_.join();
        serverThread_.join();
    }
    Vxi11Server& vxi11() { return *vxi11_; }
    std::uint16_t socketPort() const { return server_->port(); }

private:
    Instrument instrument_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<Vxi11Server> vxi11_;
    std::thread serverThread_, vxi11Thread_;
};

// An RPC client over TCP: sends bytes as given, reads one record back.
class RpcClient {
public:
    // A failed connect is a test failure rather than an exception, so the test goes on and the
    // reads on this client time out.
    explicit RpcClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) ADD_FAILURE() << "cannot connect";
    }
    ~RpcClient() { ::close(fd_); }

    // Sends the bytes without a record mark, so tests can send broken marks and fragments of their
    // own.
    void Raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void Send(const std::string& record) { Raw(Marked(record)); }

    // The next record as words (its bytes padded to 4), or nothing on close or time-out.
    std::optional<Words> Record(int timeoutMs = 3000) {
        // Joins fragments until one has the last bit set. Each fragment has a four-byte header
        // whose low 31 bits give its length. For example, 00 00 00 08 with 8 bytes, then 80 00 00
        // 04 with 4 bytes, gives a 12-byte record. Any short read returns nothing.
        std::string rec;
        for (bool last = false; !last;) {
            std::string h;
            if (!Exactly(4, h, timeoutMs)) return std::nullopt;
            const std::uint32_t v = Word(h, 0);
            last = (v & 0x80000000u) != 0;
            std::string body;
            if (!Exactly(v & 0x7FFFFFFFu, body, timeoutMs)) return std::nullopt;
            rec += body;
        }
        // Zero-pads to a word boundary so that the last word is complete.
        rec.append((4 - rec.size() % 4) % 4, '\0');
        Words w;
        for (std::size_t i = 0; i < rec.size(); i += 4) w.push_back(Word(rec, i));
        return w;
    }
    // The result words of an accepted, successful call (after the six header words).
    Words Call(const std::string& record) {
        // Reply words 0 to 5 are xid, message type, reply status, verifier flavor, verifier length
        // and accept status, and word 5 must be 0. On failure it returns eight all-ones words, so
        // callers that index the first results stay in range.
        Send(record);
        const std::optional<Words> w = Record();
        if (!w || w->size() < 6 || (*w)[5] != 0) {
            ADD_FAILURE() << "no successful reply";
            return Words(8, 0xFFFFFFFFu);
        }
        return Words(w->begin() + 6, w->end());
    }
    // True when the peer closes within the time.
    bool Closed(int timeoutMs = 3000) {
        std::string ignored;
        // Asks for 1 MiB so that the read ends only on close, error or time-out; eof_ tells a
        // close from a time-out. Any data the peer still sends is discarded.
        return !Exactly(1 << 20, ignored, timeoutMs) && eof_;
    }

private:
    static std::uint32_t Word(const std::string& s, std::size_t at) {
        const auto* u = reinterpret_cast<const unsigned char*>(s.data() + at);
        // Reads the big-endian word at byte offset at; the caller keeps at + 4 within s.
        return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
    }
    // Fills out to n bytes, never asking recv for more than is still missing, so the next
    // fragment's header stays in the socket. One deadline covers all the reads. A recv of 0 or an
    // error sets eof_.
    bool Exactly(std::size_t n, std::string& out, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char buf[4096];
            const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) {
                eof_ = true;
                return false;
            }
            out.append(buf, static_cast<std::size_t>(got));
        }
        return true;
    }
    int fd_ = -1;
    bool eof_ = false;
};

std::string CreateLink(std::uint32_t xid, const std::string& device = "inst0", std::uint32_t lock = 0) {
    // create_link arguments: client id 7, the lock flag, a lock timeout of 0, then the device
    // name.
    return CallHeader(xid, kCore, 1, 10) + Xdr({7, lock, 0}) + Opaque(device);
}
std::string Write(std::int32_t lid, const std::string& data, std::uint32_t flags = 8, std::uint32_t lockTimeout = 0) {
    // Words are the link id, an io timeout of 1000, the lock timeout and the flags, followed by
    // the data. The default flags of 8 end the command line, as the END check in Vxi11Read shows.
    return CallHeader(2, kCore, 1, 11) + Xdr({static_cast<std::uint32_t>(lid), 1000, lockTimeout, flags}) + Opaque(data);
}
std::string Read(std::int32_t lid, std::uint32_t size, std::uint32_t ioTimeout = 1000, std::uint32_t flags = 0,
                 char term = 0) {
    // Words are link id, request size, io timeout, lock timeout 0, flags and the termination
    // character. The character goes through unsigned char so that it is not sign-extended.
    return CallHeader(3, kCore, 1, 12) +
           Xdr({static_cast<std::uint32_t>(lid), size, ioTimeout, 0, flags, static_cast<unsigned char>(term)});
}
std::string Generic(std::uint32_t proc, std::int32_t lid) {
    // Generic parameters: link id, flags 0, lock timeout 0, io timeout 1000.
    return CallHeader(4, kCore, 1, proc) + Xdr({static_cast<std::uint32_t>(lid), 0, 0, 1000});
}
std::string LinkOnly(std::uint32_t proc, std::int32_t lid) {
    // For procedures whose only argument is the link id, such as 19 and 23 below.
    return CallHeader(5, kCore, 1, proc) + Xdr({static_cast<std::uint32_t>(lid)});
}
std::string Lock(std::int32_t lid, std::uint32_t flags, std::uint32_t lockTimeout) {
    return CallHeader(6, kCore, 1, 18) + Xdr({static_cast<std::uint32_t>(lid), flags, lockTimeout});
}

// Data and reason of a device_read reply's results.
struct ReadResult {
    std::uint32_t error, reason;
    std::string data;
};
// device_read results are error, reason, then the data as an opaque: a length word followed by
// padded bytes. The bytes are rebuilt from word 3 on and cut to that length, so a 17-byte reply
// arrives as 5 words (20 bytes) and is cut back to 17. With fewer than three words the data stays
// empty.
ReadResult ReadReply(RpcClient& c, const std::string& call) {
    const Words w = c.Call(call);
    ReadResult r{w[0], w.size() > 1 ? w[1] : 0, {}};
    if (w.size() < 3) return r;
    for (std::size_t i = 3; i < w.size(); ++i) r.data += Be(w[i]);
    r.data.resize(std::min<std::size_t>(w[2], r.data.size()));
    return r;
}

// Creates a link and returns its id from the second result word; the first word, the error, must
// be 0.
std::int32_t Link(RpcClient& c) {
    const Words w = c.Call(CreateLink(1));
    EXPECT_EQ(w[0], 0u);
    return static_cast<std::int32_t>(w[1]);
}

// Closed: the connection is dropped with no reply. AcceptStat: an accepted reply whose accept
// status is value. DeviceError: a successful reply whose first result word is value.
enum class Expect { Closed, AcceptStat, DeviceError };
struct BadInput {
    const char* what;
    std::string bytes;  // as sent, record marking included
    Expect expect;
    std::uint32_t value;  // the accept status or the protocol's error code
};

TEST(Vxi11Records, MalformedTruncatedAndOversizedInputGetsAnErrorOrAClosedConnection) {
    Vxi11Emulator emu;
    const std::string header = CallHeader(9, kCore, 1, 10);
    // Among the bound cases are a mark of 0x7FFFFFF0 bytes, two 40000-byte fragments neither
    // marked last, and credentials of flavor 1 claiming 401 bytes, or 40 bytes with one word
    // present. A device name claims 0xFFFFFFF0 bytes with only 4 behind it.
    const BadInput cases[] = {
        {"fragment longer than any record", Be(0x80000000u | 0x7FFFFFF0u) + "abcd", Expect::Closed, 0},
        {"fragments adding up beyond the bound", Be(40000) + std::string(40000, 'a') + Be(40000) + std::string(40000, 'b'),
         Expect::Closed, 0},
        {"record shorter than a call header", Marked(Xdr({9, 0})), Expect::Closed, 0},
        {"a reply, not a call", Marked(Xdr({9, 1, 0, 0, 0, 0})), Expect::Closed, 0},
        {"credentials longer than their bound", Marked(Xdr({9, 0, 2, kCore, 1, 10, 1, 401}) + std::string(404, 'x')),
         Expect::Closed, 0},
        {"credentials cut short", Marked(Xdr({9, 0, 2, kCore, 1, 10, 1, 40, 0})), Expect::Closed, 0},
        {"another program", Marked(CallHeader(9, 0x123456, 1, 10)), Expect::AcceptStat, 1},
        {"another version", Marked(CallHeader(9, kCore, 7, 10)), Expect::AcceptStat, 2},
        {"unknown procedure", Marked(CallHeader(9, kCore, 1, 99)), Expect::AcceptStat, 3},
        {"create_link without its arguments", Marked(header), Expect::AcceptStat, 4},
        {"device name longer than the record", Marked(header + Xdr({7, 0, 0, 0xFFFFFFF0u}) + "inst"), Expect::AcceptStat, 4},
        {"bool neither 0 nor 1", Marked(header + Xdr({7, 5, 0}) + Opaque("inst0")), Expect::AcceptStat, 4},
        {"bytes after the arguments", Marked(CreateLink(9) + Xdr({0})), Expect::AcceptStat, 4},
        {"device_read cut short", Marked(CallHeader(9, kCore, 1, 12) + Xdr({1, 10})), Expect::AcceptStat, 4},
        {"unknown device name", Marked(CreateLink(9, "gpib0,5")), Expect::DeviceError, 21},
        {"write on a link never made", Marked(Write(77, "*IDN?\n")), Expect::DeviceError, 4},
        {"read on a link never made", Marked(Read(77, 100)), Expect::DeviceError, 4},
        {"destroy a link never made", Marked(LinkOnly(23, 77)), Expect::DeviceError, 4},
        {"abort program on the core channel", Marked(CallHeader(9, kAbortProg, 1, 1) + Xdr({1})), Expect::AcceptStat, 1},
        {"interrupt channel", Marked(CallHeader(9, kCore, 1, 25) + Xdr({0, 0, 0, 0, 0})), Expect::DeviceError, 8},
    };
    // Each case gets a fresh connection, since a case that closes it leaves nothing to reuse.
    for (const BadInput& b : cases) {
        SCOPED_TRACE(b.what);
        RpcClient c(emu.vxi11().corePort());
        c.Raw(b.bytes);
        if (b.expect == Expect::Closed) {
            EXPECT_TRUE(c.Closed());
            continue;
        }
        const std::optional<Words> w = c.Record();
        ASSERT_TRUE(w.has_value());
        ASSERT_GE(w->size(), 6u);
        // The bytes begin with the four-byte record mark, so the xid is bytes 4 to 7, and the
        // reply must echo it.
        const auto* x = reinterpret_cast<const unsigned char*>(b.bytes.data() + 4);  // the call's xid
        EXPECT_EQ((*w)[0], (std::uint32_t{x[0]} << 24) | (std::uint32_t{x[1]} << 16) | (std::uint32_t{x[2]} << 8) | x[3]);
        EXPECT_EQ((*w)[2], 0u);  // accepted
        if (b.expect == Expect::AcceptStat) {
            EXPECT_EQ((*w)[5], b.value);
            // A version mismatch reply also carries the lowest and highest versions supported,
            // both 1.
            if (b.value == 2) {
                EXPECT_EQ(Words(w->begin() + 6, w->end()), (Words{1, 1}));
            }
        } else {
            // Device errors come in a successful reply, with the error code as the first result
            // word.
            ASSERT_EQ((*w)[5], 0u);
            EXPECT_EQ((*w)[6], b.value);
        }
    }
    // Another RPC version: denied, with the one supported.
    RpcClient c(emu.vxi11().corePort());
    // RPC version 3 in the header is denied (reply status 1) with reject status 0 and the
    // supported range 2 to 2, so there is no accept status at all.
    c.Send(Xdr({5, 0, 3, kCore, 1, 10, 0, 0, 0, 0}));
    EXPECT_EQ(c.Record(), (Words{5, 1, 1, 0, 2, 2}));
    // The server still serves after all of it.
    const std::int32_t lid = Link(c);
    EXPECT_EQ(c.Call(Write(lid, "*IDN?\n"))[0], 0u);
    EXPECT_EQ(ReadReply(c, Read(lid, 100)).data, "QVX M1 LOAD 1.05\n");
}

TEST(Vxi11Records, ARecordInSeveralFragmentsAndWritesUpToMaxRecvSize) {
    Vxi11Emulator emu;
    RpcClient c(emu.vxi11().corePort());
    const std::string rec = CreateLink(1);
    // create_link split into 8 bytes, an empty fragment not marked last, then the rest marked
    // last; the server must join all three into one record.
    c.Raw(Be(8) + rec.substr(0, 8) + Be(0) + Be(0x80000000u | static_cast<std::uint32_t>(rec.size() - 8)) +
          rec.substr(8));
    const std::optional<Words> w = c.Record();
    // The create_link results after the six header words are error, link id, abort port and
    // maximum receive size.
    ASSERT_TRUE(w && w->size() == 10);
    EXPECT_EQ((*w)[6], 0u);
    EXPECT_EQ((*w)[8], emu.vxi11().abortPort());
    EXPECT_EQ((*w)[9], kVxi11MaxRecvSize);
    const auto lid = static_cast<std::int32_t>((*w)[7]);
    // Flags 0, so no END. Exactly kVxi11MaxRecvSize bytes are accepted and counted; one byte more
    // gives error 5 with a count of 0.
    EXPECT_EQ(c.Call(Write(lid, std::string(kVxi11MaxRecvSize, ' '), 0)), (Words{0, kVxi11MaxRecvSize}));
    EXPECT_EQ(c.Call(Write(lid, std::string(kVxi11MaxRecvSize + 1, ' '), 0)), (Words{5, 0}));
}

struct ReadCase {
    const char* what;
    std::uint32_t size, flags;
    char term;
    // The reason bits seen here are 1 (request size reached), 2 (termination character) and 4
    // (END).
    std::vector<std::pair<std::string, std::uint32_t>> pieces;  // data and reason bits of each read
};

TEST(Vxi11Read, RequestSizeTerminationCharacterAndEnd) {
    Vxi11Emulator emu;
    // All cases read the 17-byte "QVX M1 LOAD 1.05\n" on one link. With size 6 it comes as 6 + 6 +
    // 5 bytes, and only the last piece sets END. Flags 128 enables the termination character, so
    // with ' ' each read stops after a space.
    const ReadCase cases[] = {
        {"whole reply", 100, 0, 0, {{"QVX M1 LOAD 1.05\n", 4}}},
        {"exactly its size", 17, 0, 0, {{"QVX M1 LOAD 1.05\n", 1 | 4}}},
        {"in pieces", 6, 0, 0, {{"QVX M1", 1}, {" LOAD ", 1}, {"1.05\n", 4}}},
        {"termination character", 100, 128, ' ', {{"QVX ", 2}, {"M1 ", 2}, {"LOAD ", 2}, {"1.05\n", 4}}},
        {"termination character not enabled", 100, 0, ' ', {{"QVX M1 LOAD 1.05\n", 4}}},
        {"line feed as termination character", 100, 128, '\n', {{"QVX M1 LOAD 1.05\n", 2 | 4}}},
    };
    RpcClient c(emu.vxi11().corePort());
    const std::int32_t lid = Link(c);
    for (const ReadCase& rc : cases) {
        SCOPED_TRACE(rc.what);
        // Each case reads until END, so no output is left over for the next case's write.
        c.Call(Write(lid, "*IDN?\n"));
        for (const auto& [data, reason] : rc.pieces) {
            const ReadResult r = ReadReply(c, Read(lid, rc.size, 1000, rc.flags, rc.term));
            EXPECT_EQ(r.error, 0u);
            EXPECT_EQ(r.data, data);
            EXPECT_EQ(r.reason, reason);
        }
    }
    // END on a write ends the command line without a line feed.
    c.Call(Write(lid, "*IDN", 0));
    c.Call(Write(lid, "?", 8));
    EXPECT_EQ(ReadReply(c, Read(lid, 100)).data, "QVX M1 LOAD 1.05\n");
}

TEST(Vxi11Read, TimesOutWhenUnansweredAndAbortEndsABlockedRead) {
    Vxi11Emulator emu;
    RpcClient c(emu.vxi11().corePort());
    const std::int32_t lid = Link(c);
    auto t0 = Clock::now();
    // Nothing was written, so the read waits out its 200 ms io timeout and returns error 15; the
    // elapsed time shows that it waited.
    EXPECT_EQ(ReadReply(c, Read(lid, 100, 200)).error, 15u);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(200));

    // The read, with a 20 s timeout, is sent without waiting for its reply. The 50 ms sleep gives
    // the server time to block on it before the abort arrives on the abort channel.
    c.Send(Read(lid, 100, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RpcClient a(emu.vxi11().abortPort());
    t0 = Clock::now();
    // The abort succeeds with error 0, and the blocked read then returns error 23 well within 2 s.
    // An abort for the unknown link 999 gives error 4.
    EXPECT_EQ(a.Call(CallHeader(8, kAbortProg, 1, 1) + Xdr({static_cast<std::uint32_t>(lid)})), (Words{0}));
    const std::optional<Words> w = c.Record();
    ASSERT_TRUE(w && w->size() >= 7);
    EXPECT_EQ((*w)[6], 23u);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(a.Call(CallHeader(8, kAbortProg, 1, 1) + Xdr({999})), (Words{4}));
    // The link serves on.
    c.Call(Write(lid, "*IDN?\n"));
    EXPECT_EQ(ReadReply(c, Read(lid, 100)).data, "QVX M1 LOAD 1.05\n");
}

TEST(Vxi11Lock, ExclusiveAcrossLinksWaitsUpToItsTimeoutAndEndsWithTheLink) {
    Vxi11Emulator emu;
    RpcClient c1(emu.vxi11().corePort()), c2(emu.vxi11().corePort());
    const std::int32_t l1 = Link(c1), l2 = Link(c2);
    // Flags 0 with timeout 0 take the lock at once or fail at once with 11; the other link's
    // trigger and write are refused with the same code.
    EXPECT_EQ(c1.Call(LinkOnly(19, l1)), (Words{12}));  // no lock held
    EXPECT_EQ(c1.Call(Lock(l1, 0, 0)), (Words{0}));
    EXPECT_EQ(c2.Call(Lock(l2, 0, 0)), (Words{11}));
    EXPECT_EQ(c2.Call(Generic(14, l2)), (Words{11}));                    // trigger
    EXPECT_EQ(c2.Call(Write(l2, "*IDN?\n"))[0], 11u);                   // write
    EXPECT_EQ(c1.Call(Generic(14, l1)), (Words{0}));                      // the holder is served
    auto t0 = Clock::now();
    // Flags 1 make the lock request wait up to its lock timeout.
    EXPECT_EQ(c2.Call(Lock(l2, 1, 200)), (Words{11}));  // waits its lock_timeout, then refused
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(200));
    // After the 50 ms sleep, l1 unlocks (procedure 19), and c2's pending lock returns success
    // under its own xid, 6.
    c2.Send(Lock(l2, 1, 5000));  // waits until the holder lets go
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c1.Call(LinkOnly(19, l1)), (Words{0}));
    EXPECT_EQ(c2.Record(), (Words{6, 1, 0, 0, 0, 0, 0}));
    // Destroying the holder's link frees the lock.
    EXPECT_EQ(c1.Call(Lock(l1, 1, 200)), (Words{11}));
    EXPECT_EQ(c2.Call(LinkOnly(23, l2)), (Words{0}));
    EXPECT_EQ(c1.Call(Lock(l1, 0, 0)), (Words{0}));
}

TEST(Vxi11Device, ClearDropsTheWaitingReplyAndTheStatusByteShowsIt) {
    Vxi11Emulator emu;
    RpcClient c(emu.vxi11().corePort());
    const std::int32_t lid = Link(c);
    c.Call(Write(lid, "*IDN?\n"));
    // Procedure 13 reads the status byte and 15 clears. After the clear the byte is 0, and the
    // dropped reply never comes, so the final read times out with 15.
    EXPECT_EQ(c.Call(Generic(13, lid)), (Words{0, 16}));  // a reply waits
    EXPECT_EQ(c.Call(Generic(15, lid)), (Words{0}));
    EXPECT_EQ(c.Call(Generic(13, lid)), (Words{0, 0}));
    c.Call(Write(lid, "BOGUS\n"));
    EXPECT_EQ(c.Call(Generic(13, lid)), (Words{0, 32}));  // the event status summary
    EXPECT_EQ(ReadReply(c, Read(lid, 100, 100)).error, 15u);
}

TEST(Vxi11Device, ALineBeyondTheBoundIsCutAndCountedAsTheSocketDoes) {
    Vxi11Emulator emu;
    RpcClient c(emu.vxi11().corePort());
    const std::int32_t lid = Link(c);
    // No line feed and flags 0: the written count is the full kMaxLine + 10 although the line is
    // cut. "AAAA\n" still belongs to the cut line, so only *ESR? is answered.
    EXPECT_EQ(c.Call(Write(lid, std::string(kMaxLine + 10, 'A'), 0)), (Words{0, static_cast<std::uint32_t>(kMaxLine + 10)}));
    EXPECT_EQ(c.Call(Write(lid, "AAAA\n*ESR?\n")), (Words{0, 11}));  // the rest of the cut line is dropped
    EXPECT_EQ(ReadReply(c, Read(lid, 100)).data, "32\n");
}

TEST(Vxi11Portmapper, GetPortOverTcpAndUdp) {
    Vxi11Emulator emu;
    const std::uint16_t core = emu.vxi11().corePort(), pm = emu.vxi11().portmapperPort();
    // GETPORT, procedure 3 of portmapper version 2, takes a program, a version, a protocol (6 for
    // TCP, 17 for UDP) and a port of 0.
    const std::string getCore = CallHeader(3, kPortmap, 2, 3) + Xdr({kCore, 1, 6, 0});
    const std::string getUdp = CallHeader(4, kPortmap, 2, 3) + Xdr({kCore, 1, 17, 0});
    RpcClient t(pm);
    EXPECT_EQ(t.Call(getCore), (Words{core}));
    EXPECT_EQ(t.Call(getUdp), (Words{0}));  // no core channel on UDP
    EXPECT_EQ(t.Call(CallHeader(5, kPortmap, 2, 0)), Words{});  // the null procedure

    const int u = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(pm);
    ::sendto(u, getCore.data(), getCore.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Over UDP there is no record mark, so the whole reply is seven words: xid, reply, accepted,
    // empty verifier, success and the core port.
    pollfd p{u, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1);
    char buf[256];
    const ssize_t n = ::recv(u, buf, sizeof buf, 0);
    ::close(u);
    // A failed recv gives an empty string instead of a negative length.
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), Xdr({3, 1, 0, 0, 0, 0, core}));
}

// A portmapper that another program holds: the emulator registers its core
// channel there (SET) when it starts and withdraws it (UNSET) when it stops.
TEST(Vxi11Portmapper, RegistersWithThePortmapperThatHoldsThePort) {
    // TCP and UDP are bound on one kernel-chosen loopback port, so the emulator finds the
    // portmapper port taken and acts as a client of that portmapper.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(tcp, 1), 0);
    getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    // Reads up to two datagrams, waiting up to 5 s for each, and answers each with a successful
    // reply whose result is 1. calls is read only after the join.
    std::vector<Words> calls;  // the portmapper's side: answers TRUE to two calls at most
    std::thread portmapper([&] {
        for (int i = 0; i < 2; ++i) {
            pollfd p{udp, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) return;
            char buf[512];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            Words w;
            for (ssize_t k = 0; k + 4 <= n; k += 4) {
                const auto* u = reinterpret_cast<const unsigned char*>(buf + k);
                w.push_back((std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3]);
            }
            const std::string reply = Xdr({w.empty() ? 0 : w[0], 1, 0, 0, 0, 0, 1});
            ::sendto(udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            calls.push_back(w);
        }
    });
    // The emulator is built and destroyed inside this scope and Run is never called, so its
    // registration and withdrawal come from the constructor and destructor alone.
    std::uint16_t core = 0;
    {
        Instrument instrument{InstrumentOptions{}};
        ServerOptions so;
        so.port = 0;
        Server server(so, instrument);
        Vxi11Options vo;
        vo.portmapperPort = ntohs(a.sin_port);
        Vxi11Server vxi11(vo, server);
        EXPECT_FALSE(vxi11.ownPortmapper());
        core = vxi11.corePort();
    }
    portmapper.join();
    ::close(tcp);
    ::close(udp);
    ASSERT_EQ(calls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // 14 words: the 10-word call header, then program, version, protocol 6 and port. Word 5 is
        // procedure 1 for the first call and 2 for the second; the credential words 6 to 9 are not
        // checked.
        ASSERT_EQ(calls[i].size(), 14u);  // the call header, then the mapping
        EXPECT_EQ(Words(calls[i].begin() + 1, calls[i].begin() + 6), (Words{0, 2, kPortmap, 2, i == 0 ? 1u : 2u}));
        EXPECT_EQ(Words(calls[i].begin() + 10, calls[i].end()), (Words{kCore, 1, 6, core}));
    }
}

// Options given to the socket server reach the VXI-11 side too. The close comes after the second
// command line written, not after the second RPC call.
TEST(Vxi11Faults, TheFaultOptionsApplyOverVxi11) {
    ServerOptions o;
    o.failCloseAfter = 2;
    o.latencyMs = 300;
    Vxi11Emulator emu(o);
    RpcClient c(emu.vxi11().corePort());
    const std::int32_t lid = Link(c);
    c.Call(Write(lid, "*IDN?\n"));
    EXPECT_EQ(ReadReply(c, Read(lid, 100, 100)).error, 15u);  // not yet: the latency
    EXPECT_EQ(ReadReply(c, Read(lid, 100, 1000)).data, "QVX M1 LOAD 1.05\n");
    c.Call(Write(lid, "*IDN?\n"));  // the second command: the connection closes after its reply
    EXPECT_TRUE(c.Closed());
}

}  // namespace
}  // namespace varnel::emulator::test
