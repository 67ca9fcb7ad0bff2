/*
 * Serves VXI-11 over ONC RPC on one thread, against the same Server that the TCP transport uses. A
 * core listener, an abort listener and a portmapper (its own, or a registration with one already
 * running) feed framed records into each connection's reader, and Run's poll loop dispatches them.
 * A core call that may wait (for the lock or for a reply) becomes the connection's single Pending,
 * and records behind it wait until Progress finishes it; Wake tells poll how long to sleep. A link
 * belongs to the connection that created it. Its command lines go through Server::Serve, and the
 * replies queue in the link with the latency delay until device_read hands them out. The abort
 * channel marks another connection's pending call as aborted, and RequestStop's eventfd ends the
 * loop, which then drops every connection.
 */
#include "Vxi11Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Portmapper.h"
#include "Rpc.h"

namespace varnel::emulator {

namespace {

using Clock = std::chrono::steady_clock;

// Dispatch answers any other program with prog-unavailable, and any other version with a mismatch
// whose lowest and highest supported version are both kVersion.
constexpr std::uint32_t kCoreProgram = 0x0607AF, kAbortProgram = 0x0607B0, kVersion = 1;

// Procedures of the core channel, and the abort channel's one.
enum Proc : std::uint32_t {
    kCreateLink = 10, kWrite = 11, kRead = 12, kReadStb = 13, kTrigger = 14, kClear = 15, kRemote = 16,
    kLocal = 17, kLock = 18, kUnlock = 19, kEnableSrq = 20, kDocmd = 22, kDestroyLink = 23,
    kCreateIntrChan = 25, kDestroyIntrChan = 26, kDeviceAbort = 1
};

// The protocol's error codes that the emulator gives.
enum Error : std::int32_t {
    kNoError = 0, kNotAccessible = 3, kInvalidLink = 4, kParameter = 5, kNotSupported = 8,
    kOutOfResources = 9, kLocked = 11, kNoLock = 12, kTimedOut = 15, kInvalidAddress = 21, kAborted = 23
};

// Bits of a call's flags word: waitlock lets a call refused by the lock wait until its lock
// timeout, END marks a write's last byte as the end of a message, and termchrset makes a read stop
// after termChar.
constexpr std::int32_t kWaitLock = 1, kEndFlag = 8, kTermCharSet = 128;
// Reason bits of a read reply; one reply may carry several at once.
constexpr std::int32_t kReasonCount = 1, kReasonTermChar = 2, kReasonEnd = 4;

// A record holds at most one write's data and its headers.
constexpr std::size_t kMaxRecord = kVxi11MaxRecvSize + 1024;
// Accept closes any connection beyond this count as soon as it arrives.
constexpr std::size_t kMaxConnections = 64;
// Counted over the links of all connections; create_link refuses with out-of-resources beyond it.
constexpr std::size_t kMaxLinks = 64;
constexpr std::size_t kMaxDeviceName = 256;
// A client that does not read its replies is not read from while this much waits for it.
constexpr std::size_t kMaxOut = 1 << 20;

// Set from the listener that accepted the connection; Dispatch uses it to pick the portmapper,
// Core or Abort.
enum class Channel { Portmapper, Core, Abort };

// device_read may hand a reply out in pieces; sent counts the bytes already given, and due is the
// earliest time it may be read.
struct Reply {
    std::string bytes;  // the reply line with its line feed
    Clock::time_point due;
    std::size_t sent = 0;
};

// connection holds the id of the creating connection, and Find refuses the link to any other.
// discarding is set after a cut line, and bytes are then skipped until the next line feed or END.
struct Link {
    unsigned connection = 0;
    std::string tag;       // in the transcript
    std::string input;     // bytes after the last line feed
    bool discarding = false;
    std::deque<Reply> out;
    std::size_t queued = 0;  // bytes of out not yet read
    long commands = 0;
};

// The arguments of a core call, as many as its procedure has.
struct Params {
    std::int32_t lid = 0, flags = 0;
    std::uint32_t requestSize = 0, ioTimeout = 0, lockTimeout = 0;
    char termChar = 0;
    std::string data;
};

// A call that waits: for the lock, or for a reply to read.
struct Pending {
    bool active = false, aborted = false;
    std::uint32_t xid = 0, proc = 0;
    Params p;
    Clock::time_point ioDeadline, lockDeadline;
};

// reader gathers received bytes into records, and out holds framed replies not yet sent.
struct Connection {
    int fd = -1;
    unsigned id = 0;
    Channel channel = Channel::Core;
    rpc::RecordReader reader{kMaxRecord};
    std::string out;
    Pending pending;
    bool closing = false;  // close once the replies are out
};

Clock::time_point After(Clock::time_point now, std::uint32_t ms) { return now + std::chrono::milliseconds(ms); }

// Only IPv4 literals pass inet_pton, so "localhost" or an IPv6 address makes the constructor
// throw. sin_port stays zero, so the kernel picks a free port; errno is read before close can
// change it.
int Listen(const std::string& address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("VXI-11 needs an IPv4 address to listen on, not " + address);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, 16) < 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot listen for VXI-11 on " + address + ": " + why);
    }
    return fd;
}

// Reads back the port that the kernel chose for a listener bound to port zero; the result of
// getsockname is not checked.
std::uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// ASCII only; used to compare device names without regard to case.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

struct Vxi11Server::Impl {
    Vxi11Options options;
    Server& server;
    int coreFd = -1, abortFd = -1, wakeFd = -1;
    std::unique_ptr<Portmapper> portmapper;
    std::vector<std::unique_ptr<Connection>> connections;
    // Keyed by link id and shared by all connections, so the lock owner and device_abort can reach
    // any link.
    std::map<std::int32_t, Link> links;
    // Ids start at 1 and are never reused, which keeps 0 free to mean "no link" in lockOwner.
    std::int32_t nextLink = 1;
    std::int32_t lockOwner = 0;  // the link holding the device's lock; 0: none
    unsigned nextConnection = 1;

    Impl(const Vxi11Options& o, Server& s) : options(o), server(s) {}
    ~Impl() {
        for (int fd : {coreFd, abortFd, wakeFd})
            if (fd >= 0) ::close(fd);
    }

    // Connection events go under "vxi11#<connection>", while a link's own lines use
    // "vxi11:<link>".
    void Note(const Connection& c, const std::string& text) { server.Note("vxi11#" + std::to_string(c.id), text); }

    // Only appends the framed record; Flush does the sending in Run.
    void Send(Connection& c, const rpc::Encoder& reply) { c.out += rpc::Frame(reply.bytes()); }

    // The reply to a core call that failed with an error code, in its procedure's shape.
    static rpc::Encoder ErrorReply(std::uint32_t xid, std::uint32_t proc, std::int32_t error) {
        // Every reply starts with the error code and then fills the procedure's remaining fields
        // with zeros or empty data; create_link, for example, gets link 0, abort port 0 and size
        // 0.
        rpc::Encoder e = rpc::AcceptedReply(xid, rpc::kSuccess);
        e.I32(error);
        if (proc == kCreateLink) e.I32(0).U32(0).U32(0);
        else if (proc == kWrite || proc == kReadStb) e.U32(0);
        else if (proc == kRead) e.I32(0).Opaque({});
        else if (proc == kDocmd) e.Opaque({});
        return e;
    }

    // A link id that belongs to another connection is treated as not existing.
    Link* Find(const Connection& c, std::int32_t lid) {
        const auto it = links.find(lid);
        return it != links.end() && it->second.connection == c.id ? &it->second : nullptr;
    }

    // Destroying the lock owner releases the lock.
    void Destroy(std::int32_t lid) {
        if (lockOwner == lid) lockOwner = 0;
        links.erase(lid);
    }

    // One command line of a link for the instrument; its reply waits in the link.
    void Line(Connection& c, Link& link, const std::string& line) {
        bool command = false;
        const std::optional<std::string> reply = server.Serve(link.tag, line, command);
        // An empty line is not a command, so it does not count toward failCloseAfter.
        if (!command) return;
        ++link.commands;
        // queued counts unread reply bytes including line feeds; at 1 MiB or more, new replies are
        // dropped and noted instead of queued.
        if (reply && link.queued >= kMaxOut) {
            server.Note(link.tag, "reply dropped: " + std::to_string(link.queued) + " bytes of replies wait unread");
        } else if (reply) {
            link.queued += reply->size() + 1;
            Reply r;
            r.bytes = *reply + "\n";
            r.due = After(Clock::now(), static_cast<std::uint32_t>(server.options().latencyMs));
            // Keeps the queue ordered by due time, so Read and Wake need to look only at its
            // front.
            if (!link.out.empty() && link.out.back().due > r.due) r.due = link.out.back().due;
            link.out.push_back(std::move(r));
        }
        const long after = server.options().failCloseAfter;
        // Once closing is set, Progress takes no more records, and Flush reports the end after out
        // drains, so Run drops the connection once its replies are sent.
        if (after > 0 && link.commands >= after && !c.closing) {
            c.closing = true;
            Note(c, "closing after " + std::to_string(link.commands) + " commands (--fail-close-after)");
        }
    }

    // input lives in the link across calls, so one line may span writes: "AB" without END and then
    // "C\n" serve the line "ABC".
    void Write(Connection& c, Link& link, const Params& p) {
        for (char ch : p.data) {
            if (ch == '\n') {
                if (!link.discarding) Line(c, link, link.input);
                link.input.clear();
                link.discarding = false;
            } else if (link.discarding) {
                continue;
            } else if (link.input.size() >= kMaxLine) {
                server.Cut(link.tag, link.input);
                link.input.clear();
                link.discarding = true;
            } else {
                link.input += ch;
            }
        }
        // END closes the message: what it holds is a whole line.
        if ((p.flags & kEndFlag) && !link.input.empty()) {
            if (!link.discarding) Line(c, link, link.input);
            link.input.clear();
        }
        // END also ends discarding, so the next message starts clean even if the cut line never
        // got its line feed.
        if (p.flags & kEndFlag) link.discarding = false;
    }

    // Part of the first reply: up to the request size, the termination
    // character when enabled, or the reply's end (END on its last byte).
    rpc::Encoder Read(std::uint32_t xid, Link& link, const Params& p) {
        Reply& r = link.out.front();
        std::size_t n = std::min<std::size_t>(p.requestSize, r.bytes.size() - r.sent);
        std::int32_t reason = 0;
        if (p.flags & kTermCharSet) {
            const std::size_t at = r.bytes.find(p.termChar, r.sent);
            if (at != std::string::npos && at < r.sent + n) {
                n = at - r.sent + 1;
                reason |= kReasonTermChar;
            }
        }
        const std::string data = r.bytes.substr(r.sent, n);
        r.sent += n;
        link.queued -= n;
        if (n == p.requestSize) reason |= kReasonCount;
        if (r.sent == r.bytes.size()) {
            reason |= kReasonEnd;
            const std::string line = r.bytes.substr(0, r.bytes.size() - 1);
            server.Note(link.tag, "> " + (line.size() <= 120 ? line : line.substr(0, 100) + "... (" +
                                                                       std::to_string(line.size()) + " bytes)"));
            link.out.pop_front();
        }
        rpc::Encoder e = rpc::AcceptedReply(xid, rpc::kSuccess);
        e.I32(kNoError).I32(reason).Opaque(data);
        return e;
    }

    // Runs a core call that may wait; nothing while it still waits.
    std::optional<rpc::Encoder> Try(Connection& c, Pending& w, Clock::time_point now) {
        const std::uint32_t xid = w.xid, proc = w.proc;
        Link* link = Find(c, w.p.lid);
        if (!link) return ErrorReply(xid, proc, kInvalidLink);
        if (w.aborted) {
            server.Note(link->tag, "aborted (device_abort)");
            return ErrorReply(xid, proc, kAborted);
        }
        if (lockOwner != 0 && lockOwner != w.p.lid) {
            if ((w.p.flags & kWaitLock) && now < w.lockDeadline) return std::nullopt;
            server.Note(link->tag, "refused: the device is locked by link " + std::to_string(lockOwner));
            return ErrorReply(xid, proc, kLocked);
        }
        rpc::Encoder e = rpc::AcceptedReply(xid, rpc::kSuccess);
        switch (proc) {
            case kWrite:
                // The data was decoded up to kMaxRecord, but a write above the size granted in
                // create_link gets a parameter error.
                if (w.p.data.size() > kVxi11MaxRecvSize) return ErrorReply(xid, proc, kParameter);
                Write(c, *link, w.p);
                e.I32(kNoError).U32(static_cast<std::uint32_t>(w.p.data.size()));
                return e;
            case kRead:
                // A queued reply that is not yet due counts as nothing to read; with an io timeout
                // of 0 and nothing due, the read times out at once.
                if (!link->out.empty() && link->out.front().due <= now) return Read(xid, *link, w.p);
                if (now < w.ioDeadline) return std::nullopt;
                server.Note(link->tag, "read timed out after " + std::to_string(w.p.ioTimeout) + " ms");
                return ErrorReply(xid, proc, kTimedOut);
            case kReadStb: {
                const bool waiting = !link->out.empty() && link->out.front().due <= now;
                // ORs in 16 while a due reply waits to be read.
                e.I32(kNoError).U32(server.StatusByte() | (waiting ? 16u : 0u));
                return e;
            }
            case kTrigger:
                // Goes through Serve so the trigger is noted like a command; any reply is
                // discarded.
                server.Serve(link->tag, "*TRG");
                break;
            // Clears only this link's partial input and unread replies.
            case kClear:
                link->input.clear();
                link->discarding = false;
                link->out.clear();
                link->queued = 0;
                server.Note(link->tag, "device clear");
                break;
            case kLock:
                // Reached only when the lock is free or this link already holds it, so the owner
                // may lock again.
                lockOwner = w.p.lid;
                server.Note(link->tag, "locked");
                break;
            default:
                break;
        }
        e.I32(kNoError);
        return e;
    }

    // Decodes a core call; replies at once or leaves it pending.
    void Core(Connection& c, rpc::Call& call) {
        rpc::Decoder& d = call.args;
        Params p;
        const auto garbage = [&] { Send(c, rpc::AcceptedReply(call.xid, rpc::kGarbageArgs)); };
        switch (call.proc) {
            case kCreateLink: {
                d.I32();  // the client's id
                const bool lock = d.Bool();
                d.U32();  // lock_timeout: a lock is taken at once or refused
                const std::string device = d.Opaque(kMaxDeviceName);
                if (!d.done()) return garbage();
                std::int32_t error = kNoError, lid = 0;
                // Compared with options.device without regard to ASCII case; any other name gets
                // invalid-address.
                if (Lower(device) != Lower(options.device)) error = kInvalidAddress;
                else if (links.size() >= kMaxLinks) error = kOutOfResources;
                else if (lock && lockOwner != 0) error = kLocked;
                if (error == kNoError) {
                    lid = nextLink++;
                    Link& l = links[lid];
                    l.connection = c.id;
                    l.tag = "vxi11:" + std::to_string(lid);
                    if (lock) lockOwner = lid;
                }
                Note(c, "create_link " + std::string(device.size() <= 64 ? device : device.substr(0, 64) + "...") +
                            (error ? " refused, error " + std::to_string(error) : ": link " + std::to_string(lid)));
                rpc::Encoder e = rpc::AcceptedReply(call.xid, rpc::kSuccess);
                // The reply carries the abort listener's port for the client's abort channel, and
                // the largest write it may send.
                e.I32(error).I32(lid).U32(error ? 0 : PortOf(abortFd)).U32(error ? 0 : kVxi11MaxRecvSize);
                return Send(c, e);
            }
            case kWrite:
                p.lid = d.I32();
                p.ioTimeout = d.U32();
                p.lockTimeout = d.U32();
                p.flags = d.I32();
                p.data = d.Opaque(kMaxRecord);
                break;
            case kRead:
                p.lid = d.I32();
                p.requestSize = d.U32();
                p.ioTimeout = d.U32();
                p.lockTimeout = d.U32();
                p.flags = d.I32();
                // termChar arrives as a 32-bit value, and only its low byte is kept.
                p.termChar = static_cast<char>(d.U32());
                break;
            case kReadStb:
            case kTrigger:
            case kClear:
            case kRemote:
            case kLocal:
                p.lid = d.I32();
                p.flags = d.I32();
                p.lockTimeout = d.U32();
                p.ioTimeout = d.U32();
                break;
            case kLock:
                p.lid = d.I32();
                p.flags = d.I32();
                p.lockTimeout = d.U32();
                break;
            case kUnlock:
            case kDestroyLink: {
                const std::int32_t lid = d.I32();
                if (!d.done()) return garbage();
                Link* link = Find(c, lid);
                std::int32_t error = link ? kNoError : kInvalidLink;
                if (link && call.proc == kUnlock) {
                    if (lockOwner == lid) {
                        lockOwner = 0;
                        server.Note(link->tag, "unlocked");
                    } else {
                        // Unlocking a lock that this link does not hold gives no-lock.
                        error = kNoLock;
                    }
                } else if (link) {
                    server.Note(link->tag, "destroy_link");
                    Destroy(lid);
                }
                return Send(c, ErrorReply(call.xid, call.proc, error));
            }
            case kEnableSrq:
            case kDocmd:
            case kCreateIntrChan:
            case kDestroyIntrChan:
                // No service requests or commands beyond the core ones; arguments unread.
                return Send(c, ErrorReply(call.xid, call.proc, kNotSupported));
            default:
                return Send(c, rpc::AcceptedReply(call.xid, rpc::kProcUnavail));
        }
        // Arguments left over after decoding make the call garbage.
        if (!d.done()) return garbage();
        if (call.proc == kRemote || call.proc == kLocal) {
            return Send(c, ErrorReply(call.xid, call.proc, Find(c, p.lid) ? kNoError : kInvalidLink));
        }
        const Clock::time_point now = Clock::now();
        Pending& w = c.pending;
        // Resetting clears any aborted flag left from an earlier call; Progress dispatches no
        // record while a call is active, so only one call waits at a time.
        w = Pending{};
        w.active = true;
        w.xid = call.xid;
        w.proc = call.proc;
        w.p = std::move(p);
        w.ioDeadline = After(now, w.p.ioTimeout);
        w.lockDeadline = After(now, w.p.lockTimeout);  // Progress runs it next
    }

    // The abort channel is a separate connection, so it can reach a call that waits on a core
    // connection. It only marks the call; Try answers it with aborted on the next Progress pass.
    // Aborting a link with nothing pending still returns no error.
    void Abort(Connection& c, rpc::Call& call) {
        if (call.proc != kDeviceAbort) return Send(c, rpc::AcceptedReply(call.xid, rpc::kProcUnavail));
        const std::int32_t lid = call.args.I32();
        if (!call.args.done()) return Send(c, rpc::AcceptedReply(call.xid, rpc::kGarbageArgs));
        const auto it = links.find(lid);
        std::int32_t error = kInvalidLink;
        if (it != links.end()) {
            error = kNoError;
            for (auto& other : connections)
                if (other->id == it->second.connection && other->pending.active && other->pending.p.lid == lid)
                    other->pending.aborted = true;
        }
        rpc::Encoder e = rpc::AcceptedReply(call.xid, rpc::kSuccess);
        e.I32(error);
        Send(c, e);
    }

    // A malformed header closes the connection and gets no reply; a wrong RPC version gets a
    // mismatch reply and the connection stays open.
    void Dispatch(Connection& c, const std::string& record) {
        rpc::Call call;
        switch (rpc::ParseCall(record, call)) {
            case rpc::Header::Malformed:
                Note(c, "malformed RPC call (" + std::to_string(record.size()) + " bytes): closing");
                c.closing = true;
                return;
            case rpc::Header::WrongRpcVersion:
                return Send(c, rpc::RpcMismatchReply(call.xid));
            case rpc::Header::Ok:
                break;
        }
        if (c.channel == Channel::Portmapper) return Send(c, portmapper->Handle(call));
        const std::uint32_t program = c.channel == Channel::Core ? kCoreProgram : kAbortProgram;
        if (call.prog != program) return Send(c, rpc::AcceptedReply(call.xid, rpc::kProgUnavail));
        if (call.vers != kVersion) {
            rpc::Encoder e = rpc::AcceptedReply(call.xid, rpc::kProgMismatch);
            e.U32(kVersion).U32(kVersion);
            return Send(c, e);
        }
        if (c.channel == Channel::Core) Core(c, call);
        else Abort(c, call);
    }

    // Finishes the waiting call if it may, then takes the records behind it.
    void Progress(Connection& c, Clock::time_point now) {
        for (;;) {
            if (c.pending.active) {
                std::optional<rpc::Encoder> reply = Try(c, c.pending, now);
                if (!reply) return;
                c.pending.active = false;
                Send(c, *reply);
            }
            if (c.closing || !c.reader.HasRecord()) return;
            Dispatch(c, c.reader.Next());
        }
    }

    // The earliest time a waiting call may finish.
    std::optional<Clock::time_point> Wake(const Connection& c) const {
        const Pending& w = c.pending;
        if (!w.active) return std::nullopt;
        if (w.aborted) return Clock::now();
        if (lockOwner != 0 && lockOwner != w.p.lid) return w.lockDeadline;
        if (w.proc != kRead) return Clock::now();
        Clock::time_point t = w.ioDeadline;
        const auto it = links.find(w.p.lid);
        if (it != links.end() && !it->second.out.empty()) t = std::min(t, it->second.out.front().due);
        return t;
    }

    // Accepts until the queue is empty (accept4 fails, EAGAIN included). TCP_NODELAY sends small
    // replies without waiting to fill a segment.
    void Accept(int listenFd, Channel channel) {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            if (connections.size() >= kMaxConnections) {
                ::close(fd);
                continue;
            }
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->id = nextConnection++;
            c->channel = channel;
            // Indexed by the Channel enum, so its order must match.
            static const char* const kNames[] = {"portmapper", "core", "abort"};
            Note(*c, std::string("connected to the ") + kNames[static_cast<int>(channel)] + " channel");
            connections.push_back(std::move(c));
        }
    }

    // False when the connection ends.
    bool Receive(Connection& c) {
        char buf[16384];
        for (int i = 0; i < 16 && c.reader.held() < 2 * kMaxRecord; ++i) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (!c.reader.Feed(buf, static_cast<std::size_t>(n))) {
                Note(c, "record longer than " + std::to_string(kMaxRecord) + " bytes: closing");
                return false;
            }
        }
        return true;
    }

    // Whatever send leaves unsent waits for POLLOUT. Returns false when send fails, or when the
    // connection is closing and everything has been sent.
    bool Flush(Connection& c) {
        while (!c.out.empty()) {
            const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.out.erase(0, static_cast<std::size_t>(n));
        }
        return !c.closing;
    }

    // Destroys the connection's links and releases a lock they held; a pending call is dropped
    // unanswered. Erasing shifts later indexes, which callers must allow for.
    void Drop(std::size_t i, const char* why) {
        Connection& c = *connections[i];
        for (auto it = links.begin(); it != links.end();) {
            if (it->second.connection == c.id) {
                if (lockOwner == it->first) lockOwner = 0;
                it = links.erase(it);
            } else {
                ++it;
            }
        }
        Note(c, why);
        ::close(c.fd);
        connections.erase(connections.begin() + static_cast<long>(i));
    }

    // Each pass progresses every connection against one now, flushes or drops, then polls with a
    // timeout taken from the earliest Wake.
    void Run() {
        for (;;) {
            const Clock::time_point now = Clock::now();
            for (auto& c : connections) Progress(*c, now);
            for (std::size_t i = 0; i < connections.size();) {
                if (Flush(*connections[i])) ++i;
                else Drop(i, connections[i]->closing ? "closed by the emulator" : "closed: send failed");
            }
            std::vector<pollfd> fds;
            fds.push_back({wakeFd, POLLIN, 0});
            fds.push_back({coreFd, POLLIN, 0});
            fds.push_back({abortFd, POLLIN, 0});
            fds.push_back({portmapper->tcpFd(), POLLIN, 0});  // -1 (ignored) when registered elsewhere
            fds.push_back({portmapper->own() ? portmapper->udpFd() : -1, POLLIN, 0});
            fds.push_back({portmapper->broadcastFd(), POLLIN, 0});
            // The connections' entries start at this index, in the order of connections.
            constexpr std::size_t kFixed = 6;
            int timeoutMs = -1;
            for (const auto& c : connections) {
                short events = 0;
                // Stops reading a client whose replies pile up unsent or whose reader already
                // holds two records, until those drain.
                if (c->out.size() < kMaxOut && c->reader.held() < 2 * kMaxRecord) events |= POLLIN;
                if (!c->out.empty()) events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
                if (const auto t = Wake(*c)) {
                    // The added millisecond rounds up: a due time 2.4 ms away casts to 2 and waits
                    // 3, so poll does not wake just before it. Waits are capped at 60 s.
                    const auto ms = std::max<long long>(
                        0, std::chrono::duration_cast<std::chrono::milliseconds>(*t - Clock::now()).count() + 1);
                    if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = static_cast<int>(std::min<long long>(ms, 60000));
                }
            }
            const int r = ::poll(fds.data(), fds.size(), timeoutMs);
            // A poll error other than EINTR leaves the loop, which then drops every connection.
            if (r < 0 && errno != EINTR) break;
            if (r <= 0) continue;
            if (fds[0].revents & POLLIN) break;
            // Connections accepted in this pass have no entry in fds, so only the first polled are
            // checked.
            const std::size_t polled = connections.size();
            if (fds[1].revents & POLLIN) Accept(coreFd, Channel::Core);
            if (fds[2].revents & POLLIN) Accept(abortFd, Channel::Abort);
            if (fds[3].revents & POLLIN) Accept(portmapper->tcpFd(), Channel::Portmapper);
            if (fds[4].revents & POLLIN) portmapper->ServeDatagrams(portmapper->udpFd());
            if (fds[5].revents & POLLIN) portmapper->ServeDatagrams(portmapper->broadcastFd());
            // Goes backward so Drop's erase does not shift the entries still to be checked.
            for (std::size_t i = polled; i-- > 0;) {
                const short ev = fds[i + kFixed].revents;
                // POLLHUP and POLLERR also go to Receive, which sees the end or the error and
                // returns false.
                if ((ev & (POLLIN | POLLHUP | POLLERR)) && !Receive(*connections[i])) Drop(i, "closed by the client");
            }
        }
        while (!connections.empty()) Drop(connections.size() - 1, "closed: the emulator stops");
    }
};

// Both listeners take free ports; the portmapper maps the core program to the core port, and the
// abort port reaches clients in create_link replies.
Vxi11Server::Vxi11Server(const Vxi11Options& options, Server& server)
    : impl_(std::make_unique<Impl>(options, server)) {
    impl_->coreFd = Listen(options.listen);
    impl_->abortFd = Listen(options.listen);
    // RequestStop writes to this eventfd, and Run leaves its loop when poll reports it readable.
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    impl_->portmapper = std::make_unique<Portmapper>(options.listen, options.portmapperPort, kCoreProgram, kVersion,
                                                     PortOf(impl_->coreFd));
}

Vxi11Server::~Vxi11Server() = default;

// Asks the kernel each time for the port that Listen's bind chose.
std::uint16_t Vxi11Server::corePort() const { return PortOf(impl_->coreFd); }
std::uint16_t Vxi11Server::abortPort() const { return PortOf(impl_->abortFd); }
std::uint16_t Vxi11Server::portmapperPort() const { return impl_->portmapper->port(); }
bool Vxi11Server::ownPortmapper() const { return impl_->portmapper->own(); }

void Vxi11Server::Run() { impl_->Run(); }

// Only writes to the eventfd; the loop in Run stops and closes the connections. The result of
// write is ignored.
void Vxi11Server::RequestStop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
}

}  // namespace varnel::emulator
