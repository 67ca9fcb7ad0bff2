// The emulator on a pseudo-terminal: a serial line's worth of the socket
// protocol (one command line per line feed, replies end with a line feed).
// The server serves the master side as one more connection; a client opens
// the path of the other side as it would a serial port.
#ifndef VARNEL_TOOLS_EMULATOR_PTYSERVER_H
#define VARNEL_TOOLS_EMULATOR_PTYSERVER_H

#include <string>

#include "Server.h"

namespace varnel::emulator {

class PtyServer {
public:
    // Opens the pair and hands its master side to the server (call before
    // Server::Run); throws std::runtime_error with the reason on failure.
    explicit PtyServer(Server& server);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // The path a client opens, e.g. "/dev/pts/3".
    const std::string& path() const { return path_; }

private:
    int keepFd_ = -1;  // our own opening of the client side: the line stays up between clients
    std::string path_;
};

}  // namespace varnel::emulator

#endif
