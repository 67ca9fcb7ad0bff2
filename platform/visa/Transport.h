// The transports a session reaches its instrument over, as one table of
// operations each. A session keeps the transport chosen when it opened and
// calls through it; the raw socket's reads and writes stay inline in IoOp
// (Session.cpp), the other transports fill every entry. The list of
// transports is TransportFor below: adding one is a file and a line there.
#ifndef VARNEL_VISA_TRANSPORT_H
#define VARNEL_VISA_TRANSPORT_H

#include <cstddef>
#include <memory>
#include <string>

#include "Resource.h"
#include "visa.h"

namespace varnel::visa {

class Session;
class IoOp;

// What a transport keeps per session beyond the connection.
struct Link {
    virtual ~Link() = default;
};

struct Transport {
    const char* name;
    // Connects within timeout ms: the connection's socket, the peer's
    // numeric address and the transport's own state.
    ViStatus (*open)(const ResourceName& name, ViUInt32 timeout, int& fd, std::string& peer, std::unique_ptr<Link>& link);
    // The next input into the session's read buffer (source.len bytes, none
    // only with END); source.endAtLen tells that END came with the last.
    ViStatus (*receive)(Session& s, IoOp& op);
    // Sends n bytes, the last of a message when end is set.
    ViStatus (*send)(Session& s, IoOp& op, const void* data, std::size_t n, bool end, std::size_t* sent);
    // viClear, viReadSTB and viAssertTrigger; nullptr: over the byte stream
    // (the session forgets its input; *STB?; *TRG).
    ViStatus (*clear)(Session& s, IoOp& op);
    ViStatus (*readStb)(Session& s, IoOp& op, ViUInt16* status);
    ViStatus (*trigger)(Session& s, IoOp& op);
    // The instrument's own lock behind an exclusive viLock (waiting at most
    // the operation's time-out) and its release; nullptr: locks stay local.
    ViStatus (*lock)(Session& s, IoOp& op);
    ViStatus (*unlock)(Session& s, IoOp& op);
    // Applies the session's line settings (serial): nullptr where there are
    // none. And the bytes that wait to be read (VI_ATTR_ASRL_AVAIL_NUM).
    ViStatus (*configure)(Session& s);
    ViStatus (*available)(Session& s, ViUInt32& count);
    // Takes leave of the instrument before the connection is shut, within a
    // short bound; nullptr: nothing to say.
    void (*close)(Session& s);
    // Asks the instrument, over a connection of its own and within a short
    // bound, to end the operation another thread has under way; nullptr:
    // shutting the connection is the only way.
    void (*abort)(Session& s);
};

extern const Transport kSocketTransport;
extern const Transport kVxi11Transport;
extern const Transport kSerialTransport;

inline const Transport& TransportFor(const ResourceName& name) {
    switch (name.kind) {
        case ResourceName::Kind::Vxi11: return kVxi11Transport;
        case ResourceName::Kind::Serial: return kSerialTransport;
        case ResourceName::Kind::Socket: break;
    }
    return kSocketTransport;
}

}  // namespace varnel::visa

#endif
