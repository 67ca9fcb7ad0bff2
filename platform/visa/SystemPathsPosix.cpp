#include "SystemPaths.h"

namespace varnel::visa {

std::string DefaultAliasFile() { return "/etc/varnel/visa-aliases"; }

}  // namespace varnel::visa
