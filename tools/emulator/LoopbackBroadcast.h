// The UDP socket on which the emulator's own portmapper hears broadcasts on
// loopback: bound to 127.255.255.255 (a datagram sent there reaches only the
// sockets bound to it, never those on 127.0.0.1), so that a client's search
// for VXI-11 instruments finds the emulator without any other interface
// being opened.
#ifndef VARNEL_TOOLS_EMULATOR_LOOPBACK_BROADCAST_H
#define VARNEL_TOOLS_EMULATOR_LOOPBACK_BROADCAST_H

#include <cstdint>

namespace varnel::emulator {

// A non-blocking UDP socket bound to 127.255.255.255:port, or -1.
int BindLoopbackBroadcast(std::uint16_t port);

}  // namespace varnel::emulator

#endif
