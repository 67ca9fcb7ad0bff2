// The message-based calls beyond reads, writes and formatted I/O on a TCPIP
// SOCKET session: clear, flush, buffers, the status byte and the trigger
// over 488.2 strings, file transfers, formatted I/O on strings, and locks.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Format.h"
#include "Lock.h"
#include "Registry.h"
#include "Trace.h"
#include "visa.h"

using varnel::visa::CheckAccess;
using varnel::visa::IoOp;
using varnel::visa::Lookup;
using varnel::visa::ReadInto;
using varnel::visa::Session;
using varnel::visa::SessionSink;
using varnel::visa::TraceLine;
using varnel::visa::TraceOn;
using varnel::visa::WriteFrom;

namespace {

// Runs body(session, op) as one operation on an instrument session, as the
// I/O calls do: refused for another session's lock, serialized with the
// session's other operations, bounded by its time-out.
template <class Body>
ViStatus WithSession(ViSession vi, const char* name, Body body) {
    // Lookup and the lock check happen before ioMutex is taken, so a refused call never waits
    // behind a blocked operation.
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) st = CheckAccess(*s);
    if (st < 0) return st;
    {
        std::lock_guard<std::mutex> io(s->ioMutex);
        // Rechecked under the mutex because the session may have closed while this call waited for
        // it.
        if (s->closed.load()) return VI_ERROR_INV_OBJECT;
        s->BeginCall();
        IoOp op(*s);
        s->BeginOp(op);
        st = body(*s, op);
        // op lives on this block's stack, so the source must not keep pointing at it after the
        // body returns.
        s->source.op = nullptr;
    }
    if (TraceOn()) TraceLine(vi, name, "", st);
    return st;
}

// Empties the buffered input and its trace mark, and marks that no formatted input is pending.
void DropInput(Session& s) {
    s.source.pos = s.source.len = 0;
    s.source.traceMark = 0;
    s.formattedInput = false;
}

// Sends the C string without its NUL and discards the written count.
ViStatus SendText(Session& s, IoOp& op, const char* text) {
    ViUInt32 n = 0;
    return WriteFrom(s, op, reinterpret_cast<const unsigned char*>(text), static_cast<ViUInt32>(std::strlen(text)), n);
}

// One reply line, read to its line feed whatever the termination attributes.
ViStatus ReadLine(Session& s, std::string& line) {
    // Forces a '\n' termination whatever the session's attributes are. At most 64 reads of 64
    // bytes (4096 in all) are made; with no line feed by then, the result is VI_ERROR_IO.
    s.source.termChar = '\n';
    s.source.termCharEnabled = true;
    unsigned char buf[64];
    ViUInt32 n = 0;
    for (int i = 0; i < 64; ++i) {  // a reply longer than 4 KiB is not a status byte
        const ViStatus st = ReadInto(s, buf, sizeof buf, n);
        if (st < 0) return st;
        line.append(reinterpret_cast<char*>(buf), n);
        // Any other success, such as a full buffer, means the line goes on, so the loop reads
        // again.
        if (st == VI_SUCCESS_TERM_CHAR) return VI_SUCCESS;
    }
    return VI_ERROR_IO;
}

// Every bit viFlush understands; any other bit makes the mask invalid.
constexpr ViUInt16 kFlushMask = VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD | VI_WRITE_BUF_DISCARD | VI_IO_IN_BUF |
                                VI_IO_OUT_BUF | VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD;

// True only when both bits are set; used to refuse masks that ask to flush and discard the same
// buffer.
bool Both(ViUInt16 mask, ViUInt16 a, ViUInt16 b) { return (mask & a) && (mask & b); }

// The input of viSScanf: the caller's text with its end as END (a NUL
// termination character after the last byte).
class TextSource : public varnel::visa::InSource {
public:
    // The copy keeps the NUL as the final byte. With NUL as the enabled termination character, the
    // end of the text reads as END, and Refill reports a mismatch because nothing follows.
    explicit TextSource(const char* text) : bytes_(text, text + std::strlen(text) + 1) {
        buf = bytes_.data();
        len = bytes_.size();
        termChar = '\0';
        termCharEnabled = true;
    }
    ViStatus Refill() override { return varnel::visa::kScanMismatch; }

private:
    std::vector<unsigned char> bytes_;
};

// The output of viSPrintf: gathered, then copied to the caller's buffer.
class TextSink : public varnel::visa::OutSink {
public:
    // Output collects in a 512-byte chunk; each Drain appends it to text and empties it.
    TextSink() : OutSink(chunk_, sizeof chunk_) {}
    ViStatus Drain() override {
        text.append(chunk_, len_);
        len_ = 0;
        return VI_SUCCESS;
    }
    std::string text;

private:
    char chunk_[512];
};

}  // namespace

// --- clear, flush, buffers ---------------------------------------------------

ViStatus _VI_FUNC viClear(ViSession vi) {
    // A socket has no device clear message: the session forgets its buffered
    // input and held output, and what already waits on the connection.
    // A message transport sends the device clear message.
    return WithSession(vi, "viClear", [](Session& s, IoOp& op) -> ViStatus {
        // Held output and buffered input go first, then what waits on the connection; the
        // transport's clear runs only if that discard succeeded.
        s.attrs.heldOutput.clear();
        DropInput(s);
        const ViStatus st = s.DiscardInput();
        return st >= 0 && s.transport.clear ? s.transport.clear(s, op) : st;
    });
}

ViStatus _VI_FUNC viFlush(ViSession vi, ViUInt16 mask) {
    // A zero mask, an unknown bit, or a flush paired with a discard of the same buffer is refused.
    // An invalid handle still reports its own error first.
    if (mask == 0 || (mask & ~kFlushMask) != 0 || Both(mask, VI_READ_BUF, VI_READ_BUF_DISCARD) ||
        Both(mask, VI_WRITE_BUF, VI_WRITE_BUF_DISCARD) || Both(mask, VI_IO_OUT_BUF, VI_IO_OUT_BUF_DISCARD)) {
        std::shared_ptr<Session> s;
        const ViStatus st = Lookup(vi, s);
        return st < 0 ? st : VI_ERROR_INV_MASK;
    }
    return WithSession(vi, "viFlush", [mask](Session& s, IoOp& op) -> ViStatus {
        ViStatus st = VI_SUCCESS;
        varnel::visa::SessionSource& src = s.source;
        // Read buffer bits act only on input last used by formatted reads, and the I/O input bits
        // below only on input that was not, so each flush empties one of the two.
        if ((mask & (VI_READ_BUF | VI_READ_BUF_DISCARD)) && s.formattedInput) {
            // VI_READ_BUF: a reply only partly buffered is read to its END
            // (the termination character) and thrown away with the rest.
            bool end = !src.termCharEnabled || src.pos == src.len;
            if (!end) end = std::memchr(src.buf + src.pos, src.termChar, src.len - src.pos) != nullptr;
            if ((mask & VI_READ_BUF) && !end) {
                src.pos = src.len;
                unsigned char sink[256];
                ViUInt32 n = 0;
                // Reads 256 bytes at a time while each read fills up, and stops at END or on an
                // error. Warnings become VI_SUCCESS and errors are returned.
                do st = ReadInto(s, sink, sizeof sink, n);
                while (st == VI_SUCCESS_MAX_CNT);
                if (st > 0) st = VI_SUCCESS;
            }
            DropInput(s);
        }
        if ((mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) && !s.formattedInput) DropInput(s);
        if (mask & (VI_WRITE_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD)) s.attrs.heldOutput.clear();
        // A zero-byte write sends the held bytes; it is skipped when reading to END failed.
        if ((mask & (VI_WRITE_BUF | VI_IO_OUT_BUF)) && st >= 0) {
            ViUInt32 none = 0;
            st = WriteFrom(s, op, nullptr, 0, none);
        }
        return st;
    });
}

// The lock check precedes the mask check. A read or write buffer size is accepted only when it
// equals the fixed size, and I/O buffer bits get a warning with nothing changed.
ViStatus _VI_FUNC viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st >= 0) st = CheckAccess(*s);
    if (st < 0) return st;
    if (mask == 0 || (mask & ~(VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF)) != 0) return VI_ERROR_INV_MASK;
    // The formatted I/O buffers have a fixed size; there are no separate
    // low-level buffers.
    if ((mask & VI_READ_BUF) && size != varnel::visa::kReadBufferSize) return VI_ERROR_NSUP_OPER;
    if ((mask & VI_WRITE_BUF) && size != varnel::visa::kWriteBufferSize) return VI_ERROR_NSUP_OPER;
    return (mask & (VI_IO_IN_BUF | VI_IO_OUT_BUF)) ? VI_WARN_NSUP_BUF : VI_SUCCESS;
}

// retCnt is zeroed first, so every failure leaves 0. With a null buffer, an invalid handle wins
// over VI_ERROR_USER_BUF.
ViStatus _VI_FUNC viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    if (buf == nullptr && cnt > 0) {
        std::shared_ptr<Session> s;
        const ViStatus st = Lookup(vi, s);
        return st < 0 ? st : VI_ERROR_USER_BUF;
    }
    return WithSession(vi, "viBufWrite", [&](Session& s, IoOp& op) -> ViStatus {
        ViUInt32 none = 0;
        // Held bytes go out first so that the device receives the data in order.
        ViStatus st = WriteFrom(s, op, nullptr, 0, none);  // held bytes first
        if (st < 0) return st;
        // Through the formatted write buffer, which is flushed at the end of
        // the call.
        SessionSink sink(s, op);
        st = sink.Put(reinterpret_cast<const char*>(buf), cnt);
        if (st >= 0) st = sink.Finish();
        // The count is cnt only when the whole put and flush succeeded; any failure leaves 0.
        if (st >= 0 && retCnt) *retCnt = cnt;
        return st;
    });
}

ViStatus _VI_FUNC viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    if (buf == nullptr && cnt > 0) {
        std::shared_ptr<Session> s;
        const ViStatus st = Lookup(vi, s);
        return st < 0 ? st : VI_ERROR_USER_BUF;
    }
    return WithSession(vi, "viBufRead", [&](Session& s, IoOp&) -> ViStatus {
        // From the formatted read buffer: what viScanf left is read first.
        ViUInt32 n = 0;
        // Bytes a viScanf left in the buffer are read before new ones. formattedInput is then set
        // so viFlush's read buffer bits apply.
        const ViStatus st = ReadInto(s, buf, cnt, n);
        s.formattedInput = true;
        if (retCnt) *retCnt = n;
        return st;
    });
}

// --- 488.2 strings: status byte and trigger ----------------------------------

ViStatus _VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status) {
    // The null check runs inside the session call, so handle and lock errors come first. A
    // transport that reads the status byte itself is used; otherwise 488.2 strings must be on.
    return WithSession(vi, "viReadSTB", [status](Session& s, IoOp& op) -> ViStatus {
        if (status == nullptr) return VI_ERROR_USER_BUF;
        if (s.transport.readStb) return s.transport.readStb(s, op, status);
        if (s.attrs.ioProt.load() != VI_PROT_4882_STRS) return VI_ERROR_NSUP_OPER;
        DropInput(s);
        ViStatus st = s.DiscardInput();
        // Old input is dropped first so that the reply is not mixed with earlier data.
        if (st >= 0) st = SendText(s, op, "*STB?\n");
        std::string line;
        if (st >= 0) st = ReadLine(s, line);
        DropInput(s);
        if (st < 0) return st;
        unsigned value = 0;
        int used = 0;
        // The reply must be up to three digits with optional blanks around them and nothing else,
        // at most 255. "16\n" gives 16, while "16,0" and "256" give VI_ERROR_IO.
        if (std::sscanf(line.c_str(), " %3u %n", &value, &used) != 1 || used != static_cast<int>(line.size()) ||
            value > 255)
            return VI_ERROR_IO;
        *status = static_cast<ViUInt16>(value);
        return VI_SUCCESS;
    });
}

ViStatus _VI_FUNC viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    return WithSession(vi, "viAssertTrigger", [protocol](Session& s, IoOp& op) -> ViStatus {
        // Only the default protocol is accepted, whatever the transport is.
        if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PROT;
        if (s.transport.trigger) return s.transport.trigger(s, op);
        if (s.attrs.ioProt.load() != VI_PROT_4882_STRS) return VI_ERROR_NSUP_OPER;
        return SendText(s, op, "*TRG\n");
    });
}

// --- files -------------------------------------------------------------------

ViStatus _VI_FUNC viReadToFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    // The file is appended to or truncated per VI_ATTR_FILE_APPEND_EN. With cnt 0, st stays
    // VI_SUCCESS_MAX_CNT and the file is still opened.
    return WithSession(vi, "viReadToFile", [&](Session& s, IoOp&) -> ViStatus {
        if (filename == nullptr) return VI_ERROR_FILE_ACCESS;
        // Formatted input is dropped before reading into the file.
        s.DropFormattedInput();
        std::FILE* f = std::fopen(filename, s.attrs.fileAppend.load() ? "ab" : "wb");
        if (f == nullptr) return VI_ERROR_FILE_ACCESS;
        unsigned char chunk[4096];
        ViUInt32 total = 0;
        ViStatus st = VI_SUCCESS_MAX_CNT;
        while (total < cnt) {
            const ViUInt32 want = cnt - total < sizeof chunk ? cnt - total : static_cast<ViUInt32>(sizeof chunk);
            ViUInt32 n = 0;
            // Reading goes on only while each read fills its request; END, the termination
            // character or an error stops it.
            st = ReadInto(s, chunk, want, n);
            // A short fwrite sets VI_ERROR_FILE_IO, but the bytes read still count in retCnt.
            if (n > 0 && std::fwrite(chunk, 1, n, f) != n) st = VI_ERROR_FILE_IO;
            total += n;
            if (st != VI_SUCCESS_MAX_CNT) break;
        }
        // A failed fclose replaces only a success or warning, never an earlier error.
        if (std::fclose(f) != 0 && st >= 0) st = VI_ERROR_FILE_IO;
        if (retCnt) *retCnt = total;
        return st;
    });
}

ViStatus _VI_FUNC viWriteFromFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    return WithSession(vi, "viWriteFromFile", [&](Session& s, IoOp& op) -> ViStatus {
        if (filename == nullptr) return VI_ERROR_FILE_ACCESS;
        std::FILE* f = std::fopen(filename, "rb");
        if (f == nullptr) return VI_ERROR_FILE_ACCESS;
        unsigned char chunk[4096];
        ViUInt32 total = 0;
        ViStatus st = VI_SUCCESS;
        // Stops at cnt bytes, at end of file, or at the first write error; total counts the bytes
        // WriteFrom reports sent.
        while (total < cnt && st >= 0) {
            const std::size_t want = cnt - total < sizeof chunk ? cnt - total : sizeof chunk;
            const std::size_t got = std::fread(chunk, 1, want, f);
            // At end of file the loop ends with the last write's status; a read error gives
            // VI_ERROR_FILE_IO.
            if (got == 0) {
                if (std::ferror(f)) st = VI_ERROR_FILE_IO;
                break;
            }
            ViUInt32 n = 0;
            st = WriteFrom(s, op, chunk, static_cast<ViUInt32>(got), n);
            total += n;
        }
        std::fclose(f);
        if (retCnt) *retCnt = total;
        return st;
    });
}

// --- formatted I/O on strings ------------------------------------------------

ViStatus _VI_FUNC viVSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ViVAList parms) {
    // No lock check and no ioMutex, since no device I/O happens. The format is checked before any
    // argument is used, and va_copy leaves the caller's list untouched.
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st < 0) return st;
    if (buf == nullptr) return VI_ERROR_USER_BUF;
    st = varnel::visa::ValidateWriteFormat(writeFmt);
    if (st < 0) return st;
    va_list args;
    va_copy(args, parms);
    TextSink sink;
    st = varnel::visa::FormatWrite(sink, writeFmt, &args);
    va_end(args);
    if (st < 0) return st;
    // Collects the bytes still in the chunk. buf gets the whole text and its NUL; its size is
    // never checked.
    sink.Drain();
    std::memcpy(buf, sink.text.c_str(), sink.text.size() + 1);
    return st;
}

// Packs the variable arguments and passes them on to viVSPrintf.
ViStatus _VI_FUNCC viSPrintf(ViSession vi, ViPBuf buf, ViConstString writeFmt, ...) {
    va_list args;
    va_start(args, writeFmt);
    const ViStatus st = viVSPrintf(vi, buf, writeFmt, args);
    va_end(args);
    return st;
}

// Scans the caller's NUL-terminated text with the same reader viScanf uses. Like viVSPrintf, it
// takes no lock or ioMutex.
ViStatus _VI_FUNC viVSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ViVAList arglist) {
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st < 0) return st;
    if (buf == nullptr) return VI_ERROR_USER_BUF;
    st = varnel::visa::ValidateReadFormat(readFmt);
    if (st < 0) return st;
    va_list args;
    va_copy(args, arglist);
    TextSource source(reinterpret_cast<const char*>(buf));
    st = varnel::visa::ScanRead(source, readFmt, &args);
    va_end(args);
    return st;
}

ViStatus _VI_FUNCC viSScanf(ViSession vi, ViConstBuf buf, ViConstString readFmt, ...) {
    va_list args;
    va_start(args, readFmt);
    const ViStatus st = viVSScanf(vi, buf, readFmt, args);
    va_end(args);
    return st;
}

// --- locks -------------------------------------------------------------------

ViStatus _VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]) {
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st < 0) return st;
    // AcquireDeviceLock is given AcquireLock's status, so an exclusive request passes its outcome
    // on.
    st = varnel::visa::AcquireLock(*s, lockType, timeout, requestedKey, accessKey);
    if (lockType == VI_EXCLUSIVE_LOCK) st = varnel::visa::AcquireDeviceLock(*s, timeout, st);
    if (TraceOn()) TraceLine(vi, "viLock", "", st);
    return st;
}

ViStatus _VI_FUNC viUnlock(ViSession vi) {
    std::shared_ptr<Session> s;
    ViStatus st = Lookup(vi, s);
    if (st < 0) return st;
    st = varnel::visa::ReleaseLock(*s);
    // Per the comment below, these statuses mean no exclusive lock is left, so the instrument's
    // lock is released when the transport has unlock.
    if ((st == VI_SUCCESS || st == VI_SUCCESS_NESTED_SHARED) && s->transport.unlock) {
        // No exclusive lock is left: the instrument's goes.
        std::lock_guard<std::mutex> io(s->ioMutex);
        if (s->deviceLocked) {
            // The flag is cleared before the call, so it stays clear even if the device refuses;
            // that error then replaces the status.
            s->deviceLocked = false;
            IoOp op(*s);
            const ViStatus device = s->transport.unlock(*s, op);
            if (device < 0) st = device;
        }
    }
    if (TraceOn()) TraceLine(vi, "viUnlock", "", st);
    return st;
}
