// Where the library looks for its files by default, per system. One of
// SystemPathsPosix.cpp and SystemPathsWindows.cpp is compiled.
#ifndef VARNEL_VISA_SYSTEM_PATHS_H
#define VARNEL_VISA_SYSTEM_PATHS_H

#include <string>

namespace varnel::visa {

// The alias file: /etc/varnel/visa-aliases, or
// %ProgramData%\Varnel\visa-aliases on Windows.
std::string DefaultAliasFile();

}  // namespace varnel::visa

#endif
