#include "PtyServer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace varnel::emulator {

PtyServer::PtyServer(Server& server) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0) throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        const std::string why = std::strerror(errno);
        ::close(master);
        throw std::runtime_error("cannot set up the pseudo-terminal: " + why);
    }
    path_ = name;
    // Holding the client side open keeps the master readable (no hang-up)
    // while no client has it open. Raw mode: no echo, no line editing, no
    // line-end translation until a client sets its own settings.
    keepFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (keepFd_ < 0 || ::tcgetattr(keepFd_, &t) != 0) {
        const std::string why = std::strerror(errno);
        if (keepFd_ >= 0) ::close(keepFd_);
        ::close(master);
        throw std::runtime_error("cannot open " + path_ + ": " + why);
    }
    ::cfmakeraw(&t);
    ::tcsetattr(keepFd_, TCSANOW, &t);
    server.Adopt(master, "pty");
}

PtyServer::~PtyServer() { ::close(keepFd_); }

}  // namespace varnel::emulator
