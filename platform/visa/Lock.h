// Locks of the standard (viLock, viUnlock, the lock modes of viOpen) on the
// resources of this process: exclusive and shared locks, access keys, lock
// time-outs and nesting counts. A resource is known by its canonical name, so
// two sessions opened on the same resource (under an alias or not) share its
// locks. Locks do not reach other processes, except the instrument's own
// lock that an exclusive lock takes over VXI-11.
#ifndef VARNEL_VISA_LOCK_H
#define VARNEL_VISA_LOCK_H

#include <string>

#include "visa.h"

namespace varnel::visa {

class Session;

// viLock: lockType VI_EXCLUSIVE_LOCK or VI_SHARED_LOCK; waits at most
// timeout ms for another session's lock to go; accessKey (256 bytes) gets the
// key of a shared lock.
ViStatus AcquireLock(Session& s, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]);
// After an exclusive lock: the instrument's own lock too, where the
// session's transport has one (VXI-11: other hosts' links wait), within
// timeout ms; on failure the lock just taken is released.
ViStatus AcquireDeviceLock(Session& s, ViUInt32 timeout, ViStatus lockStatus);
// viUnlock: releases the session's most recent lock.
ViStatus ReleaseLock(Session& s);
// Releases every lock the session holds (at its close).
void ReleaseAllLocks(Session& s);
// VI_SUCCESS when the session may operate on its resource, else
// VI_ERROR_RSRC_LOCKED (another session holds an exclusive lock, or shared
// locks that this session has no part in).
ViStatus CheckAccess(const Session& s);
// VI_ATTR_RSRC_LOCK_STATE of the resource.
ViAccessMode LockState(const std::string& resource);

}  // namespace varnel::visa

#endif
