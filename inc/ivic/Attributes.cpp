/*
 * Implements the attribute machinery: a catalogue sorted by identifier answers lookups,
 * FindForAccess checks the caller's type against the row, and the row's read or write callback
 * does the work. Each callback casts the row's data pointer to its own kind (InstrumentRead,
 * InstrumentWrite, FlagAccess, SessionText, ConstantText or a plain ViInt32), so a row must name
 * the callback that matches its data. The instrument callbacks run inside the session's call
 * frame, send one query or command unless simulating, then run the status check. The constant
 * readers need no session.
 */
#include "Attributes.h"

#include <algorithm>
#include <string>

#include "CallFrame.h"
#include "ErrorReporting.h"
#include "Varnel.h"
#include "visa.h"

namespace kiln {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims blanks from both ends of the range [begin, end), so '  Val ' gives 'Val'. An empty or
// all-blank range gives the empty string.
std::string Trimmed(const char* begin, const char* end) {
    while (begin < end && IsBlank(*begin)) ++begin;
    while (end > begin && IsBlank(end[-1])) --end;
    return std::string(begin, end);
}

constexpr char kSimulationIoError[] = "Direct I/O operations are not available in simulation mode.";

}  // namespace

// A binary search, so the rows must be sorted ascending by identifier. An identifier that is not
// present, or an empty catalogue, gives nullptr.
const AttributeDescriptor* AttributeCatalogue::Find(ViAttr identifier) const {
    const AttributeDescriptor* end = rows + count;
    const AttributeDescriptor* found = std::lower_bound(
        rows, end, identifier, [](const AttributeDescriptor& row, ViAttr id) { return row.identifier < id; });
    return (found != end && found->identifier == identifier) ? found : nullptr;
}

// Succeeds when both pointers are set. Otherwise it takes the name at the index of the first null
// pointer (0 for first, else 1) from the comma-separated parameters and trims it. With parameters
// 'ErrorCode, ErrorMessage' and only the second pointer null, the error names 'ErrorMessage'. A
// list that is too short leaves '<unknown parameter>', and a null function or list counts as
// empty.
ViStatus CheckNullPointers(ViSession vi, const char* function, const char* parameters, const void* first,
                           const void* second) {
    if (first != nullptr && second != nullptr) return VI_SUCCESS;
    const std::size_t index = first == nullptr ? 0 : 1;
    std::string parameter = "<unknown parameter>";
    const char* part = parameters != nullptr ? parameters : "";
    // Each pass walks one comma-separated piece, stopping at the wanted index or after the last
    // piece.
    for (std::size_t i = 0;; ++i) {
        const char* comma = std::strchr(part, ',');
        const char* end = comma != nullptr ? comma : part + std::strlen(part);
        if (i == index) {
            parameter = Trimmed(part, end);
            break;
        }
        if (comma == nullptr) break;
        part = comma + 1;
    }
    const char* name = function != nullptr ? function : "";
    const std::string functionName = Trimmed(name, name + std::strlen(name));
    return ReportError(vi, IVI_ERROR_NULL_POINTER, functionName.c_str(), parameter.c_str());
}

// status is written only on failure. An unknown identifier is reported with its number as text; a
// type mismatch names the access direction, the caller's type, and the attribute's macro and type.
const AttributeDescriptor* FindForAccess(ViSession vi, ViAttr id, ValueType type, const char* typeName,
                                         const char* direction, ViStatus& status) {
    const AttributeDescriptor* attribute = GetAttributeCatalogue().Find(id);
    if (attribute == nullptr) {
        status = ReportError(vi, IVI_ERROR_INVALID_ATTRIBUTE, std::to_string(id).c_str());
        return nullptr;
    }
    if (attribute->type != type) {
        status = ReportError(vi, IVI_ERROR_TYPES_DO_NOT_MATCH, direction, typeName, attribute->macroName,
                             attribute->typeName);
        return nullptr;
    }
    return attribute;
}

ViStatus NotReadable(ViSession vi, const AttributeDescriptor& attribute) {
    return ReportError(vi, IVI_ERROR_IVI_ATTR_NOT_READABLE, attribute.macroName);
}

ViStatus NotWritable(ViSession vi, const AttributeDescriptor& attribute) {
    return ReportError(vi, IVI_ERROR_IVI_ATTR_NOT_WRITABLE, attribute.macroName);
}

// 'VARNEL_ATTR_SIMULATE' gives 'Varnel_get_SIMULATE'; a name without the prefix is appended whole.
std::string ReadCallbackName(const AttributeDescriptor& attribute) {
    static constexpr char kPrefix[] = "VARNEL_ATTR_";
    const char* name = attribute.macroName;
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) == 0) name += sizeof kPrefix - 1;
    return std::string("Varnel_get_") + name;
}

// After the readability check, a null buffer with size 0 is a size inquiry answered with
// kMaxStringAttributeLength. A null buffer with any other size is an error naming
// AttributeValueBufferSize.
ViStatus GetAttributeString(ViSession vi, ViConstString repCap, ViAttr id, ViInt32 bufferSize, ViChar* buffer) {
    ViStatus status = VI_SUCCESS;
    const AttributeDescriptor* attribute = FindForAccess(vi, id, ValueType::String, "ViString", "Get", status);
    if (attribute == nullptr) return status;
    if (attribute->read == nullptr) return NotReadable(vi, *attribute);
    if (buffer == nullptr) {
        if (bufferSize == 0) return kMaxStringAttributeLength;
        return ReportError(vi, IVI_ERROR_NULL_POINTER, "GetAttributeViString", "AttributeValueBufferSize");
    }
    // Size 0 with a buffer is also an inquiry: nothing is read.
    if (bufferSize == 0) return kMaxStringAttributeLength;
    // A negative size sets no limit from the caller: the read is offered kMaxStringAttributeLength
    // and its status is returned without the length check.
    if (bufferSize < 0) return attribute->read(vi, repCap, *attribute, buffer, kMaxStringAttributeLength);
    // A value never exceeds 4095 characters: a larger buffer is offered as
    // 4096 bytes, so a longer value is cut there and reported as possibly
    // longer.
    const ViInt32 offered = std::min(bufferSize, kMaxStringAttributeLength);
    status = attribute->read(vi, repCap, *attribute, buffer, offered);
    if (status < 0) return status;
    const void* end = std::memchr(buffer, '\0', static_cast<std::size_t>(offered));
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const ViChar*>(end) - buffer)
                                   : static_cast<std::size_t>(offered);
    // A value that fills the offered room is reported as possibly longer. With offered 10, nine
    // characters plus the terminator, or no terminator at all, return kMaxStringAttributeLength
    // instead of the read's status.
    if (length + 1 >= static_cast<std::size_t>(offered)) return kMaxStringAttributeLength;
    return status;
}

// The value, null or not, goes to the write callback unchanged once the lookup and writability
// checks pass.
ViStatus SetAttributeString(ViSession vi, ViConstString repCap, ViAttr id, ViConstString value) {
    ViStatus status = VI_SUCCESS;
    const AttributeDescriptor* attribute = FindForAccess(vi, id, ValueType::String, "ViString", "Set", status);
    if (attribute == nullptr) return status;
    if (attribute->write == nullptr) return NotWritable(vi, *attribute);
    return attribute->write(vi, repCap, *attribute, value);
}

// --- Instrument skeletons ---------------------------------------------------

ViStatus ReadInstrumentInt32(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value,
                             ViInt32) {
    return CallFrame<DriverSession>(vi, [&](DriverSession& session) -> ViStatus {
        auto* out = static_cast<ViInt32*>(value);
        if (out == nullptr) return CheckNullPointers(vi, ReadCallbackName(attribute).c_str(), "AttributeValue", out);
        GetterCacheManager<ViInt32> cache(session, attribute.identifier, out);
        const auto& row = *static_cast<const InstrumentRead*>(attribute.data);
        if (session.GetSimulate()) {
            *out = row.simulated;
            return VI_SUCCESS;
        }
        NoteCommandLine(session, row.query);
        const ViStatus status = viQueryf(session.GetInstrumentSession(), row.query, row.format, out);
        // For end-step rows any status other than VI_SUCCESS, warnings included, stores -1. The
        // status check runs only after a successful query, and only on rows that ask for it.
        if (row.endStep && status != VI_SUCCESS) *out = -1;
        if (status < 0 || !row.statusCheck) return status;
        return CheckInstrumentStatus(vi);
    });
}

ViStatus ReadInstrumentString(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value,
                              ViInt32 bufferSize) {
    return CallFrame<DriverSession>(vi, [&](DriverSession& session) -> ViStatus {
        auto* buffer = static_cast<ViChar*>(value);
        if (buffer == nullptr) {
            return CheckNullPointers(vi, ReadCallbackName(attribute).c_str(), "AttributeValue", buffer);
        }
        GetterCacheManager<ViChar> cache(session, attribute.identifier, buffer, bufferSize);
        // The buffer is emptied first, so simulation and a failed query leave the empty text when
        // there is room.
        if (bufferSize > 0) buffer[0] = '\0';
        if (session.GetSimulate()) return VI_SUCCESS;
        const auto& row = *static_cast<const InstrumentRead*>(attribute.data);
        ViInt32 size = bufferSize;
        NoteCommandLine(session, row.query);
        // %#[^\n] stores at most size characters up to the line feed, and %*t drops the rest of
        // the reply.
        const ViStatus status = viQueryf(session.GetInstrumentSession(), row.query, "%#[^\n]%*t", &size, buffer);
        if (status < 0) return status;
        return CheckInstrumentStatus(vi);
    });
}

namespace {

// The write skeleton: frame, setter cache manager, and unless simulating
// the command line sent by send(io, row), then the status check.
template <class T, class Send>
ViStatus WriteInstrument(ViSession vi, const AttributeDescriptor& attribute, const void* value, Send&& send) {
    return CallFrame<DriverSession>(vi, [&](DriverSession& session) -> ViStatus {
        const T& newValue = *static_cast<const T*>(value);
        SetterCacheManager<T> cache(session, attribute.identifier, &newValue);
        const auto* row = static_cast<const InstrumentWrite*>(attribute.data);
        // A row without a command is refused before the simulation test, so simulation does not
        // turn it into a success.
        if (row == nullptr || row->format == nullptr) {
            // The row has no instrument command yet: refused, also in simulation.
            return ReportErrorWithElaboration(vi, IVI_ERROR_FUNCTION_NOT_SUPPORTED,
                                              "The attribute has no instrument command.",
                                              attribute.macroName);
        }
        // Simulation succeeds without sending anything.
        if (session.GetSimulate()) return VI_SUCCESS;
        const ViStatus status = send(session, *row, newValue);
        if (status < 0) return status;
        return CheckInstrumentStatus(vi);
    });
}

// The value is converted to ViInt32 and mapped to a token through the row's toToken and map, so a
// ViBoolean VI_TRUE goes in as 1. A value without a token sends nothing and returns that error.
template <class T>
ViStatus SendToken(DriverSession& session, const InstrumentWrite& row, T value) {
    const char* token = nullptr;
    const ViStatus status = row.toToken(session, row.map, static_cast<ViInt32>(value), &token);
    if (status < 0) return status;
    NoteCommandLine(session, row.format, token);
    return viPrintf(session.GetInstrumentSession(), row.format, token);
}

}  // namespace

ViStatus WriteInstrumentReal64(ViSession vi, ViConstString, const AttributeDescriptor& attribute, const void* value) {
    // Reals go straight into the row's format with no token lookup; the line is noted before it is
    // sent.
    return WriteInstrument<ViReal64>(vi, attribute, value, [](DriverSession& session, const InstrumentWrite& row, ViReal64 v) {
        NoteCommandLine(session, row.format, v);
        return viPrintf(session.GetInstrumentSession(), row.format, v);
    });
}

ViStatus WriteInstrumentInt32(ViSession vi, ViConstString, const AttributeDescriptor& attribute, const void* value) {
    return WriteInstrument<ViInt32>(vi, attribute, value, SendToken<ViInt32>);
}

ViStatus WriteInstrumentBoolean(ViSession vi, ViConstString, const AttributeDescriptor& attribute, const void* value) {
    return WriteInstrument<ViBoolean>(vi, attribute, value, SendToken<ViBoolean>);
}

// --- Inherent attributes ----------------------------------------------------

namespace {

// The frame of the session forms: lookup, lock, and for reads the null
// check naming the read callback.
template <class Body>
ViStatus SessionRead(ViSession vi, const AttributeDescriptor& attribute, void* value, Body&& body) {
    return CallFrame<DriverSession>(vi, [&](DriverSession& session) -> ViStatus {
        if (value == nullptr) return CheckNullPointers(vi, ReadCallbackName(attribute).c_str(), "AttributeValue", value);
        return body(session);
    });
}

void CopyText(const std::string& text, void* buffer, ViInt32 bufferSize) {
    CopyTruncated(text.data(), text.size(), bufferSize, static_cast<ViChar*>(buffer));
}

}  // namespace

ViStatus ReadFlag(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value, ViInt32) {
    return SessionRead(vi, attribute, value, [&](DriverSession& session) {
        // flag.get is a member-function pointer called on the session, and its bool is turned into
        // VI_TRUE or VI_FALSE.
        const auto& flag = *static_cast<const FlagAccess*>(attribute.data);
        *static_cast<ViBoolean*>(value) = (session.*flag.get)() ? VI_TRUE : VI_FALSE;
        return VI_SUCCESS;
    });
}

ViStatus WriteFlag(ViSession vi, ViConstString, const AttributeDescriptor& attribute, const void* value) {
    return CallFrame<DriverSession>(vi, [&](DriverSession& session) {
        // Only exactly VI_TRUE turns the flag on; any other value, e.g. 2, turns it off.
        const auto& flag = *static_cast<const FlagAccess*>(attribute.data);
        (session.*flag.set)(*static_cast<const ViBoolean*>(value) == VI_TRUE);
        return VI_SUCCESS;
    });
}

// A session initialized in simulation never leaves it: every value but
// VI_TRUE is refused there (a value such as 2 would otherwise take a session
// that never opened a connection live).
ViStatus WriteSimulate(ViSession vi, ViConstString, const AttributeDescriptor&, const void* value) {
    return CallFrame<DriverSession>(vi, [&](DriverSession& session) -> ViStatus {
        const bool on = *static_cast<const ViBoolean*>(value) == VI_TRUE;
        // Only a session that started in simulation is held there; a live session may switch into
        // simulation and back.
        if (session.GetInitialSimulate() && !on) return session.ReportError(IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE);
        session.SetSimulate(on);
        return VI_SUCCESS;
    });
}

ViStatus WriteInterchangeCheck(ViSession vi, ViConstString, const AttributeDescriptor&, const void* value) {
    return CallFrame<DriverSession>(vi, [&](DriverSession& session) -> ViStatus {
        // VI_TRUE is refused when the driver does not support the check.
        if (*static_cast<const ViBoolean*>(value) == VI_TRUE && !session.SupportsInterchangeCheck()) {
            return session.ReportErrorWithElaboration(IVI_ERROR_VALUE_NOT_SUPPORTED,
                                                      "Interchange checking is not supported by the driver.", "True",
                                                      "AttributeValue", "SetAttributeViBoolean");
        }
        session.SetInterchangeCheck(false);
        return VI_SUCCESS;
    });
}

ViStatus ReadSessionText(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value,
                         ViInt32 bufferSize) {
    return SessionRead(vi, attribute, value, [&](DriverSession& session) {
        const auto& text = *static_cast<const SessionText*>(attribute.data);
        // The fixed simulated text, prefix first, replaces the session's value only when the row
        // has one and the session is simulating.
        if (text.simulatedText != nullptr && session.GetSimulate()) {
            CopyText(std::string(text.simulatedPrefix) + text.simulatedText, value, bufferSize);
        } else {
            CopyText((session.*text.get)(), value, bufferSize);
        }
        return VI_SUCCESS;
    });
}

// The constant forms take no lock and need no session: only the null check
// is made against vi.
ViStatus ReadConstantText(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value,
                          ViInt32 bufferSize) {
    if (value == nullptr) return CheckNullPointers(vi, ReadCallbackName(attribute).c_str(), "AttributeValue", value);
    const auto& constant = *static_cast<const ConstantText*>(attribute.data);
    const std::size_t length = std::strlen(constant.text);
    auto* buffer = static_cast<ViChar*>(value);
    // The suffix is added only when the text and its terminator leave room. Text '1.0' with
    // bufferSize 4 copies the text alone; with bufferSize 10 it copies the text, then the suffix
    // into the remaining 7 characters.
    if (constant.suffix == nullptr || length + 1 >= static_cast<std::size_t>(bufferSize)) {
        CopyTruncated(constant.text, length, bufferSize, buffer);
        return VI_SUCCESS;
    }
    std::memcpy(buffer, constant.text, length);
    CopyTruncated(constant.suffix, std::strlen(constant.suffix), bufferSize - static_cast<ViInt32>(length),
                  buffer + length);
    return VI_SUCCESS;
}

// The row's data is the ViInt32 itself.
ViStatus ReadConstantInt32(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value, ViInt32) {
    if (value == nullptr) return CheckNullPointers(vi, ReadCallbackName(attribute).c_str(), "AttributeValue", value);
    *static_cast<ViInt32*>(value) = *static_cast<const ViInt32*>(attribute.data);
    return VI_SUCCESS;
}

const std::string& SupportedModelsText() {
    // Built on the first call and kept. The models are joined with bare commas in the map's order,
    // e.g. 'A,B'.
    static const std::string text = [] {
        std::string joined;
        for (const auto& model : *GetDriverIdentity().supportedModels) {  // ordered by name
            if (!joined.empty()) joined += ',';
            joined += model.first;
        }
        return joined;
    }();
    return text;
}

ViStatus ReadSupportedModels(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value,
                             ViInt32 bufferSize) {
    if (value == nullptr) return CheckNullPointers(vi, ReadCallbackName(attribute).c_str(), "AttributeValue", value);
    CopyText(SupportedModelsText(), value, bufferSize);
    return VI_SUCCESS;
}

// Reads through the public attribute path, so an unknown session fails there. Any simulate value
// other than VI_FALSE refuses the I/O with a general I/O error.
ViStatus RefuseSimulation(ViSession vi) {
    ViBoolean simulate = VI_FALSE;
    const ViStatus status =
        GetAttribute<ViBoolean>(vi, nullptr, VARNEL_ATTR_SIMULATE, &simulate, "Varnel_GetAttributeViBoolean");
    if (status < 0) return status;
    if (simulate != VI_FALSE) return ReportErrorWithElaboration(vi, VARNEL_ERROR_IO_GENERAL, kSimulationIoError);
    return status;
}

ViStatus ReadIoSession(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value, ViInt32) {
    return SessionRead(vi, attribute, value, [&](DriverSession& session) -> ViStatus {
        // The I/O session handle is handed out only outside simulation.
        const ViStatus status = RefuseSimulation(vi);
        if (status < 0) return status;
        *static_cast<ViSession*>(value) = session.GetInstrumentSession();
        return status;
    });
}

ViStatus ReadIoTimeout(ViSession vi, ViConstString, const AttributeDescriptor& attribute, void* value, ViInt32) {
    return SessionRead(vi, attribute, value, [&](DriverSession& session) -> ViStatus {
        const ViStatus status = RefuseSimulation(vi);
        if (status < 0) return status;
        ViUInt32 timeout = 0;
        const ViStatus got = viGetAttribute(session.GetInstrumentSession(), VI_ATTR_TMO_VALUE, &timeout);
        // The output is written only when VISA returned the time-out; VISA's status is the result.
        if (got >= 0) *static_cast<ViInt32*>(value) = static_cast<ViInt32>(timeout);
        return got;
    });
}

ViStatus WriteIoTimeout(ViSession vi, ViConstString, const AttributeDescriptor&, const void* value) {
    return CallFrame<DriverSession>(vi, [&](DriverSession& session) -> ViStatus {
        const ViStatus status = RefuseSimulation(vi);
        if (status < 0) return status;
        // The signed value is reinterpreted as unsigned, so -1 becomes 0xFFFFFFFF, which is VISA's
        // VI_TMO_INFINITE.
        const auto timeout = static_cast<ViUInt32>(*static_cast<const ViInt32*>(value));
        return viSetAttribute(session.GetInstrumentSession(), VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(timeout));
    });
}

}  // namespace kiln
