// ONC RPC over TCP as the VXI-11 channels and the portmapper use it: XDR
// encoding of the few records they exchange, the call and reply headers
// (credentials AUTH_NONE), and record marking (a 4-byte header per fragment,
// the high bit set on the last one). Pure functions over caller buffers: no
// allocation, no I/O; every decode is bounded by the bytes it was given.
#ifndef VARNEL_VISA_RPC_H
#define VARNEL_VISA_RPC_H

#include <cstddef>
#include <cstdint>

namespace varnel::visa::rpc {

// Writes big-endian 32-bit words and opaques into a fixed buffer; once a
// write does not fit, ok() stays false and nothing more is written.
class Writer {
public:
    Writer(unsigned char* buf, std::size_t cap) : buf_(buf), cap_(cap) {}
    void U32(std::uint32_t v);
    // Variable-length opaque (or string): length, bytes, zero padding to 4.
    void Opaque(const void* data, std::size_t n);
    bool ok() const { return ok_; }
    std::size_t size() const { return len_; }

private:
    unsigned char* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    bool ok_ = true;
};

// Reads what a Writer writes; a read past the end or an opaque longer than
// its bound makes ok() false and gives zeros / an empty opaque.
class Reader {
public:
    Reader(const unsigned char* buf, std::size_t len) : buf_(buf), len_(len) {}
    std::uint32_t U32();
    // A variable-length opaque of at most max bytes: points into the buffer.
    void Opaque(const unsigned char*& data, std::size_t& n, std::size_t max);
    bool ok() const { return ok_; }
    bool AtEnd() const { return pos_ == len_; }

private:
    const unsigned char* buf_;
    std::size_t len_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

constexpr std::uint32_t kPortmapProgram = 100000;
constexpr std::uint32_t kPortmapVersion = 2;
constexpr std::uint32_t kPortmapGetPort = 3;
constexpr std::uint32_t kProtocolTcp = 6;
// The VXI-11 core channel's program.
constexpr std::uint32_t kVxi11CoreProgram = 0x0607AF;
constexpr std::uint32_t kVxi11CoreVersion = 1;

// The header of a call (xid, CALL, RPC version 2, program, version,
// procedure, null credentials and verifier).
void CallHeader(Writer& w, std::uint32_t xid, std::uint32_t program, std::uint32_t version, std::uint32_t procedure);

// What a reply header says.
enum class ReplyKind {
    Success,    // accepted and executed: the results follow
    OtherXid,   // a well-formed reply to another call (a late one)
    Rejected,   // denied, or accepted with an error (no such program, ...)
    Malformed,  // not an RPC reply
};
// Reads the header of a reply to call xid; on Success the reader stands at
// the results.
ReplyKind ReplyHeader(Reader& r, std::uint32_t xid);

// Record marking.
constexpr std::uint32_t kLastFragment = 0x80000000u;
void FragmentHeader(unsigned char out[4], std::uint32_t length, bool last);
void ParseFragmentHeader(const unsigned char in[4], std::uint32_t& length, bool& last);

}  // namespace varnel::visa::rpc

#endif
