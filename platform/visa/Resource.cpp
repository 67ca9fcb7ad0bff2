/*
 * Parses VISA resource strings into a ResourceName, accepting serial ASRL resources and TCPIP
 * INSTR (VXI-11) and SOCKET resources. ParseResourceName splits the text at "::" into at most
 * eight fields, keeping a bracketed IPv6 host as one field, then dispatches on the first field.
 * The validators check host, device and serial path syntax, with keywords compared
 * case-insensitively. Each accepted name gets a canonical spelling with normalized numbers and
 * upper-case keywords, so different spellings of one resource compare equal.
 */
#include "Resource.h"

#include "Serial.h"
#include "Socket.h"

#include <cstring>

namespace varnel::visa {

namespace {

// ASCII-only case folding, independent of the locale, used for the keyword comparisons below.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// On a match, sets after to the prefix length, the index where the rest of the field begins; after
// is left untouched on a mismatch.
bool StartsWithNoCase(const std::string& a, const char* prefix, std::size_t& after) {
    const std::size_t n = std::strlen(prefix);
    if (a.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (Upper(a[i]) != Upper(prefix[i])) return false;
    after = n;
    return true;
}

// Also true for an empty tail, so a bare TCPIP passes and is read below as board 0.
bool AllDigits(const std::string& s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// A host name: labels of letters, digits, '-' and '_', separated by dots,
// each 1 to 63 characters; a final dot is allowed. All-numeric names must be
// valid IPv4 addresses.
bool ValidHost(const std::string& h) {
    if (h.empty() || h.size() > 253) return false;
    bool numeric = true;
    std::size_t label = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        const char c = h[i];
        if (c == '.') {
            // An empty label, from a leading dot or from two dots in a row as in a..b, is
            // rejected; a trailing dot is not, since the last label is not checked after the loop.
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool digit = c >= '0' && c <= '9';
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!digit && !alpha && c != '-' && c != '_') return false;
        if (!digit) numeric = false;
        if (++label > 63) return false;
    }
    if (numeric) {
        return net::IsIpv4Address(h.c_str());
    }
    return true;
}

// A VXI-11 device name: inst0, gpib0,5, usb0[...]: letters, digits and the
// few marks such names use, at most 64 characters.
bool ValidDeviceName(const std::string& d) {
    if (d.empty() || d.size() > 64) return false;
    for (const char c : d) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != ',' && c != '_' && c != '.' && c != '[' && c != ']' && c != '-') return false;
    }
    return true;
}

// ASRL<n> (n from 1) or ASRL<path> with an absolute device path of letters,
// digits and / _ . -, without "..".
ViStatus ParseSerial(const std::string& field, ResourceName& out) {
    // Drops the four characters of ASRL, which the caller matched case-insensitively.
    const std::string rest = field.substr(4);
    if (rest.empty()) return VI_ERROR_INV_RSRC_NAME;
    if (rest[0] == '/') {
        // Path form: up to 200 characters, no ".." anywhere and only the listed characters;
        // ASRL/dev/ttyS0 keeps its path unchanged as the device and in the canonical name.
        if (rest.size() > 200 || rest.find("..") != std::string::npos) return VI_ERROR_INV_RSRC_NAME;
        for (const char c : rest) {
            const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!alnum && c != '/' && c != '_' && c != '.' && c != '-') return VI_ERROR_INV_RSRC_NAME;
        }
        out.device = rest;
        out.canonical = "ASRL" + rest + "::INSTR";
    } else {
        // Number form: the five-digit limit keeps stoul in range before the 1 to 65535 check, and
        // the canonical name is rebuilt from the value, so ASRL001::INSTR becomes ASRL1::INSTR.
        if (!AllDigits(rest, 0) || rest.size() > 5) return VI_ERROR_INV_RSRC_NAME;
        const unsigned long n = std::stoul(rest);
        if (n == 0 || n > 65535) return VI_ERROR_INV_RSRC_NAME;
        out.board = static_cast<std::uint16_t>(n);
        out.device = SerialPortPath(static_cast<unsigned>(n));
        out.canonical = "ASRL" + std::to_string(n) + "::INSTR";
    }
    out.kind = ResourceName::Kind::Serial;
    return VI_SUCCESS;
}

}  // namespace

ViStatus ParseResourceName(const char* text, ResourceName& out) {
    out = ResourceName();
    if (text == nullptr) return VI_ERROR_INV_RSRC_NAME;
    const std::string s(text);
    // Split into fields at "::", keeping a bracketed IPv6 host whole.
    std::string fields[8];
    std::size_t count = 0;
    std::size_t i = 0;
    bool bracketed[8] = {};
    for (;;) {
        // Reaching a ninth field fails, so names with more than eight parts are rejected.
        if (count == 8) return VI_ERROR_INV_RSRC_NAME;
        std::string field;
        // Only the second field may be bracketed: TCPIP0::[fe80::1]::5025::SOCKET yields TCPIP0,
        // fe80::1, 5025 and SOCKET, where a plain split would break the address at its own "::".
        // After the ']' only the end of the text or "::" may follow.
        if (count == 1 && i < s.size() && s[i] == '[') {
            const std::size_t close = s.find(']', i);
            if (close == std::string::npos) return VI_ERROR_INV_RSRC_NAME;
            field = s.substr(i + 1, close - i - 1);
            bracketed[count] = true;
            i = close + 1;
            if (i < s.size() && s.compare(i, 2, "::") != 0) return VI_ERROR_INV_RSRC_NAME;
        } else {
            const std::size_t sep = s.find("::", i);
            field = s.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
            i = sep == std::string::npos ? s.size() : sep;
        }
        fields[count++] = field;
        // A trailing "::" leaves i short of the end, so one more pass adds an empty final field.
        if (i >= s.size()) break;
        i += 2;  // past "::"
    }
    std::size_t after = 0;
    if (StartsWithNoCase(fields[0], "ASRL", after) && count == 2 && EqualsNoCase(fields[1], "INSTR"))
        return ParseSerial(fields[0], out);
    if (!StartsWithNoCase(fields[0], "TCPIP", after)) {
        // Another interface of the VISA syntax: well formed, but this library
        // has no such resource.
        static const char* const kOthers[] = {"GPIB-VXI", "GPIB", "VXI", "PXI", "USB"};
        // A well-formed name of another interface, such as GPIB0::5::INSTR, gives
        // VI_ERROR_RSRC_NFOUND rather than a syntax error; one with an empty field, as
        // GPIB0::::INSTR, is still invalid.
        if (count >= 2) {
            for (const char* other : kOthers) {
                if (StartsWithNoCase(fields[0], other, after) && AllDigits(fields[0], after)) {
                    for (std::size_t k = 1; k < count; ++k)
                        if (fields[k].empty()) return VI_ERROR_INV_RSRC_NAME;
                    return VI_ERROR_RSRC_NFOUND;
                }
            }
        }
        return VI_ERROR_INV_RSRC_NAME;
    }
    // At most five board digits are accumulated and then bounded, so TCPIP7 is board 7 and
    // TCPIP::h::INSTR is board 0.
    if (!AllDigits(fields[0], after) || fields[0].size() - after > 5) return VI_ERROR_INV_RSRC_NAME;
    unsigned long board = 0;
    for (std::size_t k = after; k < fields[0].size(); ++k) board = board * 10 + (fields[0][k] - '0');
    if (board > 65535) return VI_ERROR_INV_RSRC_NAME;
    if (count < 2) return VI_ERROR_INV_RSRC_NAME;
    const std::string& host = fields[1];
    if (bracketed[1]) {
        // A bracketed host must be an IPv6 literal; the brackets are kept out of host and put back
        // only in the canonical name.
        if (!net::IsIpv6Address(host.c_str())) return VI_ERROR_INV_RSRC_NAME;
    } else if (!ValidHost(host)) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    const std::string& last = fields[count - 1];
    const std::string shownHost = bracketed[1] ? "[" + host + "]" : host;
    if (EqualsNoCase(last, "INSTR")) {
        // INSTR takes at most four fields; the device is the third of four, otherwise inst0, so
        // TCPIP0::h::INSTR and TCPIP0::h::inst0::INSTR share a canonical name.
        if (count > 4) return VI_ERROR_INV_RSRC_NAME;
        const std::string device = count == 4 ? fields[2] : "inst0";
        if (!ValidDeviceName(device)) return VI_ERROR_INV_RSRC_NAME;
        std::size_t at = 0;
        if (StartsWithNoCase(device, "hislip", at)) return VI_ERROR_RSRC_NFOUND;  // HiSLIP is not provided
        out.kind = ResourceName::Kind::Vxi11;
        out.board = static_cast<std::uint16_t>(board);
        out.host = host;
        out.ipv6Literal = bracketed[1];
        out.device = device;
        out.canonical = "TCPIP" + std::to_string(board) + "::" + shownHost + "::" + device + "::INSTR";
        return VI_SUCCESS;
    }
    // SOCKET needs exactly four fields: board, host, port and the keyword.
    if (count != 4 || !EqualsNoCase(last, "SOCKET")) return VI_ERROR_INV_RSRC_NAME;
    const std::string& port = fields[2];
    if (port.empty() || port.size() > 5 || !AllDigits(port, 0)) return VI_ERROR_INV_RSRC_NAME;
    const unsigned long portValue = std::stoul(port);
    // Port 0 is rejected and the value is normalized, so 05025 appears as 5025 in the canonical
    // name.
    if (portValue == 0 || portValue > 65535) return VI_ERROR_INV_RSRC_NAME;

    out.board = static_cast<std::uint16_t>(board);
    out.host = host;
    out.ipv6Literal = bracketed[1];
    out.port = static_cast<std::uint16_t>(portValue);
    out.canonical = "TCPIP" + std::to_string(board) + "::" + shownHost + "::" + std::to_string(portValue) + "::SOCKET";
    return VI_SUCCESS;
}

}  // namespace varnel::visa
