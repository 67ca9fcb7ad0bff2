// The serial transport on Windows: COM ports are named (ASRL<n>::INSTR is
// COM<n>) but not yet served; opening one gives VI_ERROR_RSRC_NFOUND.
#include "Serial.h"
#include "Session.h"
#include "Transport.h"

namespace varnel::visa {

namespace {

ViStatus Open(const ResourceName&, ViUInt32, int&, std::string&, std::unique_ptr<Link>&) { return VI_ERROR_RSRC_NFOUND; }

}  // namespace

std::string SerialPortPath(unsigned n) { return "COM" + std::to_string(n); }

const Transport kSerialTransport = [] {
    Transport t{};
    t.name = "serial";
    t.open = Open;
    return t;
}();

}  // namespace varnel::visa
