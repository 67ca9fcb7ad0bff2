// What both serial transports share: from bytes read off the line to the
// session's read buffer, ending a read at the termination character; and
// END after a message sent.
#include <cstring>

#include "Serial.h"

namespace varnel::visa {

void DeliverSerialInput(Session& s, SerialInput& l, const unsigned char* data, std::size_t n) {
    SessionSource& src = s.source;
    std::size_t take = n;
    if (s.attrs.asrlEndIn.load(std::memory_order_relaxed) == VI_ASRL_END_TERMCHAR) {
        const void* at = std::memchr(data, static_cast<unsigned char>(s.termChar.load(std::memory_order_relaxed)), n);
        if (at) {
            take = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - data) + 1;
            src.endAtLen = true;
        }
    }
    if (data != s.readBuffer) std::memmove(s.readBuffer, data, take);
    // data may be the pending buffer itself: move what stays to its front.
    const unsigned char* rest = data + take;
    const std::size_t restLen = n - take;
    if (restLen > 0 && rest != l.pending) std::memmove(l.pending, rest, restLen);
    l.pendingLen = restLen;
    src.len = take;
}

bool DeliverPendingSerialInput(Session& s, SerialInput& l) {
    SessionSource& src = s.source;
    src.pos = src.len = 0;
    src.endAtLen = false;
    if (l.pendingLen == 0) return false;
    unsigned char copy[kReadBufferSize];
    const std::size_t n = l.pendingLen;
    std::memcpy(copy, l.pending, n);
    DeliverSerialInput(s, l, copy, n);
    return true;
}

ViStatus SendSerialMessage(const SerialWriter& w, Session& s, IoOp& op, const void* data, std::size_t n, bool end,
                           std::size_t* sent) {
    *sent = 0;
    if (s.peerClosed) return VI_ERROR_CONN_LOST;
    ViStatus st = w.writeAll(s, op, static_cast<const unsigned char*>(data), n, sent);
    if (TraceOn()) s.traceWritten.Add(static_cast<const char*>(data), *sent);
    if (st < 0 || !end) return st;
    switch (s.attrs.asrlEndOut.load(std::memory_order_relaxed)) {
        case VI_ASRL_END_TERMCHAR: {
            const unsigned char c = static_cast<unsigned char>(s.termChar.load(std::memory_order_relaxed));
            return w.writeAll(s, op, &c, 1, nullptr);
        }
        case VI_ASRL_END_BREAK: return w.sendBreak(s);
        default: return st;
    }
}

}  // namespace varnel::visa
