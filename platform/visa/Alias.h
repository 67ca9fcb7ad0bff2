// Resource aliases: short names for resource descriptors, read from the
// alias file. The file is named by the environment variable
// VARNEL_VISA_ALIASES (set and empty: no file); when the variable is unset,
// /etc/varnel/visa-aliases is read if it exists. It is read again by each
// call that needs it, so an edit takes effect at once.
//
// Format: one alias a line, "name = descriptor"; '#' starts a comment line;
// blank lines are ignored. A name is a letter followed by letters, digits,
// '_', '-' or '.', at most 255 in all, and matches case-insensitively. Lines
// that do not have this form, or whose descriptor is not a resource this
// library serves, are skipped. The first line of a name wins.
//
// Option lines set how viFindRsrc searches, "option name = value":
//   option find-timeout = <ms>   how long viFindRsrc waits for VXI-11
//                                instruments to answer its broadcast:
//                                0 to 10000 ms (0: no network search),
//                                1000 when not given
// An option line with another name or a value out of range is skipped; the
// last valid line of an option wins.
#ifndef VARNEL_VISA_ALIAS_H
#define VARNEL_VISA_ALIAS_H

#include <string>
#include <utility>
#include <vector>

#include "Resource.h"
#include "visa.h"

namespace varnel::visa {

struct Alias {
    std::string name;
    ResourceName resource;
};

// The options of the alias file.
struct AliasOptions {
    static constexpr int kDefaultFindTimeout = 1000;
    static constexpr int kMaxFindTimeout = 10000;
    int findTimeout = kDefaultFindTimeout;  // ms
};

// The aliases of the file, and its options when options is not null.
std::vector<Alias> LoadAliases(AliasOptions* options = nullptr);

// The central resolution of a name given by a caller: a descriptor is
// parsed; otherwise an alias of the file is looked up and its descriptor
// parsed. *alias (when not null) gets the alias that names the resource,
// whether it was given or found for the descriptor, or stays empty.
ViStatus ResolveResourceName(const char* text, ResourceName& out, std::string* alias);

}  // namespace varnel::visa

#endif
