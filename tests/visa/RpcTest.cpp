// The RPC records of VXI-11 as byte strings: what our encoder writes, and
// what the decoder makes of replies a peer may send, whole, truncated,
// malformed or oversized.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Rpc.h"

namespace rpc = varnel::visa::rpc;

namespace {

using Bytes = std::vector<unsigned char>;

// Each word is encoded big-endian in four bytes, as XDR lays out integers. For example, 0x01020304
// becomes 01 02 03 04.
Bytes Words(std::initializer_list<std::uint32_t> words) {
    Bytes b;
    for (std::uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(w >> shift));
    return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected header is: xid, message type 0 (call), RPC version 2, program, version, procedure,
// then two empty authenticators (flavor 0, length 0). The opaque follows as length 5 and "inst0",
// zero-padded to 8 bytes.
TEST(Rpc, CallHeaderAndOpaque) {
    unsigned char buf[128];
    rpc::Writer w(buf, sizeof buf);
    rpc::CallHeader(w, 0x01020304, 0x0607AF, 1, 10);
    w.Opaque("inst0", 5);
    ASSERT_TRUE(w.ok());
    const Bytes expected = Cat(Words({0x01020304, 0, 2, 0x0607AF, 1, 10, 0, 0, 0, 0, 5}),
                               Bytes{'i', 'n', 's', 't', '0', 0, 0, 0});
    EXPECT_EQ(Bytes(buf, buf + w.size()), expected);
}

// U32 uses 4 of the 12 bytes, and the opaque needs 4 + 8 more. The failure is sticky, so the later
// U32 also fails, and size never exceeds capacity.
TEST(Rpc, WriterStopsAtItsCapacity) {
    unsigned char buf[12];
    rpc::Writer w(buf, sizeof buf);
    w.U32(1);
    w.Opaque("abcde", 5);  // 4 + 8 bytes: one too many
    EXPECT_FALSE(w.ok());
    w.U32(2);
    EXPECT_FALSE(w.ok());
    EXPECT_LE(w.size(), sizeof buf);
}

struct ReplyCase {
    const char* what;
    Bytes bytes;
    rpc::ReplyKind kind;
    std::uint32_t result;  // the word after the header, on Success
};

// Every reply is checked against this xid. The "another call's reply" case uses kXid - 1.
const std::uint32_t kXid = 77;

// Reply words are: xid, 1 (reply), reply status (0 accepted, 1 denied), verifier flavor, verifier
// length, verifier bytes, then accept status (0 success). A 4-byte verifier is skipped. Accept
// status 1 and a denial are Rejected. A call, truncation, or a verifier past the record or over
// its bound (404 bytes, although present) are Malformed. A length of 0xFFFFFFFF would overflow 32
// bits when padded to four.
TEST(Rpc, ReplyHeaders) {
    const ReplyCase cases[] = {
        {"success", Words({kXid, 1, 0, 0, 0, 0, 42}), rpc::ReplyKind::Success, 42},
        {"verifier with a body", Cat(Words({kXid, 1, 0, 1, 4}), Words({0xAAAAAAAA, 0, 9})), rpc::ReplyKind::Success, 9},
        {"another call's reply", Words({kXid - 1, 1, 0, 0, 0, 0, 42}), rpc::ReplyKind::OtherXid, 0},
        {"denied", Words({kXid, 1, 1, 0, 2, 2}), rpc::ReplyKind::Rejected, 0},
        {"program unavailable", Words({kXid, 1, 0, 0, 0, 1}), rpc::ReplyKind::Rejected, 0},
        {"a call, not a reply", Words({kXid, 0, 2, 100000, 2, 3}), rpc::ReplyKind::Malformed, 0},
        {"empty", Bytes{}, rpc::ReplyKind::Malformed, 0},
        {"truncated in the xid", Bytes{0, 0, 0}, rpc::ReplyKind::Malformed, 0},
        {"truncated before accept status", Words({kXid, 1, 0, 0, 0}), rpc::ReplyKind::Malformed, 0},
        {"verifier longer than the record", Words({kXid, 1, 0, 1, 0x10000, 0}), rpc::ReplyKind::Malformed, 0},
        {"verifier over its bound", Cat(Words({kXid, 1, 0, 1, 404}), Bytes(404, 0)), rpc::ReplyKind::Malformed, 0},
        {"verifier length near 2^32", Words({kXid, 1, 0, 1, 0xFFFFFFFF, 0}), rpc::ReplyKind::Malformed, 0},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        rpc::Reader r(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(rpc::ReplyHeader(r, kXid), c.kind);
        // On Success the reader sits on the result word, and after reading it the record must be
        // exhausted.
        if (c.kind == rpc::ReplyKind::Success) {
            EXPECT_EQ(r.U32(), c.result);
            EXPECT_TRUE(r.ok());
            EXPECT_TRUE(r.AtEnd());
        }
    }
}

struct OpaqueCase {
    const char* what;
    Bytes bytes;
    // max is the caller's bound on the opaque's length.
    std::size_t max;
    bool ok;
    std::string data;
};

// A length of 3 needs one padding byte. A length of 4 with max 4 passes, since the bound is
// inclusive. A length of 5 against max 4 fails even though its bytes are present. Missing padding
// fails. 0xFFFFFFFE would overflow 32 bits when padded to 0x100000000.
TEST(Rpc, OpaquesWithinBounds) {
    const OpaqueCase cases[] = {
        {"empty", Words({0}), 16, true, ""},
        {"padded", Cat(Words({3}), Bytes{'a', 'b', 'c', 0}), 16, true, "abc"},
        {"exactly four", Cat(Words({4}), Bytes{'w', 'x', 'y', 'z'}), 4, true, "wxyz"},
        {"over the caller's bound", Cat(Words({5}), Bytes(8, 'a')), 4, false, ""},
        {"padding missing", Cat(Words({3}), Bytes{'a', 'b', 'c'}), 16, false, ""},
        {"length past the end", Cat(Words({100}), Bytes(8, 'a')), 4096, false, ""},
        {"length near 2^32", Cat(Words({0xFFFFFFFE}), Bytes(8, 'a')), 0xFFFFFFFF, false, ""},
        {"no length", Bytes{0, 0}, 16, false, ""},
    };
    for (const OpaqueCase& c : cases) {
        SCOPED_TRACE(c.what);
        rpc::Reader r(c.bytes.data(), c.bytes.size());
        // The expected empty string on failure means a failed Opaque must set n to 0, replacing
        // the sentinel 99.
        const unsigned char* data = nullptr;
        std::size_t n = 99;
        r.Opaque(data, n, c.max);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const unsigned char*>("")), n),
                  c.data);
        if (!c.ok) {
            // After any failure, U32 returns 0.
            EXPECT_EQ(r.U32(), 0u);  // a failed reader stays failed
        }
    }
}

// In record marking, the top bit flags the last fragment and the low 31 bits give the length.
// 0x8000001C means last with 28 bytes; 0x00001000 means 4096 bytes, not last. Each header must
// re-encode to the same bytes.
TEST(Rpc, FragmentHeaders) {
    const struct {
        Bytes bytes;
        std::uint32_t length;
        bool last;
    } cases[] = {
        {{0x80, 0, 0, 0x1C}, 28, true},
        {{0, 0, 0x10, 0}, 4096, false},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF, true},
        {{0x80, 0, 0, 0}, 0, true},
    };
    for (const auto& c : cases) {
        std::uint32_t length = 0;
        bool last = false;
        rpc::ParseFragmentHeader(c.bytes.data(), length, last);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(last, c.last);
        unsigned char out[4];
        rpc::FragmentHeader(out, c.length, c.last);
        EXPECT_EQ(Bytes(out, out + 4), c.bytes);
    }
}

}  // namespace
