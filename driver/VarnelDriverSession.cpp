/*
 * Supplies the QVX load's session behaviour to the framework. The supported-model list is split
 * once at load into the identity that GetDriverIdentity hands out. OpenIo adds line-feed
 * termination for raw sockets, and QueryIdentity parses the load's *IDN? reply. The optional
 * status check hangs on statusCheck_: LoadConfiguration clears it before the framework reads the
 * options and reads it back afterwards, so only a StatusCheck entry handled in
 * ApplyDriverSetupOption during that call sets it. ClearStatus and CheckStatus send "*CLS" and
 * "*ESR?" only while it is on.
 */
#include "VarnelDriverSession.h"

#include <cstring>
#include <map>
#include <string>

#include "DriverIdentity.h"

namespace {

// Drops leading and trailing spaces, tabs, CR and LF, so ' 300A \r\n' gives '300A'. An empty or
// all-blank text gives the empty string.
std::string Trim(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The supported models, split at commas and trimmed, each of the one family.
kiln::StringMap BuildSupportedModels() {
    kiln::StringMap models;
    std::string list = varnel::kSupportedModels;
    std::size_t start = 0;
    // The <= test allows one more pass after a final comma, so 'A, B,,C,' yields A, B and C. Empty
    // pieces are dropped, a repeated model keeps one entry, and an empty list passes once and
    // yields nothing.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string model = Trim(list.substr(start, comma - start));
        if (!model.empty()) models[model] = varnel::kModelFamily;
        start = comma + 1;
    }
    return models;
}

// Built once at load; the identity keeps its address as the supported-model list.
const kiln::StringMap kSupportedModelMap = BuildSupportedModels();
const kiln::DriverIdentity kIdentity = {varnel::kSoftwareModuleName, varnel::kDefaultModel, &kSupportedModelMap};

// Only ASCII letters are folded. The texts are equal only when both end together, so 'socket'
// matches 'SOCKET' but 'SOCKETS' does not.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a;
        char y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return *a == *b;
}

// Query error, device-dependent error, execution error, command error.
constexpr ViInt32 kEventStatusErrorBits = 0x3C;

// Room for a %256s field and its terminator.
constexpr std::size_t kWordSize = 257;

}  // namespace

const kiln::DriverIdentity& kiln::GetDriverIdentity() { return kIdentity; }

ViStatus VarnelDriverSession::OpenIo() {
    ViStatus status = kiln::DriverSession::OpenIo();
    if (status < 0 || GetSimulate()) return status;
    const ViSession io = GetInstrumentSession();
    ViUInt32 interfaceType = 0;  // a 16-bit value; room for either width
    status = viGetAttribute(io, VI_ATTR_INTF_TYPE, &interfaceType);
    if (status < 0) return status;
    char resourceClass[256] = {};
    status = viGetAttribute(io, VI_ATTR_RSRC_CLASS, resourceClass);
    if (status < 0) return status;
    // A socket has no END indicator of its own: the line feed ends a reply.
    if (interfaceType == VI_INTF_TCPIP && EqualsIgnoringCase(resourceClass, "SOCKET")) {
        // Both attributes are needed for reads to stop at the line feed; the result of the second
        // set is the method's result.
        status = viSetAttribute(io, VI_ATTR_TERMCHAR, '\n');
        if (status < 0) return status;
        status = viSetAttribute(io, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    }
    return status;
}

ViStatus VarnelDriverSession::ClearStatus() {
    if (!statusCheck_) return VI_SUCCESS;
    kiln::NoteCommandLine(*this, "*CLS\n");
    return kiln::DriverSession::ClearStatus();
}

ViStatus VarnelDriverSession::QueryIdentity(std::string& manufacturer, std::string& model,
                                            std::string& /*serialNumber*/, std::string& firmwareRevision) {
    // In simulation the four strings keep whatever they held.
    if (GetSimulate()) return VI_SUCCESS;
    char modelNumber[kWordSize] = {};
    char firmware[kWordSize] = {};
    kiln::NoteCommandLine(*this, "*IDN?\n");
    // The reply must start with the literal 'QVX ', then hold the model word, a skipped word and
    // the firmware word; each %256s stores at most 256 characters into a 257-byte buffer, and %*T
    // drops the rest. A reply of 'QVX 300A x 1.2' gives a model of kIdentityFamilyWord followed by
    // '300A' and firmware '1.2'; the serial number is left as it was.
    const ViStatus status =
        viQueryf(GetInstrumentSession(), "*IDN?\n", "QVX %256s %*s %256s%*T", modelNumber, firmware);
    if (status < 0) return status;
    manufacturer = varnel::kInstrumentManufacturer;
    model = std::string(varnel::kIdentityFamilyWord) + modelNumber;
    firmwareRevision = firmware;
    // The identity query is itself followed by the status check, so error bits set on the load can
    // fail initialization here.
    return CheckStatus();
}

ViStatus VarnelDriverSession::CheckStatus() {
    // Returns success without any I/O unless the option asked for the check, the status query is
    // on and the session is live.
    if (!statusCheck_ || !GetQueryInstrumentStatus() || GetSimulate()) return VI_SUCCESS;
    ViInt32 bits = 0;
    const ViStatus status = QueryErrorBits(bits);
    if (status < 0 || bits == 0) return status;
    // The line comes from the caller's values: an argument, never the format.
    return ReportErrorWithElaboration(IVI_ERROR_INSTRUMENT_STATUS,
                                      "The load reported %s (event status bits 0x%02X) after the line '%s'.",
                                      varnel::EventStatusBitNames(bits).c_str(), static_cast<unsigned>(bits),
                                      GetLastCommandLine().c_str());
}

ViStatus VarnelDriverSession::QueryErrorBits(ViInt32& bits) {
    ViInt32 eventStatus = 0;
    const ViStatus status = viQueryf(GetInstrumentSession(), "*ESR?\n", "%ld%*T", &eventStatus);
    // A failed query yields 0 bits along with its own status. Otherwise only the four error bits
    // survive, e.g. a register of 0x31 gives 0x30.
    bits = status < 0 ? 0 : (eventStatus & kEventStatusErrorBits);
    return status;
}

ViStatus VarnelDriverSession::LoadConfiguration(const std::string& resourceName, const std::string& optionString) {
    // Cleared first so that the flag reflects only this call's options.
    statusCheck_ = false;
    const ViStatus status = kiln::DriverSession::LoadConfiguration(resourceName, optionString);
    SetKeepsCommandLines(statusCheck_);
    // Applied only on success, and it overrides an option that turned the status query off.
    if (status >= 0 && statusCheck_) SetQueryInstrumentStatus(true);
    return status;
}

ViStatus VarnelDriverSession::ApplyDriverSetupOption(const std::string& key, const std::string& value) {
    // The key is matched in any case but is not trimmed; every other key goes to the framework.
    if (!EqualsIgnoringCase(key.c_str(), "StatusCheck")) {
        return kiln::DriverSession::ApplyDriverSetupOption(key, value);
    }
    const std::string word = Trim(value);
    if (EqualsIgnoringCase(word.c_str(), "On")) {
        statusCheck_ = true;
    } else if (EqualsIgnoringCase(word.c_str(), "Off")) {
        statusCheck_ = false;
    } else {
        // The untrimmed value is named in the error, and the flag keeps its earlier state.
        return ReportError(IVI_ERROR_BAD_OPTION_VALUE, value.c_str());
    }
    return VI_SUCCESS;
}

// Names come in the table's fixed order, not in the order of the bits given. Bits outside 0x3C are
// ignored and 0 gives the empty text, e.g. 0x14 gives 'execution error, query error'.
std::string varnel::EventStatusBitNames(ViInt32 bits) {
    static const struct {
        ViInt32 bit;
        const char* name;
    } kBits[] = {{0x20, "command error"}, {0x10, "execution error"}, {0x08, "device-dependent error"},
                 {0x04, "query error"}};
    std::string names;
    for (const auto& entry : kBits) {
        if ((bits & entry.bit) == 0) continue;
        if (!names.empty()) names += ", ";
        names += entry.name;
    }
    return names;
}
