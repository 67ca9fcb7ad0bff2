// Parsing of VISA resource descriptors. The library serves
// TCPIP[board]::host::port::SOCKET (raw socket) and
// TCPIP[board]::host[::device]::INSTR (VXI-11, device inst0 by default),
// ASRL<n>::INSTR (the system's n-th serial port) and ASRL/dev/...::INSTR
// (a serial device by its path).
#ifndef VARNEL_VISA_RESOURCE_H
#define VARNEL_VISA_RESOURCE_H

#include <cstdint>
#include <string>

#include "visa.h"

namespace varnel::visa {

struct ResourceName {
    // The transport that serves the resource.
    enum class Kind { Socket, Vxi11, Serial };
    Kind kind = Kind::Socket;
    std::uint16_t board = 0;
    std::string host;          // without brackets
    bool ipv6Literal = false;  // the host was a bracketed IPv6 address
    std::uint16_t port = 0;    // SOCKET only
    std::string device;        // INSTR only: the VXI-11 device name, or the serial port's device path
    std::string canonical;     // TCPIP<board>::<host>::<port>::SOCKET, TCPIP<board>::<host>::<device>::INSTR

    // The resource class: "SOCKET" or "INSTR".
    const char* Class() const { return kind == Kind::Socket ? "SOCKET" : "INSTR"; }
};

// VI_SUCCESS; VI_ERROR_INV_RSRC_NAME for a malformed descriptor;
// VI_ERROR_RSRC_NFOUND for a well-formed descriptor of a resource class this
// library does not provide (HiSLIP, GPIB, ASRL, USB, VXI, PXI).
ViStatus ParseResourceName(const char* text, ResourceName& out);

}  // namespace varnel::visa

#endif
