/*
 * Gives attribute access for instrument and resource manager sessions, driven by two tables of
 * rows. Each row holds an attribute's id, its width and its validator. A get finds the row, checks
 * that the session's resource kind has the attribute, gathers the value as a number or a text, and
 * lets Store write it at the row's width. A set passes HasAttribute and CheckSet, then stores into
 * the session's atomics. Serial line settings first pass through the transport's configure, and
 * socket flags are applied to the socket before they are recorded. Manager attributes use a
 * smaller table and plain fields.
 */
#include "Attributes.h"

#include <cstring>
#include <mutex>
#include <string>

#include "Lock.h"
#include "Registry.h"
#include "Session.h"

namespace varnel::visa {

namespace {

// Text attributes are cut to 255 characters plus a NUL.
constexpr std::size_t kAttrStringSize = 256;  // string attributes fill at most 256 bytes

// Picks the width and form in which Store writes a value into the caller's buffer.
enum class Kind { U8, U16, U32, U64, Bool, Text };

// Validators for the writable rows; each returns whether a value given to set is accepted.
bool AnyValue(ViAttrState) { return true; }
bool IsBool(ViAttrState v) { return v == VI_TRUE || v == VI_FALSE; }
bool IsU8(ViAttrState v) { return v <= 0xFF; }
// Where ViAttrState is wider than 32 bits, this refuses values that would not fit a ViUInt32.
bool IsU32(ViAttrState v) { return v <= 0xFFFFFFFFu; }
bool IsIoProt(ViAttrState v) { return v == VI_PROT_NORMAL || v == VI_PROT_4882_STRS; }
bool IsRdMode(ViAttrState v) { return v == VI_FLUSH_ON_ACCESS || v == VI_FLUSH_DISABLE; }
bool IsWrMode(ViAttrState v) { return v == VI_FLUSH_ON_ACCESS || v == VI_FLUSH_WHEN_FULL; }
// A queue length of 0 is refused; any 32-bit value from 1 up is taken.
bool IsQueueLength(ViAttrState v) { return v >= 1 && v <= 0xFFFFFFFFu; }
bool IsBaud(ViAttrState v) { return v >= 1 && v <= 0xFFFFFFFFu; }  // the transport takes the rates it knows
bool IsDataBits(ViAttrState v) { return v >= 5 && v <= 8; }
// Every value up to VI_ASRL_PAR_SPACE passes, so all parity codes numbered below it are accepted.
bool IsParity(ViAttrState v) { return v <= VI_ASRL_PAR_SPACE; }
bool IsStopBits(ViAttrState v) { return v == VI_ASRL_STOP_ONE || v == VI_ASRL_STOP_TWO; }
bool IsFlow(ViAttrState v) { return v == VI_ASRL_FLOW_NONE || v == VI_ASRL_FLOW_XON_XOFF || v == VI_ASRL_FLOW_RTS_CTS; }
bool IsEndIn(ViAttrState v) { return v == VI_ASRL_END_NONE || v == VI_ASRL_END_TERMCHAR; }
bool IsEndOut(ViAttrState v) { return v == VI_ASRL_END_NONE || v == VI_ASRL_END_TERMCHAR || v == VI_ASRL_END_BREAK; }

// One attribute: its type, and for a writable one the values it accepts
// (others give VI_ERROR_NSUP_ATTR_STATE). nullptr: read-only.
struct Row {
    // The attribute's identifier, matched by FindRow.
    ViAttr id;
    // The width and form of the value that Store writes.
    Kind kind;
    // Validator for set; nullptr makes the row read-only.
    bool (*accepts)(ViAttrState);
};

// The attributes of a TCPIP SOCKET session.
const Row kSessionRows[] = {
    {VI_ATTR_RSRC_NAME, Kind::Text, nullptr},
    {VI_ATTR_RSRC_CLASS, Kind::Text, nullptr},
    {VI_ATTR_RSRC_MANF_NAME, Kind::Text, nullptr},
    {VI_ATTR_RSRC_MANF_ID, Kind::U16, nullptr},
    {VI_ATTR_RSRC_SPEC_VERSION, Kind::U32, nullptr},
    {VI_ATTR_RSRC_IMPL_VERSION, Kind::U32, nullptr},
    {VI_ATTR_RSRC_LOCK_STATE, Kind::U32, nullptr},
    {VI_ATTR_RM_SESSION, Kind::U32, nullptr},
    {VI_ATTR_INTF_TYPE, Kind::U16, nullptr},
    {VI_ATTR_INTF_NUM, Kind::U16, nullptr},
    {VI_ATTR_INTF_INST_NAME, Kind::Text, nullptr},
    {VI_ATTR_TMO_VALUE, Kind::U32, IsU32},
    {VI_ATTR_TERMCHAR, Kind::U8, IsU8},
    {VI_ATTR_TERMCHAR_EN, Kind::Bool, IsBool},
    {VI_ATTR_SEND_END_EN, Kind::Bool, IsBool},
    {VI_ATTR_SUPPRESS_END_EN, Kind::Bool, IsBool},
    {VI_ATTR_IO_PROT, Kind::U16, IsIoProt},
    {VI_ATTR_FILE_APPEND_EN, Kind::Bool, IsBool},
    {VI_ATTR_RD_BUF_OPER_MODE, Kind::U16, IsRdMode},
    {VI_ATTR_WR_BUF_OPER_MODE, Kind::U16, IsWrMode},
    {VI_ATTR_RD_BUF_SIZE, Kind::U32, nullptr},
    {VI_ATTR_WR_BUF_SIZE, Kind::U32, nullptr},
    {VI_ATTR_DMA_ALLOW_EN, Kind::Bool, IsBool},
    {VI_ATTR_TCPIP_ADDR, Kind::Text, nullptr},
    {VI_ATTR_TCPIP_HOSTNAME, Kind::Text, nullptr},
    {VI_ATTR_TCPIP_PORT, Kind::U16, nullptr},
    {VI_ATTR_TCPIP_DEVICE_NAME, Kind::Text, nullptr},
    {VI_ATTR_TCPIP_IS_HISLIP, Kind::Bool, nullptr},
    {VI_ATTR_ASRL_BAUD, Kind::U32, IsBaud},
    {VI_ATTR_ASRL_DATA_BITS, Kind::U16, IsDataBits},
    {VI_ATTR_ASRL_PARITY, Kind::U16, IsParity},
    {VI_ATTR_ASRL_STOP_BITS, Kind::U16, IsStopBits},
    {VI_ATTR_ASRL_FLOW_CNTRL, Kind::U16, IsFlow},
    {VI_ATTR_ASRL_END_IN, Kind::U16, IsEndIn},
    {VI_ATTR_ASRL_END_OUT, Kind::U16, IsEndOut},
    {VI_ATTR_ASRL_AVAIL_NUM, Kind::U32, nullptr},
    {VI_ATTR_TCPIP_NODELAY, Kind::Bool, IsBool},
    {VI_ATTR_TCPIP_KEEPALIVE, Kind::Bool, IsBool},
    {VI_ATTR_MAX_QUEUE_LENGTH, Kind::U32, IsQueueLength},
    {VI_ATTR_USER_DATA_32, Kind::U32, IsU32},
    {VI_ATTR_USER_DATA_64, Kind::U64, AnyValue},
};

// The attributes of a resource manager session.
const Row kManagerRows[] = {
    {VI_ATTR_RSRC_MANF_NAME, Kind::Text, nullptr},
    {VI_ATTR_RSRC_MANF_ID, Kind::U16, nullptr},
    {VI_ATTR_RSRC_SPEC_VERSION, Kind::U32, nullptr},
    {VI_ATTR_RSRC_IMPL_VERSION, Kind::U32, nullptr},
    {VI_ATTR_RSRC_LOCK_STATE, Kind::U32, nullptr},
    {VI_ATTR_MAX_QUEUE_LENGTH, Kind::U32, IsQueueLength},
    {VI_ATTR_USER_DATA_32, Kind::U32, IsU32},
    {VI_ATTR_USER_DATA_64, Kind::U64, AnyValue},
};

// Linear scan that returns the first row with this id, or nullptr when the table lacks it.
template <std::size_t N>
const Row* FindRow(const Row (&rows)[N], ViAttr id) {
    for (const Row& r : rows)
        if (r.id == id) return &r;
    return nullptr;
}

// Stores a value of the row's type where the caller points.
void Store(const Row& row, void* out, ViUInt64 number, const std::string& text) {
    // Numbers are narrowed by cast to the row's width; for Bool, any nonzero value becomes
    // VI_TRUE.
    switch (row.kind) {
        case Kind::U8: *static_cast<ViUInt8*>(out) = static_cast<ViUInt8>(number); break;
        case Kind::U16: *static_cast<ViUInt16*>(out) = static_cast<ViUInt16>(number); break;
        case Kind::Bool: *static_cast<ViBoolean*>(out) = number ? VI_TRUE : VI_FALSE; break;
        case Kind::U32: *static_cast<ViUInt32*>(out) = static_cast<ViUInt32>(number); break;
        case Kind::U64: *static_cast<ViUInt64*>(out) = number; break;
        case Kind::Text: {
            // Example: a 300-character text copies 255 bytes and a NUL at byte 255, so the
            // caller's buffer needs 256 bytes.
            const std::size_t n = text.size() < kAttrStringSize - 1 ? text.size() : kAttrStringSize - 1;
            std::memcpy(out, text.data(), n);
            static_cast<char*>(out)[n] = '\0';
            break;
        }
    }
}

// The checks every set makes: the attribute exists, is writable, and takes
// the value.
ViStatus CheckSet(const Row* row, ViAttrState value) {
    // The order of checks fixes which error wins: unknown attribute, then read-only, then a
    // refused value.
    if (row == nullptr) return VI_ERROR_NSUP_ATTR;
    if (row->accepts == nullptr) return VI_ERROR_ATTR_READONLY;
    return row->accepts(value) ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
}

bool IsNumericHost(const ResourceName& name) {
    if (name.ipv6Literal) return true;
    for (char c : name.host)
        if ((c < '0' || c > '9') && c != '.') return false;
    return true;
}

}  // namespace

// The attributes that only one kind of resource has.
bool IsSerialAttribute(ViAttr attr) { return (attr >= VI_ATTR_ASRL_BAUD && attr <= VI_ATTR_ASRL_FLOW_CNTRL) ||
                                             attr == VI_ATTR_ASRL_END_IN || attr == VI_ATTR_ASRL_END_OUT ||
                                             attr == VI_ATTR_ASRL_AVAIL_NUM; }
// The TCPIP-only attributes, listed one by one; HasAttribute hides them from serial sessions.
bool IsTcpipAttribute(ViAttr attr) {
    return attr == VI_ATTR_TCPIP_ADDR || attr == VI_ATTR_TCPIP_HOSTNAME || attr == VI_ATTR_TCPIP_PORT ||
           attr == VI_ATTR_TCPIP_NODELAY || attr == VI_ATTR_TCPIP_KEEPALIVE || attr == VI_ATTR_TCPIP_DEVICE_NAME ||
           attr == VI_ATTR_TCPIP_IS_HISLIP;
}
bool Serial(const Session& s) { return s.name.kind == ResourceName::Kind::Serial; }
// Serial sessions have every row except the TCPIP ones. TCPIP sessions lack the serial ones and
// split the TCPIP rows between socket and INSTR.
bool HasAttribute(const Session& s, ViAttr attr) {
    if (Serial(s)) return !IsTcpipAttribute(attr);
    if (IsSerialAttribute(attr)) return false;
    // The port is a socket's; the device name and the HiSLIP flag an INSTR's.
    if (attr == VI_ATTR_TCPIP_PORT) return s.IsSocket();
    if (attr == VI_ATTR_TCPIP_DEVICE_NAME || attr == VI_ATTR_TCPIP_IS_HISLIP) return !s.IsSocket();
    return true;
}

// An attribute the resource lacks gives VI_ERROR_NSUP_ATTR before a null buffer is checked.
ViStatus GetSessionAttribute(Session& s, ViAttr attr, void* value) {
    const Row* row = FindRow(kSessionRows, attr);
    if (row == nullptr || !HasAttribute(s, attr)) return VI_ERROR_NSUP_ATTR;
    if (value == nullptr) return VI_ERROR_USER_BUF;
    SessionAttributes& a = s.attrs;
    ViUInt64 n = 0;
    std::string text;
    switch (attr) {
        case VI_ATTR_RSRC_NAME: text = s.name.canonical; break;
        case VI_ATTR_RSRC_CLASS: text = s.name.Class(); break;
        case VI_ATTR_RSRC_MANF_NAME: text = kManufacturerName; break;
        case VI_ATTR_RSRC_MANF_ID: n = kManufacturerId; break;
        case VI_ATTR_RSRC_SPEC_VERSION: n = VI_SPEC_VERSION; break;
        case VI_ATTR_RSRC_IMPL_VERSION: n = kImplVersion; break;
        // Taken from the lock registry by canonical name, so it shows locks held by any session on
        // the same resource.
        case VI_ATTR_RSRC_LOCK_STATE: n = LockState(s.name.canonical); break;
        case VI_ATTR_RM_SESSION: n = s.rm; break;
        case VI_ATTR_INTF_TYPE: n = Serial(s) ? VI_INTF_ASRL : VI_INTF_TCPIP; break;
        case VI_ATTR_INTF_NUM: n = s.name.board; break;
        case VI_ATTR_INTF_INST_NAME:
            // Example: board 1 with device "COM3" gives "ASRL1 (COM3)".
            if (Serial(s)) text = "ASRL" + std::to_string(s.name.board) + " (" + s.name.device + ")";
            else text = "TCPIP" + std::to_string(s.name.board) + (s.IsSocket() ? " (TCP/IP sockets)" : " (VXI-11)");
            break;
        case VI_ATTR_ASRL_BAUD: n = a.asrlBaud.load(); break;
        case VI_ATTR_ASRL_DATA_BITS: n = a.asrlDataBits.load(); break;
        case VI_ATTR_ASRL_PARITY: n = a.asrlParity.load(); break;
        case VI_ATTR_ASRL_STOP_BITS: n = a.asrlStopBits.load(); break;
        case VI_ATTR_ASRL_FLOW_CNTRL: n = a.asrlFlow.load(); break;
        case VI_ATTR_ASRL_END_IN: n = a.asrlEndIn.load(); break;
        case VI_ATTR_ASRL_END_OUT: n = a.asrlEndOut.load(); break;
        case VI_ATTR_ASRL_AVAIL_NUM: {
            ViUInt32 count = 0;
            // The transport's status is ignored; with no available callback, the count reported is
            // 0.
            if (s.transport.available) s.transport.available(s, count);
            n = count;
            break;
        }
        case VI_ATTR_TMO_VALUE: n = s.timeout.load(); break;
        case VI_ATTR_TERMCHAR: n = s.termChar.load(); break;
        case VI_ATTR_TERMCHAR_EN: n = s.termCharEnabled.load(); break;
        case VI_ATTR_SEND_END_EN: n = a.sendEnd.load(); break;
        case VI_ATTR_SUPPRESS_END_EN: n = a.suppressEnd.load(); break;
        case VI_ATTR_IO_PROT: n = a.ioProt.load(); break;
        case VI_ATTR_FILE_APPEND_EN: n = a.fileAppend.load(); break;
        case VI_ATTR_RD_BUF_OPER_MODE: n = a.rdBufOperMode.load(); break;
        case VI_ATTR_WR_BUF_OPER_MODE: n = a.wrBufOperMode.load(); break;
        case VI_ATTR_RD_BUF_SIZE: n = kReadBufferSize; break;
        case VI_ATTR_WR_BUF_SIZE: n = kWriteBufferSize; break;
        case VI_ATTR_DMA_ALLOW_EN: n = a.dmaAllow.load(); break;
        case VI_ATTR_TCPIP_ADDR: text = s.peerAddress; break;
        // Empty when the session was opened by numeric address.
        case VI_ATTR_TCPIP_HOSTNAME: text = IsNumericHost(s.name) ? std::string() : s.name.host; break;
        case VI_ATTR_TCPIP_PORT: n = s.name.port; break;
        case VI_ATTR_TCPIP_DEVICE_NAME: text = s.name.device; break;
        case VI_ATTR_TCPIP_IS_HISLIP: n = VI_FALSE; break;
        case VI_ATTR_TCPIP_NODELAY: n = a.noDelay.load(); break;
        case VI_ATTR_TCPIP_KEEPALIVE: n = a.keepAlive.load(); break;
        case VI_ATTR_MAX_QUEUE_LENGTH: n = a.maxQueueLength.load(); break;
        // Both user data attributes share one 64-bit field; reading the 32-bit one keeps only the
        // low 32 bits through Store's cast.
        case VI_ATTR_USER_DATA_32:
        case VI_ATTR_USER_DATA_64: n = a.userData.load(); break;
        default: return VI_ERROR_NSUP_ATTR;
    }
    Store(*row, value, n, text);
    return VI_SUCCESS;
}

// A line setting takes effect at once on the device; one it refuses leaves
// the old value in force.
template <class T>
ViStatus SetLine(Session& s, std::atomic<T>& field, T value) {
    static std::mutex lineMutex;  // one configure at a time, so that no change is lost
    std::lock_guard<std::mutex> guard(lineMutex);
    // The new value is in place before configure runs, so the transport applies it. On failure the
    // old value is put back: a refused change of 9600 to 115200 baud leaves 9600 and returns the
    // error.
    const T old = field.exchange(value);
    const ViStatus st = s.transport.configure ? s.transport.configure(s) : VI_SUCCESS;
    if (st < 0) field.store(old);
    return st;
}

ViStatus SetSessionAttribute(Session& s, ViAttr attr, ViAttrState value) {
    // Checking the resource kind first makes an attribute of the other kind give
    // VI_ERROR_NSUP_ATTR, not a value error.
    if (!HasAttribute(s, attr)) return VI_ERROR_NSUP_ATTR;
    const ViStatus st = CheckSet(FindRow(kSessionRows, attr), value);
    if (st < 0) return st;
    SessionAttributes& a = s.attrs;
    // The validators let only VI_TRUE or VI_FALSE through for booleans, so on is exact.
    const bool on = value == VI_TRUE;
    switch (attr) {
        case VI_ATTR_TMO_VALUE: s.timeout.store(static_cast<ViUInt32>(value)); break;
        case VI_ATTR_TERMCHAR: s.termChar.store(static_cast<unsigned>(value)); break;
        case VI_ATTR_TERMCHAR_EN: s.termCharEnabled.store(on); break;
        case VI_ATTR_SEND_END_EN: a.sendEnd.store(on); break;
        case VI_ATTR_SUPPRESS_END_EN: a.suppressEnd.store(on); break;
        case VI_ATTR_IO_PROT: a.ioProt.store(static_cast<ViUInt16>(value)); break;
        case VI_ATTR_FILE_APPEND_EN: a.fileAppend.store(on); break;
        case VI_ATTR_RD_BUF_OPER_MODE: a.rdBufOperMode.store(static_cast<ViUInt16>(value)); break;
        case VI_ATTR_WR_BUF_OPER_MODE: a.wrBufOperMode.store(static_cast<ViUInt16>(value)); break;
        case VI_ATTR_DMA_ALLOW_EN: a.dmaAllow.store(on); break;
        case VI_ATTR_TCPIP_NODELAY:
        case VI_ATTR_TCPIP_KEEPALIVE: {
            // The socket option is set at once: it does not wait for an
            // operation in progress, and the system serializes it.
            const bool nodelay = attr == VI_ATTR_TCPIP_NODELAY;
            // The atomic is updated only after the socket accepts the flag, so a get reports what
            // is applied.
            const ViStatus r = s.SetSocketFlag(nodelay ? Session::SocketFlag::NoDelay : Session::SocketFlag::KeepAlive, on);
            if (r < 0) return r;
            (nodelay ? a.noDelay : a.keepAlive).store(on);
            break;
        }
        // Line settings return configure's status instead of falling through to VI_SUCCESS.
        case VI_ATTR_ASRL_BAUD: return SetLine(s, a.asrlBaud, static_cast<ViUInt32>(value));
        case VI_ATTR_ASRL_DATA_BITS: return SetLine(s, a.asrlDataBits, static_cast<ViUInt16>(value));
        case VI_ATTR_ASRL_PARITY: return SetLine(s, a.asrlParity, static_cast<ViUInt16>(value));
        case VI_ATTR_ASRL_STOP_BITS: return SetLine(s, a.asrlStopBits, static_cast<ViUInt16>(value));
        case VI_ATTR_ASRL_FLOW_CNTRL: return SetLine(s, a.asrlFlow, static_cast<ViUInt16>(value));
        // The END modes are only stored; no configure runs for them.
        case VI_ATTR_ASRL_END_IN: a.asrlEndIn.store(static_cast<ViUInt16>(value)); break;
        case VI_ATTR_ASRL_END_OUT: a.asrlEndOut.store(static_cast<ViUInt16>(value)); break;
        case VI_ATTR_MAX_QUEUE_LENGTH: a.maxQueueLength.store(static_cast<ViUInt32>(value)); break;
        case VI_ATTR_USER_DATA_32:
        // The 32-bit one reaches here only through IsU32, so it cannot set the high half.
        case VI_ATTR_USER_DATA_64: a.userData.store(value); break;
        default: return VI_ERROR_NSUP_ATTR;
    }
    return VI_SUCCESS;
}

// Per the header, the caller holds the registry lock. A manager never reports a lock.
ViStatus GetManagerAttribute(ResourceManager& rm, ViAttr attr, void* value) {
    const Row* row = FindRow(kManagerRows, attr);
    if (row == nullptr) return VI_ERROR_NSUP_ATTR;
    if (value == nullptr) return VI_ERROR_USER_BUF;
    ViUInt64 n = 0;
    std::string text;
    switch (attr) {
        case VI_ATTR_RSRC_MANF_NAME: text = kManufacturerName; break;
        case VI_ATTR_RSRC_MANF_ID: n = kManufacturerId; break;
        case VI_ATTR_RSRC_SPEC_VERSION: n = VI_SPEC_VERSION; break;
        case VI_ATTR_RSRC_IMPL_VERSION: n = kImplVersion; break;
        case VI_ATTR_RSRC_LOCK_STATE: n = VI_NO_LOCK; break;
        case VI_ATTR_MAX_QUEUE_LENGTH: n = rm.maxQueueLength; break;
        // Every other row of kManagerRows has its own case, so only the two user data rows reach
        // here.
        default: n = rm.userData; break;  // VI_ATTR_USER_DATA_32, VI_ATTR_USER_DATA_64
    }
    Store(*row, value, n, text);
    return VI_SUCCESS;
}

// CheckSet lets only the writable rows through: the queue length or one of the user data rows,
// which share rm.userData.
ViStatus SetManagerAttribute(ResourceManager& rm, ViAttr attr, ViAttrState value) {
    const ViStatus st = CheckSet(FindRow(kManagerRows, attr), value);
    if (st < 0) return st;
    if (attr == VI_ATTR_MAX_QUEUE_LENGTH) rm.maxQueueLength = static_cast<ViUInt32>(value);
    else rm.userData = value;
    return VI_SUCCESS;
}

}  // namespace varnel::visa
