// The attribute table of socket and resource manager sessions, locks and
// events: what our library answers, rule by rule.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VisaTestSupport.h"

using namespace std::chrono_literals;
using varnel::test::FakeInstrument;
using varnel::test::VisaFixture;

namespace {

// --- attribute table -----------------------------------------------------------

enum class Kind { U8, U16, U32, U64, Bool, Text };

// One row of an attribute table: how to read the attribute, what it must hold on a fresh session,
// and, for writable ones, one value to accept and one to refuse.
struct AttrCase {
    const char* name;
    ViAttr attr;
    Kind kind;
    // For every kind but Text this is compared with the value read, and it is written back after
    // the good value to restore the row; read-only rows also write it, expecting a refusal.
    unsigned long long def;  // the default (numbers)
    const char* text;        // the default (texts); "<P>" is the fake's port
    bool writable;
    // For read-only rows these stay 0 and are never used; for writable rows the good value must
    // read back exactly as written.
    unsigned long long good, bad;  // a value it takes; one it refuses (writable only; kAny: takes all)
};

// All bits set: a bad value of kAny means the attribute accepts every value, so no refusal is
// tried.
constexpr unsigned long long kAny = ~0ull;

// Session rows; TCPIP_PORT keeps 0 as its default because CheckTable compares it with the fake's
// port instead, and every writable row is numeric, so its read-back is checked through n.
const AttrCase kSessionAttrs[] = {
    {"RSRC_NAME", VI_ATTR_RSRC_NAME, Kind::Text, 0, "TCPIP0::127.0.0.1::<P>::SOCKET", false, 0, 0},
    {"RSRC_CLASS", VI_ATTR_RSRC_CLASS, Kind::Text, 0, "SOCKET", false, 0, 0},
    {"RSRC_MANF_NAME", VI_ATTR_RSRC_MANF_NAME, Kind::Text, 0, "Varnel", false, 0, 0},
    {"RSRC_MANF_ID", VI_ATTR_RSRC_MANF_ID, Kind::U16, 0x3FFF, nullptr, false, 0, 0},
    {"RSRC_SPEC_VERSION", VI_ATTR_RSRC_SPEC_VERSION, Kind::U32, VI_SPEC_VERSION, nullptr, false, 0, 0},
    {"RSRC_IMPL_VERSION", VI_ATTR_RSRC_IMPL_VERSION, Kind::U32, 0x00100000, nullptr, false, 0, 0},
    {"RSRC_LOCK_STATE", VI_ATTR_RSRC_LOCK_STATE, Kind::U32, VI_NO_LOCK, nullptr, false, 0, 0},
    {"INTF_TYPE", VI_ATTR_INTF_TYPE, Kind::U16, VI_INTF_TCPIP, nullptr, false, 0, 0},
    {"INTF_NUM", VI_ATTR_INTF_NUM, Kind::U16, 0, nullptr, false, 0, 0},
    {"INTF_INST_NAME", VI_ATTR_INTF_INST_NAME, Kind::Text, 0, "TCPIP0 (TCP/IP sockets)", false, 0, 0},
    {"TMO_VALUE", VI_ATTR_TMO_VALUE, Kind::U32, 2000, nullptr, true, 250, 0x100000000ull},
    {"TERMCHAR", VI_ATTR_TERMCHAR, Kind::U8, '\n', nullptr, true, ';', 256},
    {"TERMCHAR_EN", VI_ATTR_TERMCHAR_EN, Kind::Bool, VI_FALSE, nullptr, true, VI_TRUE, 2},
    {"SEND_END_EN", VI_ATTR_SEND_END_EN, Kind::Bool, VI_TRUE, nullptr, true, VI_FALSE, 2},
    {"SUPPRESS_END_EN", VI_ATTR_SUPPRESS_END_EN, Kind::Bool, VI_FALSE, nullptr, true, VI_TRUE, 7},
    {"IO_PROT", VI_ATTR_IO_PROT, Kind::U16, VI_PROT_NORMAL, nullptr, true, VI_PROT_4882_STRS, VI_PROT_HS488},
    {"FILE_APPEND_EN", VI_ATTR_FILE_APPEND_EN, Kind::Bool, VI_FALSE, nullptr, true, VI_TRUE, 2},
    {"RD_BUF_OPER_MODE", VI_ATTR_RD_BUF_OPER_MODE, Kind::U16, VI_FLUSH_DISABLE, nullptr, true, VI_FLUSH_ON_ACCESS, VI_FLUSH_WHEN_FULL},
    {"WR_BUF_OPER_MODE", VI_ATTR_WR_BUF_OPER_MODE, Kind::U16, VI_FLUSH_WHEN_FULL, nullptr, true, VI_FLUSH_ON_ACCESS, VI_FLUSH_DISABLE},
    {"RD_BUF_SIZE", VI_ATTR_RD_BUF_SIZE, Kind::U32, 4096, nullptr, false, 0, 0},
    {"WR_BUF_SIZE", VI_ATTR_WR_BUF_SIZE, Kind::U32, 4096, nullptr, false, 0, 0},
    {"DMA_ALLOW_EN", VI_ATTR_DMA_ALLOW_EN, Kind::Bool, VI_FALSE, nullptr, true, VI_TRUE, 3},
    {"TCPIP_ADDR", VI_ATTR_TCPIP_ADDR, Kind::Text, 0, "127.0.0.1", false, 0, 0},
    {"TCPIP_HOSTNAME", VI_ATTR_TCPIP_HOSTNAME, Kind::Text, 0, "", false, 0, 0},
    {"TCPIP_PORT", VI_ATTR_TCPIP_PORT, Kind::U16, 0, nullptr, false, 0, 0},  // the port: checked below
    {"TCPIP_NODELAY", VI_ATTR_TCPIP_NODELAY, Kind::Bool, VI_TRUE, nullptr, true, VI_FALSE, 2},
    {"TCPIP_KEEPALIVE", VI_ATTR_TCPIP_KEEPALIVE, Kind::Bool, VI_FALSE, nullptr, true, VI_TRUE, 2},
    {"MAX_QUEUE_LENGTH", VI_ATTR_MAX_QUEUE_LENGTH, Kind::U32, 50, nullptr, true, 10, 0},
    {"USER_DATA_32", VI_ATTR_USER_DATA_32, Kind::U32, 0, nullptr, true, 0xCAFE, 0x100000000ull},
    {"USER_DATA_64", VI_ATTR_USER_DATA_64, Kind::U64, 0, nullptr, true, 0xBEEF, kAny},
};

// The manager answers only these rows; its missing TMO_VALUE is checked separately in
// ResourceManagerDefaultsAccessAndValues.
const AttrCase kManagerAttrs[] = {
    {"RSRC_MANF_NAME", VI_ATTR_RSRC_MANF_NAME, Kind::Text, 0, "Varnel", false, 0, 0},
    {"RSRC_MANF_ID", VI_ATTR_RSRC_MANF_ID, Kind::U16, 0x3FFF, nullptr, false, 0, 0},
    {"RSRC_SPEC_VERSION", VI_ATTR_RSRC_SPEC_VERSION, Kind::U32, VI_SPEC_VERSION, nullptr, false, 0, 0},
    {"RSRC_IMPL_VERSION", VI_ATTR_RSRC_IMPL_VERSION, Kind::U32, 0x00100000, nullptr, false, 0, 0},
    {"RSRC_LOCK_STATE", VI_ATTR_RSRC_LOCK_STATE, Kind::U32, VI_NO_LOCK, nullptr, false, 0, 0},
    {"MAX_QUEUE_LENGTH", VI_ATTR_MAX_QUEUE_LENGTH, Kind::U32, 50, nullptr, true, 5, 0},
    {"USER_DATA_64", VI_ATTR_USER_DATA_64, Kind::U64, 0, nullptr, true, 42, kAny},
};

// Reads an attribute of any kind as a number or a text.
ViStatus Get(ViObject vi, const AttrCase& c, unsigned long long& n, std::string& text) {
    // viGetAttribute writes whatever size the attribute has into this one buffer, and the row's
    // kind picks which member to decode; text gets 256 bytes.
    union {
        ViUInt8 u8;
        ViUInt16 u16;
        ViUInt32 u32;
        ViUInt64 u64;
        char text[256];
    } v;
    // The 0xA5 fill means bytes the call leaves unwritten show up as a pattern and cannot pass for
    // a zero default by chance.
    std::memset(&v, 0xA5, sizeof v);
    // The value is decoded whatever the status is; callers check the status themselves.
    const ViStatus st = viGetAttribute(vi, c.attr, &v);
    switch (c.kind) {
        case Kind::U8: n = v.u8; break;
        case Kind::U16:
        // ViBoolean is a 16-bit type in VISA, so booleans are read through the u16 member.
        case Kind::Bool: n = v.u16; break;
        case Kind::U32: n = v.u32; break;
        case Kind::U64: n = v.u64; break;
        // strnlen stops at 256, so an unterminated buffer gives 256 characters instead of reading
        // past the union.
        case Kind::Text: text.assign(v.text, strnlen(v.text, sizeof v.text)); break;
    }
    return st;
}

// For each row: read and compare the default; for read-only rows expect a write to be refused; for
// writable rows try the bad value, check nothing changed, set the good value, read it back, then
// restore the default so the row leaves the session as it found it.
void CheckTable(ViObject vi, const AttrCase* rows, std::size_t count, const std::string& port) {
    for (std::size_t i = 0; i < count; ++i) {
        const AttrCase& c = rows[i];
        // Failures are tagged with the attribute name, since all rows run inside one test.
        SCOPED_TRACE(c.name);
        unsigned long long n = 0;
        std::string text;
        ASSERT_EQ(Get(vi, c, n, text), VI_SUCCESS);
        if (c.kind == Kind::Text) {
            std::string want = c.text;
            const std::size_t at = want.find("<P>");
            if (at != std::string::npos) want.replace(at, 3, port);
            EXPECT_EQ(text, want);
        } else if (c.attr == VI_ATTR_TCPIP_PORT) {
            EXPECT_EQ(std::to_string(n), port);
        } else {
            EXPECT_EQ(n, c.def);
        }
        if (!c.writable) {
            // Writing the attribute's own default makes the refusal depend on access alone, not on
            // the value.
            EXPECT_EQ(viSetAttribute(vi, c.attr, c.def), VI_ERROR_ATTR_READONLY);
            continue;
        }
        // A bad value is sent only if ViAttrState can carry it: 0x100000000 for TMO_VALUE is
        // skipped where ViAttrState is 32 bits wide, because it would be cut down to 0.
        if (c.bad != kAny && c.bad <= static_cast<ViAttrState>(-1)) {
            EXPECT_EQ(viSetAttribute(vi, c.attr, static_cast<ViAttrState>(c.bad)), VI_ERROR_NSUP_ATTR_STATE);
        }
        ASSERT_EQ(Get(vi, c, n, text), VI_SUCCESS);
        // n comes from the read just above, so this confirms the refused write left the default in
        // place.
        EXPECT_EQ(n, c.def) << "a refused value changes nothing";
        EXPECT_EQ(viSetAttribute(vi, c.attr, static_cast<ViAttrState>(c.good)), VI_SUCCESS);
        ASSERT_EQ(Get(vi, c, n, text), VI_SUCCESS);
        EXPECT_EQ(n, c.good);
        // Restoring the default keeps later rows and checks seeing the session as opened.
        EXPECT_EQ(viSetAttribute(vi, c.attr, static_cast<ViAttrState>(c.def)), VI_SUCCESS);
    }
}

using AttributeTable = VisaFixture;

TEST_F(AttributeTable, SessionDefaultsAccessAndValues) {
    CheckTable(vi, kSessionAttrs, std::size(kSessionAttrs), std::to_string(fake.port()));
    // The session reports the resource manager that opened it.
    ViSession owner = VI_NULL;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RM_SESSION, &owner), VI_SUCCESS);
    EXPECT_EQ(owner, rm);
}

TEST_F(AttributeTable, ResourceManagerDefaultsAccessAndValues) {
    // No manager row holds the <P> marker, so no port is given.
    CheckTable(rm, kManagerAttrs, std::size(kManagerAttrs), "");
    ViUInt32 tmo = 0;
    // Timeouts belong to sessions; the manager must report TMO_VALUE as unsupported rather than a
    // value.
    EXPECT_EQ(viGetAttribute(rm, VI_ATTR_TMO_VALUE, &tmo), VI_ERROR_NSUP_ATTR);
}

// The socket of the session: the one descriptor of this process connected
// to the fake's port.
int SessionSocket(std::uint16_t port) {
    // -1 means no match so far, -2 means more than one; either fails the caller's ASSERT_GE.
    int found = -1;
    // Descriptors below 1024 are probed; getpeername fails on closed descriptors and on ones that
    // are not connected sockets, so only connected peers count.
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            found = found == -1 ? fd : -2;
    }
    return found;
}

TEST_F(AttributeTable, NoDelayAndKeepAliveReachTheSocket) {
    const int fd = SessionSocket(fake.port());
    ASSERT_GE(fd, 0) << "exactly one connection to the fake";
    // Reads one integer socket option and reports whether it is nonzero.
    const auto option = [fd](int level, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        getsockopt(fd, level, name, &v, &len);
        return v != 0;
    };
    // Fresh session: Nagle off and keepalive off, as in the table's TCPIP_NODELAY and
    // TCPIP_KEEPALIVE defaults.
    EXPECT_TRUE(option(IPPROTO_TCP, TCP_NODELAY));
    EXPECT_FALSE(option(SOL_SOCKET, SO_KEEPALIVE));
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TCPIP_NODELAY, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE), VI_SUCCESS);
    // The attribute writes must reach the kernel socket itself, not just the stored value.
    EXPECT_FALSE(option(IPPROTO_TCP, TCP_NODELAY));
    EXPECT_TRUE(option(SOL_SOCKET, SO_KEEPALIVE));
    // The session still works with Nagle's algorithm on.
    fake.reply("Q", "1\n");
    EnableTermChar();
    ViInt32 v = 0;
    // %ld scans into a ViInt32, as VISA's formatted I/O defines it.
    EXPECT_EQ(viQueryf(vi, "Q\n", "%ld", &v), VI_SUCCESS);
    EXPECT_EQ(v, 1);
}

// --- locks -----------------------------------------------------------------------

enum class Op { Lock, Unlock, Write, SetTmo, GetTmo, State };

// One scripted call made by one of two sessions on the same resource, with the status and key or
// state it must give.
struct LockStep {
    char who;  // 'a' or 'b': two sessions on one resource
    Op op;
    // Used only by Lock; 0 elsewhere.
    ViAccessMode type;
    // Lock wait in milliseconds; 0 means refuse at once rather than wait.
    ViUInt32 timeout;
    const char* key;  // requested key of a shared lock (nullptr: none)
    ViStatus expected;
    // For Lock, the key the call must write back; for State, one of "none", "exclusive" or
    // "shared".
    const char* keyOut;  // the access key given back, or the lock state for State
};

// Exclusive rules: b is shut out of I/O and locking while a holds the lock, but may still use its
// own timeout; a second lock by a nests, so a needs two unlocks, and a third unlock finds no lock.
const LockStep kExclusive[] = {
    {'a', Op::Lock, VI_EXCLUSIVE_LOCK, 0, nullptr, VI_SUCCESS, nullptr},
    {'a', Op::State, 0, 0, nullptr, VI_SUCCESS, "exclusive"},
    {'b', Op::Write, 0, 0, nullptr, VI_ERROR_RSRC_LOCKED, nullptr},
    {'b', Op::SetTmo, 0, 0, nullptr, VI_SUCCESS, nullptr},  // a local attribute
    {'b', Op::GetTmo, 0, 0, nullptr, VI_SUCCESS, nullptr},
    {'b', Op::Lock, VI_EXCLUSIVE_LOCK, 0, nullptr, VI_ERROR_RSRC_LOCKED, nullptr},
    {'b', Op::Lock, VI_EXCLUSIVE_LOCK, 100, nullptr, VI_ERROR_TMO, nullptr},
    {'b', Op::Lock, VI_SHARED_LOCK, 0, nullptr, VI_ERROR_RSRC_LOCKED, nullptr},
    {'b', Op::Unlock, 0, 0, nullptr, VI_ERROR_SESN_NLOCKED, nullptr},
    {'a', Op::Write, 0, 0, nullptr, VI_SUCCESS, nullptr},
    {'a', Op::Lock, VI_EXCLUSIVE_LOCK, 0, nullptr, VI_SUCCESS_NESTED_EXCLUSIVE, nullptr},
    {'a', Op::Unlock, 0, 0, nullptr, VI_SUCCESS_NESTED_EXCLUSIVE, nullptr},
    {'b', Op::Write, 0, 0, nullptr, VI_ERROR_RSRC_LOCKED, nullptr},
    {'a', Op::Unlock, 0, 0, nullptr, VI_SUCCESS, nullptr},
    {'a', Op::Unlock, 0, 0, nullptr, VI_ERROR_SESN_NLOCKED, nullptr},
    {'b', Op::Write, 0, 0, nullptr, VI_SUCCESS, nullptr},
    {'b', Op::State, 0, 0, nullptr, VI_SUCCESS, "none"},
};

// Shared rules: only callers giving the holder's key share the lock, a repeat lock nests and
// returns the key, and a holder taking an exclusive lock on top shuts out the other holders until
// that one unlock.
const LockStep kShared[] = {
    {'a', Op::Lock, VI_SHARED_LOCK, 0, "bench-1", VI_SUCCESS, "bench-1"},
    {'a', Op::State, 0, 0, nullptr, VI_SUCCESS, "shared"},
    {'b', Op::Write, 0, 0, nullptr, VI_ERROR_RSRC_LOCKED, nullptr},
    {'b', Op::Lock, VI_SHARED_LOCK, 0, "other", VI_ERROR_RSRC_LOCKED, nullptr},
    {'b', Op::Lock, VI_SHARED_LOCK, 0, "bench-1", VI_SUCCESS, "bench-1"},
    {'b', Op::Write, 0, 0, nullptr, VI_SUCCESS, nullptr},
    {'b', Op::Lock, VI_SHARED_LOCK, 0, nullptr, VI_SUCCESS_NESTED_SHARED, "bench-1"},
    {'b', Op::Lock, VI_SHARED_LOCK, 0, "other", VI_ERROR_INV_ACCESS_KEY, nullptr},
    // A holder of the shared lock may take an exclusive one, which shuts
    // out the other holders until it is released.
    {'a', Op::Lock, VI_EXCLUSIVE_LOCK, 0, nullptr, VI_SUCCESS, nullptr},
    {'b', Op::Write, 0, 0, nullptr, VI_ERROR_RSRC_LOCKED, nullptr},
    {'a', Op::Unlock, 0, 0, nullptr, VI_SUCCESS_NESTED_SHARED, nullptr},
    {'b', Op::Write, 0, 0, nullptr, VI_SUCCESS, nullptr},
    {'b', Op::Unlock, 0, 0, nullptr, VI_SUCCESS_NESTED_SHARED, nullptr},
    {'b', Op::Unlock, 0, 0, nullptr, VI_SUCCESS, nullptr},
    {'b', Op::Write, 0, 0, nullptr, VI_ERROR_RSRC_LOCKED, nullptr},
    // Without a part in the shared lock, no exclusive one.
    {'b', Op::Lock, VI_EXCLUSIVE_LOCK, 0, nullptr, VI_ERROR_RSRC_LOCKED, nullptr},
    {'a', Op::Unlock, 0, 0, nullptr, VI_SUCCESS, nullptr},
    // Refused requests.
    {'a', Op::Lock, 3, 0, nullptr, VI_ERROR_INV_LOCK_TYPE, nullptr},
    {'a', Op::Lock, VI_NO_LOCK, 0, nullptr, VI_ERROR_INV_LOCK_TYPE, nullptr},
    {'a', Op::Lock, VI_SHARED_LOCK, 0, "a key", VI_ERROR_INV_ACCESS_KEY, nullptr},
    {'b', Op::Write, 0, 0, nullptr, VI_SUCCESS, nullptr},
};

// Fixture with a second session b on the fixture's resource, so lock steps can play vi against b.
struct TwoSessions : VisaFixture {
    ViSession b = VI_NULL;
    void SetUp() override {
        VisaFixture::SetUp();
        // b opens without a lock so every lock in the scripts comes from the steps.
        ASSERT_EQ(viOpen(rm, fake.resource().c_str(), VI_NO_LOCK, 2000, &b), VI_SUCCESS);
    }
    void Run(const LockStep* steps, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const LockStep& s = steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            // 'a' uses the fixture's own session; any other letter uses b.
            const ViSession who = s.who == 'a' ? vi : b;
            // Prefilled so a Lock step expecting a key fails when the call writes none.
            char key[256] = "untouched";
            // Starts as an error, so an op the switch does not handle cannot pass as success.
            ViStatus st = VI_ERROR_SYSTEM_ERROR;
            ViUInt32 tmo = 0;
            ViAccessMode state = 99;
            switch (s.op) {
                case Op::Lock: st = viLock(who, s.type, s.timeout, s.key, key); break;
                case Op::Unlock: st = viUnlock(who); break;
                case Op::Write: st = viPrintf(who, "W\n"); break;
                case Op::SetTmo: st = viSetAttribute(who, VI_ATTR_TMO_VALUE, 1500); break;
                case Op::GetTmo: st = viGetAttribute(who, VI_ATTR_TMO_VALUE, &tmo); break;
                case Op::State: st = viGetAttribute(who, VI_ATTR_RSRC_LOCK_STATE, &state); break;
            }
            EXPECT_EQ(st, s.expected);
            if (s.op == Op::State) {
                // The numeric lock state is turned into the three names the script uses.
                EXPECT_STREQ(state == VI_NO_LOCK ? "none" : state == VI_EXCLUSIVE_LOCK ? "exclusive" : "shared", s.keyOut);
            } else if (s.keyOut != nullptr) {
                EXPECT_STREQ(key, s.keyOut);
            }
        }
    }
};

TEST_F(TwoSessions, ExclusiveLockRules) { Run(kExclusive, std::size(kExclusive)); }

TEST_F(TwoSessions, SharedLockRules) { Run(kShared, std::size(kShared)); }

TEST_F(TwoSessions, GeneratedKeyIsSharedAndCloseReleases) {
    char key[256] = "";
    // With no key requested, the library makes one; it must be non-empty so others can join with
    // it.
    ASSERT_EQ(viLock(vi, VI_SHARED_LOCK, 0, nullptr, key), VI_SUCCESS);
    EXPECT_GT(std::strlen(key), 0u);
    char same[256] = "";
    // b joins the shared lock by passing the generated key and gets the same key back.
    EXPECT_EQ(viLock(b, VI_SHARED_LOCK, 0, key, same), VI_SUCCESS);
    EXPECT_STREQ(same, key);
    EXPECT_EQ(viUnlock(b), VI_SUCCESS);
    // vi, still holding the shared lock, stacks an exclusive lock before closing.
    ASSERT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    // Closing the holder releases every lock it had.
    ASSERT_EQ(viClose(vi), VI_SUCCESS);
    // The handle no longer names a session after viClose.
    vi = VI_NULL;
    // Both of vi's locks went with its close, so b can write and lock exclusively.
    EXPECT_EQ(viPrintf(b, "W\n"), VI_SUCCESS);
    EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
}

// b's lock request must wait for vi's release rather than fail: the helper thread unlocks after
// 100 ms, well inside b's 5000 ms wait.
TEST_F(TwoSessions, LockTimeOutWaitsForTheRelease) {
    ASSERT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 0, nullptr, nullptr), VI_SUCCESS);
    std::thread release([this] {
        std::this_thread::sleep_for(100ms);
        viUnlock(vi);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, 5000, nullptr, nullptr), VI_SUCCESS);
    // Finishing under 4 s shows b woke on the release, not on its own timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // Joined before the last check so vi's unlock has finished.
    release.join();
    // b now holds the exclusive lock, so vi is shut out.
    EXPECT_EQ(viPrintf(vi, "W\n"), VI_ERROR_RSRC_LOCKED);
}

TEST_F(TwoSessions, OpenWithALockMode) {
    ViSession c = VI_NULL;
    // Opening with a lock mode takes the lock as part of the open, shutting out the fixture's
    // session.
    ASSERT_EQ(viOpen(rm, fake.resource().c_str(), VI_EXCLUSIVE_LOCK, 2000, &c), VI_SUCCESS);
    EXPECT_EQ(viPrintf(vi, "W\n"), VI_ERROR_RSRC_LOCKED);
    // 77 is overwritten on failure; the check below needs the open to set VI_NULL when it times
    // out after 100 ms.
    ViSession d = 77;
    EXPECT_EQ(viOpen(rm, fake.resource().c_str(), VI_EXCLUSIVE_LOCK, 100, &d), VI_ERROR_TMO);
    EXPECT_EQ(d, VI_NULL);
    EXPECT_EQ(viUnlock(c), VI_SUCCESS);
    // After c's release d opens with a shared lock; c has no part in it, so c is refused while d
    // writes.
    ASSERT_EQ(viOpen(rm, fake.resource().c_str(), VI_SHARED_LOCK, 2000, &d), VI_SUCCESS);
    EXPECT_EQ(viPrintf(c, "W\n"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viPrintf(d, "W\n"), VI_SUCCESS);
}

// --- events ---------------------------------------------------------------------

enum class Ev { Enable, Disable, Discard, Wait, Install, Uninstall };

// One event call on a session and on the manager, with the status both must return.
struct EventCase {
    Ev call;
    ViEventType type;
    ViUInt16 mechanism;
    ViStatus expected;
};

// Does nothing; it only gives the install and uninstall calls a valid handler.
ViStatus Handler(ViSession, ViEventType, ViEvent, ViAddr) { return VI_SUCCESS; }

// Disabling or discarding all events succeeds with the already-disabled and queue-empty codes, a
// bad mechanism or event type is refused, and waiting, enabling or installing for any listed type
// fails.
const EventCase kEvents[] = {
    {Ev::Disable, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH, VI_SUCCESS_EVENT_DIS},
    {Ev::Disable, VI_ALL_ENABLED_EVENTS, VI_QUEUE, VI_SUCCESS_EVENT_DIS},
    {Ev::Discard, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH, VI_SUCCESS_QUEUE_EMPTY},
    {Ev::Discard, VI_ALL_ENABLED_EVENTS, VI_QUEUE | VI_SUSPEND_HNDLR, VI_SUCCESS_QUEUE_EMPTY},
    {Ev::Disable, VI_ALL_ENABLED_EVENTS, 0, VI_ERROR_INV_MECH},
    {Ev::Discard, VI_ALL_ENABLED_EVENTS, 8, VI_ERROR_INV_MECH},
    {Ev::Disable, VI_EVENT_SERVICE_REQ, VI_ALL_MECH, VI_ERROR_INV_EVENT},
    {Ev::Disable, 0x1234, VI_ALL_MECH, VI_ERROR_INV_EVENT},
    {Ev::Wait, VI_ALL_ENABLED_EVENTS, 0, VI_ERROR_NENABLED},
    {Ev::Wait, VI_EVENT_SERVICE_REQ, 0, VI_ERROR_NENABLED},
    {Ev::Wait, VI_EVENT_IO_COMPLETION, 0, VI_ERROR_NENABLED},
    {Ev::Wait, 0x1234, 0, VI_ERROR_INV_EVENT},
    {Ev::Enable, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_ERROR_INV_EVENT},
    {Ev::Enable, VI_EVENT_IO_COMPLETION, VI_HNDLR, VI_ERROR_INV_EVENT},
    {Ev::Enable, VI_ALL_ENABLED_EVENTS, VI_QUEUE, VI_ERROR_INV_EVENT},
    {Ev::Enable, VI_EVENT_SERVICE_REQ, VI_HNDLR | VI_SUSPEND_HNDLR, VI_ERROR_INV_MECH},
    {Ev::Install, VI_EVENT_SERVICE_REQ, 0, VI_ERROR_INV_EVENT},
    {Ev::Uninstall, VI_EVENT_SERVICE_REQ, 0, VI_ERROR_INV_EVENT},
};

ViStatus CallEvent(ViSession s, const EventCase& c) {
    // Odd start values let the Wait case check that a failed wait leaves both outputs untouched.
    ViEventType outType = 0x55;
    ViEvent outContext = 0x66;
    ViStatus st = VI_ERROR_SYSTEM_ERROR;
    switch (c.call) {
        case Ev::Enable: st = viEnableEvent(s, c.type, c.mechanism, VI_NULL); break;
        case Ev::Disable: st = viDisableEvent(s, c.type, c.mechanism); break;
        case Ev::Discard: st = viDiscardEvents(s, c.type, c.mechanism); break;
        case Ev::Wait:
            // A 100 ms wait keeps the test short when a wait is wrongly enabled.
            st = viWaitOnEvent(s, c.type, 100, &outType, &outContext);
            EXPECT_EQ(outType, 0x55u);
            EXPECT_EQ(outContext, 0x66u);
            break;
        case Ev::Install: st = viInstallHandler(s, c.type, Handler, nullptr); break;
        case Ev::Uninstall: st = viUninstallHandler(s, c.type, Handler, nullptr); break;
    }
    return st;
}

using Events = VisaFixture;

TEST_F(Events, NothingIsEnabledOrGenerated) {
    // Each row must give the same status on the session and on the resource manager.
    for (const EventCase& c : kEvents) {
        // Trace label: the call's position in Ev and the event type, both numeric.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.call)) + " " + std::to_string(c.type));
        EXPECT_EQ(CallEvent(vi, c), c.expected) << "session";
        EXPECT_EQ(CallEvent(rm, c), c.expected) << "resource manager";
    }
    // A null handler is refused even for an event type already refused above.
    EXPECT_EQ(viInstallHandler(vi, VI_EVENT_SERVICE_REQ, nullptr, nullptr), VI_ERROR_INV_HNDLR_REF);
    // Job id 1 names no asynchronous job, since none was started.
    EXPECT_EQ(viTerminate(vi, VI_TERMINATE_DEGREE_NORMAL, 1), VI_ERROR_INV_JOB_ID);
    // 1 is not VI_TERMINATE_DEGREE_NORMAL, so the degree is rejected.
    EXPECT_EQ(viTerminate(vi, 1, 1), VI_ERROR_INV_DEGREE);
    // The session still works afterwards.
    fake.reply("Q", "7\n");
    EnableTermChar();
    ViInt32 v = 0;
    EXPECT_EQ(viQueryf(vi, "Q\n", "%ld", &v), VI_SUCCESS);
    EXPECT_EQ(v, 7);
}

}  // namespace
