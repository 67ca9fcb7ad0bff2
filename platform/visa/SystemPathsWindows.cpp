#include "SystemPaths.h"

#include <windows.h>

namespace varnel::visa {

// Under the machine's program data folder (C:\ProgramData unless the system
// says otherwise), in a folder of our own.
std::string DefaultAliasFile() {
    char folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("ProgramData", folder, sizeof folder);
    const std::string base = (n > 0 && n < sizeof folder) ? std::string(folder, n) : std::string("C:\\ProgramData");
    return base + "\\Varnel\\visa-aliases";
}

std::vector<std::string> SerialDevices(const std::string&) { return {}; }

}  // namespace varnel::visa
