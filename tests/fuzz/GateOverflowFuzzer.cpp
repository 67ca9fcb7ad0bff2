// A deliberately faulty target, built only with VARNEL_FUZZ_GATE_CHECKS=ON:
// it shows that a fuzz run fails and names its reproducer when a parser
// writes past a buffer. A reply that starts with the family name is copied
// into a buffer of 16 bytes without a bound.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char model[16];
    if (size > 4 && std::memcmp(data, "QVX ", 4) == 0) {
        std::memcpy(model, data + 4, size - 4);  // the fault: no bound
        return model[0] == 'M' ? 1 : 0;
    }
    return 0;
}
