// Where the library looks for its files by default, per system. One of
// SystemPathsPosix.cpp and SystemPathsWindows.cpp is compiled.
#ifndef VARNEL_VISA_SYSTEM_PATHS_H
#define VARNEL_VISA_SYSTEM_PATHS_H

#include <string>
#include <vector>

namespace varnel::visa {

// The alias file: /etc/varnel/visa-aliases, or
// %ProgramData%\Varnel\visa-aliases on Windows.
std::string DefaultAliasFile();

// The serial ports of the machine that open as terminals, as device paths:
// /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM* (dir stands for /dev when given),
// in the order of their numbers; on Windows the ports COM<n>.
std::vector<std::string> SerialDevices(const std::string& dir);

}  // namespace varnel::visa

#endif
