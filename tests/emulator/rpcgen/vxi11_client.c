/* A VXI-11 client we did not write the protocol code of: the stubs and XDR
 * routines that rpcgen generates from vxi11.x, over libtirpc, talking to the
 * emulator's core channel (its port is the argument) and to the abort
 * channel that create_link names. Prints what fails; exits 0 when all holds. */
#include <arpa/inet.h>
#include <pthread.h>
#include <rpc/rpc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "vxi11.h"

/* Counts failed checks; main exits 1 when any failed, and CHECK never stops the run, so later
   steps still execute after a failure. */
static int failures;

/* The do/while(0) wrapper makes the macro a single statement, so it is safe after an unbraced if. */
#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            ++failures;                                                  \
            fprintf(stderr, "line %d: failed: %s\n", __LINE__, #cond); \
        }                                                                \
    } while (0)

static CLIENT* Connect(unsigned short port, unsigned long program) {
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    int sock = RPC_ANYSOCK;
    return clnttcp_create(&a, program, 1, &sock, 0, 0);
}

/* Monotonic clock, so the elapsed-time checks below are unaffected by changes to the wall clock. */
static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Sends the whole text in one device_write marked END with a 1000 ms time-out; returns -1 when no
   RPC reply came, otherwise the device's error code, and a success must report every byte written. */
static Device_ErrorCode Write(CLIENT* c, Device_Link lid, const char* text) {
    Device_WriteParms p;
    memset(&p, 0, sizeof p);
    p.lid = lid;
    p.io_timeout = 1000;
    p.flags = 8; /* END */
    p.data.data_len = (u_int)strlen(text);
    p.data.data_val = (char*)text;
    Device_WriteResp* r = device_write_1(&p, c);
    if (!r) return -1;
    CHECK(r->error != 0 || r->size == strlen(text));
    return r->error;
}

/* Reads one whole reply in pieces of at most size bytes; its error code. */
static Device_ErrorCode Read(CLIENT* c, Device_Link lid, u_long size, u_long timeoutMs, char* out, size_t cap) {
    /* Returns -1 when the call gets no reply, -2 when the reply would not fit in out, -3 when no
       END arrives within 64 pieces, otherwise the device's error code. */
    size_t used = 0;
    out[0] = '\0';
    for (int piece = 0; piece < 64; ++piece) {
        Device_ReadParms p;
        memset(&p, 0, sizeof p);
        p.lid = lid;
        p.requestSize = size;
        p.io_timeout = timeoutMs;
        Device_ReadResp* r = device_read_1(&p, c);
        if (!r) return -1;
        /* The fields are copied out because clnt_freeres below releases the response before they
           are used. */
        Device_ErrorCode error = r->error;
        const u_int len = r->data.data_len;
        const long reason = r->reason;
        if (!error) {
            CHECK(len <= size);
            /* One byte is kept for the terminator: with cap 256, used 250 and len 6, 256 >= 256
               gives -2. */
            if (used + len >= cap) error = -2;
            else memcpy(out + used, r->data.data_val, len);
        }
        clnt_freeres(c, (xdrproc_t)xdr_Device_ReadResp, (caddr_t)r); /* the data the stub allocated */
        if (error) return error;
        used += len;
        out[used] = '\0';
        if (reason & 4) return 0; /* END: the reply is whole */
        /* Without END the server may only stop at the request count, so the piece must be exactly
           size bytes. */
        CHECK(reason == 1 && len == size);
    }
    return -3;
}

/* Shared with the abort thread; main reads error only after pthread_join, which orders the
   accesses. */
struct AbortJob {
    unsigned short port;
    Device_Link lid;
    Device_ErrorCode error;
};

/* Waits 200 ms so main is already blocked in its long read, then sends device_abort on a separate
   abort-channel connection; error stays -1 if connecting or the call fails. */
static void* AbortLater(void* arg) {
    struct AbortJob* job = arg;
    usleep(200 * 1000);
    CLIENT* a = Connect(job->port, DEVICE_ASYNC);
    job->error = -1;
    if (a) {
        Device_Error* e = device_abort_1(&job->lid, a);
        if (e) job->error = e->error;
        clnt_destroy(a);
    }
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vxi11_client CORE-PORT\n");
        return 2;
    }
    CLIENT* c = Connect((unsigned short)atoi(argv[1]), DEVICE_CORE);
    if (!c) {
        clnt_pcreateerror("core channel");
        return 1;
    }
    Create_LinkParms cp;
    memset(&cp, 0, sizeof cp);
    cp.device = "inst0";
    Create_LinkResp* link = create_link_1(&cp, c);
    if (!link || link->error) {
        fprintf(stderr, "create_link failed\n");
        return 1;
    }
    const Device_Link lid = link->lid;
    const unsigned short abortPort = link->abortPort;
    /* The emulator must accept writes of at least 1024 bytes. */
    CHECK(link->maxRecvSize >= 1024);

    char reply[256];
    CHECK(Write(c, lid, "*IDN?\n") == 0);
    /* A request size of 5 forces several pieces: the 17-byte identity comes back as 5, 5, 5 and 2
       bytes, only the last with END. */
    CHECK(Read(c, lid, 5, 1000, reply, sizeof reply) == 0);
    CHECK(strcmp(reply, "QVX M1 LOAD 1.05\n") == 0);

    /* Three commands in one write; the reply read back is parsed as a number expected near 2. */
    CHECK(Write(c, lid, "CC 2\nSW 1\nMCFR\n") == 0);
    CHECK(Read(c, lid, 100, 1000, reply, sizeof reply) == 0);
    CHECK(atof(reply) > 1.99 && atof(reply) < 2.01);

    Device_GenericParms g;
    memset(&g, 0, sizeof g);
    g.lid = lid;
    g.io_timeout = 1000;
    /* A pending reply sets status bit 16; device_clear discards it, so the second readstb must
       show the bit cleared. */
    CHECK(Write(c, lid, "*IDN?\n") == 0);
    Device_ReadStbResp* stb = device_readstb_1(&g, c);
    CHECK(stb && stb->error == 0 && (stb->stb & 16));
    Device_Error* e = device_clear_1(&g, c);
    CHECK(e && e->error == 0);
    stb = device_readstb_1(&g, c);
    CHECK(stb && stb->error == 0 && !(stb->stb & 16));
    e = device_trigger_1(&g, c);
    CHECK(e && e->error == 0);

    Device_LockParms lp;
    memset(&lp, 0, sizeof lp);
    lp.lid = lid;
    e = device_lock_1(&lp, c);
    CHECK(e && e->error == 0);
    Device_Link unlockLid = lid;
    e = device_unlock_1(&unlockLid, c);
    CHECK(e && e->error == 0);
    e = device_unlock_1(&unlockLid, c);
    /* Lock then unlock succeed; unlocking again must fail with 12. */
    CHECK(e && e->error == 12); /* no lock held */

    double t0 = Now();
    /* Nothing is pending, so the read waits out its 150 ms time-out and returns 15; 0.14 s leaves
       slack for timer rounding. */
    CHECK(Read(c, lid, 100, 150, reply, sizeof reply) == 15);
    CHECK(Now() - t0 >= 0.14);

    /* A read that would wait ten seconds ends at device_abort. */
    struct AbortJob job = {abortPort, lid, -1};
    pthread_t thread;
    pthread_create(&thread, NULL, AbortLater, &job);
    t0 = Now();
    /* The abort must end this read with 23 long before its 10-second time-out. */
    CHECK(Read(c, lid, 100, 10000, reply, sizeof reply) == 23);
    CHECK(Now() - t0 < 5);
    pthread_join(thread, NULL);
    CHECK(job.error == 0);

    Device_Link destroyLid = lid;
    e = destroy_link_1(&destroyLid, c);
    CHECK(e && e->error == 0);
    /* After destroy_link the old lid is rejected with 4. */
    CHECK(Write(c, lid, "*IDN?\n") == 4); /* invalid link */
    clnt_destroy(c);
    if (failures == 0) printf("all held\n");
    return failures == 0 ? 0 : 1;
}
