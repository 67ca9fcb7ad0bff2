/*
 * Implements the session object's VISA I/O, its option and name lookups, its model checks and its
 * error reporting. VisaSession reaches the derived DriverSession through Self() for the simulate
 * and status-query flags, the resource descriptor and the open timeout. OpenIo, ClearStatus,
 * QueryIdentity and CheckStatus return VI_SUCCESS at once in simulation. Commands go to the
 * instrument handle that OpenIo stores, and CloseIo clears both handles. ClearStatus and
 * QueryIdentity end with CheckStatus, which CheckInstrumentStatus also runs after each command.
 */
#include "DriverSession.h"

#include <cstdarg>
#include <cstring>
#include <utility>

#include "ErrorReporting.h"
#include "IviSession.h"
#include "SessionRef.h"
#include "Varnel.h"

namespace kiln {

namespace {

// Upper-cases only ASCII a to z. Every other byte, including non-ASCII ones, passes unchanged, so
// the result never depends on the current locale.
char UpperClassic(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Event status register bits 2 to 5: query, device-dependent, execution and
// command errors.
constexpr ViInt32 kEventStatusErrorBits = 0x3C;

// Room for a %256 field of the identity formats and its terminator.
constexpr std::size_t kIdentityFieldSize = 257;

}  // namespace

// Compares bytes as unsigned values after upper-casing. For example, "abc" vs "ABD" decides at C <
// D and returns true. "ab" and "AB" compare neither way, so a map using this order treats them as
// one key.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(UpperClassic(a[i]));
        const unsigned char y = static_cast<unsigned char>(UpperClassic(b[i]));
        if (x != y) return x < y;
    }
    // When one text is a prefix of the other, the shorter one sorts first.
    return a.size() < b.size();
}

IoSession::~IoSession() = default;

// --- VISA operations -------------------------------------------------------

template <class Session>
ViStatus VisaSession<Session>::OpenIo() {
    // In simulation no connection is opened, so both stored handles stay 0.
    if (Self().GetSimulate()) return VI_SUCCESS;
    ViSession resourceManager = 0;
    ViStatus status = viOpenDefaultRM(&resourceManager);
    if (status < 0) return status;
    ViSession instrument = 0;
    status = viOpen(resourceManager, Self().GetIoResourceDescriptor().c_str(), VI_NO_LOCK,
                    static_cast<ViUInt32>(Self().GetOpenTimeout()), &instrument);
    // A negative status is an error. A zero or positive status, including warnings, counts as an
    // open and is passed back to the caller.
    if (status < 0) {
        // Nothing closes a half-open connection later: release the resource
        // manager session now.
        viClose(resourceManager);
        return status;
    }
    // The handles are stored only after both opens succeed, so a failed open never leaves a handle
    // behind for CloseIo.
    resourceManagerSession_.store(resourceManager, std::memory_order_relaxed);
    instrumentSession_.store(instrument, std::memory_order_relaxed);
    return status;
}

template <class Session>
ViStatus VisaSession<Session>::CloseIo() {
    // Closing the resource manager closes the instrument session with it. A
    // session that went into simulation after it was opened still owns its
    // connection, so the test is on the handle alone.
    const ViSession resourceManager = resourceManagerSession_.load(std::memory_order_relaxed);
    // A handle of 0 means nothing is open, so closing twice, or closing after a failed open,
    // succeeds.
    if (resourceManager == 0) return VI_SUCCESS;
    const ViStatus status = viClose(resourceManager);
    // On failure the handles are kept, so a later CloseIo can try again.
    if (status >= 0) {
        resourceManagerSession_.store(0, std::memory_order_relaxed);
        instrumentSession_.store(0, std::memory_order_relaxed);
    }
    return status;
}

template <class Session>
ViStatus VisaSession<Session>::ClearStatus() {
    if (Self().GetSimulate()) return VI_SUCCESS;
    // *CLS clears the instrument's status registers. The status check that follows may then send
    // *ESR? if status queries are on.
    const ViStatus status = viPrintf(GetInstrumentSession(), "*CLS\n");
    if (status < 0) return status;
    return CheckStatus();
}

template <class Session>
ViStatus VisaSession<Session>::QueryIdentity(std::string& manufacturer, std::string& model,
                                             std::string& serialNumber, std::string& firmwareRevision) {
    if (Self().GetSimulate()) return VI_SUCCESS;
    // The fields are zero-filled, so any field the response does not supply reads back as an empty
    // string.
    char fields[4][kIdentityFieldSize] = {};
    // Each %256[^,] reads up to 256 characters that are not commas, which fits a field of size
    // 257. %*T reads and discards the rest of the response.
    const ViStatus status = viQueryf(GetInstrumentSession(), "*IDN?\n", "%256[^,],%256[^,],%256[^,],%256[^,]%*T",
                                     fields[0], fields[1], fields[2], fields[3]);
    // On error, or in simulation, the four output strings are left untouched.
    if (status < 0) return status;
    manufacturer = fields[0];
    model = fields[1];
    serialNumber = fields[2];
    firmwareRevision = fields[3];
    return CheckStatus();
}

template <class Session>
ViStatus VisaSession<Session>::CheckStatus() {
    // Returns success without any I/O unless status queries are on and the session is not
    // simulated.
    if (!Self().GetQueryInstrumentStatus() || Self().GetSimulate()) return VI_SUCCESS;
    ViInt32 eventStatus = 0;
    const ViStatus status = viQueryf(GetInstrumentSession(), "*ESR?\n", "%ld%*T", &eventStatus);
    if (status < 0) return status;
    // Only bits 2 to 5 count. For example, ESR 0x20 (a command error) gives 0x20 & 0x3C != 0 and
    // is reported, while ESR 0x01 gives 0 and passes.
    if ((eventStatus & kEventStatusErrorBits) != 0) return Self().ReportError(IVI_ERROR_INSTRUMENT_STATUS);
    return status;
}

// The member templates are defined in this file, so this instantiation is what gives DriverSession
// its I/O code.
template class VisaSession<DriverSession>;

// --- DriverSession ---------------------------------------------------------

DriverSession::DriverSession(ViSession handle, ViInt32 openTimeout, ViInt32 secondTimeout,
                             ViInt32 longOperationTimeout, bool supportsInterchangeCheck, ViInt32 thirdTimeout)
    : handle_(handle),
      openTimeout_(openTimeout),
      secondTimeout_(secondTimeout),
      longOperationTimeout_(longOperationTimeout),
      supportsInterchangeCheck_(supportsInterchangeCheck),
      thirdTimeout_(thirdTimeout) {}

// Defaulted here, where AttributeCache and the other member types are complete.
DriverSession::~DriverSession() = default;

ViStatus DriverSession::Close() { return CloseIo(); }
ViSession DriverSession::GetViSession() const { return handle_; }

// The current flags are read and written freely. The initial ones change only outside these
// setters, and RestoreInitialOptions copies them back over the current ones.
bool DriverSession::GetCache() const { return cache_; }
bool DriverSession::GetInterchangeCheck() const { return interchangeCheck_; }
bool DriverSession::GetQueryInstrumentStatus() const { return queryInstrumentStatus_; }
bool DriverSession::GetRangeCheck() const { return rangeCheck_; }
bool DriverSession::GetRecordCoercions() const { return recordCoercions_; }
bool DriverSession::GetSimulate() const { return simulate_; }
bool DriverSession::GetInitialCache() const { return initialCache_; }
bool DriverSession::GetInitialInterchangeCheck() const { return initialInterchangeCheck_; }
bool DriverSession::GetInitialQueryInstrumentStatus() const { return initialQueryInstrumentStatus_; }
bool DriverSession::GetInitialRangeCheck() const { return initialRangeCheck_; }
bool DriverSession::GetInitialRecordCoercions() const { return initialRecordCoercions_; }
bool DriverSession::GetInitialSimulate() const { return initialSimulate_; }
void DriverSession::SetCache(bool value) { cache_ = value; }
void DriverSession::SetInterchangeCheck(bool value) { interchangeCheck_ = value; }
void DriverSession::SetQueryInstrumentStatus(bool value) { queryInstrumentStatus_ = value; }
void DriverSession::SetRangeCheck(bool value) { rangeCheck_ = value; }
void DriverSession::SetRecordCoercions(bool value) { recordCoercions_ = value; }
void DriverSession::SetSimulate(bool value) { simulate_ = value; }

const std::string& DriverSession::GetOptionString() const { return optionString_; }
const std::string& DriverSession::GetResourceName() const { return resourceName_; }
const std::string& DriverSession::GetLogicalName() const { return logicalName_; }
const std::string& DriverSession::GetIoResourceDescriptor() const { return ioResourceDescriptor_; }
const std::string& DriverSession::GetDriverSetup() const { return driverSetup_; }
const std::string& DriverSession::GetInstrumentManufacturer() const { return instrumentManufacturer_; }
const std::string& DriverSession::GetInstrumentModel() const { return instrumentModel_; }
const std::string& DriverSession::GetSerialNumber() const { return serialNumber_; }
const std::string& DriverSession::GetFirmwareRevision() const { return firmwareRevision_; }

ViInt32 DriverSession::GetOpenTimeout() const { return openTimeout_; }
ViInt32 DriverSession::GetSecondTimeout() const { return secondTimeout_; }
ViInt32 DriverSession::GetLongOperationTimeout() const { return longOperationTimeout_; }
bool DriverSession::SupportsInterchangeCheck() const { return supportsInterchangeCheck_; }
ViInt32 DriverSession::GetThirdTimeout() const { return thirdTimeout_; }

namespace {
// Copies the mapped value on a hit. On a miss it returns false and leaves value as the caller set
// it.
template <class Map, class Value>
bool FindIn(const Map& map, const std::string& key, Value& value) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    value = it->second;
    return true;
}
}  // namespace

// driverSetupOptions_ and initialStrings_ use the default ordering, so their keys match
// case-sensitively. The boolean, integer and real maps ignore ASCII case.
bool DriverSession::FindDriverSetupOption(const std::string& key, std::string& value) const {
    return FindIn(driverSetupOptions_, key, value);
}
bool DriverSession::FindInitialBoolean(const std::string& name, bool& value) const {
    return FindIn(initialBooleans_, name, value);
}
bool DriverSession::FindInitialInteger(const std::string& name, ViInt32& value) const {
    return FindIn(initialIntegers_, name, value);
}
bool DriverSession::FindInitialReal(const std::string& name, ViReal64& value) const {
    return FindIn(initialReals_, name, value);
}
bool DriverSession::FindInitialString(const std::string& name, std::string& value) const {
    return FindIn(initialStrings_, name, value);
}
const std::map<std::string, bool, CaseInsensitiveLess>& DriverSession::GetInitialBooleans() const {
    return initialBooleans_;
}
const std::map<std::string, ViInt32, CaseInsensitiveLess>& DriverSession::GetInitialIntegers() const {
    return initialIntegers_;
}
const std::map<std::string, ViReal64, CaseInsensitiveLess>& DriverSession::GetInitialReals() const {
    return initialReals_;
}
const StringMap& DriverSession::GetInitialStrings() const { return initialStrings_; }
const StringMap& DriverSession::GetInherentOptions() const { return inherentOptions_; }
const StringMap& DriverSession::GetDriverSetupOptions() const { return driverSetupOptions_; }
const StringMap& DriverSession::GetVirtualNames() const { return virtualToPhysical_; }

// A name with no mapping passes through unchanged. The result then loses everything up to and
// including the first "!!". For example, a mapping to "Mod!!Chan1" gives "Chan1", and an unmapped
// "A!!B" gives "B".
std::string DriverSession::GetPhysicalName(const std::string& name) const {
    auto it = virtualToPhysical_.find(name);
    std::string result = it == virtualToPhysical_.end() ? name : it->second;
    const std::size_t marker = result.find("!!");
    if (marker != std::string::npos) result.erase(0, marker + 2);
    return result;
}

// Looks up the reverse map and applies no "!!" stripping. Unknown names come back unchanged.
std::string DriverSession::GetVirtualName(const std::string& name) const {
    auto it = physicalToVirtual_.find(name);
    return it == physicalToVirtual_.end() ? name : it->second;
}

bool DriverSession::IsModelSupported() const {
    // Relies on the driver identity's supportedModels pointer being set. The model must match a
    // key exactly, including its case.
    return GetDriverIdentity().supportedModels->count(instrumentModel_) != 0;
}
bool DriverSession::IsModelInFamily(const std::string& family) const {
    return ModelBelongsToFamily(instrumentModel_, family);
}
bool DriverSession::IsModel(const std::string& name) const { return instrumentModel_ == name; }
bool DriverSession::ModelBelongsToFamily(const std::string& model, const std::string& family) const {
    const StringMap& models = *GetDriverIdentity().supportedModels;
    auto it = models.find(model);
    // True only when the model is listed and its family text is exactly equal to family.
    return it != models.end() && it->second == family;
}

ViStatus DriverSession::RestoreInitialOptions() {
    cache_ = initialCache_;
    interchangeCheck_ = initialInterchangeCheck_;
    queryInstrumentStatus_ = initialQueryInstrumentStatus_;
    rangeCheck_ = initialRangeCheck_;
    recordCoercions_ = initialRecordCoercions_;
    simulate_ = initialSimulate_;
    // Always succeeds. It resets only the six option flags, not the attribute cache or the
    // recorded identity.
    return VI_SUCCESS;
}

ViStatus DriverSession::ReportError(ViStatus code, ...) {
    va_list args;
    va_start(args, code);
    // A null elaboration distinguishes this call from ReportErrorWithElaboration. The variadic
    // arguments are forwarded unchanged.
    const ViStatus status = ReportErrorV(handle_, code, nullptr, args);
    va_end(args);
    return status;
}

ViStatus DriverSession::ReportErrorWithElaboration(ViStatus code, const char* elaboration, ...) {
    va_list args;
    va_start(args, elaboration);
    const ViStatus status = ReportErrorV(handle_, code, elaboration, args);
    va_end(args);
    return status;
}

ViStatus DriverSession::ReportConfigStoreError(ViStatus code) {
    char description[kErrorDescriptionSize] = {};
    ViStatus storeCode = 0;
    // If reading the configuration store's error fails, the error is still recorded, with an empty
    // description. storeCode is read but not used.
    if (IviConfig_GetError(&storeCode, static_cast<ViInt32>(sizeof description), description) < 0) {
        description[0] = '\0';
    }
    return IviSession_SetError(handle_, code, description);
}

ViStatus DriverSession::InvalidateAllAttributes() {
    attributeCache_.Clear();
    return VI_SUCCESS;
}

void DriverSession::SetIdentity(std::string manufacturer, std::string model, std::string serialNumber,
                                std::string firmwareRevision) {
    instrumentManufacturer_ = std::move(manufacturer);
    instrumentModel_ = std::move(model);
    serialNumber_ = std::move(serialNumber);
    firmwareRevision_ = std::move(firmwareRevision);
}

// Copies the format while dropping an 'l' that sits before d, i, o, u, x or X. For example,
// "%-5ld" keeps "%-5", skips 'l' and then appends 'd', giving "%-5d". "%lf" and "%%" pass
// unchanged.
std::string PrintfFormatOf(const char* visaFormat) {
    std::string out;
    for (const char* p = visaFormat; *p != '\0'; ++p) {
        out += *p;
        if (*p != '%') continue;
        if (p[1] == '%') {
            // Both characters of "%%" are copied together, so the second one is not read as the
            // start of a conversion.
            out += *++p;
            continue;
        }
        // Flags, width and precision pass as they are.
        while (p[1] != '\0' && std::strchr("-+ #0123456789.", p[1]) != nullptr) out += *++p;
        // Skipping the 'l' here leaves the conversion letter to be appended on the next loop pass.
        if (p[1] == 'l' && p[2] != '\0' && std::strchr("diouxX", p[2]) != nullptr) ++p;
    }
    return out;
}

ViStatus CheckInstrumentStatus(ViSession vi) {
    // The session is found from the handle on each call rather than held by the caller.
    DriverSession* session = PeekSession(vi);
    if (session == nullptr) return IVI_ERROR_INVALID_SESSION_HANDLE;  // closed during the call
    return session->CheckStatus();
}

}  // namespace kiln
