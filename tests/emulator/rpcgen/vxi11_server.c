/* A VXI-11 server whose protocol code we did not write: rpcgen's dispatch
 * stubs and libtirpc's record and XDR code, with the procedures below as the
 * device. It serves, on one TCP port of 127.0.0.1, the core and abort
 * channels and a portmapper's GETPORT that names that same port, so that a
 * client told the port as its portmapper finds the core channel there.
 * The device answers "*IDN?" with "RPCGEN VXI-11 SERVER\n" (read back with
 * END), sets status byte bit 0x10 while a reply waits, and forgets it at
 * device_clear. Each call is noted on standard error. It prints
 * "listening PORT" when it is ready and ends itself after 60 seconds. */
#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vxi11.h"

void device_core_1(struct svc_req *, SVCXPRT *);
void device_async_1(struct svc_req *, SVCXPRT *);

static const char kIdentity[] = "RPCGEN VXI-11 SERVER\n";
static unsigned short g_port;
static int g_linked;
static char g_reply[64];
static unsigned g_replyLen;

static void Note(const char *what) {
    fprintf(stderr, "%s\n", what);
    fflush(stderr);
}

Create_LinkResp *create_link_1_svc(Create_LinkParms *p, struct svc_req *r) {
    static Create_LinkResp resp;
    (void)r;
    Note("create_link");
    memset(&resp, 0, sizeof resp);
    resp.error = strcmp(p->device, "inst0") == 0 ? 0 : 3;
    resp.lid = 1;
    resp.abortPort = g_port;
    resp.maxRecvSize = 16;  /* small: a longer write comes in fragments */
    g_linked = resp.error == 0;
    return &resp;
}

static Device_ErrorCode Check(Device_Link lid) { return g_linked && lid == 1 ? 0 : 4; }

Device_WriteResp *device_write_1_svc(Device_WriteParms *p, struct svc_req *r) {
    static Device_WriteResp resp;
    static char command[256];
    static unsigned commandLen;
    (void)r;
    Note((p->flags & 8) ? "device_write END" : "device_write");
    resp.error = Check(p->lid);
    resp.size = resp.error ? 0 : p->data.data_len;
    if (resp.error) return &resp;
    if (commandLen + p->data.data_len < sizeof command) {
        memcpy(command + commandLen, p->data.data_val, p->data.data_len);
        commandLen += p->data.data_len;
    }
    if (p->flags & 8) {
        if (commandLen == 6 && memcmp(command, "*IDN?\n", 6) == 0) {
            memcpy(g_reply, kIdentity, sizeof kIdentity - 1);
            g_replyLen = sizeof kIdentity - 1;
        }
        commandLen = 0;
    }
    return &resp;
}

Device_ReadResp *device_read_1_svc(Device_ReadParms *p, struct svc_req *r) {
    static Device_ReadResp resp;
    static char out[64];
    (void)r;
    Note("device_read");
    memset(&resp, 0, sizeof resp);
    resp.error = Check(p->lid);
    if (resp.error) return &resp;
    if (g_replyLen == 0) {
        resp.error = 15;  /* nothing to read: the device's time-out */
        return &resp;
    }
    unsigned n = g_replyLen < p->requestSize ? g_replyLen : (unsigned)p->requestSize;
    memcpy(out, g_reply, n);
    memmove(g_reply, g_reply + n, g_replyLen - n);
    g_replyLen -= n;
    resp.reason = g_replyLen == 0 ? 4 : 1;  /* END, or the request count */
    resp.data.data_len = n;
    resp.data.data_val = out;
    return &resp;
}

Device_ReadStbResp *device_readstb_1_svc(Device_GenericParms *p, struct svc_req *r) {
    static Device_ReadStbResp resp;
    (void)r;
    Note("device_readstb");
    resp.error = Check(p->lid);
    resp.stb = g_replyLen > 0 ? 0x10 : 0;
    return &resp;
}

Device_Error *device_clear_1_svc(Device_GenericParms *p, struct svc_req *r) {
    static Device_Error resp;
    (void)r;
    Note("device_clear");
    resp.error = Check(p->lid);
    if (!resp.error) g_replyLen = 0;
    return &resp;
}

Device_Error *destroy_link_1_svc(Device_Link *lid, struct svc_req *r) {
    static Device_Error resp;
    (void)r;
    Note("destroy_link");
    resp.error = Check(*lid);
    g_linked = 0;
    return &resp;
}

Device_Error *device_abort_1_svc(Device_Link *lid, struct svc_req *r) {
    static Device_Error resp;
    (void)r;
    Note("device_abort");
    resp.error = Check(*lid);
    return &resp;
}

/* What this device does not do: "operation not supported". */
static Device_Error *Unsupported(const char *what) {
    static Device_Error resp;
    Note(what);
    resp.error = 8;
    return &resp;
}
Device_Error *device_trigger_1_svc(Device_GenericParms *p, struct svc_req *r) { (void)p; (void)r; return Unsupported("device_trigger"); }
Device_Error *device_remote_1_svc(Device_GenericParms *p, struct svc_req *r) { (void)p; (void)r; return Unsupported("device_remote"); }
Device_Error *device_local_1_svc(Device_GenericParms *p, struct svc_req *r) { (void)p; (void)r; return Unsupported("device_local"); }
Device_Error *device_lock_1_svc(Device_LockParms *p, struct svc_req *r) { (void)p; (void)r; return Unsupported("device_lock"); }
Device_Error *device_unlock_1_svc(Device_Link *p, struct svc_req *r) { (void)p; (void)r; return Unsupported("device_unlock"); }
Device_Error *device_enable_srq_1_svc(Device_EnableSrqParms *p, struct svc_req *r) { (void)p; (void)r; return Unsupported("device_enable_srq"); }
Device_Error *create_intr_chan_1_svc(Device_RemoteFunc *p, struct svc_req *r) { (void)p; (void)r; return Unsupported("create_intr_chan"); }
Device_Error *destroy_intr_chan_1_svc(void *p, struct svc_req *r) { (void)p; (void)r; return Unsupported("destroy_intr_chan"); }
Device_DocmdResp *device_docmd_1_svc(Device_DocmdParms *p, struct svc_req *r) {
    static Device_DocmdResp resp;
    (void)p;
    (void)r;
    Note("device_docmd");
    resp.error = 8;
    return &resp;
}

void *device_intr_srq_1_svc(Device_SrqParms *p, struct svc_req *r) {
    (void)p;
    (void)r;
    return NULL;
}

/* The portmapper: GETPORT of the core channel over TCP names our port. */
static void Portmapper(struct svc_req *r, SVCXPRT *x) {
    if (r->rq_proc != PMAPPROC_GETPORT) {
        svcerr_noproc(x);
        return;
    }
    struct pmap m;
    memset(&m, 0, sizeof m);
    if (!svc_getargs(x, (xdrproc_t)xdr_pmap, (caddr_t)&m)) {
        svcerr_decode(x);
        return;
    }
    u_long port = (m.pm_prog == DEVICE_CORE && m.pm_vers == DEVICE_CORE_VERSION && m.pm_prot == IPPROTO_TCP) ? g_port : 0;
    Note("portmapper GETPORT");
    svc_sendreply(x, (xdrproc_t)xdr_u_long, (caddr_t)&port);
}

int main(void) {
    alarm(60);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (struct sockaddr *)&a, &len) != 0)
        return 1;
    g_port = ntohs(a.sin_port);
    if (listen(fd, 4) != 0) return 1;
    SVCXPRT *x = svctcp_create(fd, 0, 0);
    /* Protocol 0: served here, not registered with the system's rpcbind. */
    if (x == NULL || !svc_register(x, DEVICE_CORE, DEVICE_CORE_VERSION, device_core_1, 0) ||
        !svc_register(x, DEVICE_ASYNC, DEVICE_ASYNC_VERSION, device_async_1, 0) ||
        !svc_register(x, PMAPPROG, PMAPVERS, Portmapper, 0))
        return 1;
    printf("listening %u\n", g_port);
    fflush(stdout);
    svc_run();
    return 1;
}
