// The system's TCP sockets, behind the few calls the sessions make. One of
// SocketPosix.cpp and SocketWindows.cpp is compiled; the sessions above see
// the same calls, the same error kinds and the same VISA statuses on both.
// A socket is an int on both systems (Winsock handles are kernel handles,
// which Windows keeps within 32 bits), -1 when there is none.
#ifndef VARNEL_VISA_SOCKET_H
#define VARNEL_VISA_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Resource.h"
#include "visa.h"

namespace varnel::visa::net {

// Whether a blocking send or receive can be bounded by the socket's own
// time-outs. POSIX sockets can, which saves the poll before the first wait of
// an operation. A Winsock receive time-out leaves the socket in an undefined
// state, so there every wait is a poll and the socket never blocks.
#ifdef _WIN32
constexpr bool kTimedBlockingCalls = false;
#else
constexpr bool kTimedBlockingCalls = true;
#endif

// What a failed call met, in the system's terms turned into ours.
enum class Err { None, WouldBlock, Interrupted, Other };

// Receives up to n bytes: the count, 0 at the end of the stream, -1 on
// failure with err set. Without wait the call never blocks.
long Receive(int fd, void* buf, std::size_t n, bool wait, Err& err);
// Sends up to n bytes (never raising a signal): the count, or -1 with err set.
long Send(int fd, const void* buf, std::size_t n, bool wait, Err& err);
// Waits up to ms milliseconds (-1: no bound) until the socket can be read
// (or written): 1 ready, 0 timed out, -1 interrupted or failed.
int WaitReady(int fd, bool forWrite, int ms);
// Whether the peer has closed or reset the connection, without waiting and
// without taking any input.
bool PeerClosed(int fd);
// Bounds the blocking calls (timeout in ms, VI_TMO_INFINITE for none) where
// kTimedBlockingCalls holds; nothing elsewhere.
void SetTimeouts(int fd, ViUInt32 timeout);
// The socket options a session may switch after it connected.
enum class Option { NoDelay, KeepAlive };
// Sets the option on or off: false when the system refused it.
bool SetOption(int fd, Option option, bool on);
// Wakes every call blocked on the socket; later calls fail.
void Shutdown(int fd);
void Close(int fd);

// Connects to the resource's host and port within timeout ms. On success
// gives back the socket and the peer's numeric address; VI_ERROR_TMO when the
// time ran out, VI_ERROR_RSRC_NFOUND for an unknown host or a refused
// connection, VI_ERROR_ALLOC when the system is out of sockets.
ViStatus Connect(const ResourceName& name, ViUInt32 timeout, int& fd, std::string& peerAddress);

// Whether text is a numeric IPv4 (dotted quad) or IPv6 address.
bool IsIpv4Address(const char* text);
bool IsIpv6Address(const char* text);

// A UDP datagram received, with its sender's numeric IPv4 address.
struct Datagram {
    std::string from;
    std::vector<unsigned char> bytes;
};
// The machine's IPv4 broadcast addresses (numeric), one for each interface
// that is up and has one.
std::vector<std::string> BroadcastAddresses();
// Sends the message as one UDP datagram to each of the IPv4 addresses at the
// port, from a socket of its own, then gathers the replies (at most
// maxReplies, each at most 1024 bytes) that come within ms milliseconds.
// False when no socket could be made or no datagram sent.
bool BroadcastQuery(const std::vector<std::string>& addresses, std::uint16_t port, const unsigned char* msg,
                    std::size_t n, int ms, std::size_t maxReplies, std::vector<Datagram>& replies);

}  // namespace varnel::visa::net

#endif
