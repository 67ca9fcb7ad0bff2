// viFindRsrc, viFindNext: the resources of the alias file, the VXI-11
// instruments that answer a portmapper broadcast and the serial ports of the
// machine, those that match an expression of the standard: a regular expression over the resource name
// (? one character, * and + repeat what precedes them, [list] and [^list],
// | and ( ), \ makes the next character literal; keywords match in any
// case), optionally followed by an attribute expression in braces
// ({VI_ATTR_TCPIP_PORT == 5025 && VI_ATTR_INTF_NUM != 1}) with == != < > <=
// >=, && || !, parentheses, numbers (decimal or 0x) and quoted texts.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <bitset>
#include <string>
#include <utility>
#include <vector>

#include "Alias.h"
#include "Registry.h"
#include "Rpc.h"
#include "Socket.h"
#include "SystemPaths.h"
#include "visa.h"

namespace {

using varnel::visa::ResourceName;

// The attribute values a resource in the list can be filtered on.
struct Value {
    bool isText = false;
    unsigned long long number = 0;
    std::string text;
};

bool AttributeOf(const std::string& name, const ResourceName& r, Value& v) {
    bool numeric = true;
    for (char c : r.host) numeric = numeric && ((c >= '0' && c <= '9') || c == '.');
    numeric = numeric || r.ipv6Literal;
    v = Value();
    if (name == "VI_ATTR_INTF_TYPE") v.number = r.kind == ResourceName::Kind::Serial ? VI_INTF_ASRL : VI_INTF_TCPIP;
    else if (name == "VI_ATTR_INTF_NUM") v.number = r.board;
    else if (name == "VI_ATTR_TCPIP_PORT" && r.kind == ResourceName::Kind::Socket) v.number = r.port;
    else if (name == "VI_ATTR_TCPIP_DEVICE_NAME" && r.kind == ResourceName::Kind::Vxi11) v.isText = true, v.text = r.device;
    else if (name == "VI_ATTR_RSRC_CLASS") v.isText = true, v.text = r.Class();
    else if (name == "VI_ATTR_RSRC_NAME") v.isText = true, v.text = r.canonical;
    else if (name == "VI_ATTR_RSRC_MANF_NAME") v.isText = true, v.text = "Varnel";
    else if (name == "VI_ATTR_TCPIP_ADDR" && numeric) v.isText = true, v.text = r.host;
    else if (name == "VI_ATTR_TCPIP_HOSTNAME") v.isText = true, v.text = numeric ? std::string() : r.host;
    else return false;
    return true;
}

// The attribute expression, parsed once into a tree and evaluated for each
// resource. A comparison on an attribute that the resource does not have
// is false.
struct Node {
    enum Kind { Or, And, Not, Compare } kind = Compare;
    std::unique_ptr<Node> left, right;
    std::string attribute, op;
    Value operand;

    bool Eval(const ResourceName& r) const {
        switch (kind) {
            case Or: return left->Eval(r) || right->Eval(r);
            case And: return left->Eval(r) && right->Eval(r);
            case Not: return !left->Eval(r);
            case Compare: break;
        }
        Value v;
        if (!AttributeOf(attribute, r, v) || v.isText != operand.isText) return false;
        const int c = v.isText ? v.text.compare(operand.text)
                               : (v.number < operand.number ? -1 : v.number > operand.number ? 1 : 0);
        if (op == "==") return c == 0;
        if (op == "!=") return c != 0;
        if (op == "<") return c < 0;
        if (op == ">") return c > 0;
        if (op == "<=") return c <= 0;
        return c >= 0;
    }
};

class ExprParser {
public:
    explicit ExprParser(const std::string& s) : s_(s) {}

    std::unique_ptr<Node> Parse() {
        auto n = ParseOr();
        Skip();
        if (!n || i_ != s_.size()) return nullptr;
        return n;
    }

private:
    void Skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool Eat(const char* t) {
        Skip();
        const std::size_t n = std::strlen(t);
        if (s_.compare(i_, n, t) != 0) return false;
        i_ += n;
        return true;
    }
    std::unique_ptr<Node> Join(Node::Kind k, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
        if (!a || !b) return nullptr;
        auto n = std::make_unique<Node>();
        n->kind = k;
        n->left = std::move(a);
        n->right = std::move(b);
        return n;
    }
    std::unique_ptr<Node> ParseOr() {
        auto n = ParseAnd();
        while (n && Eat("||")) n = Join(Node::Or, std::move(n), ParseAnd());
        return n;
    }
    std::unique_ptr<Node> ParseAnd() {
        auto n = ParseUnary();
        while (n && Eat("&&")) n = Join(Node::And, std::move(n), ParseUnary());
        return n;
    }
    std::unique_ptr<Node> ParseUnary() {
        if (depth_ > 64) return nullptr;  // bounded nesting
        if (Eat("!") ) {
            if (i_ < s_.size() && s_[i_] == '=') return nullptr;
            ++depth_;
            auto inner = ParseUnary();
            --depth_;
            if (!inner) return nullptr;
            auto n = std::make_unique<Node>();
            n->kind = Node::Not;
            n->left = std::move(inner);
            return n;
        }
        if (Eat("(")) {
            ++depth_;
            auto n = ParseOr();
            --depth_;
            return n && Eat(")") ? std::move(n) : nullptr;
        }
        return ParseCompare();
    }
    std::unique_ptr<Node> ParseCompare() {
        Skip();
        auto n = std::make_unique<Node>();
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) n->attribute += s_[i_++];
        if (n->attribute.compare(0, 8, "VI_ATTR_") != 0 || n->attribute.size() == 8) return nullptr;
        for (const char* op : {"==", "!=", "<=", ">=", "<", ">"})
            if (Eat(op)) {
                n->op = op;
                break;
            }
        if (n->op.empty()) return nullptr;
        Skip();
        if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
            const char quote = s_[i_++];
            const std::size_t end = s_.find(quote, i_);
            if (end == std::string::npos) return nullptr;
            n->operand.isText = true;
            n->operand.text = s_.substr(i_, end - i_);
            i_ = end + 1;
            return n;
        }
        const char* start = s_.c_str() + i_;
        if (*start < '0' || *start > '9') return nullptr;
        char* stop = nullptr;
        errno = 0;
        n->operand.number = std::strtoull(start, &stop, 0);
        if (errno != 0 || stop == start) return nullptr;
        i_ += static_cast<std::size_t>(stop - start);
        return n;
    }

    const std::string& s_;
    std::size_t i_ = 0;
    int depth_ = 0;
};

// The regular expression of the standard, compiled to a nondeterministic
// automaton and run over the name one character at a time: the time is
// bounded by the pattern's length times the name's, whatever the pattern
// (no backtracking, so no pattern can make a search hang).
class Pattern {
public:
    // False when the pattern is malformed.
    bool Compile(const std::string& p) {
        p_ = p;
        i_ = 0;
        depth_ = 0;
        states_.clear();
        Fragment f;
        if (!ParseAlt(f) || i_ != p_.size()) return false;
        Patch(f, Add(State{State::Match, {}, -1, -1}));
        start_ = f.start;
        return true;
    }

    bool Matches(const std::string& text) const {
        std::vector<int> now, next;
        std::vector<unsigned> seen(states_.size(), 0);
        unsigned mark = 1;
        AddState(now, start_, seen, mark);
        for (const char ch : text) {
            const unsigned char c = static_cast<unsigned char>(Lower(ch));
            next.clear();
            ++mark;
            for (int s : now)
                if (states_[s].kind == State::Set && states_[s].set.test(c)) AddState(next, states_[s].out, seen, mark);
            now.swap(next);
            if (now.empty()) return false;
        }
        for (int s : now)
            if (states_[s].kind == State::Match) return true;
        return false;
    }

    // Whether some name that starts with prefix and ends with suffix (both
    // lower case) matches: the states after the prefix, then every state
    // reachable from them by any characters, then the suffix from those.
    bool CanMatch(const std::string& prefix, const std::string& suffix) const {
        std::vector<int> now, next;
        std::vector<unsigned> seen(states_.size(), 0);
        unsigned mark = 1;
        AddState(now, start_, seen, mark);
        const auto step = [&](const std::vector<int>& from, const std::bitset<256>& chars) {
            next.clear();
            ++mark;
            for (int s : from)
                if (states_[s].kind == State::Set && (states_[s].set & chars).any())
                    AddState(next, states_[s].out, seen, mark);
        };
        for (const char c : prefix) {
            std::bitset<256> one;
            one.set(static_cast<unsigned char>(c));
            step(now, one);
            now.swap(next);
        }
        std::vector<int> reach = now;
        std::vector<bool> in(states_.size(), false);
        for (int s : reach) in[s] = true;
        std::bitset<256> any;
        any.set();
        for (std::size_t i = 0; i < reach.size(); ++i) {
            step(std::vector<int>{reach[i]}, any);
            for (int s : next)
                if (!in[s]) in[s] = true, reach.push_back(s);
        }
        now = reach;
        for (const char c : suffix) {
            std::bitset<256> one;
            one.set(static_cast<unsigned char>(c));
            step(now, one);
            now.swap(next);
        }
        for (int s : now)
            if (states_[s].kind == State::Match) return true;
        return false;
    }

private:
    struct State {
        enum Kind { Set, Split, Match } kind;
        std::bitset<256> set;  // the characters a Set state takes (lower case)
        int out, out1;         // next states (-1: not yet patched)
    };
    // A piece of automaton: its start and the outs still to be patched.
    struct Fragment {
        int start = -1;
        std::vector<std::pair<int, int>> outs;  // (state, 0 for out or 1 for out1)
    };

    static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    int Add(State s) {
        states_.push_back(s);
        return static_cast<int>(states_.size()) - 1;
    }
    void Patch(const Fragment& f, int to) {
        for (const auto& o : f.outs) (o.second ? states_[o.first].out1 : states_[o.first].out) = to;
    }
    void AddState(std::vector<int>& list, int s, std::vector<unsigned>& seen, unsigned mark) const {
        if (s < 0 || seen[s] == mark) return;
        seen[s] = mark;
        if (states_[s].kind == State::Split) {
            AddState(list, states_[s].out, seen, mark);
            AddState(list, states_[s].out1, seen, mark);
            return;
        }
        list.push_back(s);
    }

    bool ParseAlt(Fragment& f) {
        if (!ParseConcat(f)) return false;
        while (i_ < p_.size() && p_[i_] == '|') {
            ++i_;
            Fragment g;
            if (!ParseConcat(g)) return false;
            const int split = Add(State{State::Split, {}, f.start, g.start});
            f.start = split;
            f.outs.insert(f.outs.end(), g.outs.begin(), g.outs.end());
        }
        return true;
    }
    // A sequence of repeated atoms; an empty one (as in "a|" or "()") is
    // refused.
    bool ParseConcat(Fragment& f) {
        bool any = false;
        while (i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
            Fragment g;
            if (!ParseRepeat(g)) return false;
            if (!any) f = g;
            else {
                Patch(f, g.start);
                f.outs = g.outs;
            }
            any = true;
        }
        return any;
    }
    bool ParseRepeat(Fragment& f) {
        if (!ParseAtom(f)) return false;
        while (i_ < p_.size() && (p_[i_] == '*' || p_[i_] == '+')) {
            const bool star = p_[i_++] == '*';
            const int split = Add(State{State::Split, {}, f.start, -1});
            Patch(f, split);
            if (star) f.start = split;
            f.outs.assign(1, {split, 1});
        }
        return true;
    }
    bool ParseAtom(Fragment& f) {
        const char c = p_[i_];
        State s{State::Set, {}, -1, -1};
        if (c == '*' || c == '+') return false;  // nothing to repeat
        if (c == '(') {
            if (++depth_ > 64) return false;
            ++i_;
            if (!ParseAlt(f) || i_ >= p_.size() || p_[i_] != ')') return false;
            ++i_;
            --depth_;  // (a failure above ends the whole compilation)
            return true;
        }
        if (c == '?') {
            s.set.set();
            ++i_;
        } else if (c == '[') {
            if (!ParseList(s.set)) return false;
        } else if (c == '\\') {
            if (i_ + 1 >= p_.size()) return false;
            s.set.set(static_cast<unsigned char>(Lower(p_[i_ + 1])));
            i_ += 2;
        } else {
            s.set.set(static_cast<unsigned char>(Lower(c)));
            ++i_;
        }
        f.start = Add(s);
        f.outs.assign(1, {f.start, 0});
        return true;
    }
    // [list] or [^list], with ranges a-z; a '-' first or last is itself.
    bool ParseList(std::bitset<256>& set) {
        ++i_;
        const bool negate = i_ < p_.size() && p_[i_] == '^';
        if (negate) ++i_;
        bool any = false;
        while (i_ < p_.size() && p_[i_] != ']') {
            unsigned char from = static_cast<unsigned char>(p_[i_]);
            if (from == '\\' && i_ + 1 < p_.size()) from = static_cast<unsigned char>(p_[++i_]);
            ++i_;
            unsigned char to = from;
            if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
                to = static_cast<unsigned char>(p_[i_ + 1]);
                i_ += 2;
                if (to < from) return false;
            }
            for (unsigned v = from; v <= to; ++v) set.set(static_cast<unsigned char>(Lower(static_cast<char>(v))));
            any = true;
        }
        if (i_ >= p_.size() || !any) return false;  // unterminated or empty
        ++i_;
        if (negate) set.flip();
        return true;
    }

    std::string p_;
    std::size_t i_ = 0;
    int depth_ = 0;
    std::vector<State> states_;
    int start_ = -1;
};

// Test-only settings, so that tests search loopback alone: VARNEL_VISA_FIND_BROADCAST_PORT
// makes the search broadcast only to 127.255.255.255 at that port (the
// loopback broadcast address, which reaches only sockets bound to it), and
// VARNEL_VISA_FIND_DEVICES names the directory searched for serial ports
// instead of /dev.
int TestBroadcastPort() {
    const char* text = std::getenv("VARNEL_VISA_FIND_BROADCAST_PORT");
    if (text == nullptr) return 0;
    const long p = std::strtol(text, nullptr, 10);
    return p > 0 && p < 65536 ? static_cast<int>(p) : -1;
}

// The VXI-11 instruments that answer, within ms, a portmapper's GETPORT of
// the core channel broadcast on the machine's IPv4 networks: a host whose
// portmapper knows a core channel on TCP is listed as
// TCPIP0::<address>::inst0::INSTR, in the order of the answers.
std::vector<std::string> FindVxi11(int ms) {
    namespace rpc = varnel::visa::rpc;
    namespace net = varnel::visa::net;
    std::vector<std::string> names;
    if (ms <= 0) return names;
    const int testPort = TestBroadcastPort();
    if (testPort < 0) return names;
    const std::vector<std::string> addresses =
        testPort > 0 ? std::vector<std::string>{"127.255.255.255"} : net::BroadcastAddresses();
    if (addresses.empty()) return names;
    // Answers to another search (or stray datagrams) carry another xid.
    const std::uint32_t xid = static_cast<std::uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ reinterpret_cast<std::uintptr_t>(&names));
    unsigned char call[64];
    rpc::Writer w(call, sizeof call);
    rpc::CallHeader(w, xid, rpc::kPortmapProgram, rpc::kPortmapVersion, rpc::kPortmapGetPort);
    w.U32(rpc::kVxi11CoreProgram);
    w.U32(rpc::kVxi11CoreVersion);
    w.U32(rpc::kProtocolTcp);
    w.U32(0);
    std::vector<net::Datagram> replies;
    const std::uint16_t port = static_cast<std::uint16_t>(testPort > 0 ? testPort : 111);
    net::BroadcastQuery(addresses, port, call, w.size(), ms, 256, replies);
    for (const net::Datagram& d : replies) {
        rpc::Reader r(d.bytes.data(), d.bytes.size());
        if (rpc::ReplyHeader(r, xid) != rpc::ReplyKind::Success) continue;
        const std::uint32_t corePort = r.U32();
        if (!r.ok() || !r.AtEnd() || corePort == 0 || corePort > 65535) continue;
        const std::string name = "TCPIP0::" + d.from + "::inst0::INSTR";
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// The serial ports that open as terminals: /dev/ttyS<n> as ASRL<n+1>::INSTR,
// the others by their paths.
std::vector<std::string> FindSerial() {
    const char* dir = std::getenv("VARNEL_VISA_FIND_DEVICES");
    std::vector<std::string> names;
    for (const std::string& path : varnel::visa::SerialDevices(dir != nullptr ? dir : "")) {
        if (dir == nullptr && path.compare(0, 9, "/dev/ttyS") == 0)
            names.push_back("ASRL" + std::to_string(std::strtoul(path.c_str() + 9, nullptr, 10) + 1) + "::INSTR");
        else if (path.compare(0, 3, "COM") == 0)  // Windows: COM<n> is ASRL<n>
            names.push_back("ASRL" + path.substr(3) + "::INSTR");
        else
            names.push_back("ASRL" + path + "::INSTR");
    }
    return names;
}

}  // namespace

namespace varnel::visa {

// The names of the resources (the alias file's, then the VXI-11 instruments
// and serial ports found, when the expression can match such names) that
// match a find expression; VI_ERROR_INV_EXPR when it is malformed.
ViStatus FindResources(const char* expr, std::vector<std::string>& names) {
    names.clear();
    if (expr == nullptr || expr[0] == '\0') return VI_ERROR_INV_EXPR;
    std::string text(expr);
    if (text.size() > 4096) return VI_ERROR_INV_EXPR;
    std::unique_ptr<Node> filter;
    // The attribute expression starts at the first brace that is not escaped.
    std::size_t brace = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '{') {
            brace = i;
            break;
        }
    }
    if (brace != std::string::npos) {
        if (text.back() != '}') return VI_ERROR_INV_EXPR;
        const std::string inner = text.substr(brace + 1, text.size() - brace - 2);
        ExprParser parser(inner);
        filter = parser.Parse();
        if (!filter) return VI_ERROR_INV_EXPR;
        text.resize(brace);
    }
    Pattern pattern;
    if (!pattern.Compile(text)) return VI_ERROR_INV_EXPR;
    AliasOptions options;
    std::vector<ResourceName> candidates;
    for (Alias& a : LoadAliases(&options)) candidates.push_back(std::move(a.resource));
    std::vector<std::string> found;
    if (pattern.CanMatch("tcpip", "::instr")) found = FindVxi11(options.findTimeout);
    if (pattern.CanMatch("asrl", "::instr"))
        for (std::string& n : FindSerial()) found.push_back(std::move(n));
    for (const std::string& n : found) {
        ResourceName r;
        if (ParseResourceName(n.c_str(), r) == VI_SUCCESS) candidates.push_back(std::move(r));
    }
    for (const ResourceName& r : candidates) {
        if (std::find(names.begin(), names.end(), r.canonical) != names.end()) continue;
        if (pattern.Matches(r.canonical) && (!filter || filter->Eval(r))) names.push_back(r.canonical);
    }
    return VI_SUCCESS;
}

}  // namespace varnel::visa

using varnel::visa::FindList;
using varnel::visa::Reg;
using varnel::visa::Registry;

ViStatus _VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]) {
    ViStatus st = varnel::visa::LookupManager(sesn);
    if (st < 0) return st;
    std::vector<std::string> names;
    st = varnel::visa::FindResources(expr, names);
    if (st < 0) return st;
    if (vi != nullptr) *vi = VI_NULL;
    if (retCnt != nullptr) *retCnt = static_cast<ViUInt32>(names.size());
    if (names.empty()) return VI_ERROR_RSRC_NFOUND;
    if (desc != nullptr) std::snprintf(desc, VI_FIND_BUFLEN, "%s", names[0].c_str());
    if (vi == nullptr) return VI_SUCCESS;
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.mutex);
    const auto m = r.managers.find(sesn);
    if (m == r.managers.end()) return VI_ERROR_INV_OBJECT;  // closed meanwhile
    const ViFindList id = r.NewId();
    FindList& list = r.findLists[id];
    list.rm = sesn;
    list.names = std::move(names);
    list.next = 1;
    m->second.findLists.push_back(id);
    *vi = id;
    return VI_SUCCESS;
}

ViStatus _VI_FUNC viFindNext(ViFindList vi, ViChar desc[]) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> guard(r.mutex);
    const auto it = r.findLists.find(vi);
    if (it == r.findLists.end()) return r.sessions.count(vi) || r.managers.count(vi) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
    if (desc == nullptr) return VI_ERROR_USER_BUF;
    FindList& list = it->second;
    if (list.next >= list.names.size()) return VI_ERROR_RSRC_NFOUND;
    std::snprintf(desc, VI_FIND_BUFLEN, "%s", list.names[list.next++].c_str());
    return VI_SUCCESS;
}
