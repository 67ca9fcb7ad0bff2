// The serial transport (ASRL INSTR resources): one of SerialPosix.cpp and
// SerialWindows.cpp is compiled.
#ifndef VARNEL_VISA_SERIAL_H
#define VARNEL_VISA_SERIAL_H

#include <string>

namespace varnel::visa {

// The device of the system's n-th serial port (n from 1): /dev/ttyS<n-1>,
// or COM<n> on Windows.
std::string SerialPortPath(unsigned n);

}  // namespace varnel::visa

#endif
