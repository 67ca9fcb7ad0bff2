#include "SystemPaths.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace varnel::visa {

// Under the machine's program data folder (C:\ProgramData unless the system
// says otherwise), in a folder of our own.
std::string DefaultAliasFile() {
    char folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("ProgramData", folder, sizeof folder);
    const std::string base = (n > 0 && n < sizeof folder) ? std::string(folder, n) : std::string("C:\\ProgramData");
    return base + "\\Varnel\\visa-aliases";
}

// The COM ports the system knows (its DOS device names COM<n>), by number.
std::vector<std::string> SerialDevices(const std::string&) {
    std::vector<char> names(64 * 1024);
    DWORD n = 0;
    while ((n = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
           GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < 4 * 1024 * 1024)
        names.resize(names.size() * 2);
    std::vector<std::pair<unsigned long, std::string>> ports;
    for (const char* p = names.data(); p < names.data() + n && *p != '\0'; p += std::strlen(p) + 1) {
        if (std::strncmp(p, "COM", 3) != 0 || p[3] < '1' || p[3] > '9') continue;
        char* end = nullptr;
        const unsigned long number = std::strtoul(p + 3, &end, 10);
        if (*end == '\0' && number <= 65535) ports.emplace_back(number, p);
    }
    std::sort(ports.begin(), ports.end());
    std::vector<std::string> out;
    for (const auto& port : ports) out.push_back(port.second);
    return out;
}

}  // namespace varnel::visa
