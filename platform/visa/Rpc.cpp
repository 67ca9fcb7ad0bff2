/*
 * Implements the XDR and RPC pieces that Rpc.h declares. Writer and Reader each keep a sticky ok_
 * flag: after the first overrun every later call does nothing, so a caller can chain many calls
 * and check ok() once at the end. CallHeader builds a call through a Writer. ReplyHeader parses a
 * reply through a Reader and sorts it into one of the ReplyKind cases. The fragment-header
 * functions frame whole records for the TCP stream.
 */
#include "Rpc.h"

#include <cstring>

namespace varnel::visa::rpc {

namespace {

constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kAcceptSuccess = 0;
constexpr std::size_t kMaxAuthBody = 400;  // the bound RPC sets on an authenticator

}  // namespace

void Writer::U32(std::uint32_t v) {
    // Comparing cap_ - len_ rather than len_ + 4 cannot overflow, because len_ never exceeds cap_.
    if (!ok_ || cap_ - len_ < 4) {
        ok_ = false;
        return;
    }
    buf_[len_] = static_cast<unsigned char>(v >> 24);
    buf_[len_ + 1] = static_cast<unsigned char>(v >> 16);
    buf_[len_ + 2] = static_cast<unsigned char>(v >> 8);
    buf_[len_ + 3] = static_cast<unsigned char>(v);
    len_ += 4;
}

void Writer::Opaque(const void* data, std::size_t n) {
    // Rounds up to a multiple of 4: n = 5 gives 8 and n = 8 stays 8. For n near SIZE_MAX the sum
    // wraps, and padded < n catches that.
    const std::size_t padded = (n + 3) & ~static_cast<std::size_t>(3);
    // ok_ is cleared before U32, so an oversize length word is not written either.
    if (n > 0xFFFFFFFFu || padded < n) ok_ = false;
    U32(static_cast<std::uint32_t>(n));
    if (!ok_ || cap_ - len_ < padded) {
        ok_ = false;
        return;
    }
    if (n > 0) std::memcpy(buf_ + len_, data, n);
    // XDR padding must be zero bytes: for n = 5 this writes 3 of them.
    std::memset(buf_ + len_ + n, 0, padded - n);
    len_ += padded;
}

std::uint32_t Reader::U32() {
    if (!ok_ || len_ - pos_ < 4) {
        ok_ = false;
        return 0;
    }
    const unsigned char* p = buf_ + pos_;
    pos_ += 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void Reader::Opaque(const unsigned char*& data, std::size_t& n, std::size_t max) {
    data = nullptr;
    n = 0;
    const std::uint32_t length = U32();
    if (!ok_) return;
    // The rounding is done in size_t, so a length of 0xFFFFFFFF gives 0x100000000 on a 64-bit
    // size_t instead of wrapping to 0; on a 32-bit size_t it wraps, and padded < length catches
    // that.
    const std::size_t padded = (static_cast<std::size_t>(length) + 3) & ~static_cast<std::size_t>(3);
    if (length > max || padded < length || len_ - pos_ < padded) {
        ok_ = false;
        return;
    }
    // The result points into the caller's buffer, not into a copy, so it is valid only while that
    // buffer is.
    data = buf_ + pos_;
    n = length;
    pos_ += padded;
}

void CallHeader(Writer& w, std::uint32_t xid, std::uint32_t program, std::uint32_t version, std::uint32_t procedure) {
    w.U32(xid);
    w.U32(kCall);
    w.U32(kRpcVersion);
    w.U32(program);
    w.U32(version);
    w.U32(procedure);
    for (int i = 0; i < 2; ++i) {  // credentials and verifier: AUTH_NONE, empty body
        w.U32(0);
        w.U32(0);
    }
}

ReplyKind ReplyHeader(Reader& r, std::uint32_t xid) {
    const std::uint32_t got = r.U32();
    // A call, or anything that is not a reply, is Malformed whatever its xid.
    if (r.U32() != kReply || !r.ok()) return ReplyKind::Malformed;
    // A denied reply ends parsing here. It counts as Rejected only if it answers this call;
    // otherwise it is a stale reply.
    if (r.U32() != kMsgAccepted) return r.ok() ? (got == xid ? ReplyKind::Rejected : ReplyKind::OtherXid) : ReplyKind::Malformed;
    r.U32();  // verifier flavour
    const unsigned char* body = nullptr;
    std::size_t n = 0;
    // The verifier body is skipped without being read, but its length is still checked against the
    // authenticator bound.
    r.Opaque(body, n, kMaxAuthBody);
    const std::uint32_t accept = r.U32();
    if (!r.ok()) return ReplyKind::Malformed;
    // The xid is compared only after the whole accepted header has parsed, so a truncated reply is
    // Malformed even when its xid differs.
    if (got != xid) return ReplyKind::OtherXid;
    return accept == kAcceptSuccess ? ReplyKind::Success : ReplyKind::Rejected;
}

void FragmentHeader(unsigned char out[4], std::uint32_t length, bool last) {
    // Bit 31 comes only from last: length 100 with last set gives 0x80000064.
    const std::uint32_t v = (length & ~kLastFragment) | (last ? kLastFragment : 0);
    out[0] = static_cast<unsigned char>(v >> 24);
    out[1] = static_cast<unsigned char>(v >> 16);
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
}

void ParseFragmentHeader(const unsigned char in[4], std::uint32_t& length, bool& last) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
    last = (v & kLastFragment) != 0;
    length = v & ~kLastFragment;
}

}  // namespace varnel::visa::rpc
