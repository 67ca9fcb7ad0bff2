/* Loads the driver DLL by its full path, as LabVIEW and C# programs do,
   from a program in another folder, and calls it through GetProcAddress with
   the undecorated names and the pointer types of the header (_VI_FUNC, which
   is __stdcall for 32-bit x86): a simulated session from init to close.
   Usage: loadlibrary <full path of the DLL> */
#include <windows.h>

#include <stdio.h>

#include "Varnel.h"

typedef ViStatus(_VI_FUNC* InitWithOptionsFn)(ViRsrc, ViBoolean, ViBoolean, ViConstString, ViSession*);
typedef ViStatus(_VI_FUNC* SetRealFn)(ViSession, ViReal64);
typedef ViStatus(_VI_FUNC* GetStringFn)(ViSession, ViConstString, ViAttr, ViInt32, ViChar[]);
typedef ViStatus(_VI_FUNC* CloseFn)(ViSession);

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        printf("LoadLibrary failed: %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    InitWithOptionsFn init = (InitWithOptionsFn)(void (*)(void))GetProcAddress(dll, "Varnel_InitWithOptions");
    SetRealFn setCurrent = (SetRealFn)(void (*)(void))GetProcAddress(dll, "Varnel_SetConstantCurrent");
    GetStringFn getString = (GetStringFn)(void (*)(void))GetProcAddress(dll, "Varnel_GetAttributeViString");
    CloseFn close = (CloseFn)(void (*)(void))GetProcAddress(dll, "Varnel_close");
    if (!init || !setCurrent || !getString || !close) {
        printf("a function is missing\n");
        return 1;
    }
    ViSession vi = VI_NULL;
    ViChar description[256] = "";
    if (init((ViRsrc) "TCPIP::127.0.0.1::5025::SOCKET", VI_FALSE, VI_FALSE, "Simulate=1", &vi) < 0) return 3;
    if (setCurrent(vi, 2.5) < 0) return 4;
    if (getString(vi, "", VARNEL_ATTR_SPECIFIC_DRIVER_DESCRIPTION, sizeof description, description) < 0) return 5;
    if (close(vi) != VI_SUCCESS) return 6;
    printf("%s\n", description);
    FreeLibrary(dll);
    return 0;
}
