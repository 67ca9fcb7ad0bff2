// Resource descriptors through the VISA library's parser: any text gives
// one of the three documented statuses, and an accepted descriptor's
// canonical form parses to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // ends at a NUL, as a C caller's would
    varnel::visa::ResourceName name;
    const ViStatus status = varnel::visa::ParseResourceName(text.c_str(), name);
    if (status != VI_SUCCESS && status != VI_ERROR_INV_RSRC_NAME && status != VI_ERROR_RSRC_NFOUND) std::abort();
    if (status != VI_SUCCESS) return 0;
    varnel::visa::ResourceName again;
    if (varnel::visa::ParseResourceName(name.canonical.c_str(), again) != VI_SUCCESS) std::abort();
    if (again.canonical != name.canonical || again.host != name.host || again.port != name.port ||
        again.board != name.board) {
        std::abort();
    }
    return 0;
}
