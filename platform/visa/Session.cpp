#include "Session.h"

#include "Socket.h"

#include <time.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace varnel::visa {

namespace {

timespec Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

long long NanosBetween(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
}

// A session idle this long is checked for a closed peer before it sends.
constexpr long long kIdleBeforeCloseCheckNs = 1000000;  // 1 ms
// How long viClose waits, in 10 ms slices, for an aborted operation to end.
constexpr int kAbortWaitSlices = 50;

long long ElapsedMs(const timespec& since) {
    const timespec now = Now();
    return (now.tv_sec - since.tv_sec) * 1000LL + (now.tv_nsec - since.tv_nsec) / 1000000LL;
}

}  // namespace

// --- IoOp ------------------------------------------------------------------

IoOp::IoOp(Session& s) : s_(s), timeout_(s.timeout.load(std::memory_order_relaxed)), start_(Now()) {}

IoOp::IoOp(Session& s, ViUInt32 timeout) : s_(s), timeout_(timeout), start_(Now()) {}

int IoOp::RemainingMs() {
    const long long left = static_cast<long long>(timeout_) - ElapsedMs(start_);
    if (left <= 0) return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

ViStatus IoOp::Receive() {
    if (!s_.IsSocket()) return s_.transport.receive(s_, *this);
    SessionSource& src = s_.source;
    src.pos = src.len = 0;
    for (;;) {
        if (s_.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        if (s_.peerClosed) return VI_ERROR_CONN_LOST;
        long n;
        net::Err err = net::Err::None;
        bool timedWait = false;  // a blocking call bounded by the socket's time-out
        if (timeout_ == VI_TMO_IMMEDIATE) {
            n = net::Receive(s_.fd, s_.readBuffer, kReadBufferSize, false, err);
        } else if (net::kTimedBlockingCalls && (firstReceive_ || timeout_ == VI_TMO_INFINITE)) {
            firstReceive_ = false;
            timedWait = true;
            n = net::Receive(s_.fd, s_.readBuffer, kReadBufferSize, true, err);
        } else {
            const int ms = timeout_ == VI_TMO_INFINITE ? -1 : RemainingMs();
            if (ms == 0) return VI_ERROR_TMO;
            // A failed wait falls through to the call, which names the failure.
            if (net::WaitReady(s_.fd, false, ms) == 0) return s_.closed.load() ? VI_ERROR_ABORT : VI_ERROR_TMO;
            n = net::Receive(s_.fd, s_.readBuffer, kReadBufferSize, false, err);
        }
        if (n > 0) {
            src.len = static_cast<std::size_t>(n);
            s_.readSinceSend = true;
            s_.lastIo = start_;
            return VI_SUCCESS;
        }
        if (s_.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        if (n == 0) {
            s_.peerClosed = true;
            return VI_ERROR_CONN_LOST;
        }
        if (err == net::Err::Interrupted) continue;
        if (err == net::Err::WouldBlock) {
            if (timeout_ == VI_TMO_IMMEDIATE || (timedWait && timeout_ != VI_TMO_INFINITE)) return VI_ERROR_TMO;
            continue;
        }
        s_.peerClosed = true;  // ECONNRESET, ETIMEDOUT, ...: the connection is gone
        return VI_ERROR_CONN_LOST;
    }
}

ViStatus IoOp::Send(const void* data, std::size_t n, std::size_t* sent) {
    if (!s_.IsSocket()) {
        *sent = 0;
        return s_.transport.send(s_, *this, data, n, endsMessage && s_.attrs.sendEnd.load(std::memory_order_relaxed),
                                 sent);
    }
    const char* p = static_cast<const char*>(data);
    *sent = 0;
    // A peer that has closed its side still accepts the first segment (its
    // system answers it with a reset), so that command would be lost with a
    // success status: check for the close before sending. The check costs a
    // system call, so it is made when the peer may have closed unseen: after
    // a read (a reply may have come with the close) or after the session was
    // idle; not again when this call has just read the connection dry, and
    // not between back-to-back writes, where the system reports the reset
    // of a closed peer by the next write.
    if (n > 0 && !s_.peerClosed && !s_.closeChecked &&
        (s_.readSinceSend || NanosBetween(s_.lastIo, start_) >= kIdleBeforeCloseCheckNs)) {
        if (net::PeerClosed(s_.fd)) s_.peerClosed = true;
    }
    s_.closeChecked = false;
    s_.readSinceSend = false;
    s_.lastIo = start_;
    while (n > 0) {
        if (s_.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        if (s_.peerClosed) return VI_ERROR_CONN_LOST;
        bool wait = false;
        bool timedWait = false;
        if (timeout_ == VI_TMO_IMMEDIATE) {
        } else if (net::kTimedBlockingCalls && (firstSend_ || timeout_ == VI_TMO_INFINITE)) {
            firstSend_ = false;
            timedWait = wait = true;
        } else {
            const int ms = timeout_ == VI_TMO_INFINITE ? -1 : RemainingMs();
            if (ms == 0) return VI_ERROR_TMO;
            // A failed wait falls through to the call, which names the failure.
            if (net::WaitReady(s_.fd, true, ms) == 0) return s_.closed.load() ? VI_ERROR_ABORT : VI_ERROR_TMO;
        }
        net::Err err = net::Err::None;
        const long k = net::Send(s_.fd, p, n, wait, err);
        if (k > 0) {
            if (TraceOn()) s_.traceWritten.Add(p, static_cast<std::size_t>(k));
            p += k;
            n -= static_cast<std::size_t>(k);
            *sent += static_cast<std::size_t>(k);
            continue;
        }
        if (s_.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        if (k < 0 && err == net::Err::Interrupted) continue;
        if (k < 0 && err == net::Err::WouldBlock) {
            if (timeout_ == VI_TMO_IMMEDIATE || (timedWait && timeout_ != VI_TMO_INFINITE)) return VI_ERROR_TMO;
            continue;
        }
        s_.peerClosed = true;  // EPIPE, ECONNRESET, ...
        return VI_ERROR_CONN_LOST;
    }
    return VI_SUCCESS;
}

// --- source and sink -------------------------------------------------------

ViStatus SessionSource::Refill() {
    if (TraceOn() && pos > traceMark) session->traceRead.Add(buf + traceMark, pos - traceMark);
    traceMark = 0;
    return op->Receive();
}

SessionSink::SessionSink(Session& s, IoOp& op) : OutSink(s.writeBuffer, kWriteBufferSize), s_(s), op_(op) {}

ViStatus SessionSink::Send(bool last) {
    std::size_t sent = 0;
    op_.endsMessage = last;
    const ViStatus st = op_.Send(buf_, len_, &sent);
    op_.endsMessage = true;
    len_ = 0;
    return st;
}

ViStatus SessionSink::Drain() {
    partSent_ = true;
    return Send(false);
}

ViStatus SessionSink::Finish() {
    // On a socket an empty last part sends nothing; a message transport
    // sends END alone after parts without it.
    if (len_ == 0 && (!partSent_ || s_.IsSocket())) return VI_SUCCESS;
    return Send(true);
}

// --- Session ---------------------------------------------------------------

Session::Session(ViSession id_, ViSession rm_, int fd_, ResourceName name_, std::string peerAddress_,
                 const Transport& transport_, std::unique_ptr<Link> link_)
    : id(id_),
      rm(rm_),
      fd(fd_),
      name(std::move(name_)),
      peerAddress(std::move(peerAddress_)),
      transport(transport_),
      link(std::move(link_)) {
    source.buf = readBuffer;
    source.session = this;
}

Session::~Session() { net::Close(fd); }

void Session::Close() {
    if (closed.load(std::memory_order_acquire)) return;
    if (transport.close) {
        // Takes leave when no operation is under way. One that is gets an
        // abort from the instrument, where the transport has it, and the
        // leave follows once it ended; one still blocked past that short
        // bound is woken below by shutting the connection.
        std::unique_lock<std::mutex> io(ioMutex, std::try_to_lock);
        if (!io.owns_lock() && transport.abort) {
            transport.abort(*this);
            for (int i = 0; i < kAbortWaitSlices && !io.owns_lock(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                io.try_lock();
            }
        }
        if (io.owns_lock() && !peerClosed) transport.close(*this);
    }
    if (closed.exchange(true)) return;
    net::Shutdown(fd);  // wakes a blocked receive, send or poll
}

void Session::BeginOp(IoOp& op) {
    source.op = &op;
    source.termChar = static_cast<unsigned char>(termChar.load(std::memory_order_relaxed));
    source.termCharEnabled = termCharEnabled.load(std::memory_order_relaxed);
    const ViUInt32 t = timeout.load(std::memory_order_relaxed);
    if (t != socketTimeout) {
        net::SetTimeouts(fd, t);
        socketTimeout = t;
    }
}

void Session::BeginCall() {
    closeChecked = false;
    if (TraceOn()) {
        traceWritten.Clear();
        traceRead.Clear();
        traceDiscarded = 0;
        source.traceMark = source.pos;
    }
}

void Session::DropFormattedInput() {
    if (!formattedInput) return;
    formattedInput = false;
    traceDiscarded += source.len - source.pos;
    source.pos = source.len = 0;
    source.traceMark = 0;
}

ViStatus Session::DiscardInput() {
    traceDiscarded += source.len - source.pos;
    source.pos = source.len = 0;
    source.traceMark = 0;
    source.endAtLen = false;
    if (closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
    if (peerClosed) return VI_ERROR_CONN_LOST;
    if (!IsSocket()) return VI_SUCCESS;  // a message transport has no stray input on its connection
    // Bounded, so that a peer that floods the connection cannot hold the call.
    for (int i = 0; i < 256; ++i) {
        net::Err err = net::Err::None;
        const long n = net::Receive(fd, readBuffer, kReadBufferSize, false, err);
        if (n > 0) {
            traceDiscarded += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && err == net::Err::Interrupted) continue;
        if (closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        if (n == 0) {
            peerClosed = true;
            return VI_ERROR_CONN_LOST;
        }
        if (err == net::Err::WouldBlock) {
            // Nothing waits and no end of stream or reset is pending: the
            // peer had not closed when this recv looked.
            closeChecked = true;
            return VI_SUCCESS;
        }
        peerClosed = true;
        return VI_ERROR_CONN_LOST;
    }
    return VI_SUCCESS;
}

ViStatus Session::SetSocketFlag(SocketFlag flag, bool on) {
    const net::Option option = flag == SocketFlag::NoDelay ? net::Option::NoDelay : net::Option::KeepAlive;
    return net::SetOption(fd, option, on) ? VI_SUCCESS : VI_ERROR_SYSTEM_ERROR;
}

ViStatus Session::Connect(const ResourceName& name, ViUInt32 timeout, int& fd, std::string& peerAddress) {
    const ViStatus st = net::Connect(name, timeout, fd, peerAddress);
    if (st == VI_SUCCESS) net::SetTimeouts(fd, kDefaultTimeout);
    return st;
}

ViStatus Session::OpenSocket(const ResourceName& name, ViUInt32 timeout, int& fd, std::string& peer,
                             std::unique_ptr<Link>&) {
    return Connect(name, timeout, fd, peer);
}

// The raw socket: reads and writes are IoOp's own; clear, status byte and
// trigger go over the stream.
const Transport kSocketTransport = [] {
    Transport t{};
    t.name = "socket";
    t.open = Session::OpenSocket;
    return t;
}();

}  // namespace varnel::visa
