// Resource names and find expressions through the VISA library's calls:
// viParseRsrcEx on any text, and viFindRsrc with any expression over a
// small alias file. Each gives a status of its own documented set, fills
// only what it may, and a found name parses again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "visa.h"

namespace {

ViSession g_rm = VI_NULL;
char g_aliases[] = "/tmp/varnel-find-fuzzer-XXXXXX";

void RemoveAliases() { std::remove(g_aliases); }

bool OneOf(ViStatus status, std::initializer_list<ViStatus> allowed) {
    for (ViStatus s : allowed)
        if (status == s) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Aliases the expressions can match: a fixed file of the fuzzer's own.
    const int fd = mkstemp(g_aliases);
    if (fd < 0) std::abort();
    std::atexit(RemoveAliases);
    FILE* f = fdopen(fd, "w");
    // No search of the network or of the serial ports: the expressions are
    // what is fuzzed.
    std::fputs("# aliases of the find fuzzer\n"
               "option find-timeout = 0\n"
               "bench = TCPIP0::127.0.0.1::5025::SOCKET\n"
               "load2 = TCPIP1::localhost::5026::SOCKET\n"
               "v6 = TCPIP::[::1]::5025::SOCKET\n",
               f);
    std::fclose(f);
    setenv("VARNEL_VISA_ALIASES", g_aliases, 1);
    setenv("VARNEL_VISA_FIND_DEVICES", "/nonexistent", 1);
    if (viOpenDefaultRM(&g_rm) != VI_SUCCESS) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnel::fuzz::Input in(data, size);
    const bool find = in.Byte() & 1;
    const std::string text = in.Text(512);

    if (!find) {
        ViUInt16 type = 0xFFFF, board = 0xFFFF;
        ViChar cls[VI_FIND_BUFLEN], expanded[VI_FIND_BUFLEN], alias[VI_FIND_BUFLEN];
        const ViStatus status = viParseRsrcEx(g_rm, text.c_str(), &type, &board, cls, expanded, alias);
        if (!OneOf(status, {VI_SUCCESS, VI_ERROR_INV_RSRC_NAME, VI_ERROR_RSRC_NFOUND, VI_ERROR_NSUP_OPER}))
            std::abort();
        if (status != VI_SUCCESS) return 0;
        if (strnlen(expanded, sizeof expanded) == sizeof expanded) std::abort();
        ViUInt16 type2 = 0, board2 = 0;
        if (viParseRsrc(g_rm, expanded, &type2, &board2) != VI_SUCCESS || type2 != type || board2 != board)
            std::abort();
        return 0;
    }

    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    ViChar desc[VI_FIND_BUFLEN];
    const ViStatus status = viFindRsrc(g_rm, text.c_str(), &list, &count, desc);
    if (!OneOf(status, {VI_SUCCESS, VI_ERROR_INV_EXPR, VI_ERROR_RSRC_NFOUND, VI_ERROR_NSUP_OPER})) std::abort();
    if (status != VI_SUCCESS) return 0;
    for (ViUInt32 i = 0; i < count && i < 16; ++i) {
        ViUInt16 type = 0, board = 0;
        if (viParseRsrc(g_rm, desc, &type, &board) != VI_SUCCESS) std::abort();
        if (i + 1 < count && viFindNext(list, desc) != VI_SUCCESS) std::abort();
    }
    if (viClose(list) != VI_SUCCESS) std::abort();
    return 0;
}
