// The configuration store reader on arbitrary XML: it accepts a store or
// gives an error status with a text, and the value conversions it uses take
// any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "StoreModel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const iviconfig::LoadResult result = iviconfig::parseStore("fuzz.xml", text);
    if (result.data.has_value() == (result.status < 0)) std::abort();
    if (result.status < 0 && result.error.empty()) std::abort();
    if (size <= 64) {
        (void)iviconfig::parseBoolean(text);
        (void)iviconfig::parseInt32(text);
        (void)iviconfig::parseReal64(text);
    }
    return 0;
}
