#include "SystemPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace varnel::visa {

std::string DefaultAliasFile() { return "/etc/varnel/visa-aliases"; }

std::vector<std::string> SerialDevices(const std::string& dir) {
    static const char* const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
    const std::string base = dir.empty() ? std::string("/dev") : dir;
    // (prefix index, number, path): sorted by kind, then number.
    std::vector<std::tuple<int, unsigned long, std::string>> found;
    DIR* d = opendir(base.c_str());
    if (d == nullptr) return {};
    while (const dirent* e = readdir(d)) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t len = std::strlen(kPrefixes[k]);
            const char* digits = e->d_name + len;
            if (std::strncmp(e->d_name, kPrefixes[k], len) != 0 || *digits == '\0' || std::strlen(digits) > 5 ||
                std::strspn(digits, "0123456789") != std::strlen(digits))
                continue;
            const std::string path = base + "/" + e->d_name;
            // A port without hardware behind it fails to open or to report
            // its settings. Non-blocking: a modem line never holds the open.
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            termios t;
            const bool terminal = tcgetattr(fd, &t) == 0;
            close(fd);
            if (terminal) found.emplace_back(k, std::strtoul(digits, nullptr, 10), path);
        }
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(std::move(std::get<2>(f)));
    return out;
}

}  // namespace varnel::visa
