/*
 * Serves the emulated instrument's line protocol from one poll loop. Run turns adopted descriptors
 * into persistent connections. Each turn, it writes replies that are due, then polls the stop
 * eventfd, the listening socket and every client. Read splits received bytes into lines, and Line
 * passes each one through Serve to the Instrument, queueing any reply with a due time that adds
 * the configured latency. Write later sends the queued reply. RequestStop makes the eventfd
 * readable to end Run. Instrument calls are made under instrumentMutex_ and transcript output
 * under transcriptMutex_.
 */
#include "Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace varnel::emulator {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this many, a new client is accepted and closed at once.
constexpr std::size_t kMaxConnections = 64;
// A client that sends queries without reading its replies is not read from
// while this much waits for it.
constexpr std::size_t kMaxQueued = 1 << 20;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// What the transcript shows of a long line.
std::string Shown(const std::string& s) {
    // A 300-byte line shows its first 100 bytes, then "... (300 bytes)".
    if (s.size() <= 120) return s;
    return s.substr(0, 100) + "... (" + std::to_string(s.size()) + " bytes)";
}

}  // namespace

struct Server::Connection {
    struct Out {
        std::string bytes;  // the reply with its line feed
        Clock::time_point due;
        std::size_t sent = 0;
    };
    int fd = -1;
    unsigned id = 0;
    std::string tag;          // an adopted stream's name in the transcript
    bool persistent = false;  // adopted: open until the server stops
    std::string partial;      // bytes after the last line feed
    bool discarding = false;  // the line was cut: drop it up to its line feed
    std::deque<Out> out;
    std::size_t queued = 0;
    long commands = 0;
    bool closing = false;     // close once the replies are out
};

Server::Server(const ServerOptions& options, Instrument& instrument)
    : options_(options), instrument_(instrument), start_(Clock::now()) {
    // Upper-cased once so that Serve can compare entries against the upper-cased line.
    for (std::string& s : options_.failNoReply) s = Upper(s);
    // Only "localhost" is resolved; any other text must be an IPv4 or IPv6 literal.
    const std::string addr = options.listen == "localhost" ? "127.0.0.1" : options.listen;
    sockaddr_storage ss{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET, addr.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(options.port);
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, addr.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(options.port);
        len = sizeof *v6;
        ipv6_ = true;
    } else {
        throw std::runtime_error("not an IPv4 or IPv6 address: " + options.listen);
    }
    address_ = addr;
    listenFd_ = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&ss), len) < 0 || ::listen(listenFd_, 16) < 0) {
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on " + options.listen + " port " + std::to_string(options.port) +
                                 ": " + why);
    }
    // Reads back the port the kernel chose when port 0 was asked for.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(ipv6_ ? v6->sin6_port : v4->sin_port);
    // Run polls this; RequestStop writes to it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        ::close(listenFd_);
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    }
}

Server::~Server() {
    ::close(listenFd_);
    ::close(wakeFd_);
}

std::string Server::endpoint() const {
    // IPv6 addresses are bracketed: "[::1]:5025".
    return (ipv6_ ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

void Server::RequestStop() {
    const std::uint64_t one = 1;
    // Only the readability of the counter matters, so the write's result is dropped.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

double Server::Emulated() const {
    // Wall seconds times speed: at the default 100, 2 s of wall time are 200 emulated seconds.
    return std::chrono::duration<double>(Clock::now() - start_).count() * options_.speed;
}

// Adopted streams show their tag; accepted clients show "#" and their id.
std::string Server::Tag(const Connection& c) { return c.persistent ? c.tag : "#" + std::to_string(c.id); }

void Server::Note(const Connection* c, const std::string& text) { Note(c ? Tag(*c) : std::string(), text); }

void Server::Note(const std::string& tag, const std::string& text) {
    if (!options_.transcript) return;
    std::lock_guard<std::mutex> guard(transcriptMutex_);
    char stamp[48];
    // The stamp is wall time since start, not emulated time.
    std::snprintf(stamp, sizeof stamp, "[%9.3f] ", std::chrono::duration<double>(Clock::now() - start_).count());
    options_.transcript(std::string(stamp) + (tag.empty() ? std::string() : tag + " ") + text);
}

void Server::Cut(const std::string& tag, const std::string& partial) {
    std::uint64_t unknown = 0;
    {
        std::lock_guard<std::mutex> guard(instrumentMutex_);
        // A cut line is counted by the instrument like any rejected command.
        instrument_.Reject();
        unknown = instrument_.UnknownCount();
    }
    Note(tag, "< " + Shown(partial) + " ? ignored, line cut at " + std::to_string(kMaxLine) + " bytes (" +
                  std::to_string(unknown) + " ignored so far)");
}

// Held until Run, which serves these descriptors as persistent connections.
void Server::Adopt(int fd, const std::string& tag) { adopted_.emplace_back(fd, tag); }

unsigned Server::StatusByte() {
    std::lock_guard<std::mutex> guard(instrumentMutex_);
    const Outcome o = instrument_.Handle("*STB?", Emulated());
    // The *STB? reply is read as decimal and masked to 8 bits; when there is no reply the status
    // is 0.
    return o.kind == Outcome::Replied ? static_cast<unsigned>(std::strtoul(o.reply.c_str(), nullptr, 10)) & 0xFF : 0;
}

void Server::Accept(std::vector<Connection>& connections) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // Loops until accept fails, which drains every waiting client.
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (connections.size() >= kMaxConnections) {
            ::close(fd);
            Note(nullptr, "refused a client: " + std::to_string(kMaxConnections) + " connections open");
            continue;
        }
        const int one = 1;
        // Disables Nagle's delay for short replies.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Connection c;
        c.fd = fd;
        c.id = nextId_++;
        char host[INET6_ADDRSTRLEN] = "?";
        unsigned port = 0;
        if (peer.ss_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
            inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
            port = ntohs(a->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&peer);
            inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
            port = ntohs(a->sin6_port);
        }
        Note(&c, std::string("connected from ") + host + ":" + std::to_string(port));
        connections.push_back(std::move(c));
    }
}

std::optional<std::string> Server::Serve(const std::string& tag, const std::string& raw) {
    bool command = false;
    return Serve(tag, raw, command);
}

// command becomes true for any line that is not empty. The result is empty for unknown commands,
// commands without a reply and silenced ones.
std::optional<std::string> Server::Serve(const std::string& tag, const std::string& raw, bool& command) {
    // Bytes outside printable ASCII (a carriage return included) are ignored.
    std::string line;
    std::size_t dropped = 0;
    for (char ch : raw) {
        const auto u = static_cast<unsigned char>(ch);
        // Tabs are kept for trimming; "VOLT? \r" ends up as "VOLT?".
        if ((u >= 0x20 && u < 0x7F) || ch == '\t') line += ch;
        else ++dropped;
    }
    const std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;  // an empty line is no command
    line = line.substr(b, line.find_last_not_of(" \t") - b + 1);
    ++lines_;
    command = true;
    Note(tag, "< " + Shown(line) + (dropped ? " (" + std::to_string(dropped) + " binary bytes ignored)" : ""));

    Outcome o;
    std::uint64_t unknown = 0;
    {
        std::lock_guard<std::mutex> guard(instrumentMutex_);
        o = instrument_.Handle(line, Emulated());
        unknown = instrument_.UnknownCount();
    }
    if (o.kind == Outcome::Unknown) {
        Note(tag, "? ignored, " + o.reason + " (" + std::to_string(unknown) + " ignored so far)");
        return std::nullopt;
    }
    if (o.kind != Outcome::Replied) return std::nullopt;
    const std::string upper = Upper(line);
    // First word of the line: "MEAS:VOLT? 1" gives "MEAS:VOLT?". An entry matches either that word
    // or the whole line.
    const std::string word = upper.substr(0, upper.find_first_of(" \t"));
    bool silent = false;
    for (const std::string& s : options_.failNoReply) silent = silent || s == word || s == upper;
    if (silent) {
        Note(tag, "  not answered (--fail-no-reply)");
        return std::nullopt;
    }
    std::string reply = std::move(o.reply);
    // Padding makes the reply exceed SIZE: "12.0" with SIZE 10 becomes "12.0" plus a blank and 6
    // x's, 11 bytes.
    if (options_.failLongReply > 0 && reply.size() <= options_.failLongReply)
        reply += " " + std::string(options_.failLongReply - reply.size(), 'x');
    return reply;
}

void Server::Line(Connection& c, std::string raw) {
    // Once closing, any further lines are ignored.
    if (c.closing) return;
    bool command = false;
    const std::optional<std::string> reply = Serve(Tag(c), raw, command);
    // Empty lines do not count toward --fail-close-after.
    if (!command) return;
    ++c.commands;
    if (reply) {
        Connection::Out out;
        out.bytes = *reply + "\n";
        out.due = Clock::now() + std::chrono::milliseconds(options_.latencyMs);
        // Keeps due times in queue order; Write stops at the first reply that is not yet due.
        if (!c.out.empty() && c.out.back().due > out.due) out.due = c.out.back().due;
        c.queued += out.bytes.size();
        c.out.push_back(std::move(out));
    }
    // Persistent connections are never closed this way.
    if (options_.failCloseAfter > 0 && c.commands >= options_.failCloseAfter && !c.persistent) {
        c.closing = true;
        Note(&c, "closing after " + std::to_string(c.commands) + " commands (--fail-close-after)");
    }
}

bool Server::Read(Connection& c) {
    char buf[16384];
    // Reading pauses while kMaxQueued bytes wait or the connection is closing; the unread bytes
    // stay in the kernel.
    while (c.queued < kMaxQueued && !c.closing) {
        const ssize_t n = ::read(c.fd, buf, sizeof buf);
        // 0 means end of stream.
        if (n == 0) return false;
        // EAGAIN, EWOULDBLOCK and EINTR mean nothing more for now; any other error fails the
        // connection.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                if (!c.discarding) Line(c, std::move(c.partial));
                c.partial.clear();
                c.discarding = false;
            } else if (c.discarding) {
                continue;
            } else if (c.partial.size() >= kMaxLine) {
                Cut(Tag(c), c.partial);
                c.partial.clear();
                c.discarding = true;
            } else {
                c.partial += buf[i];
            }
        }
    }
    return true;
}

bool Server::Write(Connection& c) {
    const auto now = Clock::now();
    while (!c.out.empty() && c.out.front().due <= now) {
        Connection::Out& o = c.out.front();
        while (o.sent < o.bytes.size()) {
            const char* from = o.bytes.data() + o.sent;
            const std::size_t left = o.bytes.size() - o.sent;
            // The pty master is not a socket, so it uses write; sockets use send with
            // MSG_NOSIGNAL.
            const ssize_t n = c.persistent ? ::write(c.fd, from, left) : ::send(c.fd, from, left, MSG_NOSIGNAL);
            // A partial send is kept in o.sent and resumed on a later turn.
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            o.sent += static_cast<std::size_t>(n);
        }
        Note(&c, "> " + Shown(o.bytes.substr(0, o.bytes.size() - 1)));
        c.queued -= o.bytes.size();
        c.out.pop_front();
    }
    // False once a closing connection has sent all its replies, so Run drops it.
    return !(c.closing && c.out.empty());
}

void Server::Run() {
    std::vector<Connection> connections;
    for (const auto& [fd, tag] : adopted_) {
        Connection c;
        c.fd = fd;
        c.tag = tag;
        c.persistent = true;
        connections.push_back(std::move(c));
    }
    adopted_.clear();
    // Erases by index; the loops that call it walk backwards, so the indices still to visit stay
    // valid.
    const auto drop = [&](std::size_t i, const char* why) {
        Note(&connections[i], why);
        ::close(connections[i].fd);
        connections.erase(connections.begin() + static_cast<long>(i));
    };
    for (;;) {
        for (std::size_t i = 0; i < connections.size();) {
            if (Write(connections[i])) {
                ++i;
            } else if (connections[i].persistent) {  // nobody on the line: the replies are lost
                connections[i].out.clear();
                connections[i].queued = 0;
                ++i;
            } else {
                drop(i, connections[i].closing ? "closed by the emulator" : "closed: send failed");
            }
        }
        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        // -1 waits without limit unless a reply is pending.
        int timeoutMs = -1;
        const auto now = Clock::now();
        for (const Connection& c : connections) {
            // POLLIN is withheld while the queue is full or the connection is closing, which stops
            // reading from that client.
            short events = c.queued < kMaxQueued && !c.closing ? POLLIN : 0;
            if (!c.out.empty()) {
                if (c.out.front().due <= now) {
                    events |= POLLOUT;
                } else {
                    // The extra millisecond covers the truncation by duration_cast, so poll does
                    // not wake just before the reply is due.
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(c.out.front().due - now).count() + 1;
                    if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = static_cast<int>(ms);
                }
            }
            fds.push_back({c.fd, events, 0});
        }
        const int r = ::poll(fds.data(), fds.size(), timeoutMs);
        // EINTR retries the turn; any other poll error ends the loop and closes everything.
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) {
            // What clients sent before the stop still counts: take the
            // waiting connections and handle the lines already received.
            Accept(connections);
            for (std::size_t i = connections.size(); i-- > 0;) {
                if (!Read(connections[i])) drop(i, "closed by the client");
            }
            break;
        }
        // Only connections that existed at poll time have fds entries, at i + 2. Those accepted
        // after are appended past polled.
        const std::size_t polled = connections.size();
        if (fds[1].revents & POLLIN) Accept(connections);
        for (std::size_t i = polled; i-- > 0;) {
            const short ev = fds[i + 2].revents;
            // A persistent connection stays open on a read failure or hang-up, so the pty waits
            // for its next client.
            if ((ev & (POLLIN | POLLHUP | POLLERR)) && !Read(connections[i]) && !connections[i].persistent)
                drop(i, "closed by the client");
        }
    }
    while (!connections.empty()) drop(connections.size() - 1, "closed: the emulator stops");
}

}  // namespace varnel::emulator
