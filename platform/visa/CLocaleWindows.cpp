// The C runtime of Windows has no uselocale: the thread switches to its own
// locale (_configthreadlocale), sets LC_NUMERIC to "C" there when it is not
// already, and gives both back at the end of the scope. Other threads and the
// process's locale are never touched.
#include "CLocale.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>

namespace varnel::visa {

CLocaleScope::CLocaleScope() : mode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
    const char* current = setlocale(LC_NUMERIC, nullptr);
    if (current == nullptr || std::strcmp(current, "C") == 0) return;
    const std::size_t n = std::strlen(current) + 1;
    char* saved = static_cast<char*>(std::malloc(n));
    if (saved == nullptr) return;
    std::memcpy(saved, current, n);
    previous_ = saved;
    setlocale(LC_NUMERIC, "C");
}

CLocaleScope::~CLocaleScope() {
    if (previous_ != nullptr) {
        setlocale(LC_NUMERIC, static_cast<char*>(previous_));
        std::free(previous_);
    }
    if (mode_ == _DISABLE_PER_THREAD_LOCALE) _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
}

}  // namespace varnel::visa
