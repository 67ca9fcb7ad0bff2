// varnel_stress: the driver under load, for the ThreadSanitizer gate and for
// the soak. Every loop is bounded in count or time; the emulator runs in
// this process on a thread of its own, on a free port of 127.0.0.1.
//
//   varnel_stress threads SECONDS      8 threads on 4 sessions (2 simulated,
//                                      2 on the emulator): a random mix of
//                                      framed calls, balanced lock/unlock
//                                      pairs, close and re-init
//   varnel_stress cycles SIM LIVE      SIM simulated and LIVE live init/close
//                                      cycles, with failing inits that record
//                                      long error texts
//   varnel_stress mixed SECONDS        mixed calls on live sessions against
//                                      emulators with fault options (closing
//                                      after N commands, not answering, long
//                                      replies), re-opening what they break
//
// cycles and mixed sample resident memory, heap in use, open descriptors and
// threads every 5 % and fail when one grows beyond its bound after warm-up.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Instrument.h"
#include "MemoryInUse.h"
#include "Server.h"
#include "Varnel.h"

namespace {

using Clock = std::chrono::steady_clock;
using varnel::emulator::Instrument;
using varnel::emulator::InstrumentOptions;
using varnel::emulator::Server;
using varnel::emulator::ServerOptions;

// The emulator on a thread of this process.
class Emulator {
public:
    explicit Emulator(ServerOptions options) : instrument_(InstrumentOptions{}) {
        options.listen = "127.0.0.1";
        options.port = 0;
        options.speed = 1000;
        server_ = std::make_unique<Server>(options, instrument_);
        thread_ = std::thread([this] { server_->Run(); });
    }
    ~Emulator() {
        server_->RequestStop();
        thread_.join();
    }
    std::string resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(server_->port()) + "::SOCKET"; }

private:
    Instrument instrument_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

ViSession Open(const std::string& resource, bool simulated) {
    ViSession vi = VI_NULL;
    const ViStatus status = simulated
        ? Varnel_InitWithOptions(const_cast<ViChar*>("Sim"), VI_TRUE, VI_TRUE, "Simulate=1", &vi)
        : Varnel_InitWithOptions(const_cast<ViChar*>(resource.c_str()), VI_TRUE, VI_FALSE, "", &vi);
    if (status < 0) return VI_NULL;
    if (!simulated) Varnel_SetAttributeViInt32(vi, "", VARNEL_ATTR_SYSTEM_IO_TIMEOUT, 100);
    return vi;
}

// One framed call of the mix, chosen by n. Any status is allowed: the
// session may have been closed by another thread or broken by a fault.
ViStatus Call(ViSession vi, unsigned n) {
    ViStatus status = VI_SUCCESS;
    ViReal64 real = 0;
    ViInt32 integer = 0;
    ViChar text[256] = "";
    ViStatus code = 0;
    switch (n % 10) {
        case 0: status = Varnel_SetConstantCurrent(vi, 0.5 + (n % 7) * 0.1); break;
        case 1: status = Varnel_MeasureVoltage(vi, &real); break;
        case 2: status = Varnel_MeasureCurrent(vi, &real); break;
        case 3: status = Varnel_GetAttributeViReal64(vi, "", VARNEL_ATTR_CURRENT_LIMIT, &real); break;
        case 4: status = Varnel_SetAttributeViReal64(vi, "", VARNEL_ATTR_CURRENT_LIMIT, 1.0 + (n % 5)); break;
        case 5: status = Varnel_SetLoadEnabled(vi, (n & 16) ? VI_TRUE : VI_FALSE); break;
        case 6: status = Varnel_GetError(vi, &code, sizeof text, text); break;
        case 7: status = Varnel_GetAttributeViString(vi, "", VARNEL_ATTR_INSTRUMENT_MODEL, sizeof text, text); break;
        case 8: status = Varnel_GetQuestionableConditionRegister(vi, &integer); break;
        default: status = Varnel_ClearError(vi); break;
    }
    return status;
}

int Threads(double seconds) {
    Emulator emulator{ServerOptions{}};
    const std::string resource = emulator.resource();
    constexpr int kSessions = 4;
    std::atomic<ViSession> sessions[kSessions];
    for (int i = 0; i < kSessions; ++i) sessions[i] = Open(resource, i % 2 == 0);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<long> calls{0}, succeeded{0}, reopens{0}, locks{0}, failedOpens{0};
    for (auto& session : sessions) {
        if (session.load() == VI_NULL) ++failedOpens;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(1234u + static_cast<unsigned>(t));
            while (Clock::now() < deadline) {
                const unsigned r = random();
                const int slot = static_cast<int>(r % kSessions);
                const ViSession vi = sessions[slot].load();
                const unsigned what = (r >> 8) % 1000;
                if (what < 2) {
                    // Close and re-init: the thread that takes the handle closes it.
                    const ViSession old = sessions[slot].exchange(VI_NULL);
                    if (old != VI_NULL) {
                        Varnel_close(old);
                        const ViSession fresh = Open(resource, slot % 2 == 0);
                        if (fresh == VI_NULL) ++failedOpens;
                        sessions[slot] = fresh;
                        ++reopens;
                    }
                } else if (what < 200) {
                    ViBoolean held = VI_FALSE;
                    if (Varnel_LockSession(vi, &held) >= 0) {
                        for (unsigned k = 0; k < 1 + (r >> 16) % 3; ++k) Call(vi, random());
                        Varnel_UnlockSession(vi, &held);
                        ++locks;
                    }
                } else {
                    if (Call(vi, r >> 12) >= 0) ++succeeded;
                    ++calls;
                }
            }
        });
    }
    // A call that never returns is a failure, not a hang: a watchdog ends the
    // process when the threads have not finished a minute after the deadline.
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(doneMutex);
        if (!doneSignal.wait_until(lock, deadline + std::chrono::seconds(60), [&] { return finished; })) {
            std::fprintf(stderr, "threads: calls still running a minute after the deadline: a hang\n");
            std::_Exit(3);
        }
    });
    for (std::thread& thread : threads) thread.join();
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        finished = true;
    }
    doneSignal.notify_one();
    watchdog.join();
    for (auto& session : sessions) {
        if (session.load() != VI_NULL) Varnel_close(session.load());
    }
    std::printf("threads: %ld calls (%ld succeeded), %ld lock pairs, %ld close and re-init in %.0f s\n", calls.load(),
                succeeded.load(), locks.load(), reopens.load(), seconds);
    if (failedOpens != 0) std::printf("threads: %ld inits failed\n", failedOpens.load());
    return failedOpens == 0 ? 0 : 1;
}

// --- growth --------------------------------------------------------------------

long StatusField(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

long OpenDescriptors() {
    long count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

struct Sample {
    long rssKiB;
    long heapKiB;
    long fds;
    long threads;
};

Sample Take() {
    return {StatusField("VmRSS:"), static_cast<long>(varnel::test::HeapInUse() / 1024), OpenDescriptors(),
            StatusField("Threads:")};
}

// Runs step(i) for i in [0, count) and samples every 5 %. The first sample
// after warm-up is the baseline; later samples may exceed it by the bounds.
// Resident memory's bound is wider than the heap's: the allocator keeps
// freed pages, and a sanitizer's shadow memory counts in it (its bound then
// holds only for heap in use).
struct Bounds {
    long rssKiB = 4096;
    long heapKiB = 512;
    long fds = 2;
    long threads = 0;
};

// Runs step(i) for i = 0, 1, ... until done(i) (the share of the work done,
// in [0, 1]) reaches 1, and samples each time another 5 % is done. The first
// sample once warm-up has passed (minWarmUp steps and 10 % of the work) is
// the baseline; later samples may exceed it by the bounds.
bool Watch(const char* name, long minWarmUp, const Bounds& bounds, const std::function<double(long)>& done,
           const std::function<void(long)>& step) {
    bool ok = true;
    Sample base{};
    bool haveBase = false;
    int sampled = 0;  // twentieths sampled so far
    const auto t0 = Clock::now();
    for (long i = 0;; ++i) {
        step(i);
        const double share = done(i + 1);
        const int twentieths = share >= 1 ? 20 : static_cast<int>(share * 20);
        if (twentieths <= sampled) continue;
        sampled = twentieths;
        // Connections the emulator closes on its own thread go within a
        // moment: give them that (bounded) before counting.
        Sample s = Take();
        for (int k = 0; k < 50 && haveBase && s.fds > base.fds + bounds.fds; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            s = Take();
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("%s %3d %%  %9ld steps  %8.1f s  rss %7ld KiB  heap %7ld KiB  fds %4ld  threads %3ld\n", name,
                    twentieths * 5, i + 1, elapsed, s.rssKiB, s.heapKiB, s.fds, s.threads);
        std::fflush(stdout);
        if (twentieths == 20 && !haveBase) {
            std::printf("%s: too short to pass its warm-up\n", name);
            return false;
        }
        if (!haveBase) {
            if (i + 1 >= minWarmUp && twentieths >= 2) {
                base = s;
                haveBase = true;
            }
            continue;
        }
        auto over = [&](const char* what, long now, long was, long bound) {
            if (now - was <= bound) return;
            std::printf("%s: %s grew from %ld to %ld (bound %ld after warm-up)\n", name, what, was, now, bound);
            ok = false;
        };
#if !defined(VARNEL_TEST_SANITIZER_HEAP)
        over("resident memory (KiB)", s.rssKiB, base.rssKiB, bounds.rssKiB);
#endif
        over("heap in use (KiB)", s.heapKiB, base.heapKiB, bounds.heapKiB);
        over("open descriptors", s.fds, base.fds, bounds.fds);
        over("threads", s.threads, base.threads, bounds.threads);
        if (twentieths >= 20) break;
    }
    return ok;
}

int Cycles(long simulated, long live) {
    Emulator emulator{ServerOptions{}};
    const std::string resource = emulator.resource();
    // A failing init that records a long error text: a model name of 1,000
    // characters the driver does not know.
    const std::string longModel = "Simulate=1, DriverSetup=Model:" + std::string(1000, 'Q');
    long failures = 0;
    auto cycle = [&](bool simulate, long i) {
        ViSession vi = VI_NULL;
        if (i % 10 == 9) {
            if (Varnel_InitWithOptions(const_cast<ViChar*>("Sim"), VI_TRUE, VI_FALSE, longModel.c_str(), &vi) >= 0) {
                ++failures;
                Varnel_close(vi);
            }
            return;
        }
        vi = Open(resource, simulate);
        if (vi == VI_NULL || Varnel_close(vi) != VI_SUCCESS) ++failures;
    };
    // Warm-up: at least 5,000 cycles, so that the session table's slots
    // (4,096 fresh ones before any is reused) all exist.
    auto share = [](long total) { return [total](long i) { return static_cast<double>(i) / static_cast<double>(total); }; };
    bool ok = Watch("simulated", 5000, Bounds{}, share(simulated), [&](long i) { cycle(true, i); });
    ok = Watch("live", 500, Bounds{}, share(live), [&](long i) { cycle(false, i); }) && ok;
    if (failures != 0) std::printf("%ld cycles did not go as they should\n", failures);
    return ok && failures == 0 ? 0 : 1;
}

int Mixed(double seconds) {
    ServerOptions closing, silent, longReplies;
    closing.failCloseAfter = 50;
    silent.failNoReply = {"QUES"};
    longReplies.failLongReply = 2000;
    Emulator emulators[] = {Emulator(closing), Emulator(silent), Emulator(longReplies), Emulator(ServerOptions{})};
    // Warm-up before any sample: 5,000 init/close cycles, so that the session
    // table's slots (4,096 fresh ones before any is reused, created 256 at a
    // time) all exist. The mixed calls re-open a session a few times a
    // second and would otherwise create them through the first half hour.
    for (int i = 0; i < 5000; ++i) {
        const ViSession vi = Open(emulators[3].resource(), false);
        if (vi != VI_NULL) Varnel_close(vi);
    }
    constexpr int kSessions = 4;
    ViSession sessions[kSessions];
    for (int i = 0; i < kSessions; ++i) sessions[i] = Open(emulators[i].resource(), false);
    std::mt19937 random(99);
    long reopened = 0, errors = 0;
    const auto t0 = Clock::now();
    long steps = 0;
    auto share = [&](long i) {
        steps = i;
        return std::chrono::duration<double>(Clock::now() - t0).count() / seconds;
    };
    const bool ok = Watch("mixed", 2000, Bounds{}, share, [&](long) {
        const int i = static_cast<int>(random() % kSessions);
        if (sessions[i] == VI_NULL) sessions[i] = Open(emulators[i].resource(), false);
        if (sessions[i] == VI_NULL) {
            ++errors;
            return;
        }
        ViReal64 real = 0;
        const ViStatus status = Varnel_MeasureVoltage(sessions[i], &real);
        Call(sessions[i], random());
        if (status < 0) {
            // A lost connection or a reply that did not come: start afresh.
            ++errors;
            Varnel_close(sessions[i]);
            sessions[i] = VI_NULL;
            ++reopened;
        }
    });
    for (ViSession vi : sessions) {
        if (vi != VI_NULL) Varnel_close(vi);
    }
    std::printf("mixed: %ld steps in %.0f s, %ld errors, %ld sessions re-opened\n", steps,
                std::chrono::duration<double>(Clock::now() - t0).count(), errors, reopened);
    return ok ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr, "usage: varnel_stress threads SECONDS | cycles SIM LIVE | mixed SECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    if (mode == "threads" && argc == 3) return Threads(std::atof(argv[2]));
    if (mode == "cycles" && argc == 4) return Cycles(std::atol(argv[2]), std::atol(argv[3]));
    if (mode == "mixed" && argc == 3) return Mixed(std::atof(argv[2]));
    return Usage();
}
