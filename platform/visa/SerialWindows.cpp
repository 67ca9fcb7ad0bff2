// The serial transport on Windows: ASRL<n>::INSTR is the port COM<n>, opened
// as \\.\COM<n> and set through its DCB from the session's ASRL attributes.
// The session keeps no socket (its descriptor stays -1): the link owns the
// port's handle. Reads wait in slices of at most 100 ms (the port's read
// time-out), so that viClose wakes a blocked call. Built, but not tested
// here: wine offers no serial port to test against.
#include <winsock2.h>
#include <windows.h>

#include "Serial.h"

namespace varnel::visa {

namespace {

constexpr DWORD kSliceMs = 100;

struct SerialLink : SerialInput {
    HANDLE port = INVALID_HANDLE_VALUE;
    ~SerialLink() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
};

SerialLink& LinkOf(Session& s) { return static_cast<SerialLink&>(*s.link); }

struct LineSettings {
    ViUInt32 baud;
    ViUInt16 dataBits, parity, stopBits, flow;
};

ViStatus Apply(HANDLE port, const LineSettings& l) {
    if (l.baud == 0 || l.dataBits < 5 || l.dataBits > 8 || l.parity > VI_ASRL_PAR_SPACE ||
        (l.stopBits != VI_ASRL_STOP_ONE && l.stopBits != VI_ASRL_STOP_TWO) ||
        (l.flow != VI_ASRL_FLOW_NONE && l.flow != VI_ASRL_FLOW_XON_XOFF && l.flow != VI_ASRL_FLOW_RTS_CTS))
        return VI_ERROR_NSUP_ATTR_STATE;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return VI_ERROR_SYSTEM_ERROR;
    dcb.BaudRate = l.baud;
    dcb.ByteSize = static_cast<BYTE>(l.dataBits);
    // VISA's parity values (none, odd, even, mark, space) are Windows's.
    dcb.Parity = static_cast<BYTE>(l.parity);
    dcb.fParity = l.parity != VI_ASRL_PAR_NONE;
    dcb.StopBits = l.stopBits == VI_ASRL_STOP_TWO ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = l.flow == VI_ASRL_FLOW_RTS_CTS;
    dcb.fRtsControl = l.flow == VI_ASRL_FLOW_RTS_CTS ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = dcb.fInX = l.flow == VI_ASRL_FLOW_XON_XOFF;
    dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = FALSE;
    return SetCommState(port, &dcb) ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
}

ViStatus Open(const ResourceName& name, ViUInt32, int& fd, std::string& peer, std::unique_ptr<Link>& link) {
    fd = -1;
    auto l = std::make_unique<SerialLink>();
    // COM<n> through the device namespace (which ports above 9 need); a
    // full device path as it is.
    const std::string path = name.device.rfind("\\\\", 0) == 0 ? name.device : "\\\\.\\" + name.device;
    l->port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (l->port == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) return VI_ERROR_RSRC_BUSY;
        if (e == ERROR_NOT_ENOUGH_MEMORY || e == ERROR_TOO_MANY_OPEN_FILES) return VI_ERROR_ALLOC;
        return VI_ERROR_RSRC_NFOUND;
    }
    // A read returns what has come, or waits at most one slice for the
    // first byte; a write waits at most one slice.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = kSliceMs;
    t.WriteTotalTimeoutConstant = kSliceMs;
    if (!SetCommTimeouts(l->port, &t)) return VI_ERROR_RSRC_NFOUND;
    const ViStatus st = Apply(l->port, LineSettings{9600, 8, VI_ASRL_PAR_NONE, VI_ASRL_STOP_ONE, VI_ASRL_FLOW_NONE});
    if (st < 0) return st;
    peer = name.device;
    link = std::move(l);
    return VI_SUCCESS;
}

// Whether the operation's time is up (VI_TMO_IMMEDIATE: after one look).
bool TimeUp(IoOp& op) {
    return op.Timeout() == VI_TMO_IMMEDIATE || (op.Timeout() != VI_TMO_INFINITE && op.RemainingMs() == 0);
}

ViStatus Receive(Session& s, IoOp& op) {
    SerialLink& l = LinkOf(s);
    if (DeliverPendingSerialInput(s, l)) return VI_SUCCESS;
    for (;;) {
        if (s.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        DWORD n = 0;
        if (!ReadFile(l.port, s.readBuffer, kReadBufferSize, &n, nullptr)) {
            s.peerClosed = true;  // the device went away
            return VI_ERROR_CONN_LOST;
        }
        if (n > 0) {
            DeliverSerialInput(s, l, s.readBuffer, n);
            return VI_SUCCESS;
        }
        if (TimeUp(op)) return VI_ERROR_TMO;
    }
}

ViStatus WriteAll(Session& s, IoOp& op, const unsigned char* p, std::size_t n, std::size_t* sent) {
    SerialLink& l = LinkOf(s);
    while (n > 0) {
        if (s.closed.load(std::memory_order_acquire)) return VI_ERROR_ABORT;
        DWORD k = 0;
        const DWORD chunk = n > kReadBufferSize ? static_cast<DWORD>(kReadBufferSize) : static_cast<DWORD>(n);
        if (!WriteFile(l.port, p, chunk, &k, nullptr)) {
            s.peerClosed = true;
            return VI_ERROR_CONN_LOST;
        }
        p += k;
        n -= k;
        if (sent) *sent += k;
        if (k == 0 && TimeUp(op)) return VI_ERROR_TMO;
    }
    return VI_SUCCESS;
}

ViStatus SendBreak(Session& s) {
    HANDLE port = LinkOf(s).port;
    if (!FlushFileBuffers(port) || !SetCommBreak(port)) return VI_ERROR_IO;
    Sleep(250);
    return ClearCommBreak(port) ? VI_SUCCESS : VI_ERROR_IO;
}

ViStatus Send(Session& s, IoOp& op, const void* data, std::size_t n, bool end, std::size_t* sent) {
    static const SerialWriter kWriter{WriteAll, SendBreak};
    return SendSerialMessage(kWriter, s, op, data, n, end, sent);
}

ViStatus Clear(Session& s, IoOp&) {
    SerialLink& l = LinkOf(s);
    l.pendingLen = 0;
    PurgeComm(l.port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return VI_SUCCESS;
}

ViStatus Configure(Session& s) {
    const SessionAttributes& a = s.attrs;
    return Apply(LinkOf(s).port, LineSettings{a.asrlBaud.load(), a.asrlDataBits.load(), a.asrlParity.load(),
                                              a.asrlStopBits.load(), a.asrlFlow.load()});
}

ViStatus Available(Session& s, ViUInt32& count) {
    COMSTAT stat{};
    DWORD errors = 0;
    count = ClearCommError(LinkOf(s).port, &errors, &stat) ? static_cast<ViUInt32>(stat.cbInQue) : 0;
    return VI_SUCCESS;
}

}  // namespace

std::string SerialPortPath(unsigned n) { return "COM" + std::to_string(n); }

// Status byte and trigger go over the line as 488.2 strings.
const Transport kSerialTransport = [] {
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
