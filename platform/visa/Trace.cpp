/*
 * Writes one line per traced call to the file named by VARNEL_VISA_TRACE, or to stderr for "-".
 * The target is chosen once, when the library loads, and g_traceOn is set only when a file is
 * ready. TraceBytes keeps a bounded head of an operation's bytes and counts them all, and
 * EscapeBytes quotes bytes for a line. TraceLine stamps each line with the UTC time, the session,
 * the operation, its details and the status name.
 */
#include "Trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Status.h"

namespace varnel::visa {

namespace {

struct TraceSink {
    std::FILE* file = nullptr;
    std::mutex mutex;

    TraceSink() {
        const char* path = std::getenv("VARNEL_VISA_TRACE");
        if (path == nullptr || *path == '\0') return;
        if (std::strcmp(path, "-") == 0) {
            file = stderr;
        } else {
            file = std::fopen(path, "a");
            if (file == nullptr) return;
            std::setvbuf(file, nullptr, _IOLBF, 0);
        }
        g_traceOn = true;
    }
};

TraceSink& Sink() {
    // A function-local static, built once on the first call, even when that call comes from
    // another thread or from a static initializer that runs before g_traceInitialized.
    static TraceSink* sink = new TraceSink;  // never destroyed: threads may trace during exit
    return *sink;
}

// Reads the environment when the library is loaded.
const bool g_traceInitialized = (Sink(), true);

struct UtcTime {
    int year, month, day, hour, minute, second;
    long micros;
};

// The UTC calendar time of a clock reading, in plain arithmetic (the civil
// date of a day count), the same on every system and safe on any thread.
UtcTime Utc(std::chrono::system_clock::time_point now) {
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    long long days = us / 86400000000LL;
    long long inDay = us % 86400000000LL;
    // Division truncates toward zero, so times before 1970 need this floor step: one microsecond
    // before the epoch gives days -1 and inDay 86399999999, that is 23:59:59.999999.
    if (inDay < 0) {
        inDay += 86400000000LL;
        --days;
    }
    UtcTime t{};
    t.micros = static_cast<long>(inDay % 1000000);
    const long long secs = inDay / 1000000;
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    // Days are counted from a March 1 so the leap day ends each year, and era is a 400-year cycle
    // of 146097 days. Day 0 traces to z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10,
    // giving 1970-01-01.
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    return t;
}

}  // namespace

// Constant-initialized, so it is already false before g_traceInitialized runs the sink's
// constructor, which may set it to true.
bool g_traceOn = false;

void TraceBytes::Add(const void* data, std::size_t n) {
    // Copies at most kKept bytes in all but counts every byte in total_: with 10 bytes of room,
    // adding 25 keeps 10 and adds 25 to the total, which Escaped reports.
    const std::size_t room = kKept - size_;
    const std::size_t k = n < room ? n : room;
    std::memcpy(data_ + size_, data, k);
    size_ += k;
    total_ += n;
}

std::string EscapeBytes(const void* data, std::size_t n) {
    std::string out;
    out.reserve(n + 2);
    out += '"';
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                }
        }
    }
    out += '"';
    return out;
}

std::string TraceBytes::Escaped() const {
    std::string s = EscapeBytes(data_, size_);
    if (total_ > size_) s += "...(" + std::to_string(total_) + " bytes)";
    return s;
}

void TraceLine(ViSession vi, const char* operation, const std::string& details, ViStatus status) {
    TraceSink& sink = Sink();
    if (sink.file == nullptr) return;
    const UtcTime t = Utc(std::chrono::system_clock::now());
    char when[96];
    std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.micros);
    const StatusInfo* info = FindStatus(status);
    // The time is formatted before the lock, and only the write and flush run under it, so lines
    // from different threads never interleave.
    std::lock_guard<std::mutex> guard(sink.mutex);
    std::fprintf(sink.file, "%s vi=%u %s%s%s status=0x%08X %s\n", when, static_cast<unsigned>(vi), operation,
                 details.empty() ? "" : " ", details.c_str(), static_cast<unsigned>(status),
                 info ? info->name : "unknown");
    std::fflush(sink.file);
}

}  // namespace varnel::visa
