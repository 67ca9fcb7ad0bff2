// The "C" locale for the calling thread while a scope lasts, whatever the
// caller's locale is, so that snprintf and the strto* conversions write and
// read a '.' decimal point. One of CLocalePosix.cpp (uselocale) and
// CLocaleWindows.cpp (the per-thread locale of the C runtime) is compiled.
#ifndef VARNEL_VISA_CLOCALE_H
#define VARNEL_VISA_CLOCALE_H

namespace varnel::visa {

class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    void* previous_ = nullptr;  // what to restore; the system's own meaning
    [[maybe_unused]] int mode_ = 0;  // the thread-locale mode Windows restores; unused on POSIX
};

}  // namespace varnel::visa

#endif
