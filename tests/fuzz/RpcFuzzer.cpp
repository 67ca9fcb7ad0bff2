// The VISA library's RPC decoders over any bytes a peer may send: the
// record-marking header, a reply header to a call's xid, then the results
// read as words and bounded opaques. No read strays out of the bytes given,
// an opaque never exceeds its bound, and what a Writer writes reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Rpc.h"

namespace rpc = varnel::visa::rpc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnel::fuzz::Input in(data, size);
    const std::uint32_t xid = in.Value<std::uint32_t>();
    const std::size_t maxOpaque = in.Byte() * 16u;
    unsigned char header[4];
    for (unsigned char& b : header) b = in.Byte();
    const std::string rest = in.Rest();
    // A copy of its own, so that the sanitizer sees any read past the end.
    const std::vector<unsigned char> record(rest.begin(), rest.end());
    const unsigned char* begin = record.data();
    const unsigned char* end = begin + record.size();

    std::uint32_t length = 0;
    bool last = false;
    rpc::ParseFragmentHeader(header, length, last);
    unsigned char again[4];
    rpc::FragmentHeader(again, length, last);
    if ((length & rpc::kLastFragment) != 0 || std::memcmp(again, header, 4) != 0) std::abort();

    rpc::Reader r(begin, record.size());
    const rpc::ReplyKind kind = rpc::ReplyHeader(r, xid);
    if (kind == rpc::ReplyKind::Success && !r.ok()) std::abort();
    // The results, as far as they go: each step reads a word or an opaque.
    for (std::size_t step = 0; step <= record.size() / 4 + 1 && r.ok(); ++step) {
        if (step % 2 == 0) {
            r.U32();
            continue;
        }
        const unsigned char* p = nullptr;
        std::size_t n = 0;
        r.Opaque(p, n, maxOpaque);
        if (!r.ok()) break;
        if (n > maxOpaque || (n > 0 && (p < begin || p + n > end))) std::abort();
    }

    // What a Writer writes, a Reader reads back.
    const std::size_t take = record.size() < maxOpaque ? record.size() : maxOpaque;
    std::vector<unsigned char> out(8 + take + 4);
    rpc::Writer w(out.data(), out.size());
    w.U32(xid);
    w.Opaque(begin, take);
    if (!w.ok() || w.size() % 4 != 0) std::abort();
    rpc::Reader back(out.data(), w.size());
    const unsigned char* p = nullptr;
    std::size_t n = 0;
    if (back.U32() != xid) std::abort();
    back.Opaque(p, n, take);
    if (!back.ok() || !back.AtEnd() || n != take || (take > 0 && std::memcmp(p, begin, take) != 0)) std::abort();
    // One byte less of room: the write fails and says so.
    rpc::Writer small(out.data(), w.size() - 1);
    small.U32(xid);
    small.Opaque(begin, take);
    if (small.ok()) std::abort();
    return 0;
}
