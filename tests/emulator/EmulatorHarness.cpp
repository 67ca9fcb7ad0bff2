#include "EmulatorHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace varnel::emulator::test {

// Written by the transcript callback on the server thread and read by transcript() on the test
// thread, so every access locks mutex.
struct RunningEmulator::Log {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

RunningEmulator::RunningEmulator(ServerOptions server, InstrumentOptions instrument)
    : log_(std::make_shared<Log>()), instrument_(instrument) {
    // Whatever the caller passed, the server listens on IPv4 loopback at port 0, so the kernel
    // picks a free port and port() reports it.
    server.listen = "127.0.0.1";
    server.port = 0;
    if (!server.transcript) {
        // The lambda captures its own copy of the shared pointer rather than this, so the log
        // stays alive for as long as the callback is held.
        std::shared_ptr<Log> log = log_;
        server.transcript = [log](const std::string& line) {
            std::lock_guard<std::mutex> guard(log->mutex);
            log->lines.push_back(line);
        };
    }
    // The server exists before the thread starts, so Run is never called through a null server_.
    server_ = std::make_unique<Server>(server, instrument_);
    thread_ = std::thread([this] { server_->Run(); });
}

RunningEmulator::~RunningEmulator() {
    // The stop request comes before the join, which waits for Run to return on the server thread.
    server_->RequestStop();
    thread_.join();
}

// Returns a copy taken under the lock, so the caller can read it while the server keeps appending.
std::vector<std::string> RunningEmulator::transcript() const {
    std::lock_guard<std::mutex> guard(log_->mutex);
    return log_->lines;
}

LineClient::LineClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
        throw std::runtime_error("cannot connect to the emulator");
}

LineClient::~LineClient() { ::close(fd_); }

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of SIGPIPE, and EINTR retries from the same offset.
void LineClient::SendRaw(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the peer has gone; the reads tell
        }
        sent += static_cast<std::size_t>(n);
    }
}

// A complete line already in buffer_ is served first; only when none is there does it poll with
// the time left and append what recv returns. For example, a buffer_ of "32\nQVX" yields "32" and
// keeps "QVX" for the next call. A poll with nothing ready loops back to recompute the time left.
// A recv of 0 or an error returns nothing, even if part of a line is buffered.
std::optional<std::string> LineClient::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string LineClient::Query(const std::string& line) {
    Send(line);
    // A missing reply becomes a fixed string rather than an exception, so EXPECT_EQ reports it as
    // an ordinary mismatch.
    return ReadLine().value_or("<no reply>");
}

double LineClient::QueryReal(const std::string& line) {
    const std::string r = Query(line);
    char* end = nullptr;
    // strtod must consume the whole reply: "1.5" passes, while "1.5 V" leaves end at the space and
    // throws. An empty reply parses as 0 with end on the terminator, which is why it is checked
    // separately.
    const double v = std::strtod(r.c_str(), &end);
    if (r.empty() || *end != '\0') throw std::runtime_error("not a number in reply to " + line + ": " + r);
    return v;
}

int LineClient::Status() {
    const std::string r = Query("*ESR?");
    // Only a reply made of digits counts, so a line left over from an earlier query gives -1
    // instead of a bogus register value.
    if (r.empty() || r.find_first_not_of("0123456789") != std::string::npos) return -1;  // not the register: a stray reply
    return std::atoi(r.c_str());
}

// Closed means a recv of 0 or a hard error. Data that still arrives is appended to buffer_ for
// ReadLine rather than dropped, and the wait goes on until the deadline.
bool LineClient::ClosedByPeer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
        if (n > 0) buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

// Polls in 100 ms slices so that the 10 s deadline is checked between them. done is tested before
// each read, so nothing is read once it holds. End of file or a read error stops the loop and
// returns what has been read.
std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& done) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(text) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace varnel::emulator::test
