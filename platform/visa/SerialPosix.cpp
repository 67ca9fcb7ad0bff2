// The serial transport on POSIX systems: a terminal device in raw mode,
// set through termios from the session's ASRL attributes. Reads end at the
// termination character when VI_ATTR_ASRL_END_IN says so (the default, with
// the line feed): the bytes after it wait in the link for the next read.
// Waits are polls of at most 100 ms, so that viClose wakes a blocked call.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>


#include "Serial.h"
#include "Session.h"
#include "Transport.h"

namespace varnel::visa {

namespace {

constexpr int kSliceMs = 100;

// Adds nothing to SerialInput. LinkOf's static_cast is valid because Open always creates this
// type.
struct SerialLink : SerialInput {};

SerialLink& LinkOf(Session& s) { return static_cast<SerialLink&>(*s.link); }

struct Speed {
    ViUInt32 baud;
    speed_t code;
};
// Maps each supported baud rate to its termios code. Apply refuses any rate not listed here, for
// example 14400.
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The line settings as the attributes hold them.
struct LineSettings {
    ViUInt32 baud;
    ViUInt16 dataBits, parity, stopBits, flow;
};

// Every value is checked before the device is touched, so a refused setting leaves the line as it
// was.
ViStatus Apply(int fd, const LineSettings& l) {
    speed_t speed = 0;
    bool found = false;
    for (const Speed& sp : kSpeeds)
        if (sp.baud == l.baud) speed = sp.code, found = true;
    if (!found || l.dataBits < 5 || l.dataBits > 8 || l.parity > VI_ASRL_PAR_SPACE ||
        (l.stopBits != VI_ASRL_STOP_ONE && l.stopBits != VI_ASRL_STOP_TWO) ||
        (l.flow != VI_ASRL_FLOW_NONE && l.flow != VI_ASRL_FLOW_XON_XOFF && l.flow != VI_ASRL_FLOW_RTS_CTS))
        return VI_ERROR_NSUP_ATTR_STATE;
    termios t;
    if (tcgetattr(fd, &t) != 0) return VI_ERROR_SYSTEM_ERROR;
    // Raw mode turns off echo, line editing and character translation, so bytes pass through
    // unchanged.
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // Clears every field set below before setting it, so none of the earlier setting survives.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // dataBits was checked to be 5–8, so the index is 0–3: 7 selects CS7.
    t.c_cflag |= kSizes[l.dataBits - 5];
    if (l.parity != VI_ASRL_PAR_NONE) t.c_cflag |= PARENB;
    // Even parity is PARENB alone, odd adds PARODD, mark is PARENB | PARODD | CMSPAR, and space is
    // PARENB | CMSPAR.
    if (l.parity == VI_ASRL_PAR_ODD || l.parity == VI_ASRL_PAR_MARK) t.c_cflag |= PARODD;
    if (l.parity == VI_ASRL_PAR_MARK || l.parity == VI_ASRL_PAR_SPACE) t.c_cflag |= CMSPAR;
    if (l.stopBits == VI_ASRL_STOP_TWO) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (l.flow == VI_ASRL_FLOW_XON_XOFF) t.c_iflag |= IXON | IXOFF;
    if (l.flow == VI_ASRL_FLOW_RTS_CTS) t.c_cflag |= CRTSCTS;
    // With both 0, read returns at once with whatever is queued, possibly 0 bytes; Receive does
    // its waiting in poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) == 0) return VI_SUCCESS;
    // The device does not take the setting (a pseudo-terminal refuses
    // parity and character sizes other than 8).
    return errno == EINVAL ? VI_ERROR_NSUP_ATTR_STATE : VI_ERROR_SYSTEM_ERROR;
}

ViStatus Open(const ResourceName& name, ViUInt32, int& fd, std::string& peer, std::unique_ptr<Link>& link) {
    // O_NONBLOCK keeps open and every later read or write from blocking. O_NOCTTY stops the port
    // becoming the process's controlling terminal.
    fd = ::open(name.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY) return VI_ERROR_RSRC_BUSY;
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) return VI_ERROR_ALLOC;
        return VI_ERROR_RSRC_NFOUND;
    }
    // A path that opens but is not a terminal is reported as not found.
    ViStatus st = isatty(fd) ? VI_SUCCESS : VI_ERROR_RSRC_NFOUND;
    // Starts every session at 9600 baud, 8 data bits, no parity, one stop bit and no flow control.
    // On failure fd is closed and left at -1.
    if (st >= 0) st = Apply(fd, LineSettings{9600, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_NONE});
    if (st < 0) {
        ::close(fd);
        fd = -1;
        return st;
    }
    peer = name.device;
    link = std::make_unique<SerialLink>();
    return VI_SUCCESS;
}

ViStatus Receive(Session& s, IoOp& op) {
    SerialLink& l = LinkOf(s);
    // Bytes left over from the previous read are delivered before the device is read again.
    if (DeliverPendingSerialInput(s, l)) return VI_SUCCESS;
    const ViUInt32 timeout = op.Timeout();
    for (;;) {
        // Checked once per slice, so viClose ends a blocked read within about 100 ms.
        if (s.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        if (s.peerClosed) return VI_ERROR_CONN_LOST;
        const ssize_t n = ::read(s.fd, s.readBuffer, kReadBufferSize);
        if (n > 0) {
            DeliverSerialInput(s, l, s.readBuffer, static_cast<std::size_t>(n));
            return VI_SUCCESS;
        }
        // With VMIN and VTIME 0 an idle terminal reads 0 bytes; the device
        // going away shows as an error (EIO from a closed pseudo-terminal)
        // or as a hang-up in the poll.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            s.peerClosed = true;
            return VI_ERROR_CONN_LOST;
        }
        // The wait is one slice, shortened to the time left: with 30 ms remaining, poll waits 30
        // ms.
        int ms = kSliceMs;
        if (timeout != VI_TMO_INFINITE) {
            const int left = op.RemainingMs();
            // VI_TMO_IMMEDIATE returns after a single empty read.
            if (left == 0 || timeout == VI_TMO_IMMEDIATE) return VI_ERROR_TMO;
            if (left < ms) ms = left;
        }
        pollfd p{s.fd, POLLIN, 0};
        // A hang-up with no data pending ends the session. If POLLIN is also set, the loop reads
        // the remaining data first.
        if (poll(&p, 1, ms) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
            s.peerClosed = true;
            return VI_ERROR_CONN_LOST;
        }
    }
}

// Adds to *sent without resetting it; SendSerialMessage zeroes it. A write that returns 0 is
// treated as a lost connection.
ViStatus WriteAll(Session& s, IoOp& op, const unsigned char* p, std::size_t n, std::size_t* sent) {
    while (n > 0) {
        if (s.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        const ssize_t k = ::write(s.fd, p, n);
        if (k > 0) {
            p += k;
            n -= static_cast<std::size_t>(k);
            if (sent) *sent += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            s.peerClosed = true;
            return VI_ERROR_CONN_LOST;
        }
        int ms = kSliceMs;
        if (op.Timeout() != VI_TMO_INFINITE) {
            const int left = op.RemainingMs();
            if (left == 0 || op.Timeout() == VI_TMO_IMMEDIATE) return VI_ERROR_TMO;
            if (left < ms) ms = left;
        }
        pollfd q{s.fd, POLLOUT, 0};
        // The poll result is not checked, because the next write attempt reports any failure.
        poll(&q, 1, ms);
    }
    return VI_SUCCESS;
}

// tcdrain first, so the break follows the last byte sent.
ViStatus SendBreak(Session& s) { return tcdrain(s.fd) == 0 && tcsendbreak(s.fd, 0) == 0 ? VI_SUCCESS : VI_ERROR_IO; }

ViStatus Send(Session& s, IoOp& op, const void* data, std::size_t n, bool end, std::size_t* sent) {
    static const SerialWriter kWriter{WriteAll, SendBreak};
    return SendSerialMessage(kWriter, s, op, data, n, end, sent);
}

// Drops the bytes waiting in the link and flushes both the input and output queues of the
// terminal.
ViStatus Clear(Session& s, IoOp&) {
    LinkOf(s).pendingLen = 0;
    tcflush(s.fd, TCIOFLUSH);
    return VI_SUCCESS;
}

// Re-applies all five ASRL attributes at once, so a single invalid value rejects the whole set.
ViStatus Configure(Session& s) {
    const SessionAttributes& a = s.attrs;
    return Apply(s.fd, LineSettings{a.asrlBaud.load(), a.asrlDataBits.load(), a.asrlParity.load(), a.asrlStopBits.load(),
                                    a.asrlFlow.load()});
}

// FIONREAD counts only what the driver holds, not the bytes waiting in the link. If the ioctl
// fails, the count is 0.
ViStatus Available(Session& s, ViUInt32& count) {
    int n = 0;
    if (ioctl(s.fd, FIONREAD, &n) != 0) n = 0;
    count = static_cast<ViUInt32>(n);
    return VI_SUCCESS;
}

}  // namespace

// Port 1 maps to /dev/ttyS0.
std::string SerialPortPath(unsigned n) { return "/dev/ttyS" + std::to_string(n - 1); }

// Status byte and trigger go over the line as 488.2 strings.
const Transport kSerialTransport = [] {
    // Value-initialised, so members not set below, such as close and abort, stay null, and
    // Session::Close skips the leave-taking for serial sessions.
    Transport t{};
    t.name = "serial";
    t.open = Open;
    t.receive = Receive;
    t.send = Send;
    t.clear = Clear;
    t.configure = Configure;
    t.available = Available;
    return t;
}();

}  // namespace varnel::visa
