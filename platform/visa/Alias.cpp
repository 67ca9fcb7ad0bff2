/*
 * Reads the alias file, whose path comes from VARNEL_VISA_ALIASES or else from DefaultAliasFile().
 * Each "name = descriptor" line becomes an Alias, and each option line sets AliasOptions.
 * ResolveResourceName loads that list again on each call: it maps an alias to its parsed
 * descriptor, or a descriptor back to the alias that names it. viParseRsrcEx and viParseRsrc
 * return that resolution to VISA callers as the interface type and number, the class, the
 * canonical name and the alias.
 */
#include "Alias.h"
#include "SystemPaths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Registry.h"

namespace varnel::visa {

namespace {

// Size of the fgets buffer: a line of 4095 or more bytes with no newline in the first 4095 is
// skipped as a whole.
constexpr std::size_t kMaxLine = 4096;

// Accepts 1 to 255 ASCII characters that start with a letter. "scope-1.a" passes and "1scope"
// fails, and no descriptor passes because ':' is refused.
bool ValidAliasName(const std::string& n) {
    if (n.empty() || n.size() > 255) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(n[0])) return false;
    for (char c : n)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-' && c != '.') return false;
    return true;
}

// Strips space, tab, CR and LF from both ends, so "  ab \n" gives "ab" and a line of only blanks
// gives "".
std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    const std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Folds only ASCII A-Z, so any other bytes must match exactly; strings of different lengths are
// never equal.
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// "option name = value": false when the line is no option line.
bool ParseOption(const std::string& text, AliasOptions* options) {
    // Any line that starts with "option" and a blank counts as an option line and returns true,
    // even with no '=' or a null options, so it is never read as an alias.
    if (text.compare(0, 7, "option ") != 0 && text.compare(0, 7, "option\t") != 0) return false;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || options == nullptr) return true;
    // For "option find-timeout = 250", the name is "find-timeout" and the value is "250".
    const std::string name = Trim(text.substr(7, eq - 7));
    const std::string value = Trim(text.substr(eq + 1));
    // Only 1 to 5 digits pass, so there is no sign and atoi cannot overflow (at most 99999).
    // "20000" passes here but is refused below.
    if (name == "find-timeout" && !value.empty() && value.size() <= 5 &&
        value.find_first_not_of("0123456789") == std::string::npos) {
        const int ms = std::atoi(value.c_str());
        if (ms <= AliasOptions::kMaxFindTimeout) options->findTimeout = ms;
    }
    return true;
}

}  // namespace

std::vector<Alias> LoadAliases(AliasOptions* options) {
    std::vector<Alias> out;
    // A set variable wins even when empty. The fallback lives in a named string so that path's
    // c_str stays valid until fclose.
    const char* env = std::getenv("VARNEL_VISA_ALIASES");
    const std::string fallback = env != nullptr ? std::string() : DefaultAliasFile();
    const char* path = env != nullptr ? env : fallback.c_str();
    if (path[0] == '\0') return out;
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return out;
    char line[kMaxLine];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const std::size_t len = std::strlen(line);
        // A full buffer with no newline means the line is too long; the rest is consumed up to its
        // newline. A last line of exactly 4095 bytes with no newline is dropped too.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            // A line longer than any alias line can be: skip the rest of it.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#' || ParseOption(text, options)) continue;
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        Alias a;
        a.name = Trim(text.substr(0, eq));
        const std::string descriptor = Trim(text.substr(eq + 1));
        // Lines whose name is invalid or whose descriptor ParseResourceName refuses are skipped.
        if (!ValidAliasName(a.name) || ParseResourceName(descriptor.c_str(), a.resource) != VI_SUCCESS) continue;
        bool seen = false;
        // Names are compared case-insensitively, so "Scope" after "scope" is dropped and the first
        // one is kept.
        for (const Alias& b : out) seen = seen || SameNoCase(b.name, a.name);
        if (!seen) out.push_back(std::move(a));
    }
    std::fclose(f);
    return out;
}

ViStatus ResolveResourceName(const char* text, ResourceName& out, std::string* alias) {
    if (alias != nullptr) alias->clear();
    const ViStatus st = ParseResourceName(text, out);
    // Text that contains "::" is a descriptor; any other text is only a candidate alias.
    const bool descriptor = text != nullptr && std::strstr(text, "::") != nullptr;
    // A descriptor that fails to parse, or any descriptor when no alias is wanted, returns without
    // reading the file.
    if (descriptor && (st < 0 || alias == nullptr)) return st;
    if (!descriptor && (text == nullptr || !ValidAliasName(text))) return st;
    for (Alias& a : LoadAliases()) {
        // A descriptor matches on its canonical form and keeps its own parse in out. An alias
        // matches case-insensitively and takes the stored resource.
        if (descriptor ? a.resource.canonical == out.canonical : SameNoCase(a.name, text)) {
            if (!descriptor) out = a.resource;
            if (alias != nullptr) *alias = a.name;
            return VI_SUCCESS;
        }
    }
    // No match: the parse status, which is success for a valid descriptor that has no alias.
    return st;
}

}  // namespace varnel::visa

// --- viParseRsrc, viParseRsrcEx ------------------------------------------------

using varnel::visa::LookupManager;
using varnel::visa::ResolveResourceName;
using varnel::visa::ResourceName;

// The manager session is checked first; intfType and intfNum are required. Each optional string
// gets at most 255 characters and a NUL.
ViStatus _VI_FUNC viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum,
                                ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) {
    ViStatus st = LookupManager(rmSesn);
    if (st < 0) return st;
    if (intfType == nullptr || intfNum == nullptr) return VI_ERROR_USER_BUF;
    ResourceName name;
    std::string alias;
    st = ResolveResourceName(rsrcName, name, &alias);
    if (st < 0) return st;
    *intfType = name.kind == ResourceName::Kind::Serial ? VI_INTF_ASRL : VI_INTF_TCPIP;
    *intfNum = name.board;
    if (rsrcClass != nullptr) std::snprintf(rsrcClass, 256, "%s", name.Class());
    if (expandedUnaliasedName != nullptr) std::snprintf(expandedUnaliasedName, 256, "%s", name.canonical.c_str());
    if (aliasIfExists != nullptr) std::snprintf(aliasIfExists, 256, "%s", alias.c_str());
    return VI_SUCCESS;
}

// The same resolution without the three string outputs.
ViStatus _VI_FUNC viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum) {
    return viParseRsrcEx(rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}
