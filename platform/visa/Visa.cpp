// The VISA entry points: resource manager sessions, instrument (TCP socket)
// sessions, attributes, raw and formatted I/O, status descriptions. See
// docs/visa.md for what is implemented and which status each case returns.

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Alias.h"
#include "Attributes.h"
#include "Format.h"
#include "Lock.h"
#include "Registry.h"
#include "Resource.h"
#include "Session.h"
#include "Socket.h"
#include "Status.h"
#include "Trace.h"
#include "visa.h"

using varnel::visa::CheckAccess;
using varnel::visa::FindStatus;
using varnel::visa::IoOp;
using varnel::visa::Lookup;
using varnel::visa::Reg;
using varnel::visa::Registry;
using varnel::visa::ResourceManager;
using varnel::visa::ResourceName;
using varnel::visa::Session;
using varnel::visa::SessionSink;
using varnel::visa::SessionSource;
using varnel::visa::StatusInfo;
using varnel::visa::TraceLine;
using varnel::visa::TraceOn;

namespace varnel::visa {

// One registry of managers, sessions and find lists, with one mutex over all three, built on first
// use by whichever thread gets there first.
Registry& Reg() {
    static Registry* registry = new Registry;  // never destroyed: sessions may outlive static destruction
    return *registry;
}

// Copies the shared_ptr under the registry mutex, so for this caller the Session outlives a
// concurrent viClose. A manager or find list id gives VI_ERROR_NSUP_OPER and an unknown id
// VI_ERROR_INV_OBJECT; the attribute calls use that difference to turn to managers.
ViStatus Lookup(ViSession vi, std::shared_ptr<Session>& out) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.mutex);
    const auto it = r.sessions.find(vi);
    if (it != r.sessions.end()) {
        out = it->second;
        return VI_SUCCESS;
    }
    return r.managers.count(vi) || r.findLists.count(vi) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
}

ViStatus LookupManager(ViSession vi) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (r.managers.count(vi)) return VI_SUCCESS;
    return r.sessions.count(vi) || r.findLists.count(vi) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
}

}  // namespace varnel::visa

namespace {

std::string Hex(ViUInt32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// Read bytes are taken from the buffer between traceMark and pos, and the mark then moves to pos
// so each byte is traced once: mark 0 and pos 12 add 12 bytes and leave the mark at 12. Empty
// fields are left out and the trailing space is dropped.
void TraceIo(Session& s, const char* op, ViStatus st) {
    std::string d;
    if (s.traceDiscarded) d += "discarded=" + std::to_string(s.traceDiscarded) + " ";
    if (s.traceWritten.Total()) d += "wrote=" + s.traceWritten.Escaped() + " ";
    SessionSource& src = s.source;
    if (src.pos > src.traceMark) s.traceRead.Add(src.buf + src.traceMark, src.pos - src.traceMark);
    src.traceMark = src.pos;
    if (s.traceRead.Total()) d += "read=" + s.traceRead.Escaped() + " ";
    if (!d.empty()) d.pop_back();
    TraceLine(s.id, op, d, st);
}

// Output viWrite held back goes first: a count of zero skips holding in WriteFrom and sends only
// what is held. A format error discards what the sink has not sent. Finish's status is returned
// when bytes were pending or when it failed; otherwise FormatWrite's own status stands.
ViStatus DoPrintf(Session& s, ViConstString fmt, va_list* args) {
    IoOp op(s);
    s.BeginOp(op);
    if (!s.attrs.heldOutput.empty()) {
        // Bytes viWrite held back go first.
        ViUInt32 none = 0;
        const ViStatus held = varnel::visa::WriteFrom(s, op, nullptr, 0, none);
        if (held < 0) return held;
    }
    SessionSink sink(s, op);
    ViStatus st = varnel::visa::FormatWrite(sink, fmt, args);
    if (st < 0) {
        sink.Discard();
        return st;
    }
    const bool pending = sink.Pending() > 0;
    const ViStatus done = sink.Finish();
    return pending || done < 0 ? done : st;
}

// formattedInput marks the buffer as holding input a formatted read took, which viRead drops; with
// VI_FLUSH_ON_ACCESS that input is dropped after every scan.
ViStatus DoScanf(Session& s, ViConstString fmt, va_list* args) {
    IoOp op(s);
    s.BeginOp(op);
    const ViStatus st = varnel::visa::ScanRead(s.source, fmt, args);
    s.source.op = nullptr;
    s.formattedInput = true;
    if (s.attrs.rdBufOperMode.load(std::memory_order_relaxed) == VI_FLUSH_ON_ACCESS) s.DropFormattedInput();
    return st;
}

}  // namespace

// --- resource manager and sessions -------------------------------------------

ViStatus viOpenDefaultRM(ViPSession vi) {
    // The id is drawn and the manager inserted under one lock, so no other call can see the id
    // before its manager exists.
    if (vi == nullptr) return VI_ERROR_USER_BUF;
    Registry& r = Reg();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        *vi = r.NewId();
        r.managers.emplace(*vi, ResourceManager());
    }
    if (TraceOn()) TraceLine(*vi, "viOpenDefaultRM", "", VI_SUCCESS);
    return VI_SUCCESS;
}

// Each step runs only while st is non-negative: the manager check, the access mode, the resource
// name, then the connect. The connect may block for up to timeout ms, so it runs outside the
// registry lock.
ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi) {
    if (vi == nullptr) return VI_ERROR_USER_BUF;
    *vi = VI_NULL;
    ViStatus st = VI_SUCCESS;
    ResourceName parsed;
    int fd = -1;
    std::string peer;
    std::unique_ptr<varnel::visa::Link> link;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.mutex);
        if (r.managers.count(sesn) == 0) st = r.sessions.count(sesn) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
    }
    // Only the two lock bits and VI_LOAD_CONFIG are accepted; any other bit, or both lock kinds at
    // once, gives VI_ERROR_INV_ACC_MODE.
    if (st >= 0 && (mode & ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG)) != 0)
        st = VI_ERROR_INV_ACC_MODE;
    const ViAccessMode lockMode = mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK);
    if (st >= 0 && lockMode == (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK)) st = VI_ERROR_INV_ACC_MODE;
    if (st >= 0) st = varnel::visa::ResolveResourceName(name, parsed, nullptr);
    const varnel::visa::Transport& transport = varnel::visa::TransportFor(parsed);
    if (st >= 0) st = transport.open(parsed, timeout, fd, peer, link);
    if (st >= 0) {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.mutex);
        // The manager is looked up again, since another thread may have closed it during the
        // connect.
        const auto m = r.managers.find(sesn);
        if (m == r.managers.end()) {
            st = VI_ERROR_INV_OBJECT;  // the resource manager was closed meanwhile
        } else {
            const ViSession id = r.NewId();
            r.sessions.emplace(id, std::make_shared<Session>(id, sesn, fd, std::move(parsed), std::move(peer), transport,
                                                               std::move(link)));
            m->second.sessions.push_back(id);
            // The Session owns the socket now; -1 keeps the cleanup below from closing it.
            fd = -1;
            *vi = id;
        }
    }
    if (fd >= 0) varnel::visa::net::Close(fd);
    // An exclusive lock also takes the instrument's own lock, given the local result. On failure
    // the session is closed and *vi reset, so the caller never holds a session without the lock it
    // asked for; a success code from locking becomes VI_SUCCESS.
    if (st >= 0 && lockMode != 0) {
        // The lock the access mode asks for, within the open's time-out.
        std::shared_ptr<Session> opened;
        if (Lookup(*vi, opened) >= 0) {
            st = varnel::visa::AcquireLock(*opened, lockMode, timeout, nullptr, nullptr);
            if (lockMode == VI_EXCLUSIVE_LOCK) st = varnel::visa::AcquireDeviceLock(*opened, timeout, st);
        }
        if (st < 0) {
            viClose(*vi);
            *vi = VI_NULL;
        } else {
            st = VI_SUCCESS;
        }
    }
    if (TraceOn()) TraceLine(sesn, "viOpen", std::string("rsrc=") + (name ? name : "(null)") + " vi=" + std::to_string(*vi), st);
    return st;
}

// Closing a manager takes its find lists and sessions with it, and a closed find list or session
// is also unlinked from its manager. Under the lock, sessions only move into closing, so their
// entries vanish at once while the objects live on for the loop below.
ViStatus viClose(ViObject vi) {
    if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;
    std::vector<std::shared_ptr<Session>> closing;
    ViStatus st = VI_SUCCESS;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.mutex);
        const auto m = r.managers.find(vi);
        if (m != r.managers.end()) {
            for (ViFindList id : m->second.findLists) r.findLists.erase(id);
            for (ViSession id : m->second.sessions) {
                const auto it = r.sessions.find(id);
                if (it != r.sessions.end()) {
                    closing.push_back(std::move(it->second));
                    r.sessions.erase(it);
                }
            }
            r.managers.erase(m);
        } else if (r.findLists.count(vi)) {
            const auto owner = r.managers.find(r.findLists[vi].rm);
            if (owner != r.managers.end()) {
                auto& lists = owner->second.findLists;
                for (auto x = lists.begin(); x != lists.end(); ++x)
                    if (*x == vi) {
                        lists.erase(x);
                        break;
                    }
            }
            r.findLists.erase(vi);
        } else {
            const auto it = r.sessions.find(vi);
            if (it == r.sessions.end()) {
                st = VI_ERROR_INV_OBJECT;
            } else {
                const auto owner = r.managers.find(it->second->rm);
                if (owner != r.managers.end()) {
                    auto& list = owner->second.sessions;
                    for (auto x = list.begin(); x != list.end(); ++x)
                        if (*x == vi) {
                            list.erase(x);
                            break;
                        }
                }
                closing.push_back(std::move(it->second));
                r.sessions.erase(it);
            }
        }
    }
    // Outside the lock: wake blocked operations; each socket closes when its
    // last user lets go.
    for (auto& s : closing) {
        s->Close();
        varnel::visa::ReleaseAllLocks(*s);
    }
    // Drops this call's references; a session another thread is still using lives until that
    // thread lets go.
    closing.clear();
    if (TraceOn()) TraceLine(vi, "viClose", "", st);
    return st;
}

// --- attributes ----------------------------------------------------------------

ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* value) {
    // VI_ERROR_NSUP_OPER from Lookup means a manager or a find list: a manager answers from its
    // own attributes, and a find list gets VI_ERROR_NSUP_ATTR.
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) {
        st = varnel::visa::GetSessionAttribute(*s, attr, value);
    } else if (st == VI_ERROR_NSUP_OPER) {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.mutex);
        const auto m = r.managers.find(vi);
        st = m == r.managers.end() ? VI_ERROR_NSUP_ATTR : varnel::visa::GetManagerAttribute(m->second, attr, value);
    }
    if (TraceOn()) TraceLine(vi, "viGetAttribute", "attr=" + Hex(attr), st);
    return st;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value) {
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) {
        // Every attribute of a socket session is local to it: another
        // session's lock does not stop a session from setting its own.
        st = varnel::visa::SetSessionAttribute(*s, attr, value);
    } else if (st == VI_ERROR_NSUP_OPER) {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.mutex);
        const auto m = r.managers.find(vi);
        st = m == r.managers.end() ? VI_ERROR_NSUP_ATTR : varnel::visa::SetManagerAttribute(m->second, attr, value);
    }
    if (TraceOn())
        TraceLine(vi, "viSetAttribute", "attr=" + Hex(attr) + " value=" + std::to_string(static_cast<unsigned long long>(value)), st);
    return st;
}

// VI_NULL describes a status without an object; any other id must be live, and the mutex is held
// only for that check. desc gets up to 256 bytes, and a code FindStatus does not know is printed
// in hex with VI_WARN_UNKNOWN_STATUS.
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    if (desc == nullptr) return VI_ERROR_USER_BUF;
    if (vi != VI_NULL) {
        Registry& r = Reg();
        std::lock_guard<std::mutex> guard(r.mutex);
        if (r.sessions.count(vi) == 0 && r.managers.count(vi) == 0 && r.findLists.count(vi) == 0)
            return VI_ERROR_INV_OBJECT;
    }
    const StatusInfo* info = FindStatus(status);
    if (info == nullptr) {
        std::snprintf(desc, 256, "Unknown status code 0x%08X.", static_cast<unsigned>(status));
        return VI_WARN_UNKNOWN_STATUS;
    }
    std::snprintf(desc, 256, "%s: %s", info->name, info->text);
    return VI_SUCCESS;
}

// --- raw I/O -------------------------------------------------------------------

namespace varnel::visa {

// Copies from the read buffer, refilling it as it drains, until cnt bytes, the termination
// character or END. Returns VI_SUCCESS_TERM_CHAR, VI_SUCCESS for END, VI_SUCCESS_MAX_CNT when cnt
// runs out first (cnt 0 included), or a refill's error; n counts the bytes copied either way.
ViStatus ReadInto(Session& s, unsigned char* buf, ViUInt32 cnt, ViUInt32& n) {
    SessionSource& src = s.source;
    const bool term = src.termCharEnabled;
    const unsigned char tc = src.termChar;
    // A socket's END is the end of what has arrived: a read without the
    // termination character ends when no more bytes wait, unless
    // VI_ATTR_SUPPRESS_END_EN is on. With the termination character enabled,
    // a reply is read to it, however many segments it comes in.
    // A message transport (VXI-11) marks END itself, on the last byte of a
    // message.
    const bool suppressEnd = s.attrs.suppressEnd.load(std::memory_order_relaxed);
    const bool endOnIdle = !term && !suppressEnd && s.IsSocket();
    n = 0;
    ViStatus st = VI_SUCCESS_MAX_CNT;
    while (n < cnt) {
        if (src.pos == src.len) {
            // With bytes already read and none buffered, a socket without a termination character
            // checks for more without waiting, and a time-out means the reply has ended. Bytes
            // since traceMark go to traceRead first, and the mark returns to 0 for what the
            // receive buffers.
            if (endOnIdle && n > 0) {
                if (TraceOn() && src.pos > src.traceMark) s.traceRead.Add(src.buf + src.traceMark, src.pos - src.traceMark);
                src.traceMark = 0;
                IoOp now(s, VI_TMO_IMMEDIATE);
                st = now.Receive();
                if (st == VI_ERROR_TMO) return VI_SUCCESS;
            } else {
                st = src.Refill();
            }
            if (st < 0) return st;
            st = VI_SUCCESS_MAX_CNT;
            // END alone ends the read with VI_SUCCESS, even with n at 0; with
            // VI_ATTR_SUPPRESS_END_EN on, the END is ignored and reading goes on.
            if (src.pos == src.len) {  // an empty message: END alone
                src.endAtLen = false;
                if (!suppressEnd) return VI_SUCCESS;
                continue;
            }
        }
        // k is what is buffered, at most the room left, cut just after the termination character.
        // With "1.5\n2.0\n" buffered, '\n' enabled and cnt 100, k is 4: the read returns 1.5\n
        // with VI_SUCCESS_TERM_CHAR and 2.0\n waits for the next read.
        std::size_t k = src.len - src.pos;
        if (k > cnt - n) k = cnt - n;
        const unsigned char* from = src.buf + src.pos;
        bool hit = false;
        if (term) {
            const void* at = std::memchr(from, tc, k);
            if (at) {
                k = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - from) + 1;
                hit = true;
            }
        }
        std::memcpy(buf + n, from, k);
        src.pos += k;
        n += static_cast<ViUInt32>(k);
        if (hit) {
            // An END on the termination character's byte is cleared, since this read already ends
            // there.
            if (src.pos == src.len) src.endAtLen = false;
            return VI_SUCCESS_TERM_CHAR;
        }
        // With VI_ATTR_SUPPRESS_END_EN on, an END does not stop the loop; only cnt or the
        // termination character does.
        if (src.TakeEnd() && !suppressEnd) return VI_SUCCESS;
    }
    return st;
}

// With END off, a non-empty write that fits beside the held bytes within kWriteBufferSize is only
// appended: 10 held and 20 written make 30 held, n is 20 and nothing is sent. Otherwise the held
// bytes go first and only those sent are erased, so a partial send keeps the rest; a failure there
// returns before buf is sent, with n at 0.
ViStatus WriteFrom(Session& s, IoOp& op, const unsigned char* buf, ViUInt32 cnt, ViUInt32& n) {
    std::vector<unsigned char>& held = s.attrs.heldOutput;
    std::size_t sent = 0;
    n = 0;
    if (cnt > 0 && !s.attrs.sendEnd.load(std::memory_order_relaxed)) {
        // Without END the bytes wait in the write buffer until a write with
        // END, a viFlush, or the buffer is full.
        if (held.size() + cnt <= kWriteBufferSize) {
            held.insert(held.end(), buf, buf + cnt);
            n = cnt;
            return VI_SUCCESS;
        }
    }
    if (!held.empty()) {
        const ViStatus st = op.Send(held.data(), held.size(), &sent);
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(sent));
        if (st < 0) return st;
    }
    // n counts only buf's bytes, not the held ones sent before them.
    const ViStatus st = op.Send(buf, cnt, &sent);
    n = static_cast<ViUInt32>(sent);
    return st;
}

}  // namespace varnel::visa

// retCnt is zeroed first, so early returns report no bytes. ioMutex allows one I/O call at a time
// on the session, and closed is checked again under it because viClose may run between Lookup and
// taking the mutex. A null buf is allowed only with a count of 0.
ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) st = CheckAccess(*s);
    if (st < 0) return st;
    if (buf == nullptr && cnt > 0) return VI_ERROR_USER_BUF;
    std::lock_guard<std::mutex> io(s->ioMutex);
    if (s->closed.load()) return VI_ERROR_INV_OBJECT;
    s->BeginCall();
    // What a formatted read buffered and did not use (the rest of a reply it
    // failed to scan, say) is not for an unformatted read.
    s->DropFormattedInput();
    IoOp op(*s);
    s->BeginOp(op);
    ViUInt32 n = 0;
    st = varnel::visa::ReadInto(*s, buf, cnt, n);
    if (retCnt) *retCnt = n;
    if (TraceOn()) TraceIo(*s, "viRead", st);
    s->source.op = nullptr;
    return st;
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) st = CheckAccess(*s);
    if (st < 0) return st;
    if (buf == nullptr && cnt > 0) return VI_ERROR_USER_BUF;
    std::lock_guard<std::mutex> io(s->ioMutex);
    if (s->closed.load()) return VI_ERROR_INV_OBJECT;
    s->BeginCall();
    IoOp op(*s);
    s->BeginOp(op);
    ViUInt32 n = 0;
    st = varnel::visa::WriteFrom(*s, op, buf, cnt, n);
    if (retCnt) *retCnt = n;
    if (TraceOn()) TraceIo(*s, "viWrite", st);
    return st;
}

// --- formatted I/O -------------------------------------------------------------

ViStatus viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params) {
    // The format is checked before taking ioMutex, so a bad one fails without waiting on another
    // thread's I/O. DoPrintf works on a copy of params through a pointer, leaving the caller's
    // list as it was.
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) st = CheckAccess(*s);
    if (st < 0) return st;
    st = varnel::visa::ValidateWriteFormat(writeFmt);
    if (st < 0) return st;
    std::lock_guard<std::mutex> io(s->ioMutex);
    if (s->closed.load()) return VI_ERROR_INV_OBJECT;
    va_list args;
    va_copy(args, params);
    s->BeginCall();
    st = DoPrintf(*s, writeFmt, &args);
    va_end(args);
    if (TraceOn()) TraceIo(*s, "viPrintf", st);
    return st;
}

ViStatus viPrintf(ViSession vi, ViConstString writeFmt, ...) {
    va_list args;
    va_start(args, writeFmt);
    const ViStatus st = viVPrintf(vi, writeFmt, args);
    va_end(args);
    return st;
}

// Same order as viVPrintf, with the read format and DoScanf.
ViStatus viVScanf(ViSession vi, ViConstString readFmt, ViVAList params) {
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) st = CheckAccess(*s);
    if (st < 0) return st;
    st = varnel::visa::ValidateReadFormat(readFmt);
    if (st < 0) return st;
    std::lock_guard<std::mutex> io(s->ioMutex);
    if (s->closed.load()) return VI_ERROR_INV_OBJECT;
    va_list args;
    va_copy(args, params);
    s->BeginCall();
    st = DoScanf(*s, readFmt, &args);
    va_end(args);
    if (TraceOn()) TraceIo(*s, "viScanf", st);
    return st;
}

ViStatus viScanf(ViSession vi, ViConstString readFmt, ...) {
    va_list args;
    va_start(args, readFmt);
    const ViStatus st = viVScanf(vi, readFmt, args);
    va_end(args);
    return st;
}

// Both formats are checked before any I/O, so a bad read format sends nothing. The query and its
// reply share one ioMutex hold, so no other call on the session can come between them.
ViStatus viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ViVAList params) {
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) st = CheckAccess(*s);
    if (st < 0) return st;
    st = varnel::visa::ValidateWriteFormat(writeFmt);
    if (st >= 0) st = varnel::visa::ValidateReadFormat(readFmt);
    if (st < 0) return st;
    std::lock_guard<std::mutex> io(s->ioMutex);
    if (s->closed.load()) return VI_ERROR_INV_OBJECT;
    va_list args;
    va_copy(args, params);
    s->BeginCall();
    // A reply nobody asked for, the rest of a reply that was only partly
    // read, or one that came after a time-out never answers this query.
    st = s->DiscardInput();
    if (st >= 0) st = DoPrintf(*s, writeFmt, &args);
    // DoScanf takes arguments from the same list where DoPrintf stopped, so the write's arguments
    // come first and the read's targets follow.
    if (st >= 0) st = DoScanf(*s, readFmt, &args);
    va_end(args);
    if (TraceOn()) TraceIo(*s, "viQueryf", st);
    return st;
}

ViStatus viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...) {
    va_list args;
    va_start(args, readFmt);
    const ViStatus st = viVQueryf(vi, writeFmt, readFmt, args);
    va_end(args);
    return st;
}
