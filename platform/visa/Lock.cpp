/*
 * Keeps one process-wide table, keyed by canonical resource name, of which sessions hold which
 * locks. The table is guarded by a single mutex and a condition variable that every release
 * notifies. AcquireLock creates a resource's entry, waits until the lock is grantable, the session
 * is closed or the time-out passes, then pushes the lock onto the session's stack. ReleaseLock
 * pops the top of that stack and ReleaseAllLocks drops the whole stack. Prune runs after each
 * change to clear stale owner and key fields and to erase entries no session holds, keeping the
 * atomic entry count in step so CheckAccess can skip the mutex while nothing is locked.
 */
#include "Lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Session.h"

namespace varnel::visa {

namespace {

// The locks on one resource.
struct ResourceLocks {
    // Session holding an exclusive lock, VI_NULL when none; Prune clears it once that session's
    // stack has no exclusive entry left.
    ViSession exclusiveOwner = VI_NULL;
    // Key shared by every holder of a shared lock; it is empty while no session holds one, which
    // lets the next shared lock set a new key.
    std::string sharedKey;
    // Each holder's locks, most recent last (viUnlock releases from the end).
    std::map<ViSession, std::vector<ViAccessMode>> held;

    // Counts the locks of one type in a session's stack, 0 for a session without an entry; for a
    // stack of shared, exclusive, shared it gives 2 for VI_SHARED_LOCK.
    int Count(ViSession id, ViAccessMode type) const {
        const auto it = held.find(id);
        if (it == held.end()) return 0;
        int n = 0;
        for (ViAccessMode m : it->second) n += m == type;
        return n;
    }
    bool OtherSharedHolder(ViSession id) const {
        for (const auto& h : held)
            if (h.first != id && Count(h.first, VI_SHARED_LOCK) > 0) return true;
        return false;
    }
};

struct LockTable {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, ResourceLocks> resources;  // only resources with a lock
    // Counter behind the generated shared keys, so each generated key differs from every earlier
    // one in this process.
    unsigned long long keys = 0;
};

LockTable& Table() {
    static LockTable* table = new LockTable;  // never destroyed: sessions may outlive static destruction
    return *table;
}

// Resources with at least one lock: while none is, an operation checks
// nothing but this counter.
std::atomic<int> g_lockedResources{0};

// Requested keys must be 1 to 255 printable ASCII characters without spaces, which leaves room for
// the terminator in the 256-byte accessKey buffer.
bool ValidKey(const char* key) {
    const std::size_t n = std::strlen(key);
    if (n == 0 || n > 255) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (key[i] < 0x21 || key[i] > 0x7E) return false;
    return true;
}

// Status of viUnlock from what the session still holds; remaining exclusive nesting outranks
// shared.
ViStatus StatusAfterRelease(const ResourceLocks& r, ViSession id) {
    if (r.Count(id, VI_EXCLUSIVE_LOCK) > 0) return VI_SUCCESS_NESTED_EXCLUSIVE;
    if (r.Count(id, VI_SHARED_LOCK) > 0) return VI_SUCCESS_NESTED_SHARED;
    return VI_SUCCESS;
}

// Forgets the resource's entry once nobody holds a lock on it.
void Prune(LockTable& t, std::map<std::string, ResourceLocks>::iterator it) {
    ResourceLocks& r = it->second;
    // Erases holders whose stacks are now empty, so held.empty() means nobody holds a lock.
    for (auto h = r.held.begin(); h != r.held.end();) h = h->second.empty() ? r.held.erase(h) : std::next(h);
    if (r.exclusiveOwner != VI_NULL && r.Count(r.exclusiveOwner, VI_EXCLUSIVE_LOCK) == 0) r.exclusiveOwner = VI_NULL;
    bool shared = false;
    for (const auto& h : r.held) shared = shared || r.Count(h.first, VI_SHARED_LOCK) > 0;
    // With no shared holder left the key is dropped, and the next shared lock gets a fresh one.
    if (!shared) r.sharedKey.clear();
    if (r.held.empty()) {
        t.resources.erase(it);
        // Paired with the fetch_add made wherever an entry is created.
        g_lockedResources.fetch_sub(1);
    }
}

}  // namespace

ViStatus AcquireDeviceLock(Session& s, ViUInt32 timeout, ViStatus lockStatus) {
    // A failed lock, or a transport without a lock of its own, passes lockStatus through
    // untouched.
    if (lockStatus < 0 || !s.transport.lock) return lockStatus;
    std::lock_guard<std::mutex> io(s.ioMutex);
    // ioMutex keeps the device lock request from interleaving with the session's I/O; a session
    // whose device lock is already held, as for a nested exclusive lock, does not ask again.
    if (s.deviceLocked) return lockStatus;
    IoOp op(s, timeout);
    const ViStatus device = s.transport.lock(s, op);
    if (device < 0) {
        // The library lock just granted is undone, so the library lock and the device lock stay in
        // step.
        ReleaseLock(s);
        return device;
    }
    s.deviceLocked = true;
    return lockStatus;
}

ViStatus AcquireLock(Session& s, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]) {
    if (lockType != VI_EXCLUSIVE_LOCK && lockType != VI_SHARED_LOCK) return VI_ERROR_INV_LOCK_TYPE;
    const bool shared = lockType == VI_SHARED_LOCK;
    // Only a shared request uses requestedKey; an exclusive one ignores it, and a null or empty
    // key means a key is generated or the current one reused.
    const bool ownKey = shared && requestedKey != nullptr && requestedKey[0] != '\0';
    if (ownKey && !ValidKey(requestedKey)) return VI_ERROR_INV_ACCESS_KEY;
    LockTable& t = Table();
    std::unique_lock<std::mutex> guard(t.mutex);
    auto it = t.resources.find(s.name.canonical);
    // The entry is created before any wait, so a waiting request counts in g_lockedResources;
    // Prune removes it again on each failure path.
    if (it == t.resources.end()) {
        it = t.resources.emplace(s.name.canonical, ResourceLocks()).first;
        g_lockedResources.fetch_add(1);
    }
    const ViSession me = s.id;
    const auto grantable = [&](const ResourceLocks& r) {
        if (r.exclusiveOwner != VI_NULL && r.exclusiveOwner != me) return false;
        // An exclusive request waits for other sessions' shared locks to go, unless this session
        // already holds a shared lock.
        if (!shared) return !r.OtherSharedHolder(me) || r.Count(me, VI_SHARED_LOCK) > 0;
        // A shared request passes when no key is set, when it names no key and so joins the
        // current one, or when its key matches: with key abc in force, a request for abc is
        // granted and one for xyz waits.
        return r.sharedKey.empty() || !ownKey || r.sharedKey == requestedKey;
    };
    // A session that holds a shared lock asks again under its own key.
    if (ownKey && it->second.Count(me, VI_SHARED_LOCK) > 0 && it->second.sharedKey != requestedKey) {
        // Fails at once without waiting; Prune drops the entry if it was only just created.
        Prune(t, it);
        return VI_ERROR_INV_ACCESS_KEY;
    }
    if (!grantable(it->second)) {
        bool ok = false;
        if (timeout != VI_TMO_IMMEDIATE) {
            const auto ready = [&] {
                if (s.closed.load()) return true;
                // The iterator is looked up again on each wake, because a release may have erased
                // this entry while the mutex was unlocked.
                it = t.resources.find(s.name.canonical);
                return it == t.resources.end() || grantable(it->second);  // no entry: nothing is locked
            };
            if (timeout == VI_TMO_INFINITE) t.changed.wait(guard, ready);
            else t.changed.wait_for(guard, std::chrono::milliseconds(timeout), ready);
            it = t.resources.find(s.name.canonical);
            // A closed session stops waiting; ReleaseAllLocks notifies so that this wait wakes.
            if (s.closed.load()) {
                if (it != t.resources.end()) Prune(t, it);
                return VI_ERROR_ABORT;
            }
            // Recreated if it was erased during the wait, keeping the counter in step.
            if (it == t.resources.end()) {
                it = t.resources.emplace(s.name.canonical, ResourceLocks()).first;
                g_lockedResources.fetch_add(1);
            }
            ok = grantable(it->second);
        }
        if (!ok) {
            Prune(t, it);
            // VI_TMO_IMMEDIATE never waits and reports the resource as locked; any other time-out
            // reports VI_ERROR_TMO.
            return timeout == VI_TMO_IMMEDIATE ? VI_ERROR_RSRC_LOCKED : VI_ERROR_TMO;
        }
    }
    ResourceLocks& r = it->second;
    // Nesting is counted per lock type, so a first shared lock taken while holding an exclusive
    // one returns VI_SUCCESS.
    const bool nested = r.Count(me, lockType) > 0;
    r.held[me].push_back(lockType);
    if (!shared) {
        r.exclusiveOwner = me;
    } else {
        if (r.sharedKey.empty())
            r.sharedKey = ownKey ? std::string(requestedKey) : "varnel-key-" + std::to_string(++t.keys);
        if (accessKey != nullptr) std::snprintf(accessKey, 256, "%s", r.sharedKey.c_str());
    }
    if (!nested) return VI_SUCCESS;
    return shared ? VI_SUCCESS_NESTED_SHARED : VI_SUCCESS_NESTED_EXCLUSIVE;
}

ViStatus ReleaseLock(Session& s) {
    LockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    const auto it = t.resources.find(s.name.canonical);
    // Fails for a session that holds no lock on this resource.
    if (it == t.resources.end()) return VI_ERROR_SESN_NLOCKED;
    const auto h = it->second.held.find(s.id);
    if (h == it->second.held.end() || h->second.empty()) return VI_ERROR_SESN_NLOCKED;
    h->second.pop_back();
    const ViStatus st = StatusAfterRelease(it->second, s.id);
    Prune(t, it);
    // Wakes every waiter, since one release may make several requests grantable.
    t.changed.notify_all();
    return st;
}

void ReleaseAllLocks(Session& s) {
    LockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    const auto it = t.resources.find(s.name.canonical);
    if (it != t.resources.end()) {
        it->second.held.erase(s.id);
        Prune(t, it);
    }
    t.changed.notify_all();  // also wakes this session's own waits, which see it closed
}

ViStatus CheckAccess(const Session& s) {
    // Fast path: while no entry exists for any resource, no lock is checked and the mutex is not
    // taken.
    if (g_lockedResources.load(std::memory_order_relaxed) == 0) return VI_SUCCESS;
    LockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    const auto it = t.resources.find(s.name.canonical);
    if (it == t.resources.end()) return VI_SUCCESS;
    const ResourceLocks& r = it->second;
    if (r.held.empty()) return VI_SUCCESS;  // a lock is only being waited for
    if (r.exclusiveOwner != VI_NULL) return r.exclusiveOwner == s.id ? VI_SUCCESS : VI_ERROR_RSRC_LOCKED;
    // Under shared locks only, any session with a stack entry may operate.
    return r.held.count(s.id) ? VI_SUCCESS : VI_ERROR_RSRC_LOCKED;
}

ViAccessMode LockState(const std::string& resource) {
    LockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.mutex);
    const auto it = t.resources.find(resource);
    // Any entry present without an exclusive owner reports VI_SHARED_LOCK.
    if (it == t.resources.end()) return VI_NO_LOCK;
    return it->second.exclusiveOwner != VI_NULL ? VI_EXCLUSIVE_LOCK : VI_SHARED_LOCK;
}

}  // namespace varnel::visa
