/* A small client compiled with the public header and linked against one of
   the driver's import libraries (MinGW's .dll.a or MSVC's .lib): a simulated
   session from init to close, printing the driver revision. */
#include <stdio.h>
#include <string.h>

#include "Varnel.h"

int main(void) {
    ViSession vi = VI_NULL;
    ViChar driverRev[256] = "", instrRev[256] = "";
    ViStatus st = Varnel_InitWithOptions((ViRsrc) "TCPIP::127.0.0.1::5025::SOCKET", VI_FALSE, VI_FALSE,
                                         "Simulate=1", &vi);
    if (st < 0) return 1;
    if (Varnel_SetConstantCurrent(vi, 2.5) < 0) return 2;
    if (Varnel_revision_query(vi, driverRev, instrRev) < 0) return 3;
    if (Varnel_close(vi) != VI_SUCCESS) return 4;
    printf("revision %s\n", driverRev);
    return strncmp(driverRev, "1.0.1.0", 7) == 0 ? 0 : 5;
}
