/*
 * Switches the calling thread to a "C" locale_t created once per process, and gives back the
 * previous locale at scope end; if newlocale failed, nothing changes.
 */
#include "CLocale.h"

#include <locale.h>

namespace varnel::visa {

namespace {

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

CLocaleScope::CLocaleScope() : previous_(CLocale() ? uselocale(CLocale()) : nullptr) {}

CLocaleScope::~CLocaleScope() {
    if (previous_) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace varnel::visa
