// The VXI-11 transport (TCPIP[board]::host[::device]::INSTR): the portmapper
// gives the core channel's port, create_link opens a link to the device, and
// every VISA operation is one or more RPC calls on the core channel. Reads
// and writes are device_read and device_write, viClear, viReadSTB and
// viAssertTrigger are device_clear, device_readstb and device_trigger, an
// exclusive viLock takes device_lock as well, and viClose ends with
// destroy_link; a viClose while another thread's call is under way first
// sends device_abort on the abort channel, so the instrument ends that call
// and the link can still be destroyed. The operation's time left goes to the
// device as io_timeout and lock_timeout; our side waits for the reply until
// the same deadline and a short grace, in which the device reports its own
// time-out. Replies are read into a fixed buffer: a reply longer than it
// is skipped whole and fails the call, and a reply to an earlier call that
// timed out is skipped by its transaction id, so no stale reply is taken.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Rpc.h"
#include "Session.h"
#include "Socket.h"
#include "Transport.h"

namespace varnel::visa {

namespace {

constexpr std::uint32_t kCoreProgram = rpc::kVxi11CoreProgram;
constexpr std::uint32_t kCoreVersion = rpc::kVxi11CoreVersion;
enum Procedure : std::uint32_t {
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceTrigger = 14,
    kDeviceClear = 15,
    kDeviceLock = 18,
    kDeviceUnlock = 19,
    kDestroyLink = 23,
};
// The abort channel: its program and its one procedure.
constexpr std::uint32_t kAbortProgram = 0x0607B0;
constexpr std::uint32_t kAbortVersion = 1;
constexpr std::uint32_t kDeviceAbort = 1;
constexpr std::uint32_t kFlagWaitLock = 1;
constexpr std::uint32_t kFlagEnd = 8;
constexpr std::uint32_t kFlagTermChar = 128;
constexpr std::uint32_t kReasonEnd = 4;

// The time our side waits beyond the device's own time-out for its reply.
constexpr int kGraceMs = 1000;
// The bound on destroy_link at viClose.
constexpr int kCloseMs = 500;
// The largest fragment of a device_write.
constexpr std::size_t kMaxWriteChunk = kWriteBufferSize;
// Room for an RPC header and the fixed fields of any call or reply.
constexpr std::size_t kHeaderRoom = 128;
constexpr std::size_t kMaxDeviceName = 64;

// VXI-11 error codes and the VISA status of each.
struct ErrorRow {
    std::uint32_t code;
    ViStatus status;
};
constexpr ErrorRow kErrors[] = {
    {1, VI_ERROR_INV_EXPR},        // syntax error
    {3, VI_ERROR_RSRC_NFOUND},     // device not accessible
    {4, VI_ERROR_CONN_LOST},       // invalid link identifier
    {5, VI_ERROR_INV_PARAMETER},   // parameter error
    {8, VI_ERROR_NSUP_OPER},       // operation not supported
    {9, VI_ERROR_ALLOC},           // out of resources
    {11, VI_ERROR_RSRC_LOCKED},    // device locked by another link
    {12, VI_ERROR_SESN_NLOCKED},   // no lock held by this link
    {15, VI_ERROR_TMO},            // I/O time-out
    {17, VI_ERROR_IO},             // I/O error
    {21, VI_ERROR_RSRC_NFOUND},    // invalid address
    {23, VI_ERROR_ABORT},          // abort
};

ViStatus StatusOf(std::uint32_t code) {
    if (code == 0) return VI_SUCCESS;
    for (const ErrorRow& row : kErrors)
        if (row.code == code) return row.status;
    return VI_ERROR_IO;
}

using Clock = std::chrono::steady_clock;

// One deadline: ms from now, or none.
struct Deadline {
    explicit Deadline(long long ms) : infinite(ms < 0), end(Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms)) {}
    int Left() const {
        if (infinite) return -1;
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return left <= 0 ? 0 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left));
    }
    bool infinite;
    Clock::time_point end;
};

// An RPC client on one TCP connection: calls go out as single records, and
// the reader of reply records keeps its place between calls, so a call that
// timed out in the middle of a reply leaves the stream in step.
class Channel {
public:
    explicit Channel(int fd_) : fd(fd_) {}

    // Sends the call whose arguments the caller wrote after Begin(), then
    // reads records until the reply to it: on VI_SUCCESS, results stands
    // at the procedure's results.
    rpc::Writer Begin(std::uint32_t program, std::uint32_t version, std::uint32_t procedure) {
        ++xid;
        rpc::Writer w(out + 4, sizeof out - 4);
        rpc::CallHeader(w, xid, program, version, procedure);
        return w;
    }
    ViStatus Call(const rpc::Writer& w, const Deadline& d, const std::atomic<bool>* closed, rpc::Reader& results) {
        if (broken) return VI_ERROR_CONN_LOST;
        if (!w.ok()) return VI_ERROR_INV_PARAMETER;
        rpc::FragmentHeader(out, static_cast<std::uint32_t>(w.size()), true);
        ViStatus st = SendAll(out, w.size() + 4, d, closed);
        if (st < 0) return st;
        // Bounded by the deadline; each pass takes one whole record.
        for (;;) {
            st = ReadRecord(d, closed);
            if (st < 0) return st;
            const bool overflow = overflowed;
            const std::size_t length = recordLen;
            ResetRecord();  // the bytes stay until the next record is read
            if (overflow) return VI_ERROR_IO;  // longer than any reply we ask for
            rpc::Reader r(rec, length);
            switch (rpc::ReplyHeader(r, xid)) {
                case rpc::ReplyKind::Success: results = r; return VI_SUCCESS;
                case rpc::ReplyKind::OtherXid: continue;  // a late reply to an earlier call
                case rpc::ReplyKind::Rejected: return VI_ERROR_NSUP_OPER;
                case rpc::ReplyKind::Malformed: return VI_ERROR_IO;
            }
        }
    }

    int fd;
    std::uint32_t xid = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    bool broken = false;  // the connection is gone

private:
    ViStatus Fail(ViStatus st) {
        if (st == VI_ERROR_CONN_LOST) broken = true;
        return st;
    }

    ViStatus Wait(bool forWrite, const Deadline& d, const std::atomic<bool>* closed) {
        const int ms = d.Left();
        if (ms == 0) return VI_ERROR_TMO;
        const int ready = net::WaitReady(fd, forWrite, ms);
        if (closed && closed->load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        return ready == 0 ? VI_ERROR_TMO : VI_SUCCESS;  // a failed wait: the call names the failure
    }

    ViStatus SendAll(const unsigned char* p, std::size_t n, const Deadline& d, const std::atomic<bool>* closed) {
        while (n > 0) {
            if (closed && closed->load(std::memory_order_acquire)) return VI_ERROR_ABORT;
            net::Err err = net::Err::None;
            const long k = net::Send(fd, p, n, false, err);
            if (k > 0) {
                p += k;
                n -= static_cast<std::size_t>(k);
                continue;
            }
            if (k < 0 && err == net::Err::Interrupted) continue;
            if (k < 0 && err == net::Err::WouldBlock) {
                const ViStatus st = Wait(true, d, closed);
                if (st < 0) return st;
                continue;
            }
            return Fail(VI_ERROR_CONN_LOST);
        }
        return VI_SUCCESS;
    }

    // Receives into p up to n bytes: the count, or a status below zero.
    long ReceiveSome(void* p, std::size_t n, const Deadline& d, const std::atomic<bool>* closed) {
        for (;;) {
            if (closed && closed->load(std::memory_order_acquire)) return VI_ERROR_ABORT;
            net::Err err = net::Err::None;
            const long k = net::Receive(fd, p, n, false, err);
            if (k > 0) return k;
            if (k == 0) return Fail(VI_ERROR_CONN_LOST);
            if (err == net::Err::Interrupted) continue;
            if (err != net::Err::WouldBlock) return Fail(VI_ERROR_CONN_LOST);
            const ViStatus st = Wait(false, d, closed);
            if (st < 0) return st;
        }
    }

    // Reads on until a whole record is in rec (or skipped past its room).
    ViStatus ReadRecord(const Deadline& d, const std::atomic<bool>* closed) {
        for (;;) {
            if (headerGot < 4) {
                const long k = ReceiveSome(header + headerGot, 4 - headerGot, d, closed);
                if (k < 0) return static_cast<ViStatus>(k);
                headerGot += static_cast<std::size_t>(k);
                if (headerGot < 4) continue;
                rpc::ParseFragmentHeader(header, fragmentLeft, lastFragment);
            }
            while (fragmentLeft > 0) {
                unsigned char* into = rec + recordLen;
                std::size_t room = sizeof rec - recordLen;
                if (room == 0) {  // past the room: read and drop
                    overflowed = true;
                    into = scratch;
                    room = sizeof scratch;
                }
                const std::size_t want = fragmentLeft < room ? fragmentLeft : room;
                const long k = ReceiveSome(into, want, d, closed);
                if (k < 0) return static_cast<ViStatus>(k);
                if (into != scratch) recordLen += static_cast<std::size_t>(k);
                fragmentLeft -= static_cast<std::uint32_t>(k);
            }
            headerGot = 0;
            if (lastFragment) return VI_SUCCESS;
        }
    }

    void ResetRecord() {
        recordLen = 0;
        overflowed = false;
    }

    unsigned char out[4 + kHeaderRoom + kMaxWriteChunk];
    unsigned char rec[kHeaderRoom + kReadBufferSize];
    unsigned char scratch[512];
    unsigned char header[4] = {};
    std::size_t headerGot = 0;
    std::uint32_t fragmentLeft = 0;
    bool lastFragment = false;
    std::size_t recordLen = 0;
    bool overflowed = false;
};

struct Vxi11Link : Link {
    explicit Vxi11Link(int fd) : channel(fd) {}
    Channel channel;
    std::uint32_t lid = 0;
    std::uint32_t maxRecvSize = 0;
    ResourceName abortChannel;  // the host, at the abort channel's port (0: none)
};

Vxi11Link& LinkOf(Session& s) { return static_cast<Vxi11Link&>(*s.link); }

// The operation's time left: what the device is given, and our deadline.
std::uint32_t DeviceTimeout(IoOp& op) {
    if (op.Timeout() == VI_TMO_INFINITE) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(op.RemainingMs());
}
Deadline OpDeadline(IoOp& op) {
    if (op.Timeout() == VI_TMO_INFINITE) return Deadline(-1);
    return Deadline(static_cast<long long>(op.RemainingMs()) + kGraceMs);
}

// Reads the Device_Error that ends most replies.
ViStatus DeviceError(rpc::Reader& r) {
    const std::uint32_t code = r.U32();
    return r.ok() ? StatusOf(code) : VI_ERROR_IO;
}

ViStatus Finish(Session& s, ViStatus st) {
    if (st == VI_ERROR_CONN_LOST) s.peerClosed = true;
    return st;
}

// The port of the core channel on the host, from its portmapper.
ViStatus CorePort(const ResourceName& name, const Deadline& d, std::uint16_t& port) {
    ResourceName pm = name;
    pm.port = 111;
    // Tests run their own portmapper on another loopback port.
    if (const char* test = std::getenv("VARNEL_VISA_PORTMAPPER_PORT")) {
        const long p = std::strtol(test, nullptr, 10);
        if (p > 0 && p < 65536) pm.port = static_cast<std::uint16_t>(p);
    }
    int fd = -1;
    std::string peer;
    const int left = d.Left();
    ViStatus st = net::Connect(pm, left < 0 ? VI_TMO_INFINITE : static_cast<ViUInt32>(left), fd, peer);
    if (st < 0) return st;
    auto channel = std::make_unique<Channel>(fd);
    rpc::Writer w = channel->Begin(rpc::kPortmapProgram, rpc::kPortmapVersion, rpc::kPortmapGetPort);
    w.U32(kCoreProgram);
    w.U32(kCoreVersion);
    w.U32(rpc::kProtocolTcp);
    w.U32(0);
    rpc::Reader r(nullptr, 0);
    st = channel->Call(w, d, nullptr, r);
    const std::uint32_t value = r.U32();
    net::Close(fd);
    if (st < 0) return st == VI_ERROR_CONN_LOST ? VI_ERROR_RSRC_NFOUND : st;
    if (!r.ok() || value > 65535) return VI_ERROR_IO;
    if (value == 0) return VI_ERROR_RSRC_NFOUND;  // no VXI-11 server registered
    port = static_cast<std::uint16_t>(value);
    return VI_SUCCESS;
}

ViStatus Open(const ResourceName& name, ViUInt32 timeout, int& fd, std::string& peer, std::unique_ptr<Link>& linkOut) {
    // The open's time-out bounds the connections and calls that make the
    // link, but no less than a session's default time-out: PyVISA opens
    // with VI_TMO_IMMEDIATE, in which no call could be answered.
    if (timeout < kDefaultTimeout) timeout = kDefaultTimeout;
    const Deadline d(timeout == VI_TMO_INFINITE ? -1 : static_cast<long long>(timeout));
    std::uint16_t port = 0;
    ViStatus st = CorePort(name, d, port);
    if (st < 0) return st;
    ResourceName core = name;
    core.port = port;
    const int left = d.Left();
    if (left == 0) return VI_ERROR_TMO;
    st = net::Connect(core, left < 0 ? VI_TMO_INFINITE : static_cast<ViUInt32>(left), fd, peer);
    if (st < 0) return st;
    auto link = std::make_unique<Vxi11Link>(fd);
    rpc::Writer w = link->channel.Begin(kCoreProgram, kCoreVersion, kCreateLink);
    w.U32(0);  // client id
    w.U32(0);  // no lock at creation
    w.U32(0);  // lock time-out
    w.Opaque(name.device.data(), name.device.size() < kMaxDeviceName ? name.device.size() : kMaxDeviceName);
    rpc::Reader r(nullptr, 0);
    st = link->channel.Call(w, d, nullptr, r);
    if (st >= 0) st = DeviceError(r);
    if (st >= 0) {
        link->lid = r.U32();
        const std::uint32_t abortPort = r.U32();
        link->maxRecvSize = r.U32();
        link->abortChannel = core;
        link->abortChannel.port = abortPort <= 65535 ? static_cast<std::uint16_t>(abortPort) : 0;
        if (!r.ok()) st = VI_ERROR_IO;
        else if (link->maxRecvSize == 0) st = VI_ERROR_IO;  // it would take no data
    }
    if (st < 0) {
        net::Close(fd);
        fd = -1;
        return st == VI_ERROR_CONN_LOST ? VI_ERROR_RSRC_NFOUND : st;
    }
    linkOut = std::move(link);
    return VI_SUCCESS;
}

ViStatus Receive(Session& s, IoOp& op) {
    Vxi11Link& l = LinkOf(s);
    SessionSource& src = s.source;
    src.pos = src.len = 0;
    src.endAtLen = false;
    if (s.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
    if (s.peerClosed) return VI_ERROR_CONN_LOST;
    const Deadline d = OpDeadline(op);
    // A device may end a read early with no data (request count reached on
    // an empty transfer): ask again, within the one deadline.
    for (;;) {
        rpc::Writer w = l.channel.Begin(kCoreProgram, kCoreVersion, kDeviceRead);
        w.U32(l.lid);
        w.U32(static_cast<std::uint32_t>(kReadBufferSize));
        const std::uint32_t t = DeviceTimeout(op);
        w.U32(t);
        w.U32(t);
        w.U32(src.termCharEnabled ? kFlagTermChar : 0);
        w.U32(src.termChar);
        rpc::Reader r(nullptr, 0);
        ViStatus st = l.channel.Call(w, d, &s.closed, r);
        if (st >= 0) st = DeviceError(r);
        if (st < 0) return Finish(s, st);
        const std::uint32_t reason = r.U32();
        const unsigned char* data = nullptr;
        std::size_t n = 0;
        r.Opaque(data, n, kReadBufferSize);
        if (!r.ok()) return VI_ERROR_IO;
        if (n > 0) std::memcpy(s.readBuffer, data, n);
        src.len = n;
        src.endAtLen = (reason & kReasonEnd) != 0;
        if (n > 0 || src.endAtLen) return VI_SUCCESS;
        if (d.Left() == 0) return VI_ERROR_TMO;
    }
}

ViStatus Send(Session& s, IoOp& op, const void* data, std::size_t n, bool end, std::size_t* sent) {
    Vxi11Link& l = LinkOf(s);
    *sent = 0;
    if (s.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
    if (s.peerClosed) return VI_ERROR_CONN_LOST;
    const Deadline d = OpDeadline(op);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const std::size_t chunk = l.maxRecvSize < kMaxWriteChunk ? l.maxRecvSize : kMaxWriteChunk;
    // Each pass writes at least one byte or fails; an empty message with END
    // is one call.
    do {
        const std::size_t k = n - *sent < chunk ? n - *sent : chunk;
        const bool last = *sent + k == n;
        rpc::Writer w = l.channel.Begin(kCoreProgram, kCoreVersion, kDeviceWrite);
        w.U32(l.lid);
        const std::uint32_t t = DeviceTimeout(op);
        w.U32(t);
        w.U32(t);
        w.U32(last && end ? kFlagEnd : 0);
        w.Opaque(p + *sent, k);
        rpc::Reader r(nullptr, 0);
        ViStatus st = l.channel.Call(w, d, &s.closed, r);
        if (st >= 0) st = DeviceError(r);
        const std::uint32_t took = r.U32();
        if (st >= 0 && (!r.ok() || took > k)) st = VI_ERROR_IO;
        if (st < 0) return Finish(s, st);
        if (TraceOn()) s.traceWritten.Add(reinterpret_cast<const char*>(p + *sent), took);
        *sent += took;
        if (took == 0 && k > 0 && d.Left() == 0) return VI_ERROR_TMO;
    } while (*sent < n);
    return VI_SUCCESS;
}

// device_readstb, device_trigger and device_clear take the same parameters.
ViStatus Generic(Session& s, IoOp& op, std::uint32_t procedure, rpc::Reader& r) {
    Vxi11Link& l = LinkOf(s);
    if (s.peerClosed) return VI_ERROR_CONN_LOST;
    rpc::Writer w = l.channel.Begin(kCoreProgram, kCoreVersion, procedure);
    w.U32(l.lid);
    w.U32(0);
    const std::uint32_t t = DeviceTimeout(op);
    w.U32(t);
    w.U32(t);
    ViStatus st = l.channel.Call(w, OpDeadline(op), &s.closed, r);
    if (st >= 0) st = DeviceError(r);
    return Finish(s, st);
}

ViStatus Clear(Session& s, IoOp& op) {
    rpc::Reader r(nullptr, 0);
    return Generic(s, op, kDeviceClear, r);
}

ViStatus ReadStb(Session& s, IoOp& op, ViUInt16* status) {
    rpc::Reader r(nullptr, 0);
    const ViStatus st = Generic(s, op, kDeviceReadStb, r);
    if (st < 0) return st;
    const std::uint32_t stb = r.U32();
    if (!r.ok() || stb > 255) return VI_ERROR_IO;
    *status = static_cast<ViUInt16>(stb);
    return VI_SUCCESS;
}

ViStatus Trigger(Session& s, IoOp& op) {
    rpc::Reader r(nullptr, 0);
    return Generic(s, op, kDeviceTrigger, r);
}

ViStatus Lock(Session& s, IoOp& op) {
    Vxi11Link& l = LinkOf(s);
    if (s.peerClosed) return VI_ERROR_CONN_LOST;
    rpc::Writer w = l.channel.Begin(kCoreProgram, kCoreVersion, kDeviceLock);
    w.U32(l.lid);
    w.U32(op.Timeout() == VI_TMO_IMMEDIATE ? 0 : kFlagWaitLock);
    w.U32(DeviceTimeout(op));
    rpc::Reader r(nullptr, 0);
    ViStatus st = l.channel.Call(w, OpDeadline(op), &s.closed, r);
    if (st >= 0) st = DeviceError(r);
    // Another link's lock that did not go in time.
    if (st == VI_ERROR_RSRC_LOCKED && op.Timeout() != VI_TMO_IMMEDIATE) st = VI_ERROR_TMO;
    return Finish(s, st);
}

ViStatus Unlock(Session& s, IoOp& op) {
    Vxi11Link& l = LinkOf(s);
    if (s.peerClosed) return VI_ERROR_CONN_LOST;
    rpc::Writer w = l.channel.Begin(kCoreProgram, kCoreVersion, kDeviceUnlock);
    w.U32(l.lid);
    rpc::Reader r(nullptr, 0);
    ViStatus st = l.channel.Call(w, OpDeadline(op), &s.closed, r);
    if (st >= 0) st = DeviceError(r);
    return Finish(s, st);
}

void Close(Session& s) {
    Vxi11Link& l = LinkOf(s);
    rpc::Writer w = l.channel.Begin(kCoreProgram, kCoreVersion, kDestroyLink);
    w.U32(l.lid);
    rpc::Reader r(nullptr, 0);
    l.channel.Call(w, Deadline(kCloseMs), nullptr, r);
}

// device_abort on the abort channel, a connection of its own made for it:
// the instrument ends the link's call under way with the error "abort".
void Abort(Session& s) {
    const Vxi11Link& l = LinkOf(s);
    if (l.abortChannel.port == 0) return;
    int fd = -1;
    std::string peer;
    if (net::Connect(l.abortChannel, kCloseMs, fd, peer) < 0) return;
    auto channel = std::make_unique<Channel>(fd);
    rpc::Writer w = channel->Begin(kAbortProgram, kAbortVersion, kDeviceAbort);
    w.U32(l.lid);
    rpc::Reader r(nullptr, 0);
    channel->Call(w, Deadline(kCloseMs), nullptr, r);
    net::Close(fd);
}

}  // namespace

const Transport kVxi11Transport = [] {
    Transport t{};
    t.name = "VXI-11";
    t.open = Open;
    t.receive = Receive;
    t.send = Send;
    t.clear = Clear;
    t.readStb = ReadStb;
    t.trigger = Trigger;
    t.lock = Lock;
    t.unlock = Unlock;
    t.close = Close;
    t.abort = Abort;
    return t;
}();

}  // namespace varnel::visa
