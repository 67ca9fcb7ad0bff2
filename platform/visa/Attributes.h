// The attributes of TCPIP SOCKET sessions and of resource manager sessions:
// which exist, their types, defaults and access (docs/visa.md has the
// table). The values the I/O paths read are atomics in the session, so that
// viGetAttribute and viSetAttribute never wait for a blocked operation.
#ifndef VARNEL_VISA_ATTRIBUTES_H
#define VARNEL_VISA_ATTRIBUTES_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "visa.h"

namespace varnel::visa {

class Session;
struct ResourceManager;

// Our implementation's version (1.0.0) in the standard's encoding.
constexpr ViVersion kImplVersion = 0x00100000;
constexpr const char* kManufacturerName = "Varnel";
// No manufacturer identifier is assigned to us; 0x3FFF is the top of the range.
constexpr ViUInt16 kManufacturerId = 0x3FFF;

struct SessionAttributes {
    std::atomic<bool> sendEnd{true};
    std::atomic<bool> suppressEnd{false};
    std::atomic<ViUInt16> ioProt{VI_PROT_NORMAL};
    std::atomic<bool> fileAppend{false};
    std::atomic<ViUInt16> rdBufOperMode{VI_FLUSH_DISABLE};
    std::atomic<ViUInt16> wrBufOperMode{VI_FLUSH_WHEN_FULL};
    std::atomic<bool> dmaAllow{false};
    std::atomic<bool> noDelay{true};
    std::atomic<bool> keepAlive{false};
    std::atomic<ViUInt32> maxQueueLength{50};
    std::atomic<ViUInt64> userData{0};
    // Serial line settings (ASRL sessions), applied by the transport's
    // configure.
    std::atomic<ViUInt32> asrlBaud{9600};
    std::atomic<ViUInt16> asrlDataBits{8};
    std::atomic<ViUInt16> asrlParity{VI_ASRL_PAR_NONE};
    std::atomic<ViUInt16> asrlStopBits{VI_ASRL_STOP_ONE};
    std::atomic<ViUInt16> asrlFlow{VI_ASRL_FLOW_NONE};
    std::atomic<ViUInt16> asrlEndIn{VI_ASRL_END_TERMCHAR};
    std::atomic<ViUInt16> asrlEndOut{VI_ASRL_END_NONE};
    // Bytes viWrite kept back while VI_ATTR_SEND_END_EN is off; sent before
    // the next write with END, or by viFlush. Guarded by the session's ioMutex.
    std::vector<unsigned char> heldOutput;
};

ViStatus GetSessionAttribute(Session& s, ViAttr attr, void* value);
ViStatus SetSessionAttribute(Session& s, ViAttr attr, ViAttrState value);
// The resource manager's attributes; the registry lock is held.
ViStatus GetManagerAttribute(ResourceManager& rm, ViAttr attr, void* value);
ViStatus SetManagerAttribute(ResourceManager& rm, ViAttr attr, ViAttrState value);

}  // namespace varnel::visa

#endif
