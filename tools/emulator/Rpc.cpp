/*
 * Implements the RPC pieces declared in the header. Encoder appends big-endian words and padded
 * opaque data to a string. Decoder reads them back with a failure flag that sticks: once a read
 * fails, later reads give zeros. ParseCall uses a Decoder to check a call header and leaves a copy
 * positioned at the arguments. The reply and call builders write fixed header words. Frame and
 * RecordReader apply and undo TCP record marking; the reader keeps partial header, fragment and
 * record state across Feed calls.
 */
#include "Rpc.h"

#include <algorithm>

namespace varnel::emulator::rpc {

namespace {

constexpr std::uint32_t kCall = 0, kReply = 1;
constexpr std::uint32_t kMsgAccepted = 0, kMsgDenied = 1, kRpcMismatch = 0;
constexpr std::size_t kMaxAuth = 400;  // the bound of an authentication body

}  // namespace

Encoder& Encoder::U32(std::uint32_t v) {
    // Most significant byte first: 0x01020304 becomes bytes 01 02 03 04.
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out_.append(b, 4);
    return *this;
}

Encoder& Encoder::Opaque(const std::string& bytes) {
    U32(static_cast<std::uint32_t>(bytes.size()));
    out_ += bytes;
    // Pads to a multiple of 4 with zeros: 5 bytes get 3 zero bytes, 8 bytes get none.
    out_.append((4 - bytes.size() % 4) % 4, '\0');
    return *this;
}

std::uint32_t Decoder::U32() {
    // A failed decoder stays failed, and later reads return 0 without moving.
    if (!ok_ || left_ < 4) {
        ok_ = false;
        return 0;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const std::uint32_t v = (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
    p_ += 4;
    left_ -= 4;
    return v;
}

bool Decoder::Bool() {
    const std::uint32_t v = U32();
    // Values above 1 mark the decoder failed and read as false.
    if (v > 1) ok_ = false;
    return v == 1;
}

std::string Decoder::Opaque(std::size_t max) {
    const std::uint32_t n = U32();
    // The length is rounded up to a multiple of 4, so n = 5 must find 8 bytes left, padding
    // included.
    const std::size_t padded = (static_cast<std::size_t>(n) + 3) / 4 * 4;
    if (!ok_ || n > max || padded > left_) {
        ok_ = false;
        return {};
    }
    std::string out(p_, n);
    p_ += padded;
    left_ -= padded;
    return out;
}

Header ParseCall(const std::string& record, Call& call) {
    Decoder d(record.data(), record.size());
    call.xid = d.U32();
    const std::uint32_t type = d.U32();
    const std::uint32_t version = d.U32();
    // The message type is checked before the RPC version, so a reply record counts as Malformed.
    if (!d.ok() || type != kCall) return Header::Malformed;
    if (version != 2) return Header::WrongRpcVersion;
    call.prog = d.U32();
    call.vers = d.U32();
    call.proc = d.U32();
    for (int i = 0; i < 2; ++i) {  // credentials, verifier: flavour and body
        d.U32();
        // Authentication bodies are skipped, each bounded by kMaxAuth.
        d.Opaque(kMaxAuth);
    }
    if (!d.ok()) return Header::Malformed;
    // The copied decoder still points into record, hence the lifetime rule on ParseCall.
    call.args = d;
    return Header::Ok;
}

Encoder AcceptedReply(std::uint32_t xid, AcceptStat stat) {
    Encoder e;
    // Verifier of flavour 0 with an empty body, then the accept status.
    e.U32(xid).U32(kReply).U32(kMsgAccepted).U32(0).U32(0).U32(stat);  // verifier: none, empty
    return e;
}

Encoder RpcMismatchReply(std::uint32_t xid) {
    Encoder e;
    // Denied for an RPC mismatch, with 2 as both the lowest and highest version.
    e.U32(xid).U32(kReply).U32(kMsgDenied).U32(kRpcMismatch).U32(2).U32(2);
    return e;
}

Encoder CallHeader(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc) {
    Encoder e;
    // RPC version 2, then credentials and verifier, each flavour 0 with an empty body.
    e.U32(xid).U32(kCall).U32(2).U32(prog).U32(vers).U32(proc).U32(0).U32(0).U32(0).U32(0);
    return e;
}

std::string Frame(const std::string& record) {
    Encoder e;
    // The top bit marks the last fragment: a 100-byte record gets header 0x80000064.
    e.U32(0x80000000u | static_cast<std::uint32_t>(record.size()));
    return e.bytes() + record;
}

bool RecordReader::Feed(const char* data, std::size_t size) {
    while (size > 0) {
        if (!inFragment_) {
            // A 4-byte header can arrive split across Feed calls and is collected in header_.
            const std::size_t take = std::min<std::size_t>(4 - header_.size(), size);
            header_.append(data, take);
            data += take;
            size -= take;
            if (header_.size() < 4) return true;
            Decoder d(header_.data(), 4);
            const std::uint32_t h = d.U32();
            header_.clear();
            last_ = (h & 0x80000000u) != 0;
            fragmentLeft_ = h & 0x7FFFFFFFu;
            // The bound covers the whole record, not one fragment: with max 512 and 300 bytes
            // held, a 300-byte fragment fails.
            if (fragmentLeft_ > max_ - current_.size()) return false;
            inFragment_ = true;
        }
        const std::size_t take = std::min(fragmentLeft_, size);
        current_.append(data, take);
        data += take;
        size -= take;
        fragmentLeft_ -= take;
        if (fragmentLeft_ == 0) {
            inFragment_ = false;
            if (last_) {
                records_.push_back(std::move(current_));
                // Cleared after the move so the next record starts from an empty string.
                current_.clear();
            }
        }
    }
    return true;
}

std::string RecordReader::Next() {
    // Requires HasRecord() to be true.
    std::string r = std::move(records_.front());
    records_.pop_front();
    return r;
}

std::size_t RecordReader::held() const {
    std::size_t n = current_.size();
    for (const std::string& r : records_) n += r.size();
    return n;
}

}  // namespace varnel::emulator::rpc
