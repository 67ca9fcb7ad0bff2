// The calls of the standard that have no meaning for TCPIP SOCKET resources:
// register-based access, shared memory, address windows, GPIB, VXI, USB and
// PXI controls, triggers lines and asynchronous I/O. Each checks its object
// (VI_ERROR_INV_OBJECT for a closed or unknown one), then answers
// VI_ERROR_NSUP_OPER and changes nothing, its outputs included.
#include <mutex>

#include "Registry.h"
#include "visa.h"

namespace {

// Holds the registry lock only for the lookup, so the answer reflects what vi names at that
// moment. An instrument session, a resource manager or a find list all give VI_ERROR_NSUP_OPER, so
// a valid handle of any kind is not reported as invalid. VI_NULL and closed handles give
// VI_ERROR_INV_OBJECT, because NewId does not hand out a closed handle again until its counter
// wraps.
ViStatus NotSupported(ViObject vi) {
    varnel::visa::Registry& r = varnel::visa::Reg();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Checks all three tables, since the registry keeps each kind of handle in its own map.
    if (r.sessions.count(vi) || r.managers.count(vi) || r.findLists.count(vi)) return VI_ERROR_NSUP_OPER;
    return VI_ERROR_INV_OBJECT;
}

}  // namespace

// One line a call: its standard signature, then the answer.
#define VARNEL_NSUP(name, params) \
    ViStatus _VI_FUNC name params { return NotSupported(vi); }
// The peek and poke calls return void in their standard signatures, so the status is computed and
// dropped; the caller gets no error and the output pointer is never written.
#define VARNEL_NSUP_VOID(name, params) \
    void _VI_FUNC name params { (void)NotSupported(vi); }

#ifdef __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

// Each expansion defines a function with the calling convention and parameter list of the
// standard's declaration. Only vi is read, which is why the unused-parameter warning is silenced
// around this block. An asynchronous read, for example, returns VI_ERROR_NSUP_OPER without writing
// *jobId.
VARNEL_NSUP(viReadAsync, (ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPJobId jobId))
VARNEL_NSUP(viWriteAsync, (ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPJobId jobId))
VARNEL_NSUP(viIn8, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt8 val8))
VARNEL_NSUP(viOut8, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val8))
VARNEL_NSUP(viIn16, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val16))
VARNEL_NSUP(viOut16, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val16))
VARNEL_NSUP(viIn32, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val32))
VARNEL_NSUP(viOut32, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val32))
VARNEL_NSUP(viIn64, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt64 val64))
VARNEL_NSUP(viOut64, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt64 val64))
VARNEL_NSUP(viIn8Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt8 val8))
VARNEL_NSUP(viOut8Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt8 val8))
VARNEL_NSUP(viIn16Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt16 val16))
VARNEL_NSUP(viOut16Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt16 val16))
VARNEL_NSUP(viIn32Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt32 val32))
VARNEL_NSUP(viOut32Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt32 val32))
VARNEL_NSUP(viIn64Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt64 val64))
VARNEL_NSUP(viOut64Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt64 val64))
VARNEL_NSUP(viMoveIn8, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt8 buf8))
VARNEL_NSUP(viMoveOut8, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt8 buf8))
VARNEL_NSUP(viMoveIn16, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt16 buf16))
VARNEL_NSUP(viMoveOut16, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt16 buf16))
VARNEL_NSUP(viMoveIn32, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt32 buf32))
VARNEL_NSUP(viMoveOut32, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt32 buf32))
VARNEL_NSUP(viMoveIn64, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt64 buf64))
VARNEL_NSUP(viMoveOut64, (ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length, ViAUInt64 buf64))
VARNEL_NSUP(viMoveIn8Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt8 buf8))
VARNEL_NSUP(viMoveOut8Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt8 buf8))
VARNEL_NSUP(viMoveIn16Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt16 buf16))
VARNEL_NSUP(viMoveOut16Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt16 buf16))
VARNEL_NSUP(viMoveIn32Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt32 buf32))
VARNEL_NSUP(viMoveOut32Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt32 buf32))
VARNEL_NSUP(viMoveIn64Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt64 buf64))
VARNEL_NSUP(viMoveOut64Ex, (ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length, ViAUInt64 buf64))
VARNEL_NSUP(viMove, (ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace,
                     ViBusAddress destOffset, ViUInt16 destWidth, ViBusSize srcLength))
VARNEL_NSUP(viMoveAsync, (ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace,
                          ViBusAddress destOffset, ViUInt16 destWidth, ViBusSize srcLength, ViPJobId jobId))
VARNEL_NSUP(viMoveEx, (ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace,
                       ViBusAddress64 destOffset, ViUInt16 destWidth, ViBusSize srcLength))
VARNEL_NSUP(viMoveAsyncEx, (ViSession vi, ViUInt16 srcSpace, ViBusAddress64 srcOffset, ViUInt16 srcWidth, ViUInt16 destSpace,
                            ViBusAddress64 destOffset, ViUInt16 destWidth, ViBusSize srcLength, ViPJobId jobId))
VARNEL_NSUP(viMapAddress, (ViSession vi, ViUInt16 mapSpace, ViBusAddress mapOffset, ViBusSize mapSize, ViBoolean access,
                           ViAddr suggested, ViPAddr address))
VARNEL_NSUP(viMapAddressEx, (ViSession vi, ViUInt16 mapSpace, ViBusAddress64 mapOffset, ViBusSize mapSize, ViBoolean access,
                             ViAddr suggested, ViPAddr address))
VARNEL_NSUP(viUnmapAddress, (ViSession vi))
VARNEL_NSUP_VOID(viPeek8, (ViSession vi, ViAddr address, ViPUInt8 val8))
VARNEL_NSUP_VOID(viPoke8, (ViSession vi, ViAddr address, ViUInt8 val8))
VARNEL_NSUP_VOID(viPeek16, (ViSession vi, ViAddr address, ViPUInt16 val16))
VARNEL_NSUP_VOID(viPoke16, (ViSession vi, ViAddr address, ViUInt16 val16))
VARNEL_NSUP_VOID(viPeek32, (ViSession vi, ViAddr address, ViPUInt32 val32))
VARNEL_NSUP_VOID(viPoke32, (ViSession vi, ViAddr address, ViUInt32 val32))
VARNEL_NSUP_VOID(viPeek64, (ViSession vi, ViAddr address, ViPUInt64 val64))
VARNEL_NSUP_VOID(viPoke64, (ViSession vi, ViAddr address, ViUInt64 val64))
VARNEL_NSUP(viMemAlloc, (ViSession vi, ViBusSize size, ViPBusAddress offset))
VARNEL_NSUP(viMemFree, (ViSession vi, ViBusAddress offset))
VARNEL_NSUP(viMemAllocEx, (ViSession vi, ViBusSize size, ViPBusAddress64 offset))
VARNEL_NSUP(viMemFreeEx, (ViSession vi, ViBusAddress64 offset))
VARNEL_NSUP(viGpibControlREN, (ViSession vi, ViUInt16 mode))
VARNEL_NSUP(viGpibControlATN, (ViSession vi, ViUInt16 mode))
VARNEL_NSUP(viGpibSendIFC, (ViSession vi))
VARNEL_NSUP(viGpibCommand, (ViSession vi, ViConstBuf cmd, ViUInt32 cnt, ViPUInt32 retCnt))
VARNEL_NSUP(viGpibPassControl, (ViSession vi, ViUInt16 primAddr, ViUInt16 secAddr))
VARNEL_NSUP(viVxiCommandQuery, (ViSession vi, ViUInt16 mode, ViUInt32 cmd, ViPUInt32 response))
VARNEL_NSUP(viAssertUtilSignal, (ViSession vi, ViUInt16 line))
VARNEL_NSUP(viAssertIntrSignal, (ViSession vi, ViInt16 mode, ViUInt32 statusID))
VARNEL_NSUP(viMapTrigger, (ViSession vi, ViInt16 trigSrc, ViInt16 trigDest, ViUInt16 mode))
VARNEL_NSUP(viUnmapTrigger, (ViSession vi, ViInt16 trigSrc, ViInt16 trigDest))
VARNEL_NSUP(viUsbControlOut, (ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue, ViUInt16 wIndex,
                              ViUInt16 wLength, ViConstBuf buf))
VARNEL_NSUP(viUsbControlIn, (ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest, ViUInt16 wValue, ViUInt16 wIndex,
                             ViUInt16 wLength, ViPBuf buf, ViPUInt16 retCnt))
VARNEL_NSUP(viPxiReserveTriggers, (ViSession vi, ViInt16 cnt, ViAInt16 trigBuses, ViAInt16 trigLines, ViPInt16 failureIndex))

#ifdef __GNUC__
#pragma GCC diagnostic pop
#endif
