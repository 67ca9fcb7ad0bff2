// The serial transport (ASRL INSTR resources): one of SerialPosix.cpp and
// SerialWindows.cpp is compiled.
#ifndef VARNEL_VISA_SERIAL_H
#define VARNEL_VISA_SERIAL_H

#include <cstddef>
#include <string>

#include "Session.h"
#include "Transport.h"

namespace varnel::visa {

// What a serial session keeps beyond the device: the bytes read after a
// termination character, which wait for the next read.
struct SerialInput : Link {
    unsigned char pending[kReadBufferSize];
    std::size_t pendingLen = 0;
};

// Hands n bytes read from the device to the session's read buffer, cut
// after the termination character when VI_ATTR_ASRL_END_IN ends reads on
// it; the rest waits in the link. data may be the read buffer or the
// link's pending bytes.
void DeliverSerialInput(Session& s, SerialInput& l, const unsigned char* data, std::size_t n);
// Takes the next read from the pending bytes, if any: true when it did.
bool DeliverPendingSerialInput(Session& s, SerialInput& l);

// The system's side of sending: all n bytes within the operation's time
// (*sent, when not null, counts them), and a break on the line.
struct SerialWriter {
    ViStatus (*writeAll)(Session& s, IoOp& op, const unsigned char* p, std::size_t n, std::size_t* sent);
    ViStatus (*sendBreak)(Session& s);
};
// Sends a message's bytes and, at its end, END as VI_ATTR_ASRL_END_OUT
// says: the termination character after it, a break, or nothing.
ViStatus SendSerialMessage(const SerialWriter& w, Session& s, IoOp& op, const void* data, std::size_t n, bool end,
                           std::size_t* sent);

// The device of the system's n-th serial port (n from 1): /dev/ttyS<n-1>,
// or COM<n> on Windows.
std::string SerialPortPath(unsigned n);

}  // namespace varnel::visa

#endif
