/*
 * Reads the configuration store file on POSIX systems with open, fstat and read, and gives the
 * master store path. A build may set that path by defining VARNEL_IVICONFIG_MASTER_LOCATION.
 */
#include "StoreFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VARNEL_IVICONFIG_MASTER_LOCATION
#define VARNEL_IVICONFIG_MASTER_LOCATION "/etc/ivi/IviConfigurationStore.xml"
#endif

// Opening does not block (a FIFO would).
bool readStoreFile(const std::string &location, std::int64_t maxSize, std::string &text, int &error, bool &tooLarge) {
    tooLarge = false;
    int fd = ::open(location.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    // Error is 0 on success, so a tooLarge refusal leaves it 0.
    error = ok ? 0 : errno;
    if (ok && !S_ISREG(info.st_mode)) {
        ok = false;
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    // The fstat size refuses an oversized file before any read. The loop below counts again in
    // case the file grew after fstat.
    if (ok && info.st_size > maxSize) {
        ok = false;
        tooLarge = true;
    }
    if (ok) {
        text.clear();
        char chunk[8192];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            // A read cut short by a signal is retried, not reported.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                error = errno;
                break;
            }
            if (n == 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
            if (text.size() > static_cast<std::size_t>(maxSize)) {
                ok = false;
                tooLarge = true;
                break;
            }
        }
    }
    ::close(fd);
    return ok;
}

std::string masterStoreLocation() { return VARNEL_IVICONFIG_MASTER_LOCATION; }
