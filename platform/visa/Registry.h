// The process-wide tables of the VISA library: resource managers, instrument
// sessions and find lists, under one lock held only to look up, add or
// remove entries (I/O never runs under it), and the helpers that the calls in
// the other files share.
#ifndef VARNEL_VISA_REGISTRY_H
#define VARNEL_VISA_REGISTRY_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Session.h"
#include "visa.h"

namespace varnel::visa {

struct ResourceManager {
    std::vector<ViSession> sessions;
    std::vector<ViFindList> findLists;
    ViUInt32 maxQueueLength = 50;
    ViUInt64 userData = 0;
};

// What viFindRsrc found and viFindNext has not given back yet.
struct FindList {
    ViSession rm = VI_NULL;
    std::vector<std::string> names;
    std::size_t next = 0;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<ViSession, std::shared_ptr<Session>> sessions;
    std::unordered_map<ViSession, ResourceManager> managers;
    std::unordered_map<ViFindList, FindList> findLists;
    ViSession last = 0;

    // A handle never given before (until the 32-bit counter wraps), so a
    // closed handle stays invalid.
    ViSession NewId() {
        for (;;) {
            ++last;
            if (last == VI_NULL) continue;
            if (sessions.count(last) == 0 && managers.count(last) == 0 && findLists.count(last) == 0) return last;
        }
    }
};

Registry& Reg();

// Finds an instrument session: VI_SUCCESS, VI_ERROR_NSUP_OPER for a resource
// manager session or a find list, VI_ERROR_INV_OBJECT otherwise.
ViStatus Lookup(ViSession vi, std::shared_ptr<Session>& out);

// VI_SUCCESS for a resource manager session, VI_ERROR_NSUP_OPER for another
// live object, VI_ERROR_INV_OBJECT otherwise.
ViStatus LookupManager(ViSession vi);

// Reads like viRead from the session's connection into buf (at most cnt
// bytes, *n read): ends on the termination character, the count, the END
// rule of VI_ATTR_SUPPRESS_END_EN, or an I/O error. The session's ioMutex is
// held and the operation begun.
ViStatus ReadInto(Session& s, unsigned char* buf, ViUInt32 cnt, ViUInt32& n);

// Writes like viWrite, honouring VI_ATTR_SEND_END_EN (held output).
ViStatus WriteFrom(Session& s, IoOp& op, const unsigned char* buf, ViUInt32 cnt, ViUInt32& n);

}  // namespace varnel::visa

#endif
