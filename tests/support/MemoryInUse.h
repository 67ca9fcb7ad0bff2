// Bytes of heap the process holds: what the tests of slow growth measure.
// Resident memory would also count the sanitizers' shadow memory and the
// AddressSanitizer quarantine (freed blocks held back to catch use after
// free); the allocator's own count of live blocks counts neither.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNEL_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNEL_TEST_SANITIZER_HEAP 1
#endif
#endif

#ifdef VARNEL_TEST_SANITIZER_HEAP
// The sanitizers' runtimes provide it (GCC installs no header declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif !defined(_WIN32)
#include <malloc.h>
#endif

namespace varnel::test {

inline std::size_t HeapInUse() {
#ifdef VARNEL_TEST_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    // The Windows C runtime keeps no count of live blocks: the heap checks
    // of the Windows builds see no growth, and those checks run on Linux.
    return 0;
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace varnel::test
