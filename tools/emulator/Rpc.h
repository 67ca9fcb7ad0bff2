// ONC RPC as the emulator's VXI-11 side needs it, written by hand: XDR
// encoding and bounds-checked decoding, record marking over TCP, and the
// call and reply headers. Nothing here trusts a length that a peer sends.
#ifndef VARNEL_TOOLS_EMULATOR_RPC_H
#define VARNEL_TOOLS_EMULATOR_RPC_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace varnel::emulator::rpc {

// Reply status of an accepted call.
enum AcceptStat : std::uint32_t { kSuccess = 0, kProgUnavail = 1, kProgMismatch = 2, kProcUnavail = 3, kGarbageArgs = 4 };

class Encoder {
public:
    Encoder& U32(std::uint32_t v);
    Encoder& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    Encoder& Opaque(const std::string& bytes);  // variable length: count, bytes, padding to 4
    const std::string& bytes() const { return out_; }

private:
    std::string out_;
};

// Reads XDR items from a received record. A read past the end, or a length
// beyond its bound, leaves ok() false and gives zeros; nothing is allocated
// beyond the record's own size.
class Decoder {
public:
    Decoder() = default;
    Decoder(const char* data, std::size_t size) : p_(data), left_(size) {}
    std::uint32_t U32();
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    bool Bool();
    std::string Opaque(std::size_t max);
    bool ok() const { return ok_; }
    // True when every byte was read and nothing failed.
    bool done() const { return ok_ && left_ == 0; }

private:
    const char* p_ = nullptr;
    std::size_t left_ = 0;
    bool ok_ = true;
};

struct Call {
    std::uint32_t xid = 0, prog = 0, vers = 0, proc = 0;
    Decoder args;
};

enum class Header { Ok, Malformed, WrongRpcVersion };
// Parses the call header of a record; args then reads the arguments. The
// record must outlive the call.
Header ParseCall(const std::string& record, Call& call);

// The reply record for an accepted call: its header, then what the caller
// appends (the results on success, the supported versions on a mismatch).
Encoder AcceptedReply(std::uint32_t xid, AcceptStat stat);
// The reply to a call of another RPC version than 2.
Encoder RpcMismatchReply(std::uint32_t xid);
// A call record, for the registration with the system's portmapper.
Encoder CallHeader(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc);

// The record marking of RPC over TCP: one record as one last fragment.
std::string Frame(const std::string& record);

// Collects records from a TCP byte stream. A record whose fragments add up
// to more than maxRecord bytes is an error: the connection is then closed.
class RecordReader {
public:
    explicit RecordReader(std::size_t maxRecord) : max_(maxRecord) {}
    // Takes received bytes; false when the stream breaks the bound.
    bool Feed(const char* data, std::size_t size);
    bool HasRecord() const { return !records_.empty(); }
    std::string Next();
    // Bytes held: complete records and the one being received.
    std::size_t held() const;

private:
    std::size_t max_;
    std::string header_;    // the bytes of a fragment header received so far
    std::size_t fragmentLeft_ = 0;
    bool last_ = false;
    bool inFragment_ = false;
    std::string current_;
    std::deque<std::string> records_;
};

}  // namespace varnel::emulator::rpc

#endif
