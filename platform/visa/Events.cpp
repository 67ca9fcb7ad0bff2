// Events. Our resources generate no event of the standard, so no event can
// be enabled, queued or handled; the calls answer as the standard words it
// for that state (docs/visa.md): an event type that the resource does not
// support is VI_ERROR_INV_EVENT, the standard's status for it.
#include <memory>
#include <mutex>

#include "Registry.h"
#include "visa.h"

namespace {

using varnel::visa::Reg;
using varnel::visa::Registry;

// Every event type of the standard.
const ViEventType kEventTypes[] = {
    VI_EVENT_IO_COMPLETION, VI_EVENT_TRIG,           VI_EVENT_SERVICE_REQ,      VI_EVENT_CLEAR,
    VI_EVENT_EXCEPTION,     VI_EVENT_GPIB_CIC,       VI_EVENT_GPIB_TALK,        VI_EVENT_GPIB_LISTEN,
    VI_EVENT_VXI_VME_SYSFAIL, VI_EVENT_VXI_VME_SYSRESET, VI_EVENT_VXI_SIGP,     VI_EVENT_VXI_VME_INTR,
    VI_EVENT_PXI_INTR,      VI_EVENT_TCPIP_CONNECT,  VI_EVENT_USB_INTR,
};

bool KnownEvent(ViEventType t) {
    for (ViEventType k : kEventTypes)
        if (k == t) return true;
    return false;
}

// Sessions and resource managers take event calls; find lists do not.
ViStatus EventObject(ViSession vi) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (r.sessions.count(vi) || r.managers.count(vi)) return VI_SUCCESS;
    return r.findLists.count(vi) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
}

bool ValidEnableMechanism(ViUInt16 m) {
    return m == VI_QUEUE || m == VI_HNDLR || m == VI_SUSPEND_HNDLR || m == (VI_QUEUE | VI_HNDLR) ||
           m == (VI_QUEUE | VI_SUSPEND_HNDLR);
}

bool ValidDisableMechanism(ViUInt16 m) {
    return m == VI_ALL_MECH || (m != 0 && (m & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) == 0);
}

// viDisableEvent and viDiscardEvents: with VI_ALL_ENABLED_EVENTS there is
// nothing to do, which the given completion code says.
ViStatus DisableOrDiscard(ViSession vi, ViEventType type, ViUInt16 mechanism, ViStatus nothingToDo) {
    ViStatus st = EventObject(vi);
    if (st < 0) return st;
    if (!ValidDisableMechanism(mechanism)) return VI_ERROR_INV_MECH;
    return type == VI_ALL_ENABLED_EVENTS ? nothingToDo : VI_ERROR_INV_EVENT;
}

}  // namespace

ViStatus _VI_FUNC viEnableEvent(ViSession vi, ViEventType /*eventType*/, ViUInt16 mechanism, ViEventFilter context) {
    ViStatus st = EventObject(vi);
    if (st < 0) return st;
    if (!ValidEnableMechanism(mechanism)) return VI_ERROR_INV_MECH;
    if (context != VI_NULL) return VI_ERROR_INV_CONTEXT;
    return VI_ERROR_INV_EVENT;  // no event type is supported, VI_ALL_ENABLED_EVENTS is not one
}

ViStatus _VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return DisableOrDiscard(vi, eventType, mechanism, VI_SUCCESS_EVENT_DIS);
}

ViStatus _VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return DisableOrDiscard(vi, eventType, mechanism, VI_SUCCESS_QUEUE_EMPTY);
}

ViStatus _VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 /*timeout*/, ViPEventType /*outEventType*/,
                                ViPEvent /*outContext*/) {
    ViStatus st = EventObject(vi);
    if (st < 0) return st;
    // Any event type of the standard, or all enabled ones: none is enabled.
    if (inEventType != VI_ALL_ENABLED_EVENTS && !KnownEvent(inEventType)) return VI_ERROR_INV_EVENT;
    return VI_ERROR_NENABLED;
}

ViStatus _VI_FUNC viInstallHandler(ViSession vi, ViEventType /*eventType*/, ViHndlr handler, ViAddr /*userHandle*/) {
    ViStatus st = EventObject(vi);
    if (st < 0) return st;
    if (handler == nullptr) return VI_ERROR_INV_HNDLR_REF;
    return VI_ERROR_INV_EVENT;
}

ViStatus _VI_FUNC viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr /*handler*/, ViAddr /*userHandle*/) {
    ViStatus st = EventObject(vi);
    if (st < 0) return st;
    (void)eventType;
    return VI_ERROR_INV_EVENT;
}

ViStatus _VI_FUNC viTerminate(ViObject vi, ViUInt16 degree, ViJobId /*jobId*/) {
    ViStatus st = EventObject(vi);
    if (st < 0) return st;
    if (degree != VI_TERMINATE_DEGREE_NORMAL) return VI_ERROR_INV_DEGREE;
    return VI_ERROR_INV_JOB_ID;  // no asynchronous job is ever started
}
